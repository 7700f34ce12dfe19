/*
 * Holds the SQL text for the connection test, the invoice read and the invoice-number ownership
 * read. Each read comes in two forms: one with markers, and one that fills the markers from the
 * window. Both reads use the same join chain from invoice entry through receipt, purchase order
 * entry and purchase order to supplier.
 */
#include "fredofficestatements.h"

#include "odbcread.h"

namespace FredOfficeStatements {

QString testConnection()
{
    // Counts the rows of the drug table only.
    return QStringLiteral("SELECT COUNT(*) FROM doDrug");
}

QString invoices()
{
    // When several drug rows share one invoiced item, RANK over each purchase order entry, ordered
    // by Status then Code and kept at 1 by the outer filter, leaves the first of them; rows tied
    // on both keys share rank 1 and all stay. DATEDIFF counts month boundaries from the order's
    // sent date to the window start: an order sent in March with a window starting in May gives 2
    // and is dropped, while one sent in April gives 1 and stays.
    return QStringLiteral(R"(SELECT * FROM
(
SELECT
[CompletedDate]         = [doInvoice].[Modified],
[OrderDate]             = [doPurchaseOrder].[SentDate],
[OrderNumber]           = [doPurchaseOrder].[PurchaseOrderNumber],
[InvoiceNumber]         = [doInvoice].[InvoiceNumber],
[ExtRef]                = [doPurchaseOrder].[Id],
[SupplierId]            = [doSupplier].[Id],
[SupplierName]          = [doSupplier].[Company],
[SupplierAddress]       = [doSupplier].[AddressLine1] + ' ' +  [doSupplier].[AddressLine2],
[SupplierCity]          = [doSupplier].[City],
[SupplierState]         = [doSupplier].[AddressState],
[SupplierPhone]         = [doSupplier].[PhoneNumber],
[SupplierFax]           = [doSupplier].[FaxNumber],
[SupplierEmailAddress]  = [doSupplier].[EmailAddress],
[DrugId]                = [doDrug].[Id],
[DrugName]              = [doDrug].[Name],
RANK() OVER (PARTITION BY [doPurchaseOrderEntry].[ID] ORDER BY [doDrug].[Status], [doDrug].[Code]) AS DrugJoinNumber,
[ItemDescription]       = [doPurchaseOrderEntry].[ItemDescription],
[Quantity]              = [doInvoiceEntryReceive].[QuantityReceived],
[DrugSchedule]          = [doDrug].[Schedule],
[FredDrugCode]          = [doDrug].[Code],
[Status]                = [doDrug].[Status],
[PackSize]              = [doDrug].[PackSize],
[Remarks]               = [doPurchaseOrder].[Remarks]
FROM [doInvoiceEntry] WITH (NOLOCK)
INNER JOIN [doInvoice] WITH (NOLOCK)
ON  [doInvoice].[IsClosed] = 1
AND [doInvoice].[Id] = [doInvoiceEntry].[Invoice]
INNER JOIN [doInvoiceEntryReceive] WITH (NOLOCK)
ON  [doInvoiceEntryReceive].[InvoiceEntry] = [doInvoiceEntry].[Id]
INNER JOIN [doPurchaseOrderEntry] WITH (NOLOCK)
ON  [doPurchaseOrderEntry].[Id] = [doInvoiceEntryReceive].[PurchaseOrderEntry]
INNER JOIN [doPurchaseOrder] WITH (NOLOCK)
ON  [doPurchaseOrder].[Id] = [doPurchaseOrderEntry].[PurchaseOrder]
INNER JOIN [doSupplier] WITH (NOLOCK)
ON [doSupplier].[Id] = [doPurchaseOrder].[Supplier]
INNER JOIN [doDrug] WITH (NOLOCK)
ON  [doDrug].[DrugItem] = [doInvoiceEntry].[InvoicedItem]
WHERE [doInvoice].[Modified] >= '%1'
AND [doInvoice].[Modified] <= '%2'
AND [doInvoice].[IsClosed] = 1
AND [doInvoiceEntry].[InvoicedItem] != 0
AND [doPurchaseOrder].[PurchaseOrderType] = 0
AND DATEDIFF(month, [doPurchaseOrder].[SentDate], '%3') < 2
) AS SelectTable
WHERE DrugJoinNumber = 1
ORDER BY InvoiceNumber ASC)");
}

QString invoices(const QDateTime &from, const QDateTime &to)
{
    // One pass: a window text can never be taken for a marker.
    const QString fromText = OdbcRead::windowText(from);
    // The window start fills both %1 and %3.
    return invoices().arg(fromText, OdbcRead::windowText(to), fromText);
}

QString invoiceNumberSuppliers()
{
    // The window chooses only the numbers. The pairs come from every invoice carrying such a
    // number, whatever its own date, and DISTINCT leaves one row per number and supplier however
    // many lines the invoices have.
    return QStringLiteral(R"(SELECT DISTINCT
[doInvoice].[InvoiceNumber] AS [InvoiceNumber],
[doSupplier].[Id] AS [SupplierId]
FROM [doInvoice] WITH (NOLOCK)
INNER JOIN [doInvoiceEntry] WITH (NOLOCK)
ON  [doInvoiceEntry].[Invoice] = [doInvoice].[Id]
INNER JOIN [doInvoiceEntryReceive] WITH (NOLOCK)
ON  [doInvoiceEntryReceive].[InvoiceEntry] = [doInvoiceEntry].[Id]
INNER JOIN [doPurchaseOrderEntry] WITH (NOLOCK)
ON  [doPurchaseOrderEntry].[Id] = [doInvoiceEntryReceive].[PurchaseOrderEntry]
INNER JOIN [doPurchaseOrder] WITH (NOLOCK)
ON  [doPurchaseOrder].[Id] = [doPurchaseOrderEntry].[PurchaseOrder]
INNER JOIN [doSupplier] WITH (NOLOCK)
ON [doSupplier].[Id] = [doPurchaseOrder].[Supplier]
WHERE [doInvoice].[InvoiceNumber] IN (
SELECT [InvoiceNumber]
FROM [doInvoice] WITH (NOLOCK)
WHERE [Modified] >= '%1'
AND [Modified] <= '%2'))");
}

QString invoiceNumberSuppliers(const QDateTime &from, const QDateTime &to)
{
    return OdbcRead::withWindow(invoiceNumberSuppliers(), from, to);
}

} // namespace FredOfficeStatements
