/*
 * Maps the partner's result rows to records. scriptItem builds one script from a row of either
 * script read. invoiceLine maps one invoice line, and invoiceItems hands the grouped rows to
 * OdbcPollRead::buildInvoices together with invoiceLine and a header builder. Every value is read
 * through OdbcRow, so a NULL column becomes empty text, 0 or an invalid date. The Medicare helpers
 * split one stored column into a number and a card position.
 */
#include "posworksrows.h"

#include "records/integrationitem.h"

namespace PosWorksRows {

// The "0" test comes before trimming: " 0" is a number of its own.
QString medicareNumber(const QString &stored)
{
    // For example, "12345678901" gives "1234567890", while a ten-character "1234567890" is kept
    // whole.
    return stored == QLatin1String("0") ? QString() : stored.trimmed().left(10);
}

QString medicareCardPosition(const QString &stored)
{
    // For example, "12345678901" gives "1", and "1234567890" gives "0"; empty stored text gives
    // empty.
    return stored == QLatin1String("0") ? QString() : stored.trimmed().right(1);
}

namespace {

// A prescriber number of one character is no number.
QString prescriberNumber(const QString &trimmed)
{
    // The caller trims first, so " 1 " arrives as "1" and is dropped.
    return trimmed.size() > 1 ? trimmed : QString();
}

} // namespace

IntegrationItem *scriptItem(const QSqlRecord &record, bool withPbsCode, OdbcColumns *columns)
{
    // When columns is given, column numbers are kept across rows; when it is null, each name is
    // looked up on every row.
    const OdbcRow row(record, columns);
    // Read untrimmed so that the helpers' "0" test sees the text as stored.
    const QString medicare = row.text("PMedicareNumber");
    // The argument order is fixed by IntegrationItem's constructor. SScriptId is used twice: after
    // sourcePrefix as the source id, and again as the last argument.
    auto *item = new IntegrationItem(
        QLatin1String(sourcePrefix) + row.trimmed("SScriptId"),
        row.trimmed("PFirstName"),
        row.trimmed("PLastName"),
        row.date("PDateOfBirth"),
        OdbcPollRead::sexFromLetter(row.trimmed("PSex")),
        row.trimmed("PAddress"),
        row.trimmed("PSuburb"),
        row.trimmed("PPostcode"),
        row.trimmed("PState"),
        row.trimmed("PEmail"),
        row.trimmed("PHomePhoneNumber"),
        row.trimmed("PMobileNumber"),
        medicareNumber(medicare),
        medicareCardPosition(medicare),
        row.trimmed("DFirstName"),
        row.trimmed("DLastName"),
        QString(),
        prescriberNumber(row.trimmed("DPrescriberNumber")),
        QString(),
        QString(),
        row.trimmed("DAddress"),
        row.trimmed("DSuburb"),
        row.trimmed("DState"),
        row.trimmed("DPostCode"),
        row.trimmed("DPhoneNumber"),
        row.trimmed("DEmail"),
        row.trimmed("PHFirstName"),
        row.trimmed("PHLastName"),
        row.trimmed("PHAhpraNumber"),
        QString(),
        QDate(),
        row.trimmed("PHEmail"),
        QString(),
        row.trimmed("PHMobile"),
        row.trimmed("PHPhone"),
        2,
        row.dateTime("SDispensedDate"),
        row.trimmed("SDrugIdentifier"),
        row.trimmed("SDrugTpp"),
        row.real("SDrugQuantity"),
        row.trimmed("SScriptId"));
    item->setIncomingProductName(row.trimmed("SDrugName"));
    // Supply type 6 sets owing and 3 sets deferred; any other value, including a NULL read as 0,
    // sets neither.
    item->setIsOwing(row.number("SSupplyType") == 6);
    item->setIsDeferred(row.number("SSupplyType") == 3);
    item->setIsDeleted(row.number("SStatus") == 99);
    // Exactly "S8" once trimmed: "S8A" is not.
    item->setIsS8(row.trimmed("SSchedule") == QLatin1String("S8"));
    // Only the calculator's statement has SPBSCode; without it the PBS code stays unset.
    if (withPbsCode)
        item->setPbsItemCode(row.trimmed("SPBSCode"));
    return item;
}

IntegrationInvoiceLine invoiceLine(const QSqlRecord &record)
{
    // No column cache is used, so each line looks its names up.
    const OdbcRow row(record);
    IntegrationInvoiceLine line;
    // The TPP and the drug name are kept untrimmed, unlike the script fields.
    line.ProductTPP = row.text("AMTTPP");
    line.IncomingProductName = row.text("DrugName");
    line.MatchName = row.trimmed("Description");
    if (line.MatchName.isEmpty())
        line.MatchName = row.trimmed("DrugID");
    line.Quantity = row.real("Quantity");
    // Case-sensitive and untrimmed: "S8" and "S8A" are S8, "s8" and " S8" not.
    line.S8 = row.text("Schedule").startsWith(QLatin1String("S8"));
    return line;
}

QList<IntegrationInvoiceItem *> invoiceItems(const OdbcPollRead::InvoiceGroups &groups)
{
    return OdbcPollRead::buildInvoices(groups, invoiceLine, [&groups](const QString &id, const QSqlRecord &header,
                                                                      const QList<IntegrationInvoiceLine> &lines) {
        // Header fields come from the group's first row, and id is the group's key.
        const OdbcRow first(header);
        const QString number = first.text("InvoiceNumber");
        QString sourceId = QLatin1String(sourcePrefix) + number;
        // For example, two invoices both numbered 500 with InvoiceIDs 7 and 9: the owner of 500
        // gets "posworks-500" and the other gets "posworks-500-9".
        if (!groups.ownsNumber(number, id))
            sourceId += QLatin1Char('-') + id;
        // Only SupplierAddress is trimmed; the other header texts go in as read.
        return new IntegrationInvoiceItem(
            first.text("SupplierName"), first.text("SupplierHomePhoneNumber"), first.text("SupplierMobileNumber"),
            first.text("SupplierEmail"), first.text("SupplierContactName"), first.text("SupplierState"),
            first.text("SupplierSuburb"), first.text("SupplierPostCode"), first.trimmed("SupplierAddress"), QString(),
            0, first.text("Notes"), number, first.dateTime("DateReceived"), lines, sourceId);
    });
}

} // namespace PosWorksRows
