/*
 * Hands records to the two queue procedures, one call per record: script items go to
 * AddToIntegrationQueue and invoices go to AddToIntegrationInvoiceQueue. Both operations first run
 * authorizeIntegration on the query and return an empty list when it refuses. Otherwise queueEach
 * prepares the statement, binds the two output parameters and then the record's inputs through a
 * per-type lambda, runs it, and builds one result map per record from the keys that Database
 * declares. Invoice product lines are flattened by invoiceLineTexts into five "|"-joined texts
 * whose positions line up. Records reached after a stop request get no map, so the result list can
 * be shorter than the input.
 */
#include "database/database.h"
#include "database/sqlstate.h"

#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"

#include <QDebug>
#include <QSqlError>

namespace {

// Each placeholder here must match a name bound in addIntegrationItem's lambda or one of the two
// output names in its QueueCall. Both outputs come first in the call.
const QString scriptCall = QStringLiteral(
    "{CALL AddToIntegrationQueue(:responseID,:responseMessage,:IntegrationQueueSourceID,"
    ":PatientFirstName,:PatientLastName,:PatientDateOfBirth,:PatientSex,:PatientAddress,"
    ":PatientCity,:PatientPostCode,:PatientState,:PatientEmail,:PatientPhoneNumber,"
    ":PatientMobileNumber,:PatientMedicareNumber,:PatientMedicareCardPosition,:DoctorFirstName,"
    ":DoctorLastName,:DoctorSex,:DoctorPrescriberNumber,:DoctorAhpra,:DoctorClinicName,"
    ":DoctorAddress,:DoctorCity,:DoctorState,:DoctorPostCode,:DoctorWorkPhone,:DoctorEmail,"
    ":PharmacistFirstName,:PharmacistLastName,:PharmacistAhpra,:PharmacistSex,"
    ":PharmacistDateOfBirth,:PharmacistEmail,:PharmacistHomePhoneNumber,:PharmacistMobileNumber,"
    ":PharmacistWorkPhoneNumber,:PharmacistRole,:DispensedDate,:IncomingProductName,:MatchName,"
    ":DrugTPP,:Quantity,:ScriptNumber,:IsOwing,:IsDeferred,:IsDeleted,:IsS8,:IgnoreRemoved)}");

// This procedure's outputs are capitalised (ResponseID, ResponseMessage), unlike the script
// call's, which is why QueueCall carries the output names per procedure.
const QString invoiceCall = QStringLiteral(
    "{CALL AddToIntegrationInvoiceQueue(:ResponseID,:ResponseMessage,:InvoiceSourceID,"
    ":InvoiceNumber,:DateReceived,:TransferType,:Notes,:SupplierOrganisationName,"
    ":SupplierWorkPhone,:SupplierMobilePhone,:SupplierEmail,:SupplierContactName,:SupplierState,"
    ":SupplierCity,:SupplierPostCode,:SupplierAddress,:SupplierPremise,:MatchNames,:ProductTPPs,"
    ":Quantities,:IgnoreRemoved,:IncomingProductNames,:S8)}");

// The message output is bound as a buffer of 100 NUL characters, so the answer comes back padded;
// everything from the first NUL onward is dropped.
QString cutAtNul(const QString &text)
{
    const int nul = text.indexOf(QChar(0));
    return nul < 0 ? text : text.left(nul);
}

// One procedure call per record, answered by its two output parameters.
struct QueueCall
{
    // A reference, so a QueueCall must not outlive the text it names; both operations pass the
    // file-level statements.
    const QString &text;
    const char *origin;        // "Database::addIntegrationItem"
    const char *procedure;     // "AddToIntegrationQueue"
    const char *responseId;    // output parameter names
    const char *responseMessage;
};

// An unset date is sent as an empty text, not as NULL.
template <typename Date>
QString dateText(const Date &date, const QString &format)
{
    // A date that is not set formats to a null text, which would bind as NULL. An empty non-null
    // text binds as '' instead.
    const QString text = date.toString(format);
    return text.isNull() ? QString(QLatin1String("")) : text;
}

// Every input value bound for a record, by parameter name without its colon.
QVariantMap boundInputs(const QSqlQuery &query, const QStringList &outputs)
{
    QVariantMap fields;
    // The map keys include the leading colon, so the outputs list must hold the colon-prefixed
    // names that queueEach passes in.
    const QMap<QString, QVariant> bound = query.boundValues();
    for (auto it = bound.cbegin(); it != bound.cend(); ++it) {
        if (!outputs.contains(it.key()))
            fields.insert(it.key().mid(it.key().startsWith(QLatin1Char(':')) ? 1 : 0), it.value());
    }
    return fields;
}

// Queues record after record until the list ends or the database is being
// destroyed; records it did not reach get no result.
template <typename Item, typename Bind>
QList<QVariantMap> queueEach(const Database &database, const QList<Item *> &items, QSqlQuery &query,
                             const QueueCall &call, Bind bindInputs)
{
    // These are the names bound for the outputs and read back after exec, for example
    // ":responseID" for the script call.
    const QString idName = QLatin1Char(':') + QLatin1String(call.responseId);
    const QString messageName = QLatin1Char(':') + QLatin1String(call.responseMessage);
    QList<QVariantMap> results;
    results.reserve(items.size());
    // The statement is prepared once and run for record after record with
    // fresh values; after a failed call it is prepared again, so one bad
    // record or a dropped statement cannot spoil the rest.
    bool prepared = false;
    for (const Item *item : items) {
        // Checked before each record, so the record in progress finishes when a stop is requested
        // and only the ones after it are dropped.
        if (database.isStopping())
            break;
        QVariantMap result;
        // Each map starts out as a failure (id 0, "<origin> -- Failed", not queued). A record that
        // never reaches the success branch keeps these defaults, with only the message replaced
        // where a reason is known.
        result.insert(QString::fromLatin1(Database::responseIdKey), 0);
        result.insert(QString::fromLatin1(Database::responseMessageKey),
                      QString::fromLatin1(call.origin) + QStringLiteral(" -- Failed"));
        result.insert(QString::fromLatin1(Database::queuedKey), false);

        // A successful prepare is reused for every later record, and a failed one is tried again
        // for the next record.
        if (!prepared)
            prepared = query.prepare(call.text);
        if (!prepared) {
            const QString text = QStringLiteral("Failed to prepare query: %1")
                                     .arg(QString::fromLatin1(call.procedure));
            // A record whose statement could not be prepared is neither queued nor refused: the
            // procedure never saw it.
            result.insert(QString::fromLatin1(Database::responseMessageKey), text);
            qDebug() << QString::fromLatin1(call.origin) << text;
        } else {
            // The outputs are rebound for every record so that one record's answer never carries
            // over to the next. The 100-character buffer sets how much of the message can come
            // back.
            query.bindValue(idName, 0, QSql::Out);
            query.bindValue(messageName, QString(100, QChar(0)), QSql::Out);
            bindInputs(query, *item);
            if (!query.exec()) {
                // Forces a fresh prepare for the next record, because a failed exec may leave the
                // statement unusable.
                prepared = false;
                result.insert(QString::fromLatin1(Database::responseMessageKey),
                              query.lastError().text());
                // Only errors that SqlState classes as refusals, meaning the procedure ran and
                // rejected the values, get refusedKey and the bound inputs. A lost connection
                // leaves the map unrefused so the record can be sent again.
                if (SqlState::isRefusal(SqlState::of(query))) {
                    result.insert(QString::fromLatin1(Database::refusedKey), true);
                    result.insert(QString::fromLatin1(Database::fieldsKey), boundInputs(query, {idName, messageName}));
                }
                qDebug() << QString::fromLatin1(call.origin)
                         << QStringLiteral("Failed to execute query: %1")
                                .arg(QString::fromLatin1(call.procedure))
                         << query.lastError();
            } else {
                result.insert(QString::fromLatin1(Database::responseIdKey),
                              query.boundValue(idName).toInt());
                result.insert(QString::fromLatin1(Database::responseMessageKey),
                              cutAtNul(query.boundValue(messageName).toString()));
                // queued is set only here, after exec succeeded and both outputs were read.
                result.insert(QString::fromLatin1(Database::queuedKey), true);
            }
        }
        // Releases any pending results before the next record's exec or prepare on the same query.
        query.finish();
        results.append(result);
    }
    return results;
}

} // namespace

