SELECT TOP 10
                                          [Integrations].[tavrin_hall].[Scripts].[ScriptId],
                                          [Integrations].[tavrin_hall].[Scripts].[Schedule],
                                          [Integrations].[tavrin_hall].[Scripts].[DispensedDate],
                                          [Integrations].[tavrin_hall].[Scripts].[DrugName],
                                          [Integrations].[tavrin_hall].[Scripts].[DrugQuantity],
                                          [Integrations].[tavrin_hall].[Scripts].[DrugTpp],
                                          [Integrations].[tavrin_hall].[Scripts].[DrugIdentifier],
                                          [Integrations].[tavrin_hall].[Scripts].[PatientId],
                                          [Integrations].[tavrin_hall].[Scripts].[DoctorId],
                                          [Integrations].[tavrin_hall].[Scripts].[PharmacistId],
                                          [Integrations].[tavrin_hall].[Scripts].[SupplyType],
                                          [Integrations].[tavrin_hall].[Scripts].[Regulation24],
                                          [Integrations].[tavrin_hall].[Scripts].[Status]
                                          FROM [Integrations].[tavrin_hall].[Scripts]
                                          ORDER BY [Integrations].[tavrin_hall].[Scripts].[ScriptId] DESC