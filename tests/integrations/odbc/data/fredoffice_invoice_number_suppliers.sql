SELECT DISTINCT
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
AND [Modified] <= '%2')