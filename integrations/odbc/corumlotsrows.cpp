/*
 * Turns Corum LOTS result rows into IntegrationItem and IntegrationInvoiceItem records, reading
 * columns by the aliases and names the statements give them. Text values pass through
 * NumberText::of and are mostly trimmed; flags are read as integers, and dates and quantities
 * through QVariant. Invoices are built by OdbcPollRead::buildInvoices, which gets invoiceLine for
 * each row and a lambda that makes the invoice header from a group's first row. matchName is
 * shared by the script and invoice mappings.
 */
#include "corumlotsrows.h"

#include "core/numbertext.h"
#include "records/integrationitem.h"

#include <QDate>
#include <QDateTime>
#include <QVariant>

namespace CorumLotsRows {

namespace {

QString text(const QSqlRecord &row, const char *column)
{
    return NumberText::of(row.value(QLatin1String(column)));
}

QString trimmed(const QSqlRecord &row, const char *column)
{
    return text(row, column).trimmed();
}

// A value that does not convert to an integer, such as a null or non-numeric text, reads as 0 and
// so gives false.
bool nonZero(const QSqlRecord &row, const char *column)
{
    return row.value(QLatin1String(column)).toInt() != 0;
}

} // namespace

// Both parts come from one stored value. For an 11-character "12345678901" the number is
// "1234567890" and the card position "1". A shorter value overlaps: "12345" gives "12345" and "5".
QString medicareNumber(const QString &medicare)
{
    return medicare.left(10);
}

QString medicareCardPosition(const QString &medicare)
{
    return medicare.right(1);
}

QString prescriberNumber(const QString &prescriber)
{
    // A prescriber of one character or none gives an empty string: "7" gives "", while "A12" is
    // kept.
    return prescriber.size() > 1 ? prescriber : QString();
}

// The UPI is used when its text is not empty and it converts to a non-zero integer. A "0", a null,
// or text that is not a number such as "AB12" falls back to the product id. Both results are
// trimmed.
QString matchName(const QVariant &upi, const QVariant &productId)
{
    const QString upiText = NumberText::of(upi).trimmed();
    if (!upiText.isEmpty() && upi.toInt() != 0)
        return upiText;
    return NumberText::of(productId).trimmed();
}

IntegrationItem *scriptItem(const QSqlRecord &row, bool withPbsCode)
{
    const QString medicare = trimmed(row, "PMedicareNumber");
    // The record id is sourcePrefix followed by the trimmed script id, so one script id gives the
    // same record id on each read.
    auto *item = new IntegrationItem(
        QLatin1String(sourcePrefix) + trimmed(row, "SScriptId"),
        trimmed(row, "PFirstName"),
        trimmed(row, "PLastName"),
        row.value(QStringLiteral("PDOB")).toDate(),
        OdbcPollRead::sexFromLetter(trimmed(row, "PSex")),
        trimmed(row, "PAddress"),
        trimmed(row, "PSuburb"),
        trimmed(row, "PPostcode"),
        trimmed(row, "PState"),
        QString(),
        QString(),
        trimmed(row, "PPhoneNumber"),
        medicareNumber(medicare),
        medicareCardPosition(medicare),
        trimmed(row, "DFirstName"),
        trimmed(row, "DLastName"),
        QString(),
        prescriberNumber(trimmed(row, "DPrescriberNumber")),
        QString(),
        QString(),
        trimmed(row, "DAddress"),
        trimmed(row, "DSuburb"),
        QString(),
        trimmed(row, "DPostCode"),
        trimmed(row, "DPhoneNumber"),
        trimmed(row, "DEmail"),
        trimmed(row, "PHFirstName"),
        trimmed(row, "PHLastName"),
        trimmed(row, "PHAhpraNumber"),
        QString(),
        QDate(),
        QString(),
        QString(),
        QString(),
        QString(),
        2,
        row.value(QStringLiteral("SDispensedDate")).toDateTime(),
        matchName(row.value(QStringLiteral("SUPI")), row.value(QStringLiteral("SProductID"))),
        trimmed(row, "SDrugTpp"),
        row.value(QStringLiteral("SDrugQuantity")).toDouble(),
        trimmed(row, "SScriptNumber"));
    item->setIsOwing(nonZero(row, "SOwing"));
    item->setIsDeferred(nonZero(row, "SDeferred"));
    item->setIsDeleted(nonZero(row, "SDeleted"));
    // Only the statement chosen with withPbsCode selects SNHSCodeDispensed.
    if (withPbsCode)
        item->setPbsItemCode(text(row, "SNHSCodeDispensed"));
    item->setIncomingProductName(trimmed(row, "SDrugName"));
    // The whole text must read as the number 8: "S8" and "8A" are not.
    bool isNumber = false;
    const int schedule = text(row, "SSchedule").toInt(&isNumber);
    item->setIsS8(isNumber && schedule == 8);
    return item;
}

IntegrationInvoiceLine invoiceLine(const QSqlRecord &row)
{
    IntegrationInvoiceLine line;
    line.ProductTPP = text(row, "TPPConceptID");
    line.IncomingProductName = trimmed(row, "ProductName");
    // ProductName comes through a LEFT OUTER JOIN on AMTData and may be empty; in that case the
    // invoice item's own Description is used.
    if (line.IncomingProductName.isEmpty())
        line.IncomingProductName = trimmed(row, "Description");
    line.MatchName = matchName(row.value(QStringLiteral("UPI")), row.value(QStringLiteral("ProductID")));
    // Quantity is counted in units: 3 packs invoiced with PackSize 30 gives 90.0. A null in either
    // column gives 0.
    line.Quantity = row.value(QStringLiteral("QtyInv")).toDouble() * row.value(QStringLiteral("PackSize")).toDouble();
    // Unlike scriptItem, any schedule text beginning with 8 counts here, so "8A" marks an invoice
    // line S8.
    line.S8 = trimmed(row, "Schedule").startsWith(QLatin1Char('8'));
    return line;
}

QList<IntegrationInvoiceItem *> invoiceItems(const InvoiceGroups &groups)
{
    return OdbcPollRead::buildInvoices(groups, invoiceLine, [](const QString &id, const QSqlRecord &first,
                                                               const QList<IntegrationInvoiceLine> &lines) {
        // The two address lines are joined with a space and then trimmed, so an empty AddressLine2
        // leaves no trailing space.
        const QString address =
            (trimmed(first, "Address") + QLatin1Char(' ') + trimmed(first, "AddressLine2")).trimmed();
        return new IntegrationInvoiceItem(
            text(first, "SupplierName"), QString(), text(first, "PhoneNumber"), text(first, "Email"), QString(),
            text(first, "State"), text(first, "Suburb"), text(first, "PostCode"), address, QString(), 0, QString(),
            text(first, "InvoiceNumber"), first.value(QStringLiteral("DateDelivered")).toDateTime(), lines,
            QLatin1String(sourcePrefix) + id);
    });
}

} // namespace CorumLotsRows
