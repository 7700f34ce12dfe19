#pragma once

#include "odbcpollread.h"

#include "records/integrationinvoiceitem.h"

#include <QList>
#include <QMap>
#include <QSqlRecord>
#include <QString>

#include <functional>

// Fred Office invoice rows and the invoices made of them.
namespace FredOfficeRows {

inline constexpr const char *sourcePrefix = "fredOffice-";

// A Fred drug code's AMT TPP code ("" when there is none).
using TppOf = std::function<QString(const QString &fredDrugCode)>;

IntegrationInvoiceLine invoiceLine(const QSqlRecord &row, const TppOf &tppOf);
// New invoices, owned by the caller, of rows grouped by InvoiceNumber: two
// suppliers that use one number are two invoices, each with the header of
// its own first row. The first supplier of a number (in row order) keeps
// "fredOffice-" + number; a further one adds "-" + its SupplierId.
QList<IntegrationInvoiceItem *> invoiceItems(const OdbcPollRead::InvoiceGroups &groups, const TppOf &tppOf);

} // namespace FredOfficeRows
