/*
 * Reads analytics out of the database: a statistics row, the product list, drug register entries
 * for a period, and the sizes of the two integration queues. Each operation takes the forward-only
 * query that syncCall or startJob hands it. The three extract operations first run
 * authorizeIntegration on that same query and give back an empty result when it refuses. They then
 * prepare and run one procedure through runCall, and turn each row into JSON with recordToJson.
 * Any failed step sets callFailed, so the caller's ok becomes false rather than an empty result
 * passing as success.
 */
#include "database/database.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>

namespace {

// Prepares, binds and runs one analytics call. False when there is nothing to
// read: the statement could not be prepared or did not run (both logged).
template <typename Bind>
bool runCall(QSqlQuery &query, const QString &text, const char *origin,
             const char *prepareFailure, const char *executeFailure, Bind bind)
{
    // The origin and failure texts are only logged; callers set callFailed themselves when this
    // returns false.
    if (!query.prepare(text)) {
        qDebug() << QString::fromLatin1(origin) << QString::fromLatin1(prepareFailure);
        return false;
    }
    // bind runs between prepare and exec because prepare clears earlier bindings, so values bound
    // before it would be lost.
    bind(query);
    if (!query.exec()) {
        qDebug() << QString::fromLatin1(origin) << QString::fromLatin1(executeFailure)
                 << query.lastError();
        return false;
    }
    return true;
}

void bindNothing(QSqlQuery &) {}

} // namespace

QJsonObject Database::recordToJson(const QSqlQuery &query)
{
    QJsonObject row;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        const QVariant value = query.value(i);
        // A column counts as a date when either the value or the field's declared type is
        // DateTime, so drivers that report one but not the other are both covered.
        if (value.type() == QVariant::DateTime || record.field(i).type() == QVariant::DateTime) {
            QDateTime when = value.toDateTime();
            // An unreadable or missing date becomes JSON null, not an empty text.
            if (!when.isValid()) {
                row.insert(record.fieldName(i), QJsonValue::Null);
                continue;
            }
            // The stored value is read as local time and sent as UTC; at UTC+10, local 10:00
            // becomes 00:00 with a "Z" suffix.
            when.setTimeSpec(Qt::LocalTime);
            row.insert(record.fieldName(i), when.toUTC().toString(Qt::ISODateWithMs));
            continue;
        }
        row.insert(record.fieldName(i), QJsonValue::fromVariant(value));
    }
    return row;
}

QJsonObject Database::extractStats(QSqlQuery query)
{
    QJsonObject result;
    // authorizeIntegration already sets callFailed when it refuses, so this early return still
    // reports the call as not ok.
    if (!authorizeIntegration(query))
        return result;
    if (!runCall(query, QStringLiteral("{CALL [Integration.GetStats]}"), "Database::extractStats",
                 " Failed to prepare query:Integration.GetStats",
                 "Failed to execute query: Integration.GetStats", bindNothing)) {
        callFailed() = true;
        return result;
    }
    // Only the first row is read; a call that returns no row gives an empty object and still
    // counts as ok.
    if (query.next())
        result = recordToJson(query);
    return result;
}

QJsonArray Database::extractProducts(QSqlQuery query)
{
    QJsonArray result;
    if (!authorizeIntegration(query))
        return result;
    if (!runCall(query, QStringLiteral("{CALL [Integration.GetProducts]}"),
                 "Database::extractProducts", " Failed to prepare query: Integration.GetProducts",
                 "Failed to execute query: Integration.GetProducts", bindNothing)) {
        callFailed() = true;
        return result;
    }
    while (query.next())
        result.append(recordToJson(query));
    return result;
}

QJsonArray Database::extractDrugRegisterEntries(QDateTime from, QDateTime to, QSqlQuery query)
{
    QJsonArray result;
    if (!authorizeIntegration(query))
        return result;
    // Captures by reference, which holds because runCall calls the binder before it returns.
    const auto bindPeriod = [&from, &to](QSqlQuery &q) {
        q.bindValue(QStringLiteral(":fromDate"), from.toString(Qt::ISODateWithMs));
        q.bindValue(QStringLiteral(":toDate"), to.toString(Qt::ISODateWithMs));
    };
    if (!runCall(query,
                 QStringLiteral("{CALL [Integration.GetDrugRegisterEntries](:fromDate, :toDate)}"),
                 "Database::extractDrugRegisterEntries",
                 " Failed to prepare query: Integration.GetDrugRegisterEntries",
                 "Failed to execute query: Integration.GetDrugRegisterEntries", bindPeriod)) {
        callFailed() = true;
        return result;
    }
    while (query.next())
        result.append(recordToJson(query));
    return result;
}

QPair<int, int> Database::getQueueCounts(QSqlQuery query)
{
    // -1 marks a count that was never read, which callers can tell apart from an empty queue.
    QPair<int, int> counts(-1, -1);
    // Two SELECTs in one batch come back as two result sets: the first holds the script queue
    // count and the second, reached through nextResult, holds the invoice queue count.
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM tblIntegrationQueue "
                                 "SELECT COUNT(*) FROM tblIntegrationInvoiceQueue"));
    if (!query.exec()) {
        callFailed() = true;
        return counts;
    }
    if (query.next())
        counts.first = query.value(0).toInt();
    // A second count that cannot be read stays -1: "no invoices waiting"
    // would be a guess.
    if (query.nextResult() && query.next())
        counts.second = query.value(0).toInt();
    else
        callFailed() = true;
    return counts;
}
