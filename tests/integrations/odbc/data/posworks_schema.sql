-- The database "Integrations" of a POS Works instance, as one SQLite file of
-- that name. Its two schemas hold tables of the same names (Patient, Doctor,
-- Pharmacist) with other columns, so each table keeps its schema in its
-- name ("tavrin_hall.Patient"); the test-side rewrite turns
-- [Integrations].[S].[T] into [S.T] AS [T]. Declared types decide what the
-- SQLite ODBC driver reports: DATETIME -> timestamp, CHAR -> fixed text with
-- its blanks kept, INTEGER/FLOAT -> numbers.
CREATE TABLE [tavrin_hall.Scripts] (
    ScriptId INTEGER PRIMARY KEY, Schedule VARCHAR(6), DispensedDate DATETIME, DrugName CHAR(40),
    DrugQuantity FLOAT, DrugTpp VARCHAR(20), DrugIdentifier VARCHAR(20), PatientId INTEGER,
    DoctorId INTEGER, PharmacistId INTEGER, SupplyType INTEGER, Regulation24 INTEGER, Status INTEGER);
CREATE TABLE [tavrin_hall.Patient] (
    PatientId INTEGER PRIMARY KEY, FirstName CHAR(20), LastName CHAR(20), DateOfBirth DATETIME,
    Gender CHAR(1), Address VARCHAR(80), Suburb VARCHAR(40), PostCode CHAR(4), State VARCHAR(3),
    Email VARCHAR(60), HomePhoneNumber VARCHAR(20), MobileNumber VARCHAR(20), MedicareNumber VARCHAR(14));
CREATE TABLE [tavrin_hall.Doctor] (
    DoctorId INTEGER PRIMARY KEY, FirstName CHAR(20), LastName CHAR(20), Address VARCHAR(80),
    Suburb VARCHAR(40), PostCode CHAR(4), State VARCHAR(3), Phone VARCHAR(20), Fax VARCHAR(20),
    Email VARCHAR(60), PrescriberNumber VARCHAR(10));
CREATE TABLE [tavrin_hall.Pharmacist] (
    UserId INTEGER PRIMARY KEY, FirstName CHAR(20), LastName CHAR(20), Address VARCHAR(80),
    Suburb VARCHAR(40), PostCode CHAR(4), State VARCHAR(3), Phone VARCHAR(20), Mobile VARCHAR(20),
    Email VARCHAR(60), AhpraNumber VARCHAR(13));
-- One row per invoice line: the invoice's fields repeat on each.
CREATE TABLE [tavrin_hall.Invoice] (
    LineId INTEGER PRIMARY KEY, InvoiceID INTEGER, InvoiceNumber VARCHAR(20), DateReceived DATETIME,
    Notes VARCHAR(80), DrugName VARCHAR(60), Quantity FLOAT, AMTTPP VARCHAR(20), DrugID VARCHAR(20),
    Description VARCHAR(60), SupplierName CHAR(30), SupplierAddress VARCHAR(80),
    SupplierSuburb VARCHAR(40), SupplierPostCode CHAR(4), SupplierState VARCHAR(3),
    SupplierHomePhoneNumber VARCHAR(20), SupplierMobileNumber VARCHAR(20), SupplierEmail VARCHAR(60),
    SupplierContactName VARCHAR(40), Cancelled INTEGER);
CREATE TABLE [tavrin_hall.Drug] (DrugID VARCHAR(20) PRIMARY KEY, Schedule VARCHAR(6));
CREATE TABLE [tavrin_pro.Patient] (
    PatientId INTEGER PRIMARY KEY, LastName CHAR(20), FirstName CHAR(20), Title VARCHAR(10),
    DateOfBirth DATETIME, Gender CHAR(1), Phone VARCHAR(20), Mobile VARCHAR(20), Email VARCHAR(60),
    Address VARCHAR(80), Suburb VARCHAR(40), State VARCHAR(3), PostCode CHAR(4), PatientStatus INTEGER,
    Ihi VARCHAR(16), MedicareNumber VARCHAR(14), MedicareExpiryDate DATETIME, ConcessionNumber VARCHAR(20),
    DvaNumber VARCHAR(20), DvaColour VARCHAR(10), EntitlementNumber VARCHAR(20), FacilityId INTEGER,
    WardId INTEGER, RoomNumber VARCHAR(10), ModifiedDateTime DATETIME, Ctg INTEGER,
    PreferredPrescriber INTEGER);
CREATE TABLE [tavrin_pro.Script] (
    ScriptId INTEGER PRIMARY KEY, PatientId INTEGER, PrescriberId INTEGER, TPP VARCHAR(20),
    MPP VARCHAR(20), CTPP VARCHAR(20), DrugId VARCHAR(20), AuthorityScriptNumber VARCHAR(20),
    OriginalScriptNumber VARCHAR(20), PreviousScriptNumber VARCHAR(20), Barcode VARCHAR(40),
    StreamLineCode VARCHAR(10), PrescribedDate DATETIME, DispensedDate DATETIME, Schedule VARCHAR(6),
    Quantity FLOAT, Repeats INTEGER, RepeatsLeft INTEGER, PreviousSupplies INTEGER,
    DrugDescriptionDispensed CHAR(40), FullDirections VARCHAR(120), PbsCode VARCHAR(8),
    PbsCodeDispensed VARCHAR(8), Status INTEGER, SupplyType INTEGER, Regulation24 INTEGER,
    ModifiedDateTime DATETIME, PackSize FLOAT, DispenserId INTEGER, PaperlessScript INTEGER,
    StagedSupply INTEGER, OriginalScript INTEGER, OriginalApprovalNumber VARCHAR(20),
    PatientPrice FLOAT, ScriptExpiry DATETIME, LastDispensed DATETIME, ImmediateSupply INTEGER,
    PharmacyName VARCHAR(60), PharmacyAddress VARCHAR(80), PharmacySuburb VARCHAR(40),
    PharmacyPhone VARCHAR(20), PharmacyApprovalNumber VARCHAR(20), MedicationChart INTEGER,
    SerialNumber VARCHAR(20), IsCTG INTEGER, AuthorityApprovalNumber VARCHAR(20),
    PBSClaimPeriodNumber VARCHAR(10), SafetyNetValue FLOAT, CurrentMedSecBarcode VARCHAR(40),
    NextMedSecBarcode VARCHAR(40), GovernmentRecovery FLOAT);
CREATE TABLE [tavrin_pro.Doctor] (
    PrescriberId INTEGER PRIMARY KEY, LastName CHAR(20), FirstName CHAR(20), PrescriberNumber VARCHAR(10),
    HPII VARCHAR(16), Phone VARCHAR(20), Fax VARCHAR(20), Email VARCHAR(60), Address VARCHAR(80),
    Suburb VARCHAR(40), State VARCHAR(3), PostCode CHAR(4), ModifiedDateTime DATETIME);
CREATE TABLE [tavrin_pro.Pharmacist] (
    UserId INTEGER PRIMARY KEY, FirstName CHAR(20), LastName CHAR(20), Address VARCHAR(80),
    Suburb VARCHAR(40), PostCode CHAR(4), State VARCHAR(3), Phone VARCHAR(20), Mobile VARCHAR(20),
    Email VARCHAR(60), AhpraNumber VARCHAR(13));
