#pragma once

#include "odbcpollread.h"

#include "records/integrationinvoiceitem.h"

#include <QList>
#include <QMap>
#include <QSqlRecord>
#include <QString>

class IntegrationItem;

// Corum LOTS result rows and the records made of them.
namespace CorumLotsRows {

inline constexpr const char *sourcePrefix = "corumLots-";

// A new script record, owned by the caller, from one row of the script read
// (columns by alias). withPbsCode: the row also carries SNHSCodeDispensed.
IntegrationItem *scriptItem(const QSqlRecord &row, bool withPbsCode);

// Invoice rows grouped by the text of InvoiceID, in arrival order.
using InvoiceGroups = OdbcPollRead::InvoiceGroups;
IntegrationInvoiceLine invoiceLine(const QSqlRecord &row);
// One new invoice per group, in key order; supplier details from each
// group's first row. Owned by the caller.
QList<IntegrationInvoiceItem *> invoiceItems(const InvoiceGroups &groups);

// The mapping rules that more than one field uses.
QString medicareNumber(const QString &medicare);
QString medicareCardPosition(const QString &medicare);
QString prescriberNumber(const QString &prescriber);
QString matchName(const QVariant &upi, const QVariant &productId);

} // namespace CorumLotsRows
