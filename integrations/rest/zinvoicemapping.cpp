/*
 * Turns the service's order, stock-line and stock JSON into invoice records. Each fromJson reads
 * one element through the ZJson converters, so a missing or mistyped member comes out empty or 0
 * rather than failing. attachLines must run before invoices, because invoices reads only each
 * order's attached lines. invoices then looks each line up by its id in the stock hash to get a
 * product code and pack factor. It folds the lines' distinct invoice numbers into the record's
 * source id and notes.
 */
#include "zinvoicemapping.h"

#include "zjsonvalues.h"

#include "records/integrationinvoiceitem.h"


namespace ZInvoiceMapping {

namespace {

// Comparison is by instant, so a received date in any zone that falls before midnight UTC at the
// start of 1970 is rejected.
const QDateTime unixEpoch(QDate(1970, 1, 1), QTime(0, 0), Qt::UTC);

QString text(const QJsonObject &object, const char *name)
{
    return ZJson::text(object.value(QLatin1String(name)));
}

} // namespace

ZOrderStock ZOrderStock::fromJson(const QJsonObject &element)
{
    ZOrderStock line;
    line.orderId = text(element, "orderId");
    // A missing or unreadable order number reads as 0, so every such line groups under order
    // number 0 in attachLines.
    line.orderNo = ZJson::longWholeNumber(element.value(QLatin1String("orderNo")));
    line.invoiceNo = text(element, "invoiceNo");
    line.receivedQty = ZJson::number(element.value(QLatin1String("receivedQty")));
    line.name = text(element, "name");
    line.id = text(element, "id");
    line.scheduleCode = text(element, "scheduleCode");
    return line;
}

ZOrder ZOrder::fromJson(const QJsonObject &element)
{
    ZOrder order;
    const QDateTime received = ZJson::isoDateTime(element.value(QLatin1String("receivedDate")));
    // An invalid received date (missing, not a text, or unparsable) also takes the fallback; if
    // lastModified is missing too, date stays an invalid QDateTime.
    order.date = received.isValid() && received >= unixEpoch
                     ? received
                     : ZJson::isoDateTime(element.value(QLatin1String("lastModified")));
    // Kept as a whole object; invoices reads only its supplierName.
    order.orderSupplier = element.value(QLatin1String("orderSupplier")).toObject();
    order.orderNo = ZJson::longWholeNumber(element.value(QLatin1String("orderNo")));
    return order;
}

ZEthicalStock ZEthicalStock::fromJson(const QJsonObject &element)
{
    ZEthicalStock stock;
    // tppId sits inside the nested amt object; when amt is missing, toObject gives an empty object
    // and the read gives a null text.
    stock.tppId = ZJson::text(element.value(QLatin1String("amt")).toObject().value(QLatin1String("tppId")));
    stock.quantity = ZJson::wholeNumber(element.value(QLatin1String("quantity")));
    return stock;
}

void attachLines(QList<ZOrder> &orders, const QList<ZOrderStock> &lines)
{
    QHash<qint64, QList<ZOrderStock>> byOrderNo;
    for (const ZOrderStock &line : lines)
        byOrderNo[line.orderNo].append(line);
    for (ZOrder &order : orders)
        order.lines = byOrderNo.value(order.orderNo);
}

double lineQuantity(const ZOrderStock &line, const ZEthicalStock *stock)
{
    // No stock, or a pack quantity of 0 or below, counts as 1: receivedQty 3 with quantity 10
    // gives 30, and with quantity 0 gives 3.
    const int factor = stock && stock->quantity >= 1 ? stock->quantity : 1;
    return line.receivedQty * factor;
}

QList<IntegrationInvoiceItem *> invoices(const QList<ZOrder> &orders,
                                         const QHash<QString, ZEthicalStock> &stocks)
{
    QList<IntegrationInvoiceItem *> items;
    items.reserve(orders.size());
    for (const ZOrder &order : orders) {
        QList<IntegrationInvoiceLine> productLines;
        productLines.reserve(order.lines.size());
        ZJson::DistinctTexts invoiceNumbers;
        for (const ZOrderStock &line : order.lines) {
            // A line is matched by its own id against the hash, which the caller keys by each
            // stock record's id.
            const auto stock = stocks.constFind(line.id);
            const ZEthicalStock *found = stock == stocks.constEnd() ? nullptr : &*stock;
            IntegrationInvoiceLine productLine;
            // With no stock match the line keeps its name and quantity but gets an empty product
            // code.
            productLine.ProductTPP = found ? found->tppId : QStringLiteral("");
            productLine.IncomingProductName = line.name;
            productLine.MatchName = line.name;
            productLine.Quantity = lineQuantity(line, found);
            // Only the exact text S8 marks the line; any other case or code gives false.
            productLine.S8 = line.scheduleCode == QLatin1String("S8");
            productLines.append(productLine);
            // Empty invoice numbers are left out, so neither the source id nor the notes get a
            // blank entry.
            if (!line.invoiceNo.isEmpty())
                invoiceNumbers.add(line.invoiceNo);
        }
        const QString orderNo = QString::number(order.orderNo);
        // Example: order 42 with invoices A and B gives z-42|z-A|z-B; with no invoice numbers it
        // is just z-42.
        QString sourceId = QStringLiteral("z-") + orderNo;
        for (const QString &number : invoiceNumbers.texts())
            sourceId += QStringLiteral("|z-") + number;
        // For the same example the notes read "Invoice #: A, B".
        const QString notes = invoiceNumbers.texts().isEmpty()
                                  ? QStringLiteral("")
                                  : QStringLiteral("Invoice #: ") + invoiceNumbers.texts().join(QStringLiteral(", "));
        const QString empty = QStringLiteral("");
        // The supplier name comes from the kept supplier object, and the order number goes in as
        // text beside the chosen date and the lines.
        items.append(new IntegrationInvoiceItem(
            ZJson::text(order.orderSupplier.value(QLatin1String("supplierName"))), empty, empty, empty,
            empty, empty, empty, empty, empty, empty, 0, notes, orderNo, order.date, productLines,
            sourceId));
    }
    return items;
}

} // namespace ZInvoiceMapping
