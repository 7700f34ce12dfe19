/*
 * Returns fixed T-SQL texts for a SQL Server database, one function per read, each a
 * QStringLiteral that keeps no state and needs no other call first. The connection test, the two
 * invoice reads and scripts() query [tavrin_hall]; scriptsWithPbsCode and the two extractions
 * query [tavrin_pro]. Every table is named with its database and schema, so no text depends on the
 * connection's current database. Each windowed text compares both ends inclusively, and both
 * placeholders must be filled before the text is sent.
 */
#include "posworksstatements.h"

// POS Works' T-SQL as its server expects it: the database "Integrations" of
// the named instance, schema [tavrin_hall] for the test and the polls,
// [tavrin_pro] for the calculator and analytics. Windows are not bound:
// each read fills %1 and %2 (inside the quotes) with the window texts.

namespace PosWorksStatements {

// Gives one row with one unnamed column: the number of rows in [tavrin_hall].[Scripts]. COUNT(*)
// counts rows whatever nulls they hold, and an empty table yields a row holding 0 rather than no
// row, so this read returns exactly one row whenever the statement runs.
QString testCount()
{
    return QStringLiteral("SELECT COUNT(*) FROM [Integrations].[tavrin_hall].[Scripts]");
}

// Picks the ten highest ScriptId values because TOP 10 takes its rows in the ORDER BY ScriptId
// DESC order. If ids run 1 to 25, it gives ids 25 down to 16; a table of 3 scripts gives all 3,
// and an empty table gives no rows without an error. Each result column is named by the last part
// of its reference, ScriptId through Status, in the order listed.
QString testLastTen()
{
    // Sent as it stands, continuation lines and all.
    return QStringLiteral(R"SQL(SELECT TOP 10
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
                                          ORDER BY [Integrations].[tavrin_hall].[Scripts].[ScriptId] DESC)SQL");
}

// Returns the invoice lines whose DateReceived lies between the two window texts, both ends
// included, highest InvoiceID first. The LEFT OUTER JOIN to [Drug] only adds Schedule. A line
// whose DrugID is null or matches no drug still comes back with Schedule null, where an inner join
// would drop it. [Cancelled] = 0 keeps only rows holding exactly 0; a null Cancelled makes the
// test unknown, so that row is dropped as well.
QString invoices()
{
    // The two-part [Invoice].[...] names resolve because the three-part table name exposes the
    // table as [Invoice]. The unqualified [DateReceived], [Cancelled] and [InvoiceID] must each
    // exist in only one of the two joined tables, or the server rejects the statement as
    // ambiguous. WITH (NOLOCK) applies to [Drug] alone, so a Schedule being changed may be read
    // before it is committed.
    return QStringLiteral(R"SQL(SELECT [Invoice].[InvoiceID]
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
)SQL");
}

// Works in two steps. The subquery lists every InvoiceNumber with a row received in the window.
// The outer query then returns each distinct InvoiceNumber and InvoiceID pair of the whole table
// under those numbers, with no date or Cancelled filter. For example, if number 500 has rows with
// ids 7 and 9 and only id 9 was received in the window, both (500, 7) and (500, 9) come back.
QString invoiceNumberIds()
{
    // DISTINCT folds rows that share both number and id into one result row. A row with a null
    // InvoiceNumber never satisfies IN, so it is never returned. With no ORDER BY, the rows come
    // in whatever order the server picks.
    return QStringLiteral(R"SQL(SELECT DISTINCT [Invoice].[InvoiceNumber]
    ,[Invoice].[InvoiceID]
FROM [Integrations].[tavrin_hall].[Invoice]
WHERE [Invoice].[InvoiceNumber] IN (
    SELECT [InvoiceNumber]
    FROM [Integrations].[tavrin_hall].[Invoice]
    WHERE [DateReceived] >= '%1'
    AND [DateReceived] <= '%2'))SQL");
}

// Reads scripts dispensed in the window from [tavrin_hall], each with its patient, doctor and
// pharmacist, in ascending ScriptId order. Patient and Doctor are inner joins, so a script whose
// PatientId or DoctorId finds no row is left out. Pharmacist is a left outer join on PharmacistId
// against [Pharmacist].[UserId], so a script with no match is kept with every PH column null. Both
// window ends are included: a script dispensed exactly at the end text is read.
QString scripts()
{
    // Each column gets an alias with a P, D, PH or S prefix because FirstName, LastName, Address,
    // Email and others exist in several joined tables. Without the aliases, the row would hold
    // several columns named FirstName that a lookup by name cannot tell apart. The result carries
    // only the aliases, so some differ from their source: PSex holds Gender, DPhoneNumber holds
    // Phone. Renaming one here and not in scriptsWithPbsCode makes the two reads' rows differ.
    return QStringLiteral(R"SQL(SELECT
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
)SQL");
}

// Gives the same 42 aliases as scripts(), in the same order, and appends SPBSCode from
// PbsCodeDispensed as the 43rd, so a row reader written for scripts() finds every column it
// expects here too. The sources behind the aliases differ: the table is [Script], not [Scripts].
// The doctor is joined on PrescriberId and the pharmacist on DispenserId against UserId.
// SDrugName, SDrugQuantity, SDrugTpp and SDrugIdentifier come from DrugDescriptionDispensed,
// Quantity, TPP and DrugId.
QString scriptsWithPbsCode()
{
    // Patient phone numbers come from [Phone] and [Mobile] here, where scripts() reads
    // HomePhoneNumber and MobileNumber. The joins, the inclusive window and the ascending ScriptId
    // order behave as in scripts().
    return QStringLiteral(R"SQL(SELECT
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
)SQL");
}

// Has no WHERE clause and no %1 or %2, so it returns every row of [tavrin_pro].[Patient], with an
// empty table giving no rows. The row order is not fixed, since there is no ORDER BY. The aliases
// are unbracketed, which holds only while each stays a plain identifier. NOLOCK lets the read pass
// rows being written, which it may then see uncommitted.
QString extractPatients()
{
    // It ends with a blank after the table hint.
    return QStringLiteral(R"SQL(SELECT
PPatientId           = [Integrations].[tavrin_pro].[Patient].[PatientId],
PLastName            = [Integrations].[tavrin_pro].[Patient].[LastName],
PFirstName           = [Integrations].[tavrin_pro].[Patient].[FirstName],
PTitle               = [Integrations].[tavrin_pro].[Patient].[Title],
PDateOfBirth         = [Integrations].[tavrin_pro].[Patient].[DateOfBirth],
PGender              = [Integrations].[tavrin_pro].[Patient].[Gender],
PPhone               = [Integrations].[tavrin_pro].[Patient].[Phone],
PMobile              = [Integrations].[tavrin_pro].[Patient].[Mobile],
PEmail               = [Integrations].[tavrin_pro].[Patient].[Email],
PAddress             = [Integrations].[tavrin_pro].[Patient].[Address],
PSuburb              = [Integrations].[tavrin_pro].[Patient].[Suburb],
PState               = [Integrations].[tavrin_pro].[Patient].[State],
PPostCode            = [Integrations].[tavrin_pro].[Patient].[PostCode],
PPatientStatus       = [Integrations].[tavrin_pro].[Patient].[PatientStatus],
PIhi                 = [Integrations].[tavrin_pro].[Patient].[Ihi],
PMedicareNumber      = [Integrations].[tavrin_pro].[Patient].[MedicareNumber],
PMedicareExpiryDate  = [Integrations].[tavrin_pro].[Patient].[MedicareExpiryDate],
PConcessionNumber    = [Integrations].[tavrin_pro].[Patient].[ConcessionNumber],
PDvaNumber           = [Integrations].[tavrin_pro].[Patient].[DvaNumber],
PDvaColour           = [Integrations].[tavrin_pro].[Patient].[DvaColour],
PEntitlementNumber   = [Integrations].[tavrin_pro].[Patient].[EntitlementNumber],
PFacilityId          = [Integrations].[tavrin_pro].[Patient].[FacilityId],
PWardId              = [Integrations].[tavrin_pro].[Patient].[WardId],
PRoomNumber          = [Integrations].[tavrin_pro].[Patient].[RoomNumber],
PModifiedDateTime    = [Integrations].[tavrin_pro].[Patient].[ModifiedDateTime],
PCtg                 = [Integrations].[tavrin_pro].[Patient].[Ctg],
PPreferredPrescriber = [Integrations].[tavrin_pro].[Patient].[PreferredPrescriber]
FROM  [Integrations].[tavrin_pro].[Patient] WITH (NOLOCK) )SQL");
}

// Joins and filters as scriptsWithPbsCode does: inner joins to Patient on PatientId and to Doctor
// on PrescriberId, a left outer join to Pharmacist on DispenserId, both window ends included,
// ascending ScriptId. SPatientId and PPatientId carry the key pair the patient join matched, and
// SPrescriberId and DPrescriberId carry the doctor's. The pharmacist's own id is not selected, so
// SDispenserId is the only link to it. That id may hold a value no pharmacist matches, leaving the
// PH columns null.
QString extractScripts()
{
    // The blank lines only split the S, P, D and PH groups for the reader; the server ignores
    // them. Two patient aliases here are PDVAColour and PDVANumber, where extractPatients uses
    // PDvaColour and PDvaNumber. A by-name lookup written for one spelling finds the other only if
    // it ignores case.
    return QStringLiteral(R"SQL(SELECT
SScriptId                      = [Integrations].[tavrin_pro].[Script].[ScriptId],
SPatientId                     = [Integrations].[tavrin_pro].[Script].[PatientId],
SPrescriberId                  = [Integrations].[tavrin_pro].[Script].[PrescriberId],
STPP                           = [Integrations].[tavrin_pro].[Script].[TPP],
SMPP                           = [Integrations].[tavrin_pro].[Script].[MPP],
SCTPP                          = [Integrations].[tavrin_pro].[Script].[CTPP],
SDrugId                        = [Integrations].[tavrin_pro].[Script].[DrugId],
SAuthorityScriptNumber         = [Integrations].[tavrin_pro].[Script].[AuthorityScriptNumber],
SOriginalScriptNumber          = [Integrations].[tavrin_pro].[Script].[OriginalScriptNumber],
SPreviousScriptNumber          = [Integrations].[tavrin_pro].[Script].[PreviousScriptNumber],
SBarcode                       = [Integrations].[tavrin_pro].[Script].[Barcode],
SStreamLineCode                = [Integrations].[tavrin_pro].[Script].[StreamLineCode],
SPrescribedDate                = [Integrations].[tavrin_pro].[Script].[PrescribedDate],
SDispensedDate                 = [Integrations].[tavrin_pro].[Script].[DispensedDate],
SSchedule                      = [Integrations].[tavrin_pro].[Script].[Schedule],
SQuantity                      = [Integrations].[tavrin_pro].[Script].[Quantity],
SRepeats                       = [Integrations].[tavrin_pro].[Script].[Repeats],
SRepeatsLeft                   = [Integrations].[tavrin_pro].[Script].[RepeatsLeft],
SPreviousSupplies              = [Integrations].[tavrin_pro].[Script].[PreviousSupplies],
SDrugDescriptionDispensed      = [Integrations].[tavrin_pro].[Script].[DrugDescriptionDispensed],
SFullDirections                = [Integrations].[tavrin_pro].[Script].[FullDirections],
SPbsCode                       = [Integrations].[tavrin_pro].[Script].[PbsCode],
SPbsCodeDispensed              = [Integrations].[tavrin_pro].[Script].[PbsCodeDispensed],
SStatus                        = [Integrations].[tavrin_pro].[Script].[Status],
SSupplyType                    = [Integrations].[tavrin_pro].[Script].[SupplyType],
SRegulation24                  = [Integrations].[tavrin_pro].[Script].[Regulation24],
SModifiedDateTime              = [Integrations].[tavrin_pro].[Script].[ModifiedDateTime],
SPackSize                      = [Integrations].[tavrin_pro].[Script].[PackSize],
SDispenserId                   = [Integrations].[tavrin_pro].[Script].[DispenserId],
SPaperlessScript               = [Integrations].[tavrin_pro].[Script].[PaperlessScript],
SStagedSupply                  = [Integrations].[tavrin_pro].[Script].[StagedSupply],
SOriginalScript                = [Integrations].[tavrin_pro].[Script].[OriginalScript],
SOriginalApprovalNumber        = [Integrations].[tavrin_pro].[Script].[OriginalApprovalNumber],
SPatientPrice                  = [Integrations].[tavrin_pro].[Script].[PatientPrice],
SScriptExpiry                  = [Integrations].[tavrin_pro].[Script].[ScriptExpiry],
SLastDispensed                 = [Integrations].[tavrin_pro].[Script].[LastDispensed],
SImmediateSupply               = [Integrations].[tavrin_pro].[Script].[ImmediateSupply],
SPharmacyName                  = [Integrations].[tavrin_pro].[Script].[PharmacyName],
SPharmacyAddress               = [Integrations].[tavrin_pro].[Script].[PharmacyAddress],
SPharmacySuburb                = [Integrations].[tavrin_pro].[Script].[PharmacySuburb],
SPharmacyPhone                 = [Integrations].[tavrin_pro].[Script].[PharmacyPhone],
SPharmacyApprovalNumber        = [Integrations].[tavrin_pro].[Script].[PharmacyApprovalNumber],
SMedicationChart               = [Integrations].[tavrin_pro].[Script].[MedicationChart],
SSerialNumber                  = [Integrations].[tavrin_pro].[Script].[SerialNumber],
SIsCTG                         = [Integrations].[tavrin_pro].[Script].[IsCTG],
SAuthorityApprovalNumber       = [Integrations].[tavrin_pro].[Script].[AuthorityApprovalNumber],
SPBSClaimPeriodNumber          = [Integrations].[tavrin_pro].[Script].[PBSClaimPeriodNumber],
SSafetyNetValue                = [Integrations].[tavrin_pro].[Script].[SafetyNetValue],
SCurrentMedSecBarcode          = [Integrations].[tavrin_pro].[Script].[CurrentMedSecBarcode],
SNextMedSecBarcode             = [Integrations].[tavrin_pro].[Script].[NextMedSecBarcode],
SGovernmentRecovery            = [Integrations].[tavrin_pro].[Script].[GovernmentRecovery],

PPatientId                     = [Integrations].[tavrin_pro].[Patient].[PatientId],
PLastName                      = [Integrations].[tavrin_pro].[Patient].[LastName],
PFirstName                     = [Integrations].[tavrin_pro].[Patient].[FirstName],
PTitle                         = [Integrations].[tavrin_pro].[Patient].[Title],
PDateOfBirth                   = [Integrations].[tavrin_pro].[Patient].[DateOfBirth],
PGender                        = [Integrations].[tavrin_pro].[Patient].[Gender],
PPhone                         = [Integrations].[tavrin_pro].[Patient].[Phone],
PMobile                        = [Integrations].[tavrin_pro].[Patient].[Mobile],
PEmail                         = [Integrations].[tavrin_pro].[Patient].[Email],
PAddress                       = [Integrations].[tavrin_pro].[Patient].[Address],
PSuburb                        = [Integrations].[tavrin_pro].[Patient].[Suburb],
PState                         = [Integrations].[tavrin_pro].[Patient].[State],
PPostCode                      = [Integrations].[tavrin_pro].[Patient].[PostCode],
PPatientStatus                 = [Integrations].[tavrin_pro].[Patient].[PatientStatus],
PIhi                           = [Integrations].[tavrin_pro].[Patient].[Ihi],
PMedicareNumber                = [Integrations].[tavrin_pro].[Patient].[MedicareNumber],
PMedicareExpiryDate            = [Integrations].[tavrin_pro].[Patient].[MedicareExpiryDate],
PConcessionNumber              = [Integrations].[tavrin_pro].[Patient].[ConcessionNumber],
PEntitlementNumber             = [Integrations].[tavrin_pro].[Patient].[EntitlementNumber],
PDVAColour                     = [Integrations].[tavrin_pro].[Patient].[DvaColour],
PDVANumber                     = [Integrations].[tavrin_pro].[Patient].[DvaNumber],

DPrescriberId                  = [Integrations].[tavrin_pro].[Doctor].[PrescriberId],
DLastName                      = [Integrations].[tavrin_pro].[Doctor].[LastName],
DFirstName                     = [Integrations].[tavrin_pro].[Doctor].[FirstName],
DPrescriberNumber              = [Integrations].[tavrin_pro].[Doctor].[PrescriberNumber],
DHPII                          = [Integrations].[tavrin_pro].[Doctor].[HPII],
DPhone                         = [Integrations].[tavrin_pro].[Doctor].[Phone],
DFax                           = [Integrations].[tavrin_pro].[Doctor].[Fax],
DEmail                         = [Integrations].[tavrin_pro].[Doctor].[Email],
DAddress                       = [Integrations].[tavrin_pro].[Doctor].[Address],
DSuburb                        = [Integrations].[tavrin_pro].[Doctor].[Suburb],
DState                         = [Integrations].[tavrin_pro].[Doctor].[State],
DPostCode                      = [Integrations].[tavrin_pro].[Doctor].[PostCode],
DModifiedDateTime              = [Integrations].[tavrin_pro].[Doctor].[ModifiedDateTime],

PHFirstName                    = [Integrations].[tavrin_pro].[Pharmacist].[FirstName],
PHLastName                     = [Integrations].[tavrin_pro].[Pharmacist].[LastName],
PHAddress                      = [Integrations].[tavrin_pro].[Pharmacist].[Address],
PHSuburb                       = [Integrations].[tavrin_pro].[Pharmacist].[Suburb],
PHPostcode                     = [Integrations].[tavrin_pro].[Pharmacist].[PostCode],
PHState                        = [Integrations].[tavrin_pro].[Pharmacist].[State],
PHPhone                        = [Integrations].[tavrin_pro].[Pharmacist].[Phone],
PHMobile                       = [Integrations].[tavrin_pro].[Pharmacist].[Mobile],
PHEmail                        = [Integrations].[tavrin_pro].[Pharmacist].[Email],
PHAhpraNumber                  = [Integrations].[tavrin_pro].[Pharmacist].[AhpraNumber]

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
)SQL");
}

} // namespace PosWorksStatements
