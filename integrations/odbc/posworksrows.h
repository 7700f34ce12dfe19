#pragma once

#include "odbcpollread.h"
#include "odbcrow.h"

#include "records/integrationinvoiceitem.h"

#include <QList>
#include <QSqlRecord>

class IntegrationItem;

// POS Works result rows and the records made of them. Pure functions of the
// rows: they run on the reading thread.
namespace PosWorksRows {

inline constexpr const char *sourcePrefix = "posworks-";

// A new script record, owned by the caller, from one row of either script
// read (both alias their columns alike). withPbsCode: the row also carries
// SPBSCode. columns, when given, keeps the column numbers of the read's rows.
IntegrationItem *scriptItem(const QSqlRecord &row, bool withPbsCode, OdbcColumns *columns = nullptr);

IntegrationInvoiceLine invoiceLine(const QSqlRecord &row);
// One new invoice per group, in key order; the header from each group's
// first row. The invoice with the lowest InvoiceID of its number in the
// partner's table (OdbcPollRead::InvoiceGroups::ownsNumber) is "posworks-" +
// its number; any other of the same number gets its InvoiceID after another
// "-", in every read. Owned by the caller.
QList<IntegrationInvoiceItem *> invoiceItems(const OdbcPollRead::InvoiceGroups &groups);

// The mapping rules more than one field needs.
// Empty when the number as stored is "0"; otherwise cut from the trimmed text.
QString medicareNumber(const QString &stored);
QString medicareCardPosition(const QString &stored);

} // namespace PosWorksRows
