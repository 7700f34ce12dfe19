SELECT [Invoice].[InvoiceID]
    ,[Invoice].[InvoiceNumber]
    ,[Invoice].[DateReceived]
    ,[Invoice].[Notes]
    ,[Invoice].[DrugName]
    ,[Invoice].[Quantity]
    ,[Invoice].[AMTTPP]
    ,[Invoice].[DrugID]
    ,[Drug].[Schedule]
    ,[Invoice].[Description]
    ,[Invoice].[SupplierName]
    ,[Invoice].[SupplierAddress]
    ,[Invoice].[SupplierSuburb]
    ,[Invoice].[SupplierPostCode]
    ,[Invoice].[SupplierState]
    ,[Invoice].[SupplierHomePhoneNumber]
    ,[Invoice].[SupplierMobileNumber]
    ,[Invoice].[SupplierEmail]
    ,[Invoice].[SupplierContactName]
FROM [Integrations].[tavrin_hall].[Invoice]
LEFT OUTER JOIN [Integrations].[tavrin_hall].[Drug] WITH (NOLOCK)
  ON [Integrations].[tavrin_hall].[Invoice].[DrugID] = [Integrations].[tavrin_hall].[Drug].[DrugID]
WHERE [DateReceived] >= '%1'
AND [DateReceived] <= '%2'
AND [Cancelled] = 0
ORDER BY [InvoiceID] DESC
