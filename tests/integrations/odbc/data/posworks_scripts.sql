SELECT
    [PFirstName]        = [Integrations].[tavrin_hall].[Patient].[FirstName],
    [PLastName]         = [Integrations].[tavrin_hall].[Patient].[LastName],
    [PDateOfBirth]      = [Integrations].[tavrin_hall].[Patient].[DateOfBirth],
    [PSex]              = [Integrations].[tavrin_hall].[Patient].[Gender],
    [PAddress]          = [Integrations].[tavrin_hall].[Patient].[Address],
    [PSuburb]           = [Integrations].[tavrin_hall].[Patient].[Suburb],
    [PPostcode]         = [Integrations].[tavrin_hall].[Patient].[PostCode],
    [PState]            = [Integrations].[tavrin_hall].[Patient].[State],
    [PEmail]            = [Integrations].[tavrin_hall].[Patient].[Email],
    [PHomePhoneNumber]  = [Integrations].[tavrin_hall].[Patient].[HomePhoneNumber],
    [PMobileNumber]     = [Integrations].[tavrin_hall].[Patient].[MobileNumber],
    [PMedicareNumber]   = [Integrations].[tavrin_hall].[Patient].[MedicareNumber],
    [DFirstName]        = [Integrations].[tavrin_hall].[Doctor].[FirstName],
    [DLastName]         = [Integrations].[tavrin_hall].[Doctor].[LastName],
    [DAddress]          = [Integrations].[tavrin_hall].[Doctor].[Address],
    [DSuburb]           = [Integrations].[tavrin_hall].[Doctor].[Suburb],
    [DPostCode]         = [Integrations].[tavrin_hall].[Doctor].[PostCode],
    [DState]            = [Integrations].[tavrin_hall].[Doctor].[State],
    [DPhoneNumber]      = [Integrations].[tavrin_hall].[Doctor].[Phone],
    [DFax]              = [Integrations].[tavrin_hall].[Doctor].[Fax],
    [DEmail]            = [Integrations].[tavrin_hall].[Doctor].[Email],
    [DPrescriberNumber] = [Integrations].[tavrin_hall].[Doctor].[PrescriberNumber],
    [PHFirstName]       = [Integrations].[tavrin_hall].[Pharmacist].[FirstName],
    [PHLastName]        = [Integrations].[tavrin_hall].[Pharmacist].[LastName],
    [PHAddress]         = [Integrations].[tavrin_hall].[Pharmacist].[Address],
    [PHSuburb]          = [Integrations].[tavrin_hall].[Pharmacist].[Suburb],
    [PHPostcode]        = [Integrations].[tavrin_hall].[Pharmacist].[PostCode],
    [PHState]           = [Integrations].[tavrin_hall].[Pharmacist].[State],
    [PHPhone]           = [Integrations].[tavrin_hall].[Pharmacist].[Phone],
    [PHMobile]          = [Integrations].[tavrin_hall].[Pharmacist].[Mobile],
    [PHEmail]           = [Integrations].[tavrin_hall].[Pharmacist].[Email],
    [PHAhpraNumber]     = [Integrations].[tavrin_hall].[Pharmacist].[AhpraNumber],
    [SScriptId]         = [Integrations].[tavrin_hall].[Scripts].[ScriptId],
    [SSchedule]         = [Integrations].[tavrin_hall].[Scripts].[Schedule],
    [SDispensedDate]    = [Integrations].[tavrin_hall].[Scripts].[DispensedDate],
    [SDrugName]         = [Integrations].[tavrin_hall].[Scripts].[DrugName],
    [SDrugQuantity]     = [Integrations].[tavrin_hall].[Scripts].[DrugQuantity],
    [SDrugTpp]          = [Integrations].[tavrin_hall].[Scripts].[DrugTpp],
    [SDrugIdentifier]   = [Integrations].[tavrin_hall].[Scripts].[DrugIdentifier],
    [SSupplyType]       = [Integrations].[tavrin_hall].[Scripts].[SupplyType],
    [SRegulation24]     = [Integrations].[tavrin_hall].[Scripts].[Regulation24],
    [SStatus]           = [Integrations].[tavrin_hall].[Scripts].[Status]
FROM [Integrations].[tavrin_hall].[Scripts] WITH (NOLOCK)
INNER JOIN [Integrations].[tavrin_hall].[Patient] WITH (NOLOCK)
ON [Integrations].[tavrin_hall].[Scripts].[PatientId] = [Integrations].[tavrin_hall].[Patient].[PatientId]
INNER JOIN [Integrations].[tavrin_hall].[Doctor] WITH (NOLOCK)
ON [Integrations].[tavrin_hall].[Scripts].[DoctorId] = [Integrations].[tavrin_hall].[Doctor].[DoctorId]
LEFT OUTER JOIN [Integrations].[tavrin_hall].[Pharmacist] WITH (NOLOCK)
ON [Integrations].[tavrin_hall].[Scripts].[PharmacistId] = [Integrations].[tavrin_hall].[Pharmacist].[UserId]
WHERE [Integrations].[tavrin_hall].[Scripts].[DispensedDate] >= '%1'
AND [Integrations].[tavrin_hall].[Scripts].[DispensedDate] <= '%2'
ORDER BY [Integrations].[tavrin_hall].[Scripts].[ScriptId]
