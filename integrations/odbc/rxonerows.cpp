/*
 * Turns RxOne result records into IntegrationItem scripts and IntegrationInvoiceItem invoices,
 * reading columns by name through OdbcRow and mapping RxOne's numeric gender and state codes to
 * text. invoiceItems hands invoiceLine and a header builder to OdbcPollRead::buildInvoices, which
 * calls the builder with an id, a header record and the converted lines. Script and invoice source
 * ids both start with sourcePrefix.
 */
#include "rxonerows.h"

#include "records/integrationitem.h"

#include <QTime>

namespace RxOneRows {

QString genderName(int code)
{
    // Codes 1, 2 and 4 have names; 3, 0 and every other code give the empty text.
    switch (code) {
    case 1:
        return QStringLiteral("Male");
    case 2:
        return QStringLiteral("Female");
    case 4:
        return QStringLiteral("Other");
    default:
        return QString();
    }
}

QString stateName(int code)
{
    static const char *const states[] = {"VIC", "NSW", "QLD", "WA", "SA", "TAS", "NT", "ACT"};
    // Codes run 1 to 8 and index the array at code - 1: 1 gives VIC, 3 gives QLD, 8 gives ACT. 0,
    // 9 and negatives give the empty text before the array is touched.
    if (code < 1 || code > 8)
        return QString();
    return QLatin1String(states[code - 1]);
}

namespace {

// RxOne's flag columns are set only by exactly 1.
bool flag(const OdbcRow &row, const char *column)
{
    return row.number(column) == 1;
}

// Case-sensitive and untrimmed: "8" and "8A" are S8, "S8" and " 8" are not.
bool isS8(const OdbcRow &row)
{
    return row.text("Schedule").startsWith(QLatin1Char('8'));
}

} // namespace

IntegrationItem *scriptItem(const QSqlRecord &record, bool withPbsCode, OdbcColumns *columns)
{
    const OdbcRow row(record, columns);
    // Trimmed once, then split. An 11-character value gives its first 10 characters and its 11th;
    // a 10-character one gives all 10 and its tenth again; an empty one gives two empty texts.
    const QString medicare = row.trimmed("PMedicareNo");
    // Only the day counts: the time of day is dropped.
    const QDate dispensed = row.date("DateDispensed");
    // The source id is sourcePrefix followed by the trimmed ScriptID. If row.date gives an invalid
    // date, the item gets an invalid QDateTime rather than a midnight.
    auto *item = new IntegrationItem(
        QLatin1String(sourcePrefix) + row.trimmed("ScriptID"),
        row.trimmed("PFirstName"),
        row.trimmed("PLastName"),
        row.date("PBirthDate"),
        genderName(row.number("PGender")),
        row.trimmed("PAddress"),
        row.trimmed("PSuburb"),
        row.trimmed("PPostCode"),
        stateName(row.number("PState")),
        row.trimmed("PEMailAddress"),
        row.trimmed("PPhoneNumber"),
        row.trimmed("PMobileNumber"),
        medicare.left(10),
        medicare.right(1),
        row.trimmed("DFirstName"),
        row.trimmed("DLastName"),
        QString(),
        row.trimmed("DPrescriberID"),
        row.trimmed("DAHPRANumber"),
        row.trimmed("DPracticeName"),
        row.trimmed("DAddress"),
        row.trimmed("DSuburb"),
        stateName(row.number("DState")),
        row.trimmed("DPostCode"),
        row.trimmed("DPhoneNumber"),
        row.trimmed("DEMailAddress"),
        row.trimmed("PhFirstName"),
        row.trimmed("PhLastName"),
        row.trimmed("PhAHPRANumber"),
        QString(),
        QDate(),
        row.trimmed("PhEmail"),
        row.trimmed("PhPhone"),
        row.trimmed("PhMobile"),
        QString(),
        2,
        dispensed.isValid() ? QDateTime(dispensed, QTime(0, 0)) : QDateTime(),
        row.trimmed("TradeName"),
        row.trimmed("TPP"),
        row.real("Quantity"),
        row.trimmed("ScriptNumber"));
    item->setIsOwing(flag(row, "Phoned"));
    item->setIsDeferred(flag(row, "Deferred"));
    item->setIsDeleted(flag(row, "scrDeleted"));
    // Only the calculator's read sets the PBS code; it is taken with text() and not trimmed.
    if (withPbsCode)
        item->setPbsItemCode(row.text("NHSCodeDispensed"));
    item->setIsS8(isS8(row));
    item->setIncomingProductName(row.trimmed("OriginalDrugName"));
    return item;
}

IntegrationInvoiceLine invoiceLine(const QSqlRecord &record)
{
    const OdbcRow row(record);
    IntegrationInvoiceLine line;
    line.ProductTPP = row.text("TPP");
    line.IncomingProductName = row.text("TradeName");
    line.MatchName = row.text("TradeName");
    // Delivered packs of PackSize units each; no pack size gives 0.
    line.Quantity = row.real("QtyDelivered") * row.real("PackSize");
    line.S8 = isS8(row);
    return line;
}

QList<IntegrationInvoiceItem *> invoiceItems(const OdbcPollRead::InvoiceGroups &groups)
{
    return OdbcPollRead::buildInvoices(groups, invoiceLine, [](const QString &id, const QSqlRecord &header,
                                                               const QList<IntegrationInvoiceLine> &lines) {
        const OdbcRow first(header);
        // The outer trim drops the joining blank when supAddress2 is empty, so "A" and "" give
        // "A", not "A ".
        const QString address =
            (first.trimmed("Address") + QLatin1Char(' ') + first.trimmed("supAddress2")).trimmed();
        // Every supplier and invoice field comes from the header record alone; the item's id is
        // sourcePrefix followed by the id the lines were grouped under.
        return new IntegrationInvoiceItem(
            first.text("SupplierName"), QString(), first.text("PhoneNumber"), first.text("OrderingEmailAddress"),
            QString(), stateName(first.number("supStateID")), first.text("SupplierSuburb"),
            first.text("SupplierPostCode"), address, QString(), 0, QString(), first.text("InvNumber"),
            first.dateTime("invDateDelivered"), lines, QLatin1String(sourcePrefix) + id);
    });
}

} // namespace RxOneRows
