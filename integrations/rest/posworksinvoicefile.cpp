/*
 * Reads one supplier invoice from XML bytes into an Invoice, turns each parsed line into a product
 * line through the drug lookups, and builds the queued invoice record. The order of use is parse,
 * then productLine for each of the invoice's lines, then invoiceItem with the lines so made.
 * Nothing is shared between calls: each works only on what it is given.
 */
#include "posworksinvoicefile.h"

#include "core/fredlookups.h"

#include <QDate>
#include <QDateTime>
#include <QXmlStreamReader>

namespace PosWorksInvoiceFile {

bool parse(const QByteArray &bytes, Invoice *invoice, QString *error)
{
    // The phase only moves forward, from Head to Supplier to Lines. A LineItems element met while
    // still in Head skips the supplier part altogether.
    enum Phase { Head, Supplier, Lines } phase = Head;
    QXmlStreamReader xml(bytes);
    Line line;
    bool inLine = false;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // Only start elements are looked at. readElementText then consumes the element up to its
        // end, so its text is never seen again as an element.
        const QStringRef name = xml.name();
        if (phase == Head) {
            if (name == QLatin1String("OrderDate"))
                invoice->orderDate = xml.readElementText();
            else if (name == QLatin1String("OrderNumber"))
                invoice->orderNumber = xml.readElementText();
            else if (name == QLatin1String("Supplier"))
                phase = Supplier;
            else if (name == QLatin1String("LineItems"))
                phase = Lines;
        } else if (phase == Supplier) {
            if (name == QLatin1String("Name"))
                invoice->supplierName = xml.readElementText();
            else if (name == QLatin1String("Address"))
                invoice->addressParts = xml.readElementText().split(QLatin1Char(','), Qt::SkipEmptyParts);
            else if (name == QLatin1String("Phone"))
                invoice->supplierPhone = xml.readElementText();
            else if (name == QLatin1String("EmailAddress"))
                invoice->supplierEmail = xml.readElementText();
            else if (name == QLatin1String("LineItems"))
                phase = Lines;
        } else if (!inLine) {
            // A LineItem element met while a line is still open is ignored. That line keeps
            // gathering until a Quantity closes it.
            if (name == QLatin1String("LineItem")) {
                line = Line();
                inLine = true;
            }
        } else if (name == QLatin1String("DrugId")) {
            line.barcode = xml.readElementText();
        } else if (name == QLatin1String("DrugName")) {
            line.name = xml.readElementText();
        } else if (name == QLatin1String("Quantity")) {
            // The quantity completes a line; one without takes what follows.
            line.quantity = xml.readElementText();
            invoice->lines.append(line);
            inLine = false;
        }
    }
    if (xml.hasError()) {
        *error = xml.errorString();
        return false;
    }
    // An open line at the end of a well-formed document is still kept, with whatever fields it
    // gathered.
    if (inLine)
        invoice->lines.append(line);
    return true;
}

IntegrationInvoiceLine productLine(const Line &line, FredLookups &fred, bool *ok)
{
    IntegrationInvoiceLine product;
    product.IncomingProductName = line.name;
    // Text that is not a number gives 0 packs.
    const double packs = line.quantity.toDouble();
    bool read = false;
    // ok first reflects only the barcode lookup. This is the whole answer when no code is found.
    const QString code = fred.getFredDrugCodeForBarcode(line.barcode, &read);
    *ok = read;
    // With no drug code, the line is matched by its barcode. Its quantity stays in packs,
    // unscaled.
    if (code.isEmpty()) {
        product.MatchName = line.barcode;
        product.Quantity = packs;
        return product;
    }
    bool sizeRead = false;
    bool tppRead = false;
    bool scheduleRead = false;
    const int packSize = fred.getPackSize(code, &sizeRead);
    product.ProductTPP = fred.getTPP(code, &tppRead);
    // Only a schedule text beginning with "8" marks the line S8.
    product.S8 = fred.getDrugSchedule(code, &scheduleRead).startsWith(QLatin1Char('8'));
    product.MatchName = code;
    // Packs are turned into units: for example, 2 packs of pack size 30 give a quantity of 60.
    product.Quantity = packs * packSize;
    *ok = read && sizeRead && tppRead && scheduleRead;
    return product;
}

IntegrationInvoiceItem *invoiceItem(const Invoice &invoice, const QList<IntegrationInvoiceLine> &lines)
{
    // Every text of the record is a text, empty where the file gave none: a
    // null one would reach the queue as NULL.
    const auto text = [](const QString &value) { return value.isNull() ? QStringLiteral("") : value; };
    // value(i) gives a null text past the end of the list, so a short address fills the missing
    // places with empty texts.
    const auto part = [&](int i) { return text(invoice.addressParts.value(i)); };
    const QString empty = QStringLiteral("");
    // The address parts go in index order 2, 1, 3, 0. An order date that is not "yyyy-MM-dd" gives
    // an invalid date, and so an invalid date-time.
    return new IntegrationInvoiceItem(
        text(invoice.supplierName), text(invoice.supplierPhone), empty, text(invoice.supplierEmail), empty, part(2),
        part(1), part(3), part(0), empty, 0, empty, text(invoice.orderNumber),
        QDateTime(QDate::fromString(invoice.orderDate, QStringLiteral("yyyy-MM-dd")), QTime(0, 0)), lines,
        QStringLiteral("PosWorksStandalone-") + invoice.orderNumber);
}

} // namespace PosWorksInvoiceFile
