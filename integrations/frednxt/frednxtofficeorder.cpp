/*
 * Turns one group of order lines and the partner's drug and vendor JSON records into invoice lines
 * and one invoice record. Order::read folds the group into barcodes, summed quantities, the
 * earliest date and the order's identifiers. productLines pairs each known drug with its summed
 * quantity, and invoice joins those lines with the fields Supplier::read takes from the vendor
 * record. A field of the wrong JSON type reads as an empty text or zero, so a malformed field
 * never stops a read.
 */
#include "frednxtofficeorder.h"

#include "core/numbertext.h"

#include <QJsonDocument>
#include <QStringList>

namespace FredNxtOfficeOrder {

namespace {

double number(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : 0.0;
}

} // namespace

QString text(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QStringLiteral("");
}

QString orderNumberOf(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return NumberText::of(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    // Null and undefined (a missing key) fall here, so sourceIdOf treats them like an empty order
    // number.
    default:
        return QStringLiteral("");
    }
}

// Example: {"OrderNoCode": 4101} gives "fredNxtOffice-4101"; {"OrderNoCode": "", "SupplierId":
// "S1", "InvoiceNoCode": "INV9"} gives "fredNxtOffice-|S1|INV9".
QString sourceIdOf(const QJsonObject &line)
{
    const QString prefix = QStringLiteral("fredNxtOffice-");
    const QString number = orderNumberOf(line.value(QLatin1String("OrderNoCode")));
    if (!number.isEmpty())
        return prefix + number;
    // Both parts go through text, so a SupplierId written as the number 17 reads as "" and the id
    // becomes "fredNxtOffice-||INV9".
    return prefix + QLatin1Char('|') + text(line.value(QLatin1String("SupplierId"))) + QLatin1Char('|')
        + text(line.value(QLatin1String("InvoiceNoCode")));
}

Order Order::read(const QJsonArray &lines)
{
    // The three texts start empty rather than null, so an order with no kept line still carries ""
    // in them.
    Order order;
    order.orderNumber = QStringLiteral("");
    order.supplierCode = QStringLiteral("");
    order.sourceId = QStringLiteral("");
    for (const QJsonValue &element : lines) {
        const QJsonObject line = element.toObject();
        // A non-object element arrives here as an empty object and is skipped with the truly empty
        // ones.
        if (line.isEmpty())
            continue;
        const QString barcode = text(line.value(QLatin1String("Barcode")));
        // A line without a barcode adds nothing at all: not its date, invoice number or
        // identifiers.
        if (barcode.isEmpty())
            continue;
        order.barcodes.insert(barcode);
        // operator[] starts a new barcode at 0.0. Example: lines of one barcode with InvoiceQty 2,
        // PackSize 10 and InvoiceQty 1, PackSize 5 sum to 25; a line missing PackSize adds 0.
        order.quantities[barcode] += number(line.value(QLatin1String("InvoiceQty")))
            * number(line.value(QLatin1String("PackSize")));
        // An unreadable date is no date: an invalid one would count as the
        // earliest of all. One with an offset is taken as the local time of
        // the same moment, as the queue keeps local times.
        const QDateTime date = QDateTime::fromString(text(line.value(QLatin1String("InvoiceDate"))), Qt::ISODateWithMs)
                                   .toLocalTime();
        if (date.isValid() && (!order.received.isValid() || date < order.received))
            order.received = date;
        order.invoiceNumbers.insert(text(line.value(QLatin1String("InvoiceNoCode"))));
        // Overwritten on every kept line, so the last one stands. A group keyed by its order
        // number can still mix SupplierIds, and then the last line's supplier is the one looked
        // up.
        order.orderNumber = orderNumberOf(line.value(QLatin1String("OrderNoCode")));
        order.supplierCode = text(line.value(QLatin1String("SupplierId")));
        order.sourceId = sourceIdOf(line);
    }
    return order;
}

QList<IntegrationInvoiceLine> Order::productLines(const QHash<QString, QJsonObject> &drugs) const
{
    QList<IntegrationInvoiceLine> lines;
    // The lines come out in the hash's order, not in the order of the partner's lines.
    for (auto it = drugs.cbegin(); it != drugs.cend(); ++it) {
        const QJsonObject &drug = it.value();
        // An empty object means no drug: a 404, an empty answer or a barcode that could not be
        // looked up, so that barcode gets no line.
        if (drug.isEmpty())
            continue;
        const QJsonObject details = drug.value(QLatin1String("Drug")).toObject();
        const QString code = text(details.value(QLatin1String("FredDrugCode")));
        IntegrationInvoiceLine line;
        line.ProductTPP = text(details.value(QLatin1String("TPPSnomed")));
        line.IncomingProductName = text(drug.value(QLatin1String("Description")));
        // Falls back to the barcode itself when FredDrugCode is missing or not a string.
        line.MatchName = code.isEmpty() ? it.key() : code;
        line.Quantity = quantities.value(it.key(), 0.0);
        // Only the first character counts: "8" is S8, "S8" is not.
        line.S8 = text(details.value(QLatin1String("DrugSchedule"))).startsWith(QLatin1Char('8'));
        lines.append(line);
    }
    return lines;
}

IntegrationInvoiceItem *Order::invoice(const QList<IntegrationInvoiceLine> &lines, const QJsonObject &vendor) const
{
    const Supplier supplier = Supplier::read(vendor);
    // Example: invoice numbers INV1 and INV2 give "Invoice #: INV1, INV2", in the set's
    // unspecified order; an order whose lines had no InvoiceNoCode gives "Invoice #: ".
    const QString notes = QStringLiteral("Invoice #: ") + QStringList(invoiceNumbers.values()).join(QStringLiteral(", "));
    // received is passed as it is, invalid when no kept line had a readable date.
    return new IntegrationInvoiceItem(supplier.name, supplier.phone, supplier.phone, supplier.email,
                                      QStringLiteral(""), supplier.state, supplier.suburb, supplier.postCode,
                                      supplier.street, QStringLiteral(""), 0, notes, orderNumber, received, lines,
                                      sourceId);
}

Supplier Supplier::read(const QJsonObject &vendor)
{
    Supplier supplier;
    supplier.name = text(vendor.value(QLatin1String("Name")));
    const QString empty = QStringLiteral("");
    supplier.street = supplier.suburb = supplier.state = supplier.postCode = empty;
    supplier.phone = supplier.email = empty;
    const QJsonArray addresses = vendor.value(QLatin1String("Addresses")).toArray();
    for (const QJsonValue &element : addresses) {
        const QJsonObject address = element.toObject();
        // A primary address always overwrites; a non-primary one fills in only while no street is
        // set. Example: [plain A, primary B, plain C] keeps B. Among several primaries the last
        // wins.
        if (address.value(QLatin1String("IsPrimary")).toBool() || supplier.street.isEmpty()) {
            supplier.street = text(address.value(QLatin1String("Street")));
            supplier.suburb = text(address.value(QLatin1String("Suburb")));
            supplier.state = text(address.value(QLatin1String("State")));
            supplier.postCode = text(address.value(QLatin1String("PostCode")));
        }
    }
    const QJsonArray contacts = vendor.value(QLatin1String("ContactInformation")).toArray();
    for (const QJsonValue &element : contacts) {
        const QJsonObject contact = element.toObject();
        const bool primary = contact.value(QLatin1String("IsPrimary")).toBool();
        const QString type = text(contact.value(QLatin1String("Type")));
        // Type must match "Phone" or "Email" exactly, case included; the same primary-overwrites
        // rule as for addresses applies to each.
        if ((primary || supplier.phone.isEmpty()) && type == QLatin1String("Phone"))
            supplier.phone = text(contact.value(QLatin1String("Value")));
        if ((primary || supplier.email.isEmpty()) && type == QLatin1String("Email"))
            supplier.email = text(contact.value(QLatin1String("Value")));
    }
    return supplier;
}

} // namespace FredNxtOfficeOrder
