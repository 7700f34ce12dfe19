/*
 * Turns invoice rows, grouped by invoice number, into invoice records. invoiceItems splits each
 * number's rows by supplier with bySupplier and makes one line per row with invoiceLine. It takes
 * the header fields from each supplier's first row and asks the groups which supplier owns the
 * number to decide the source id.
 */
#include "fredofficerows.h"

#include "core/numbertext.h"

#include <QDateTime>
#include <QVariant>

#include <algorithm>

namespace FredOfficeRows {

namespace {

QString text(const QSqlRecord &row, const char *column)
{
    // The value is not trimmed here. Only the supplier address is trimmed when the invoice is
    // made.
    return NumberText::of(row.value(QLatin1String(column)));
}

// One supplier's rows of a number, in row order.
struct SupplierRows
{
    QString supplierId;
    QList<QSqlRecord> rows;
};

QList<SupplierRows> bySupplier(const QList<QSqlRecord> &rows)
{
    QList<SupplierRows> split;
    for (const QSqlRecord &row : rows) {
        const QString supplier = text(row, "SupplierId");
        // The linear search keeps suppliers in the order they first appear among the number's
        // rows.
        auto it = std::find_if(split.begin(), split.end(), [&](const SupplierRows &s) { return s.supplierId == supplier; });
        if (it == split.end())
            split.append({supplier, {row}});
        else
            it->rows.append(row);
    }
    return split;
}

} // namespace

IntegrationInvoiceLine invoiceLine(const QSqlRecord &row, const TppOf &tppOf)
{
    IntegrationInvoiceLine line;
    line.ProductTPP = tppOf(text(row, "FredDrugCode"));
    line.IncomingProductName = text(row, "DrugName");
    line.MatchName = text(row, "FredDrugCode");
    // The quantity is the received quantity times the pack size: 2 received of a pack of 30 gives
    // 60. A pack size that does not convert to an integer gives 0.
    line.Quantity = row.value(QStringLiteral("Quantity")).toDouble() * row.value(QStringLiteral("PackSize")).toInt();
    line.S8 = text(row, "DrugSchedule").startsWith(QLatin1Char('8'));
    return line;
}

QList<IntegrationInvoiceItem *> invoiceItems(const OdbcPollRead::InvoiceGroups &groups, const TppOf &tppOf)
{
    QList<IntegrationInvoiceItem *> items;
    for (auto number = groups.rows.cbegin(); number != groups.rows.cend(); ++number) {
        const QList<SupplierRows> invoices = bySupplier(number.value());
        for (const SupplierRows &invoice : invoices) {
            QList<IntegrationInvoiceLine> lines;
            for (const QSqlRecord &row : invoice.rows)
                lines.append(invoiceLine(row, tppOf));
            // Every supplier group holds at least one row, because bySupplier creates each group
            // with the row that named it.
            const QSqlRecord &first = invoice.rows.constFirst();
            QString sourceId = QLatin1String(sourcePrefix) + number.key();
            // Example: number 1001 used by suppliers 7 and 9, with 7 owning it, gives
            // fredOffice-1001 and fredOffice-1001-9.
            if (!groups.ownsNumber(number.key(), invoice.supplierId))
                sourceId += QLatin1Char('-') + invoice.supplierId;
            items.append(new IntegrationInvoiceItem(
                text(first, "SupplierName"), text(first, "SupplierPhone"), QString(), text(first, "SupplierEmailAddress"),
                QString(), text(first, "SupplierState"), text(first, "SupplierCity"), QString(),
                text(first, "SupplierAddress").trimmed(), QString(), 0, text(first, "Remarks"), number.key(),
                first.value(QStringLiteral("CompletedDate")).toDateTime(), lines, sourceId));
        }
    }
    return items;
}

} // namespace FredOfficeRows
