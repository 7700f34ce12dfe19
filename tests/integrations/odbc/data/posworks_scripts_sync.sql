SELECT
    [PFirstName]        = [Integrations].[tavrin_pro].[Patient].[FirstName],
    [PLastName]         = [Integrations].[tavrin_pro].[Patient].[LastName],
    [PDateOfBirth]      = [Integrations].[tavrin_pro].[Patient].[DateOfBirth],
    [PSex]              = [Integrations].[tavrin_pro].[Patient].[Gender],
    [PAddress]          = [Integrations].[tavrin_pro].[Patient].[Address],
    [PSuburb]           = [Integrations].[tavrin_pro].[Patient].[Suburb],
    [PPostcode]         = [Integrations].[tavrin_pro].[Patient].[PostCode],
    [PState]            = [Integrations].[tavrin_pro].[Patient].[State],
    [PEmail]            = [Integrations].[tavrin_pro].[Patient].[Email],
    [PHomePhoneNumber]  = [Integrations].[tavrin_pro].[Patient].[Phone],
    [PMobileNumber]     = [Integrations].[tavrin_pro].[Patient].[Mobile],
    [PMedicareNumber]   = [Integrations].[tavrin_pro].[Patient].[MedicareNumber],
    [DFirstName]        = [Integrations].[tavrin_pro].[Doctor].[FirstName],
    [DLastName]         = [Integrations].[tavrin_pro].[Doctor].[LastName],
    [DAddress]          = [Integrations].[tavrin_pro].[Doctor].[Address],
    [DSuburb]           = [Integrations].[tavrin_pro].[Doctor].[Suburb],
    [DPostCode]         = [Integrations].[tavrin_pro].[Doctor].[PostCode],
    [DState]            = [Integrations].[tavrin_pro].[Doctor].[State],
    [DPhoneNumber]      = [Integrations].[tavrin_pro].[Doctor].[Phone],
    [DFax]              = [Integrations].[tavrin_pro].[Doctor].[Fax],
    [DEmail]            = [Integrations].[tavrin_pro].[Doctor].[Email],
    [DPrescriberNumber] = [Integrations].[tavrin_pro].[Doctor].[PrescriberNumber],
    [PHFirstName]       = [Integrations].[tavrin_pro].[Pharmacist].[FirstName],
    [PHLastName]        = [Integrations].[tavrin_pro].[Pharmacist].[LastName],
    [PHAddress]         = [Integrations].[tavrin_pro].[Pharmacist].[Address],
    [PHSuburb]          = [Integrations].[tavrin_pro].[Pharmacist].[Suburb],
    [PHPostcode]        = [Integrations].[tavrin_pro].[Pharmacist].[PostCode],
    [PHState]           = [Integrations].[tavrin_pro].[Pharmacist].[State],
    [PHPhone]           = [Integrations].[tavrin_pro].[Pharmacist].[Phone],
    [PHMobile]          = [Integrations].[tavrin_pro].[Pharmacist].[Mobile],
    [PHEmail]           = [Integrations].[tavrin_pro].[Pharmacist].[Email],
    [PHAhpraNumber]     = [Integrations].[tavrin_pro].[Pharmacist].[AhpraNumber],
    [SScriptId]         = [Integrations].[tavrin_pro].[Script].[ScriptId],
    [SSchedule]         = [Integrations].[tavrin_pro].[Script].[Schedule],
    [SDispensedDate]    = [Integrations].[tavrin_pro].[Script].[DispensedDate],
    [SDrugName]         = [Integrations].[tavrin_pro].[Script].[DrugDescriptionDispensed],
    [SDrugQuantity]     = [Integrations].[tavrin_pro].[Script].[Quantity],
    [SDrugTpp]          = [Integrations].[tavrin_pro].[Script].[TPP],
    [SDrugIdentifier]   = [Integrations].[tavrin_pro].[Script].[DrugId],
    [SSupplyType]       = [Integrations].[tavrin_pro].[Script].[SupplyType],
    [SRegulation24]     = [Integrations].[tavrin_pro].[Script].[Regulation24],
    [SStatus]           = [Integrations].[tavrin_pro].[Script].[Status],
    [SPBSCode]          = [Integrations].[tavrin_pro].[Script].[PbsCodeDispensed]
FROM [Integrations].[tavrin_pro].[Script] WITH (NOLOCK)
INNER JOIN [Integrations].[tavrin_pro].[Patient] WITH (NOLOCK)
ON [Integrations].[tavrin_pro].[Script].[PatientId] = [Integrations].[tavrin_pro].[Patient].[PatientId]
INNER JOIN [Integrations].[tavrin_pro].[Doctor] WITH (NOLOCK)
ON [Integrations].[tavrin_pro].[Script].[PrescriberId] = [Integrations].[tavrin_pro].[Doctor].[PrescriberId]
LEFT OUTER JOIN [Integrations].[tavrin_pro].[Pharmacist] WITH (NOLOCK)
ON [Integrations].[tavrin_pro].[Script].[DispenserId] = [Integrations].[tavrin_pro].[Pharmacist].[UserId]
WHERE [Integrations].[tavrin_pro].[Script].[DispensedDate] >= '%1'
AND [Integrations].[tavrin_pro].[Script].[DispensedDate] <= '%2'
ORDER BY [Integrations].[tavrin_pro].[Script].[ScriptId]
