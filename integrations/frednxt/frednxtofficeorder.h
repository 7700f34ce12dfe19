#pragma once

#include "records/integrationinvoiceitem.h"

#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QSet>
#include <QString>

// How a Rire VEZ Erudad order becomes an invoice record: its lines read
// into working values, completed from the partner's drug and vendor
// records. No network here.
//
// Texts are read as JSON strings (anything else reads as ""), numbers as
// JSON numbers (anything else, a number written as a string too, reads as 0).
namespace FredNxtOfficeOrder {

// One order: the lines of one source id (sourceIdOf), read in array order.
struct Order
{
    QSet<QString> barcodes;
    QHash<QString, double> quantities;   // InvoiceQty x PackSize, summed per barcode
    QDateTime received;                  // the earliest valid InvoiceDate; invalid when none
    QSet<QString> invoiceNumbers;
    QString orderNumber;                 // of the last line kept
    QString supplierCode;                // of the last line kept
    QString sourceId;                    // of the last line kept (all lines of an order share it)

    // Lines that are not objects, are empty or have no "Barcode" are skipped.
    static Order read(const QJsonArray &lines);

    // One line per barcode whose drug is known (a non-empty object), in
    // the map's order.
    QList<IntegrationInvoiceLine> productLines(const QHash<QString, QJsonObject> &drugs) const;
    // The invoice of the order, owned by the caller.
    IntegrationInvoiceItem *invoice(const QList<IntegrationInvoiceLine> &lines, const QJsonObject &vendor) const;
};

// The supplier's fields of a vendor record: the primary address (else the
// first with a street) and the primary phone and e-mail (else the first).
struct Supplier
{
    QString name;
    QString street;
    QString suburb;
    QString state;
    QString postCode;
    QString phone;
    QString email;

    static Supplier read(const QJsonObject &vendor);
};

// A JSON string as it is; "" for anything else, never a null text.
QString text(const QJsonValue &value);
// The order number of "OrderNoCode" of any type: a string as it is, a
// number as NumberText writes it (4101 and "4101" are one number), a bool as
// "true"/"false", an object or array as its compact JSON; "" when missing
// or null. Different orders keep different numbers, so their invoices
// cannot overwrite each other.
QString orderNumberOf(const QJsonValue &value);

// The source id of the invoice a line belongs to; the lines are grouped
// into orders by it, so one id is one order. A line with an order number:
// "fredNxtOffice-" + the number. One without (missing, null or "") is known
// by its supplier and its supplier's invoice number instead:
// "fredNxtOffice-|" + SupplierId + "|" + InvoiceNoCode, so that two such
// orders neither merge nor overwrite each other.
QString sourceIdOf(const QJsonObject &line);

} // namespace FredNxtOfficeOrder
