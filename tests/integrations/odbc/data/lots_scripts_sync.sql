SELECT
[PFirstName]        = [Tavrinhall].[Person].[FirstName],
[PLastName]         = [Tavrinhall].[Person].[LastName],
[PSex]              = [Tavrinhall].[Person].[Gender],
[PDOB]              = [Tavrinhall].[Person].[BirthDate],
[PAddress]          = [Tavrinhall].[Person].[Address],
[PSuburb]           = [Tavrinhall].[Person].[Suburb],
[PPostcode]         = [Tavrinhall].[Person].[PostCode],
[PState]            = [Tavrinhall].[Person].[State],
[PPhoneNumber]      = [Tavrinhall].[Person].[PhoneNumber],
[PMedicareNumber]   = [Tavrinhall].[Person].[MedicareNo],
[DFirstName]        = [Tavrinhall].[Doctor].[FirstName],
[DLastName]         = [Tavrinhall].[Doctor].[LastName],
[DAddress]          = [Tavrinhall].[Doctor].[Address],
[DSuburb]           = [Tavrinhall].[Doctor].[Suburb],
[DPostCode]         = [Tavrinhall].[Doctor].[PostCode],
[DPhoneNumber]      = [Tavrinhall].[Doctor].[PhoneNumber],
[DFax]              = [Tavrinhall].[Doctor].[FaxNumber],
[DEmail]            = [Tavrinhall].[Doctor].[EMail],
[DPrescriberNumber] = [Tavrinhall].[Doctor].[PrescriberID],
[PHFirstName]       = [Tavrinhall].[Staff].[FirstName],
[PHLastName]        = [Tavrinhall].[Staff].[LastName],
[PHAhpraNumber]     = [Tavrinhall].[Staff].[AHPRA],
[SScriptId]         = [Tavrinhall].[Script].[ScriptID],
[SScriptNumber]     = [Tavrinhall].[Script].[ScriptNumber],
[SSchedule]         = [Tavrinhall].[Drug].[Schedule],
[SDispensedDate]    = [Tavrinhall].[Script].[DateTimeDispensed],
[SDrugName]         = [Tavrinhall].[Script].[OriginalDrugName],
[SDrugQuantity]     = [Tavrinhall].[Script].[Quantity],
[SOwing]            = [Tavrinhall].[Script].[Phoned],
[SUPI]              = [Tavrinhall].[Stock].[UPI],
[SProductID]        = [Tavrinhall].[Stock].[ProductID],
[SDrugTpp]          = [Tavrinhall].[AMTData].[TPPConceptID],
[SDrugTppDescription] = [Tavrinhall].[AMTData].[TPPDescription],
[SRegulation24]     = [Tavrinhall].[Script].[Reg24],
[SDeferred]         = [Tavrinhall].[Script].[Deferred],
[SDeleted]          = [Tavrinhall].[Script].[Deleted],
[SNHSCodeDispensed] = [Tavrinhall].[Script].[NHSCodeDispensed]
FROM [Tavrinhall].[Script] WITH (NOLOCK)
INNER JOIN [Tavrinhall].[Person] WITH (NOLOCK)
ON [Tavrinhall].[Script].[PersonId] = [Tavrinhall].[Person].[PersonId]
LEFT OUTER JOIN [Tavrinhall].[Doctor] WITH (NOLOCK)
ON [Tavrinhall].[Script].[DoctorID] = [Tavrinhall].[Doctor].[DoctorID]
LEFT OUTER JOIN [Tavrinhall].[Staff] WITH (NOLOCK)
ON [Tavrinhall].[Script].[StaffID] = [Tavrinhall].[Staff].[StaffID]
INNER JOIN [Tavrinhall].[Drug] WITH (NOLOCK)
ON [Tavrinhall].[Drug].[DrugID] = [Tavrinhall].[Script].[DrugID]
INNER JOIN [Tavrinhall].[Stock] WITH (NOLOCK)
ON [Tavrinhall].[Stock].[StockID] = [Tavrinhall].[Drug].[DrugID]
LEFT OUTER JOIN [Tavrinhall].[AMTData] WITH (NOLOCK)
ON [Tavrinhall].[AMTData].[UPI] = [Tavrinhall].[Stock].[UPI]
WHERE [Tavrinhall].[Script].[DateTimeDispensed] >= '%1'
AND [Tavrinhall].[Script].[DateTimeDispensed] <= '%2'
ORDER BY [Tavrinhall].[Script].[ScriptNumber]
