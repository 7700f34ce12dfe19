/*
 * Holds the T-SQL text run by the Corum LOTS reads: a count for the connection test, the script
 * reads for polling and for the 60-day calculator, the invoice read and the two analytics
 * extractions. The script and invoice statements give their columns aliases or plain names that
 * CorumLotsRows reads by name, so renaming a column here means renaming it there.
 * scriptsWithPbsCode is derived from scripts by text replacement, so the last select line of
 * scripts must stay exactly as written. windowText and withWindow pass straight to OdbcRead.
 */
#include "corumlotsstatements.h"

#include "odbcread.h"

// The partner's T-SQL as its server expects it. Windows are not bound: each
// read fills %1 and %2 (inside the quotes) with windowText().

namespace CorumLotsStatements {

// Used as the profile's test statement in CorumLotsApi::lotsProfile. It counts AMTData, the table
// the script and invoice reads join for TPP and product names.
QString testConnection()
{
    return QStringLiteral("SELECT COUNT(*) FROM [Tavrinhall].[AMTData]");
}

// The inner joins drop any script whose person, drug or stock row is missing. The left joins keep
// scripts with no doctor, staff member or AMTData row and return nulls for those columns. Both
// window bounds are inclusive, and rows come ordered by ScriptNumber. Some aliases, such as DFax,
// SDrugTppDescription and SRegulation24, are not read by scriptItem.
QString scripts()
{
    // WITH (NOLOCK) on each table reads without taking shared locks, so rows another session has
    // not yet committed can be returned.
    return QStringLiteral(R"SQL(SELECT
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
[SDeleted]          = [Tavrinhall].[Script].[Deleted]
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
)SQL");
}

// Used by the 60-day calculator's read, whose rows also carry the PBS code that scriptItem reads
// when withPbsCode is set.
QString scriptsWithPbsCode()
{
    // The same read with one column more, after the last one.
    QString statement = scripts();
    // This search text must match scripts() character for character, spaces and newline included.
    // If it differs, replace changes nothing and the result lacks SNHSCodeDispensed.
    const QString last = QStringLiteral("[SDeleted]          = [Tavrinhall].[Script].[Deleted]\n");
    // Example: the SDeleted line loses its newline through chopped(1) and gains a comma. The
    // SNHSCodeDispensed line and a newline follow, so the new column is last in the list before
    // FROM.
    return statement.replace(last, last.chopped(1)
                                       + QStringLiteral(",\n[SNHSCodeDispensed] = [Tavrinhall].[Script].[NHSCodeDispensed]\n"));
}

// Returns one row per invoice item. The supplier columns repeat on each row of an invoice, and
// invoiceItems takes them from each group's first row. GROUP BY lists every selected column, so it
// only merges rows that are identical in all of them. Rows are ordered by InvoiceID, highest
// first, and the window applies to each item's DateDelivered.
QString invoices()
{
    // invoiceLine reads TPPConceptID, ProductName, Description, UPI, ProductID, QtyInv, PackSize
    // and Schedule by these plain names. GenericName and InvoiceItemID are selected but read by
    // neither invoiceLine nor invoiceItems.
    return QStringLiteral(R"SQL(SELECT
[Tavrinhall].[OrderInvoice].[InvoiceID]
,[Tavrinhall].[OrderInvoice].[InvoiceNumber]
,[Tavrinhall].[OrderInvoiceItems].[InvoiceItemID]
,[Tavrinhall].[OrderInvoiceItems].[DateDelivered]
,[Tavrinhall].[AMTData].[ProductName]
,[Tavrinhall].[OrderInvoiceItems].[QtyInv]
,[Tavrinhall].[AMTData].[TPPConceptID]
,[Tavrinhall].[Stock].[UPI]
,[Tavrinhall].[Stock].[PackSize]
,[Tavrinhall].[Stock].[ProductID]
,[Tavrinhall].[Drug].[GenericName]
,[Tavrinhall].[Drug].[Schedule]
,[Tavrinhall].[OrderInvoiceItems].[Description]
,[Tavrinhall].[Supplier].[SupplierName]
,[Tavrinhall].[Supplier].[Address]
,[Tavrinhall].[Supplier].[AddressLine2]
,[Tavrinhall].[Supplier].[Suburb]
,[Tavrinhall].[Supplier].[PostCode]
,[Tavrinhall].[Supplier].[State]
,[Tavrinhall].[Supplier].[PhoneNumber]
,[Tavrinhall].[Supplier].[Email]
FROM [Tavrinhall].[OrderInvoice]
INNER JOIN [Tavrinhall].[OrderInvoiceItems]
ON [Tavrinhall].[OrderInvoiceItems].[InvoiceID] = [Tavrinhall].[OrderInvoice].[InvoiceID]
INNER JOIN [Tavrinhall].[Stock]
ON [Tavrinhall].[Stock].[StockID] = [Tavrinhall].[OrderInvoiceItems].[StockID]
LEFT OUTER JOIN [Tavrinhall].[AMTData]
ON [Tavrinhall].[Stock].[UPI] = [Tavrinhall].[AMTData].[UPI]
INNER JOIN [Tavrinhall].[Drug]
ON [Tavrinhall].[Drug].[DrugID] = [Tavrinhall].[Stock].[StockID]
INNER JOIN [Tavrinhall].[Supplier]
ON [Tavrinhall].[Supplier].[SupplierID] = [Tavrinhall].[OrderInvoice].[SupplierID]
WHERE [Tavrinhall].[OrderInvoiceItems].[DateDelivered] >= '%1'
AND [Tavrinhall].[OrderInvoiceItems].[DateDelivered] <= '%2'
GROUP BY [Tavrinhall].[OrderInvoice].[InvoiceID]
,[Tavrinhall].[OrderInvoice].[InvoiceNumber]
,[Tavrinhall].[OrderInvoiceItems].[DateDelivered]
,[Tavrinhall].[OrderInvoiceItems].[InvoiceItemID]
,[Tavrinhall].[AMTData].[ProductName]
,[Tavrinhall].[OrderInvoiceItems].[QtyInv]
,[Tavrinhall].[AMTData].[TPPConceptID]
,[Tavrinhall].[Stock].[UPI]
,[Tavrinhall].[Stock].[PackSize]
,[Tavrinhall].[Stock].[ProductID]
,[Tavrinhall].[Drug].[GenericName]
,[Tavrinhall].[Drug].[Schedule]
,[Tavrinhall].[OrderInvoiceItems].[Description]
,[Tavrinhall].[Supplier].[SupplierName]
,[Tavrinhall].[Supplier].[Address]
,[Tavrinhall].[Supplier].[AddressLine2]
,[Tavrinhall].[Supplier].[Suburb]
,[Tavrinhall].[Supplier].[PostCode]
,[Tavrinhall].[Supplier].[State]
,[Tavrinhall].[Supplier].[PhoneNumber]
,[Tavrinhall].[Supplier].[Email]
ORDER BY [Tavrinhall].[OrderInvoice].[InvoiceID] DESC
)SQL");
}

// Has no WHERE clause and no %1 or %2, so each call returns the whole Person table.
QString extractPatients()
{
    return QStringLiteral(R"SQL(SELECT
[PPatientID] = [Tavrinhall].[Person].[PersonID],
[PUniqueId] = [Tavrinhall].[Person].[UniqueId],
[PTitleID] = [Tavrinhall].[Person].[TitleID],
[PLastName] = [Tavrinhall].[Person].[LastName],
[PFirstName] = [Tavrinhall].[Person].[FirstName],
[PAddress] = [Tavrinhall].[Person].[Address],
[PSuburb] = [Tavrinhall].[Person].[Suburb],
[PPostCode] = [Tavrinhall].[Person].[PostCode],
[PSEX] = [Tavrinhall].[Person].[Gender],
[PPhoneNumber] = [Tavrinhall].[Person].[PhoneNumber],
[PEmail] = [Tavrinhall].[Person].[Email],
[PCategoryID] = [Tavrinhall].[Person].[CategoryID],
[PEntitlementC] = [Tavrinhall].[Person].[EntitlementC],
[PEntitlementR] = [Tavrinhall].[Person].[EntitlementR],
[PEntitlementSEV] = [Tavrinhall].[Person].[EntitlementSEV],
[PIndigenousStatusId] = [Tavrinhall].[Person].[IndigenousStatusId],
[PAccountClassID] = [Tavrinhall].[Person].[AccountClassID],
[PCardExpiryDate] = [Tavrinhall].[Person].[CardExpiryDate],
[PHospitalCategory] = [Tavrinhall].[Person].[HospitalCategory],
[PMedicareExpiryDate] = [Tavrinhall].[Person].[MedicareExpiryDate],
[PDVAConsent] = [Tavrinhall].[Person].[DVAConsent],
[PPatientStatus] = [Tavrinhall].[Person].[PatientStatus],
[PAllergy] = [Tavrinhall].[Person].[MyHRAllergy],
[PDOB] = [Tavrinhall].[Person].[BirthDate],
[PMedicareNo] = [Tavrinhall].[Person].[MedicareNo],
[PMedicareExpiryDate] = [Tavrinhall].[Person].[MedicareExpiryDate]
FROM [Tavrinhall].[Person] WITH (NOLOCK)
)SQL");
}

// Reads the same joined script rows as scripts(), with the same inclusive window and ScriptNumber
// order, plus price, repeat, claim and eScript columns. The CTE names AMTData in three parts,
// [Lots].[Tavrinhall].[AMTData], so it reads from the database named Lots. The other tables use
// two-part names and resolve in the connection's current database.
QString extractScripts()
{
    // The CTE groups AMTData by UPI together with its product and concept columns, so one UPI with
    // differing product or concept values yields one CTE row per combination. Each of those rows
    // joins to the script. eScript is also left-joined, so a script without an eScript row still
    // appears, with null e-columns.
    return QStringLiteral(R"SQL(WITH AMTData_CTE AS (
SELECT [ProductName], [CTPPConceptID], [CTPPDescription], [TPPConceptID], [TPPDescription], [MPPConceptID], [MPPDescription], MIN(UPI) AS [UPI]
FROM [Lots].[Tavrinhall].[AMTData]
GROUP BY [UPI], [ProductName], [CTPPConceptID], [CTPPDescription], [TPPConceptID], [TPPDescription], [MPPConceptID], [MPPDescription] )
SELECT
[PFirstName] = [Tavrinhall].[Person].[FirstName],
[PLastName] = [Tavrinhall].[Person].[LastName],
[PSex] = [Tavrinhall].[Person].[Gender],
[PDOB] = [Tavrinhall].[Person].[BirthDate],
[PAddress] = [Tavrinhall].[Person].[Address],
[PSuburb] = [Tavrinhall].[Person].[Suburb],
[PPostcode] = [Tavrinhall].[Person].[PostCode],
[PState] = [Tavrinhall].[Person].[State],
[PPhoneNumber] = [Tavrinhall].[Person].[PhoneNumber],
[PMedicareNumber] = [Tavrinhall].[Person].[MedicareNo],
[DFirstName] = [Tavrinhall].[Doctor].[FirstName],
[DLastName] = [Tavrinhall].[Doctor].[LastName],
[DAddress] = [Tavrinhall].[Doctor].[Address],
[DSuburb] = [Tavrinhall].[Doctor].[Suburb],
[DPostCode] = [Tavrinhall].[Doctor].[PostCode],
[DPhoneNumber] = [Tavrinhall].[Doctor].[PhoneNumber],
[DFax] = [Tavrinhall].[Doctor].[FaxNumber],
[DEmail] = [Tavrinhall].[Doctor].[EMail],
[DPrescriberNumber] = [Tavrinhall].[Doctor].[PrescriberID],
[PHFirstName] = [Tavrinhall].[Staff].[FirstName],
[PHLastName] = [Tavrinhall].[Staff].[LastName],
[PHAhpraNumber] = [Tavrinhall].[Staff].[AHPRA],
[SScriptId] = [Tavrinhall].[Script].[ScriptID],
[SScriptNumber] = [Tavrinhall].[Script].[ScriptNumber],
[SExceptionalPrice] = [Tavrinhall].[Script].[ExceptionalPrice],
[SSchedule] = [Tavrinhall].[Drug].[Schedule],
[SDispensedDate] = [Tavrinhall].[Script].[DateTimeDispensed],
[SDrugName] = [Tavrinhall].[Script].[OriginalDrugName],
[SDrugQuantity] = [Tavrinhall].[Script].[Quantity],
[SOwing] = [Tavrinhall].[Script].[Phoned],
[SUPI] = [Tavrinhall].[Stock].[UPI],
[SPackSize] = [Tavrinhall].[Stock].[PackSize],
[SDrugTpp] = AMTData_CTE.[TPPConceptID],
[SDrugTppDescription] = AMTData_CTE.[TPPDescription],
[SDrugMpp] = AMTData_CTE.[MPPConceptID],
[SDrugMppDescription] = AMTData_CTE.[MPPDescription],
[SRegulation24] = [Tavrinhall].[Script].[Reg24],
[SDeferred] = [Tavrinhall].[Script].[Deferred],
[SDeleted] = [Tavrinhall].[Script].[Deleted],
[SNHSCodeDispensed] = [Tavrinhall].[Script].[NHSCodeDispensed],
[SEntitlementNo] = [Tavrinhall].[Script].[EntitlementNo],
[SPatientID] = [Tavrinhall].[Script].[PersonID],
[SPatientCategoryID] = [Tavrinhall].[Script].[PatientCategoryID],
[SDrugID] = [Tavrinhall].[Script].[DrugID],
[SUnitDescriptor] = [Tavrinhall].[Script].[UnitDescriptor],
[SDirections] = [Tavrinhall].[Script].[Instructions],
[SPatientPrice] = [Tavrinhall].[Script].[PatientPrice],
[SNHSPrice] = [Tavrinhall].[Script].[NHSPrice],
[SAdditionalFees] = [Tavrinhall].[Script].[AdditionalFees],
[SCostPrice] = [Tavrinhall].[Script].[CostPrice],
[SRepeatsTotal] = [Tavrinhall].[Script].[RepeatsTotal],
[SRepeatsLeft] = [Tavrinhall].[Script].[RepeatsLeft],
[SOrigNoOfRepeats] = [Tavrinhall].[Script].[OrigNoOfRepeats],
[SRepeatDispensed] = [Tavrinhall].[Script].[RepeatDispensed],
[SExternalRepeat] = [Tavrinhall].[Script].[ExternalRepeat],
[SNSS] = [Tavrinhall].[Script].[NSS],
[SNHS] = [Tavrinhall].[Script].[NHS],
[SSafetyNet] = [Tavrinhall].[Script].[SafetyNet],
[SFormCat] = [Tavrinhall].[Script].[FormCat],
[SDrugsOwing] = [Tavrinhall].[Script].[DrugsOwing],
[SGenericNameUsed] = [Tavrinhall].[Script].[GenericNameUsed],
[SDental] = [Tavrinhall].[Script].[Dental],
[SPreviouslyDeffered] = [Tavrinhall].[Script].[PreviouslyDeferred],
[SS3Recordable] = [Tavrinhall].[Script].[S3Recordable],
[SAuthority] = [Tavrinhall].[Script].[Authority],
[SReg24Authority] = [Tavrinhall].[Script].[Reg24Authority],
[SEmergencySupply] = [Tavrinhall].[Script].[EmergencySupply],
[SSafetyNetConcession] = [Tavrinhall].[Script].[SafetyNetConcession],
[SOriginalScriptNo] = [Tavrinhall].[Script].[OriginalScriptNo],
[SMedicareNo] = [Tavrinhall].[Script].[MedicareNo],
[SMedicareExpiryDate] = [Tavrinhall].[Script].[MedicareExpiryDate],
[SStoreRealCost] = [Tavrinhall].[Script].[StoreRealCost],
[SHospitalClass] = [Tavrinhall].[Script].[HospitalClass],
[SUnderCoPayment] = [Tavrinhall].[Script].[UnderCoPayment],
[SPrivateBasePrice] = [Tavrinhall].[Script].[PrivateBasePrice],
[SCoPaymentDiscount] = [Tavrinhall].[Script].[CoPaymentDiscount],
[SContinuedDispensing] = [Tavrinhall].[Script].[ContinuedDispensing],
[SFullDirections] = [Tavrinhall].[Script].[TranslatedInstructions],
[SScriptType] = [Tavrinhall].[Script].[ScriptType],
[SPreviouslyOwing] = [Tavrinhall].[Script].[PreviouslyOwing],
[SSpecialRegsApply] = [Tavrinhall].[Script].[SpecialRegsApply],
[SVariableRepeat] = [Tavrinhall].[Script].[VariableRepeat],
[SVariableQuantity] = [Tavrinhall].[Script].[VariableQuantity],
[SVariableInstruction] = [Tavrinhall].[Script].[VariableInstruction],
[SRepeatInterval] = [Tavrinhall].[Script].[RepeatInterval],
[EPresUniqueNumber] = [Tavrinhall].[Script].[EPresUniqueNumber],
[OriginalRepositorySoftUniqueId] = [Tavrinhall].[Script].[OriginalRepositorySoftUniqueId],
[RepositorySoftUniqueId] = [Tavrinhall].[Script].[RepositorySoftUniqueId],
[NDELastRequestId] = [Tavrinhall].[Script].[NDELastRequestId],
[GroupCode] = [Tavrinhall].[Script].[GroupCode],
[MultiDrugID] = [Tavrinhall].[Script].[MultiDrugID],
[DispLabelScan] = [Tavrinhall].[Script].[DispLabelScan],
[CCID] = [Tavrinhall].[Script].[CCID],
[CMINumber] = [Tavrinhall].[Script].[CMINumber],
[OriginalClaimID] = [Tavrinhall].[Script].[OriginalClaimID],
[ClaimID] = [Tavrinhall].[Script].[ClaimID],
[eScriptID] = [Tavrinhall].[eScript].[ScriptID],
[eItemNumber] = [Tavrinhall].[eScript].[ItemNumber],
[eSCID] = [Tavrinhall].[eScript].[SCID],
[eRepeatSCID] = [Tavrinhall].[eScript].[RepeatSCID],
[eProviderID] = [Tavrinhall].[eScript].[ProviderID],
[eLastUpdated] = [Tavrinhall].[eScript].[LastUpdated],
[eStatus] = [Tavrinhall].[eScript].[Status],
[eCreatedByLOTS] = [Tavrinhall].[eScript].[CreatedByLOTS],
[eSQF] = [Tavrinhall].[eScript].[SQF],
[ePreviousScript] = [Tavrinhall].[eScript].[PreviousScript],
[eLastSubmit] = [Tavrinhall].[eScript].[LastSubmit],
[eRetried] = [Tavrinhall].[eScript].[Retried],
[eForceDownload] = [Tavrinhall].[eScript].[ForceDownload],
[eDrugID] = [Tavrinhall].[eScript].[DrugID],
[eDeletedSCID] = [Tavrinhall].[eScript].[DeletedSCID],
[eDispenseId] = [Tavrinhall].[eScript].[DispenseId],
[eReadyToProcess] = [Tavrinhall].[eScript].[ReadyToProcess],
[ePrescribedItemId] = [Tavrinhall].[eScript].[PrescribedItemId],
[ePrescriptionItemId] = [Tavrinhall].[eScript].[PrescriptionItemId],
[eDispenseItemId] = [Tavrinhall].[eScript].[DispenseItemId],
[eFirstDispenseScid] = [Tavrinhall].[eScript].[FirstDispenseScid]
FROM [Tavrinhall].[Script] WITH (NOLOCK)
INNER JOIN [Tavrinhall].[Person] WITH (NOLOCK) ON [Tavrinhall].[Script].[PersonId] = [Tavrinhall].[Person].[PersonId]
LEFT OUTER JOIN [Tavrinhall].[Doctor] WITH (NOLOCK) ON [Tavrinhall].[Script].[DoctorID] = [Tavrinhall].[Doctor].[DoctorID]
LEFT OUTER JOIN [Tavrinhall].[Staff] WITH (NOLOCK) ON [Tavrinhall].[Script].[StaffID] = [Tavrinhall].[Staff].[StaffID]
INNER JOIN [Tavrinhall].[Drug] WITH (NOLOCK) ON [Tavrinhall].[Drug].[DrugID] = [Tavrinhall].[Script].[DrugID]
INNER JOIN [Tavrinhall].[Stock] WITH (NOLOCK) ON [Tavrinhall].[Stock].[StockID] = [Tavrinhall].[Drug].[DrugID]
LEFT OUTER JOIN AMTData_CTE ON AMTData_CTE.[UPI] = [Tavrinhall].[Stock].[UPI]
LEFT OUTER JOIN [Tavrinhall].[eScript] ON [Tavrinhall].[eScript].[ScriptID] = [Tavrinhall].[Script].[ScriptId]
WHERE [Tavrinhall].[Script].[DateTimeDispensed] >= '%1' AND [Tavrinhall].[Script].[DateTimeDispensed] <= '%2'
ORDER BY [Tavrinhall].[Script].[ScriptNumber]
)SQL");
}

// Passes straight to OdbcRead::windowText. Its result goes inside the quotes that surround %1 or
// %2.
QString windowText(const QDateTime &when)
{
    return OdbcRead::windowText(when);
}

// Passes straight to OdbcRead::withWindow, which takes a statement with both placeholders and the
// two bounds.
QString withWindow(const QString &statement, const QDateTime &from, const QDateTime &to)
{
    return OdbcRead::withWindow(statement, from, to);
}

} // namespace CorumLotsStatements