QList<QVariantMap> Database::addIntegrationItem(QList<IntegrationItem *> items, bool ignoreRemoved,
                                                QSqlQuery query)
{
    // An empty list tells the caller that no record was handed over; authorizeIntegration has
    // already set callFailed.
    if (!authorizeIntegration(query))
        return {};
    const QueueCall call{scriptCall, "Database::addIntegrationItem", "AddToIntegrationQueue",
                         "responseID", "responseMessage"};
    // ignoreRemoved is bound with the same value for every record in the batch.
    return queueEach(*this, items, query, call, [ignoreRemoved](QSqlQuery &q, const IntegrationItem &i) {
        // Adds the colon, so a name like "PatientSex" binds ":PatientSex"; only text values go
        // through here.
        const auto text = [&q](const char *name, const QString &value) {
            q.bindValue(QLatin1Char(':') + QLatin1String(name), value);
        };
        text("IntegrationQueueSourceID", i.integrationQueueSourceID());
        text("PatientFirstName", i.patientFirstName());
        text("PatientLastName", i.patientLastName());
        text("PatientDateOfBirth", dateText(i.patientDateOfBirth(), QStringLiteral("yyyy-MM-dd")));
        text("PatientSex", i.patientSex());
        text("PatientAddress", i.patientAddress());
        text("PatientCity", i.patientCity());
        text("PatientPostCode", i.patientPostCode());
        text("PatientState", i.patientState());
        text("PatientEmail", i.patientEmail());
        text("PatientPhoneNumber", i.patientPhoneNumber());
        text("PatientMobileNumber", i.patientMobileNumber());
        text("PatientMedicareNumber", i.patientMedicareNumber());
        text("PatientMedicareCardPosition", i.patientMedicareCardPosition());
        text("DoctorFirstName", i.doctorFirstName());
        text("DoctorLastName", i.doctorLastName());
        text("DoctorSex", i.doctorSex());
        text("DoctorPrescriberNumber", i.doctorPrescriberNumber());
        text("DoctorAhpra", i.doctorAhpra());
        text("DoctorClinicName", i.doctorClinicName());
        text("DoctorAddress", i.doctorAddress());
        text("DoctorCity", i.doctorCity());
        text("DoctorState", i.doctorState());
        text("DoctorPostCode", i.doctorPostCode());
        text("DoctorWorkPhone", i.doctorWorkPhone());
        text("DoctorEmail", i.doctorEmail());
        text("PharmacistFirstName", i.pharmacistFirstName());
        text("PharmacistLastName", i.pharmacistLastName());
        text("PharmacistAhpra", i.pharmacistAhpra());
        text("PharmacistSex", i.pharmacistSex());
        text("PharmacistDateOfBirth",
             dateText(i.pharmacistDateOfBirth(), QStringLiteral("yyyy-MM-dd")));
        text("PharmacistEmail", i.pharmacistEmail());
        text("PharmacistHomePhoneNumber", i.pharmacistHomePhoneNumber());
        text("PharmacistMobileNumber", i.pharmacistMobileNumber());
        text("PharmacistWorkPhoneNumber", i.pharmacistWorkPhoneNumber());
        // Role, quantity and the flags are bound with their own types, not as text.
        q.bindValue(QStringLiteral(":PharmacistRole"), i.pharmacistRole());
        // Dispensed dates carry time and milliseconds separated by a colon, for example
        // "2024-01-05 09:30:00:250" for a set date; unset dates send ''.
        text("DispensedDate", dateText(i.dispensedDate(), QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz")));
        text("IncomingProductName", i.incomingProductName());
        text("MatchName", i.matchName());
        text("DrugTPP", i.drugTPP());
        q.bindValue(QStringLiteral(":Quantity"), i.quantity());
        text("ScriptNumber", i.scriptNumber());
        q.bindValue(QStringLiteral(":IsOwing"), i.isOwing());
        q.bindValue(QStringLiteral(":IsDeferred"), i.isDeferred());
        q.bindValue(QStringLiteral(":IsDeleted"), i.isDeleted());
        q.bindValue(QStringLiteral(":IsS8"), i.isS8());
        q.bindValue(QStringLiteral(":IgnoreRemoved"), ignoreRemoved);
    });
}

// Builds five parallel texts with one entry per product line, so entry n in each text describes
// line n.
QStringList Database::invoiceLineTexts(const IntegrationInvoiceItem &invoice)
{
    // A "|" inside a value would start a new line for the procedure and shift
    // every later one; it is replaced so the five texts stay aligned.
    const auto entry = [](QString value) {
        // For example, a TPP "A|1" becomes "A¦1", so that joining it with "B" gives "A¦1|B" and
        // still two entries.
        return value.replace(QLatin1Char('|'), QChar(lineSeparatorReplacement));
    };
    QStringList tpps, names, matchNames, quantities, s8;
    const QList<IntegrationInvoiceLine> lines = invoice.productLines();
    for (const IntegrationInvoiceLine &line : lines) {
        tpps << entry(line.ProductTPP);
        names << entry(line.IncomingProductName);
        matchNames << entry(line.MatchName);
        // Fixed notation with ten decimals, so 2.5 becomes "2.5000000000"; S8 is sent as "1" or
        // "0".
        quantities << QString::number(line.Quantity, 'f', 10);
        s8 << QString::number(line.S8 ? 1 : 0);
    }
    // An invoice without lines still binds texts, empty ones, not NULLs.
    const auto joined = [](const QStringList &entries) {
        QString text = entries.join(QLatin1Char('|'));
        // A list with no entries can join to a null text, which would bind as NULL; it is replaced
        // with an empty non-null text.
        return text.isNull() ? QString(QLatin1String("")) : text;
    };
    return {joined(tpps), joined(names), joined(matchNames), joined(quantities), joined(s8)};
}

QList<QVariantMap> Database::addIntegrationInvoiceItem(QList<IntegrationInvoiceItem *> items,
                                                       bool ignoreRemoved, QSqlQuery query)
{
    // As for script items: an empty list means nothing was handed over, with callFailed already
    // set.
    if (!authorizeIntegration(query))
        return {};
    const QueueCall call{invoiceCall, "Database::addIntegrationInvoiceItem",
                         "AddToIntegrationInvoiceQueue", "ResponseID", "ResponseMessage"};
    return queueEach(*this, items, query, call,
                     [ignoreRemoved](QSqlQuery &q, const IntegrationInvoiceItem &i) {
        // The indices follow invoiceLineTexts' order: 0 TPPs, 1 incoming names, 2 match names, 3
        // quantities, 4 S8. Binding them by placeholder name keeps that order independent of the
        // parameter order in invoiceCall.
        const QStringList lines = invoiceLineTexts(i);
        q.bindValue(QStringLiteral(":InvoiceSourceID"), i.invoiceSourceID());
        q.bindValue(QStringLiteral(":InvoiceNumber"), i.invoiceNumber());
        q.bindValue(QStringLiteral(":DateReceived"), i.dateReceived());
        q.bindValue(QStringLiteral(":TransferType"), i.transferType());
        q.bindValue(QStringLiteral(":Notes"), i.notes());
        q.bindValue(QStringLiteral(":SupplierOrganisationName"), i.supplierOrganisationName());
        q.bindValue(QStringLiteral(":SupplierWorkPhone"), i.supplierWorkPhone());
        q.bindValue(QStringLiteral(":SupplierMobilePhone"), i.supplierMobilePhone());
        q.bindValue(QStringLiteral(":SupplierEmail"), i.supplierEmail());
        q.bindValue(QStringLiteral(":SupplierContactName"), i.supplierContactName());
        q.bindValue(QStringLiteral(":SupplierState"), i.supplierState());
        q.bindValue(QStringLiteral(":SupplierCity"), i.supplierCity());
        q.bindValue(QStringLiteral(":SupplierPostCode"), i.supplierPostCode());
        q.bindValue(QStringLiteral(":SupplierAddress"), i.supplierAddress());
        q.bindValue(QStringLiteral(":SupplierPremise"), i.supplierPremise());
        q.bindValue(QStringLiteral(":MatchNames"), lines.at(2));
        q.bindValue(QStringLiteral(":ProductTPPs"), lines.at(0));
        q.bindValue(QStringLiteral(":Quantities"), lines.at(3));
        q.bindValue(QStringLiteral(":IgnoreRemoved"), ignoreRemoved);
        q.bindValue(QStringLiteral(":IncomingProductNames"), lines.at(1));
        q.bindValue(QStringLiteral(":S8"), lines.at(4));
    });
}
