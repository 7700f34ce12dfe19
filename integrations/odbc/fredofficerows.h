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
// its own first row. The supplier with the lowest SupplierId of the number
// in the partner's table (OdbcPollRead::InvoiceGroups::ownsNumber) keeps
// "fredOffice-" + number; any other adds "-" + its SupplierId, in every
// read.
QList<IntegrationInvoiceItem *> invoiceItems(const OdbcPollRead::InvoiceGroups &groups, const TppOf &tppOf);

} // namespace FredOfficeRows
