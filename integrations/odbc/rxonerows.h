#pragma once

#include "odbcpollread.h"
#include "odbcrow.h"

#include "records/integrationinvoiceitem.h"

#include <QList>
#include <QSqlRecord>

class IntegrationItem;

// RxOne result rows and the records made of them. Pure functions of the
// rows: they run on the reading thread.
namespace RxOneRows {

inline constexpr const char *sourcePrefix = "rxOne-";

// A new script record, owned by the caller, from one row of the script
// read. withPbsCode: the row also carries NHSCodeDispensed. columns, when
// given, keeps the column numbers of the read's rows.
IntegrationItem *scriptItem(const QSqlRecord &row, bool withPbsCode, OdbcColumns *columns = nullptr);

IntegrationInvoiceLine invoiceLine(const QSqlRecord &row);
// One new invoice per group, in key order; the header from each group's
// first row. Owned by the caller.
QList<IntegrationInvoiceItem *> invoiceItems(const OdbcPollRead::InvoiceGroups &groups);

// RxOne's gender and state codes as text; any other code is the empty text.
QString genderName(int code);
QString stateName(int code);

} // namespace RxOneRows
