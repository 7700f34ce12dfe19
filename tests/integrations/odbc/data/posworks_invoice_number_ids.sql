SELECT DISTINCT [Invoice].[InvoiceNumber]
    ,[Invoice].[InvoiceID]
FROM [Integrations].[tavrin_hall].[Invoice]
WHERE [Invoice].[InvoiceNumber] IN (
    SELECT [InvoiceNumber]
    FROM [Integrations].[tavrin_hall].[Invoice]
    WHERE [DateReceived] >= '%1'
    AND [DateReceived] <= '%2')