-- The part of a Corum LOTS database that the agent reads, as a SQLite file.
-- The tables of the [Tavrinhall] schema lose the schema name here; the
-- test-side rewrite drops it from the statements. Declared types decide
-- what the SQLite ODBC driver reports: DATETIME -> timestamp, CHAR -> fixed
-- text with its blanks kept, INTEGER/FLOAT -> numbers.
CREATE TABLE Person (
    PersonID INTEGER PRIMARY KEY, UniqueId VARCHAR(40), TitleID INTEGER,
    FirstName CHAR(20), LastName CHAR(20), Gender CHAR(1), BirthDate DATETIME,
    Address VARCHAR(80), Suburb VARCHAR(40), PostCode CHAR(4), State VARCHAR(3),
    PhoneNumber VARCHAR(20), Email VARCHAR(60), MedicareNo VARCHAR(12),
    CategoryID INTEGER, EntitlementC VARCHAR(20), EntitlementR VARCHAR(20),
    EntitlementSEV VARCHAR(20), IndigenousStatusId INTEGER, AccountClassID INTEGER,
    CardExpiryDate DATETIME, HospitalCategory VARCHAR(10), MedicareExpiryDate DATETIME,
    DVAConsent INTEGER, PatientStatus INTEGER, MyHRAllergy VARCHAR(80));
CREATE TABLE Doctor (
    DoctorID INTEGER PRIMARY KEY, FirstName CHAR(20), LastName CHAR(20),
    Address VARCHAR(80), Suburb VARCHAR(40), PostCode CHAR(4), PhoneNumber VARCHAR(20),
    FaxNumber VARCHAR(20), EMail VARCHAR(60), PrescriberID CHAR(10));
CREATE TABLE Staff (
    StaffID INTEGER PRIMARY KEY, FirstName CHAR(20), LastName CHAR(20), AHPRA CHAR(13));
CREATE TABLE Drug (
    DrugID INTEGER PRIMARY KEY, Schedule VARCHAR(4), GenericName VARCHAR(60));
CREATE TABLE Stock (
    StockID INTEGER PRIMARY KEY, UPI VARCHAR(10), ProductID CHAR(10), PackSize FLOAT);
CREATE TABLE AMTRows (
    UPI INTEGER, ProductName VARCHAR(80), CTPPConceptID VARCHAR(20),
    CTPPDescription VARCHAR(80), TPPConceptID VARCHAR(20), TPPDescription VARCHAR(80),
    MPPConceptID VARCHAR(20), MPPDescription VARCHAR(80));
-- A view, so that a test can swap in one whose rows fail while being read.
CREATE VIEW AMTData AS SELECT * FROM AMTRows;
CREATE TABLE Script (
    ScriptID INTEGER PRIMARY KEY, PersonID INTEGER, DoctorID INTEGER, StaffID INTEGER,
    DrugID INTEGER, ScriptNumber CHAR(12), DateTimeDispensed DATETIME,
    OriginalDrugName CHAR(40), Quantity FLOAT, Phoned INTEGER, Reg24 INTEGER,
    Deferred INTEGER, Deleted INTEGER, NHSCodeDispensed CHAR(6),
    ExceptionalPrice FLOAT, EntitlementNo VARCHAR(20), PatientCategoryID INTEGER,
    UnitDescriptor VARCHAR(20), Instructions VARCHAR(120), PatientPrice FLOAT,
    NHSPrice FLOAT, AdditionalFees FLOAT, CostPrice FLOAT, RepeatsTotal INTEGER,
    RepeatsLeft INTEGER, OrigNoOfRepeats INTEGER, RepeatDispensed INTEGER,
    ExternalRepeat INTEGER, NSS INTEGER, NHS INTEGER, SafetyNet INTEGER, FormCat VARCHAR(4),
    DrugsOwing INTEGER, GenericNameUsed INTEGER, Dental INTEGER, PreviouslyDeferred INTEGER,
    S3Recordable INTEGER, Authority VARCHAR(20), Reg24Authority VARCHAR(20),
    EmergencySupply INTEGER, SafetyNetConcession INTEGER, OriginalScriptNo VARCHAR(12),
    MedicareNo VARCHAR(12), MedicareExpiryDate DATETIME, StoreRealCost FLOAT,
    HospitalClass VARCHAR(4), UnderCoPayment INTEGER, PrivateBasePrice FLOAT,
    CoPaymentDiscount FLOAT, ContinuedDispensing INTEGER, TranslatedInstructions VARCHAR(200),
    ScriptType INTEGER, PreviouslyOwing INTEGER, SpecialRegsApply INTEGER,
    VariableRepeat INTEGER, VariableQuantity INTEGER, VariableInstruction INTEGER,
    RepeatInterval INTEGER, EPresUniqueNumber VARCHAR(40),
    OriginalRepositorySoftUniqueId VARCHAR(40), RepositorySoftUniqueId VARCHAR(40),
    NDELastRequestId VARCHAR(40), GroupCode VARCHAR(10), MultiDrugID INTEGER,
    DispLabelScan INTEGER, CCID VARCHAR(20), CMINumber VARCHAR(20),
    OriginalClaimID VARCHAR(20), ClaimID VARCHAR(20));
CREATE TABLE eScript (
    ScriptID INTEGER, ItemNumber VARCHAR(10), SCID VARCHAR(20), RepeatSCID VARCHAR(20),
    ProviderID VARCHAR(20), LastUpdated DATETIME, Status INTEGER, CreatedByLOTS INTEGER,
    SQF INTEGER, PreviousScript VARCHAR(20), LastSubmit DATETIME, Retried INTEGER,
    ForceDownload INTEGER, DrugID INTEGER, DeletedSCID VARCHAR(20), DispenseId VARCHAR(40),
    ReadyToProcess INTEGER, PrescribedItemId VARCHAR(40), PrescriptionItemId VARCHAR(40),
    DispenseItemId VARCHAR(40), FirstDispenseScid VARCHAR(20));
CREATE TABLE Supplier (
    SupplierID INTEGER PRIMARY KEY, SupplierName CHAR(30), Address VARCHAR(80),
    AddressLine2 VARCHAR(80), Suburb VARCHAR(40), PostCode CHAR(4), State VARCHAR(3),
    PhoneNumber VARCHAR(20), Email VARCHAR(60));
CREATE TABLE OrderInvoice (
    InvoiceID INTEGER PRIMARY KEY, InvoiceNumber VARCHAR(20), SupplierID INTEGER);
CREATE TABLE OrderInvoiceItems (
    InvoiceItemID INTEGER PRIMARY KEY, InvoiceID INTEGER, StockID INTEGER,
    DateDelivered DATETIME, QtyInv FLOAT, Description VARCHAR(80));
