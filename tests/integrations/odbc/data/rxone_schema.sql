-- The part of an RxOne server that the agent reads, as one SQLite file: the
-- tables of [PPROSQL].[dbo] and [OZRxOneDrug].[dbo] lose their database and
-- schema names here (the ten names do not collide), and the test-side
-- rewrite drops them from the statements. Declared types decide what the
-- SQLite ODBC driver reports: DATETIME -> timestamp, CHAR -> fixed text with
-- its blanks kept, INTEGER/FLOAT -> numbers.
CREATE TABLE Person (
    PersonID INTEGER PRIMARY KEY, TitleID INTEGER, FirstName CHAR(20), LastName CHAR(20),
    Address VARCHAR(80), Suburb VARCHAR(40), City VARCHAR(40), perStateID INTEGER,
    PostCode CHAR(4), PhoneNumber VARCHAR(20), FaxNumber VARCHAR(20), MobileNumber VARCHAR(20),
    EMailAddress VARCHAR(60), BirthDate DATETIME, MedicareNo VARCHAR(14), peGenderID INTEGER,
    ConcessionNo VARCHAR(20), PersonDateModified DATETIME);
CREATE TABLE Doctor (
    DoctorID INTEGER PRIMARY KEY, TitleID INTEGER, FirstName CHAR(20), LastName CHAR(20),
    Address VARCHAR(80), Suburb VARCHAR(40), City VARCHAR(40), PostCode CHAR(4),
    dctStateID INTEGER, PhoneNumber VARCHAR(20), MobileNumber VARCHAR(20), FaxNumber VARCHAR(20),
    EMailAddress VARCHAR(60), PrescriberID CHAR(10), AHPRANumber CHAR(13), PracticeName VARCHAR(60));
CREATE TABLE Staff (
    StaffID INTEGER PRIMARY KEY, StaffFirstName CHAR(20), StaffLastName CHAR(20),
    AHPRANumber CHAR(13), stAddress VARCHAR(80), stSuburb VARCHAR(40), stCity VARCHAR(40),
    stPostCode CHAR(4), stUnitNumber VARCHAR(10), stStreetNumber VARCHAR(10), stStateID INTEGER,
    stFax VARCHAR(20), stEmail VARCHAR(60), stMobile VARCHAR(20), stPhone VARCHAR(20));
CREATE TABLE Drug (
    DrugID INTEGER PRIMARY KEY, TPPID INTEGER, Schedule VARCHAR(4), GenericName VARCHAR(60));
CREATE TABLE Stock (
    StockID INTEGER PRIMARY KEY, TradeName CHAR(40), PackSize FLOAT);
CREATE TABLE TPPRows (
    TPPID INTEGER PRIMARY KEY, TPP VARCHAR(20), TPPDescription VARCHAR(80));
-- A view, so that a test can swap in one whose rows fail while being read.
CREATE VIEW TPP AS SELECT * FROM TPPRows;
CREATE TABLE Script (
    ScriptID INTEGER PRIMARY KEY, ScriptNumber CHAR(12), DoctorID INTEGER, PersonID INTEGER,
    StaffID INTEGER, DrugID INTEGER, OriginalDrugName CHAR(40), Quantity FLOAT,
    DateDispensed DATETIME, DatePrescribed DATETIME, DrugsOwing INTEGER, Phoned INTEGER,
    Deferred INTEGER, Reg24 INTEGER, TimeDispensed VARCHAR(8), scrDeleted INTEGER,
    NHSCodeDispensed CHAR(6), Instructions VARCHAR(120), RepeatsTotal INTEGER,
    PatientPrice FLOAT, ScriptDateModified DATETIME);
CREATE TABLE Supplier (
    SupplierID INTEGER PRIMARY KEY, SupplierName CHAR(30), Address VARCHAR(80), City VARCHAR(40),
    PhoneNumber VARCHAR(20), FaxNumber VARCHAR(20), OrderingEmailAddress VARCHAR(60),
    SupplierUnitNumber VARCHAR(10), SupplierStreetNumber VARCHAR(10), SupplierSuburb VARCHAR(40),
    SupplierPostCode CHAR(4), supAddress2 VARCHAR(80), supBuildingName VARCHAR(40),
    supStateID INTEGER);
CREATE TABLE OrderInvoice (
    InvoiceID INTEGER PRIMARY KEY, OrderID INTEGER, InvNumber VARCHAR(20), SupplierID INTEGER,
    CreateDate DATETIME, StaffID INTEGER, Complete INTEGER, OrderInvoiceGuid VARCHAR(40),
    OrderInvoiceDateModified DATETIME, DeliveredStaffID INTEGER, invDateDelivered DATETIME);
CREATE TABLE OrderInvoiceItems (
    InvoiceItemID INTEGER PRIMARY KEY, InvoiceID INTEGER, StockID INTEGER, QtyDelivered FLOAT);
