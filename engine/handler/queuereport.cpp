/*
 * Builds the log and peer-message texts for one queued batch. A header names the handler step and
 * how many records arrived. A detail suffix describes each script or invoice, and there is one
 * line per invoice product line. A compact JSON object holds the source IDs the database reported
 * as new, modified or deleted. These functions only format text; none of them logs or sends.
 */
#include "handler/queuereport.h"

#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace QueueReport {

namespace {

QString boolText(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

QString prescriptionHeader(int receivedCount)
{
    // The four trailing blanks separate the header from what the caller appends, such as "START"
    // or an indented record line.
    return QStringLiteral("%1(prescriptions size %2)    ")
        .arg(QStringLiteral("IntegrationHandler::updatePrescriptions"))
        .arg(receivedCount);
}

QString invoiceHeader(int receivedCount)
{
    return QStringLiteral("%1(invoices size %2)    ")
        .arg(QStringLiteral("IntegrationHandler::updateInvoices"))
        .arg(receivedCount);
}

QString scriptDetails(const IntegrationItem &item)
{
    return QStringLiteral(": sourceID: ") + item.integrationQueueSourceID()
        + QStringLiteral(", scriptNumber: ") + item.scriptNumber()
        + QStringLiteral(", name: ") + item.incomingProductName()
        + QStringLiteral(", tpp: ") + item.drugTPP()
        + QStringLiteral(", matchName: ") + item.matchName()
        + QStringLiteral(", S8: ") + boolText(item.isS8());
}

QString invoiceDetails(const IntegrationInvoiceItem &invoice)
{
    return QStringLiteral(", sourceID: ") + invoice.invoiceSourceID()
        + QStringLiteral(", invoiceNumber: ") + invoice.invoiceNumber();
}

QStringList invoiceLineDetails(const IntegrationInvoiceItem &invoice)
{
    QStringList lines;
    const QList<IntegrationInvoiceLine> productLines = invoice.productLines();
    for (const IntegrationInvoiceLine &line : productLines) {
        // Quantity uses general format with six significant digits, so 2.0 prints as "2" and 12.5
        // as "12.5".
        lines << QStringLiteral("name: ") + line.IncomingProductName
                + QStringLiteral(", tpp: ") + line.ProductTPP
                + QStringLiteral(", matchName: ") + line.MatchName
                + QStringLiteral(", S8: ") + boolText(line.S8)
                + QStringLiteral(", quantity: ") + QString::number(line.Quantity, 'g', 6);
    }
    return lines;
}

QString changedSourceIds(const QStringList &added, const QStringList &modified,
                         const QStringList &deleted)
{
    QJsonObject object;
    object.insert(QStringLiteral("new"), QJsonArray::fromStringList(added));
    object.insert(QStringLiteral("modified"), QJsonArray::fromStringList(modified));
    object.insert(QStringLiteral("deleted"), QJsonArray::fromStringList(deleted));
    // QJsonObject keeps its keys sorted, so the text reads deleted, modified, new whatever the
    // insertion order; an empty list becomes [].
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

} // namespace QueueReport
