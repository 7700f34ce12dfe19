/*
 * Fills a Fred Office SQLite database, through SqlFixture, with received invoice lines and the
 * supplier, invoice and purchase-order rows they depend on.
 */
#include "fredofficefixture.h"

FredOfficeFixture::FredOfficeFixture(const QString &path)
    : SqlFixture(path, QStringLiteral("fredoffice_schema.sql"))
{
}

bool FredOfficeFixture::addLine(int line, const QDateTime &modified, const QVariantMap &fields)
{
    // The default InvoiceNumber is built from the InvoiceId found in fields, not from the merged
    // map, so a caller passing InvoiceId 7 alone still gets INV7.
    const QVariantMap f = merged({{"InvoiceId", 1},
                     {"SupplierId", 1},
                     {"Modified", modified},
                     {"SentDate", modified.addDays(-10)},
                     {"IsClosed", 1},
                     {"PurchaseOrderType", 0},
                     {"Quantity", 2},
                     {"Code", "3TC1"},
                     {"Name", "Lamivudine 150mg"},
                     {"Schedule", ""},
                     {"PackSize", 30},
                     {"Status", 0},
                     {"DrugItem", line},
                     {"InvoiceNumber", QStringLiteral("INV%1").arg(fields.value("InvoiceId", 1).toInt())}},
                                 fields);
    const int invoice = f.value("InvoiceId").toInt();
    const int supplier = f.value("SupplierId").toInt();
    // The supplier row is written only when absent holds for its id, so several lines from one
    // supplier share it. Its address lines carry a leading and a trailing space.
    if (absent(QStringLiteral("doSupplier"), "Id", supplier)
        && !insert(QStringLiteral("doSupplier"), {{"Id", supplier},
                                  {"Company", QStringLiteral("Supplier %1").arg(supplier)},
                                  {"AddressLine1", " 1 Main St"},
                                  {"AddressLine2", "Level 2 "},
                                  {"City", "Sydney"},
                                  {"AddressState", "NSW"},
                                  {"PhoneNumber", QStringLiteral("029000000%1").arg(supplier)},
                                  {"FaxNumber", "0290000009"},
                                  {"EmailAddress", QStringLiteral("orders%1@example.test").arg(supplier)}}))
        return false;
    // The invoice and its purchase order share the invoice's id and are written together, only
    // when the invoice is absent. If the invoice insert fails, the order is not tried and the
    // method returns false.
    if (absent(QStringLiteral("doInvoice"), "Id", invoice)
        && !(insert(QStringLiteral("doInvoice"), {{"Id", invoice}, {"IsClosed", f.value("IsClosed")}, {"Modified", f.value("Modified")},
                                  {"InvoiceNumber", f.value("InvoiceNumber")}})
             && insert(QStringLiteral("doPurchaseOrder"), {{"Id", invoice},
                                           {"PurchaseOrderNumber", QStringLiteral("PO%1").arg(invoice)},
                                           {"SentDate", f.value("SentDate")},
                                           {"Supplier", supplier},
                                           {"PurchaseOrderType", f.value("PurchaseOrderType")},
                                           {"Remarks", QStringLiteral("Remark %1").arg(invoice)}})))
        return false;
    // The line number is the id of all four rows, and the receipt links the invoice entry and the
    // order entry with that same number, so reusing a line number tries to write rows with ids
    // already used. The chain stops at the first insert that fails.
    return insert(QStringLiteral("doDrug"), {{"Id", line}, {"DrugItem", f.value("DrugItem")}, {"Name", f.value("Name")},
                             {"Status", f.value("Status")}, {"Code", f.value("Code")}, {"Schedule", f.value("Schedule")},
                             {"PackSize", f.value("PackSize")}})
        && insert(QStringLiteral("doPurchaseOrderEntry"), {{"Id", line}, {"PurchaseOrder", invoice}, {"ItemDescription", "Item"}})
        && insert(QStringLiteral("doInvoiceEntry"), {{"Id", line}, {"Invoice", invoice}, {"InvoicedItem", f.value("DrugItem")}})
        && insert(QStringLiteral("doInvoiceEntryReceive"), {{"Id", line}, {"InvoiceEntry", line}, {"PurchaseOrderEntry", line},
                                            {"QuantityReceived", f.value("Quantity")}});
}
