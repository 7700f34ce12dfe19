#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

class IntegrationItem;
class IntegrationInvoiceItem;

// The texts the handler logs and sends for one queued batch.
namespace QueueReport {

inline constexpr int responseNew = 1;
inline constexpr int responseModified = 2;
inline constexpr int responseDeleted = 3;

QString prescriptionHeader(int receivedCount);
QString invoiceHeader(int receivedCount);

// ": sourceID: ..., S8: true" - what a script's log lines end with.
QString scriptDetails(const IntegrationItem &item);
// ", sourceID: ..., invoiceNumber: ..." - what an invoice's lines end with.
QString invoiceDetails(const IntegrationInvoiceItem &invoice);
// One line per product line of an invoice, after the header.
QStringList invoiceLineDetails(const IntegrationInvoiceItem &invoice);

// The compact peer text {"deleted":[...],"modified":[...],"new":[...]}.
QString changedSourceIds(const QStringList &added, const QStringList &modified,
                         const QStringList &deleted);

} // namespace QueueReport
