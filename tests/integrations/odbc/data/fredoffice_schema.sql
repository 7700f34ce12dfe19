-- Fred Office's tables as the SQLite fixture holds them (SQL Server names,
-- only the columns the statements read).
CREATE TABLE doInvoice (Id INTEGER, IsClosed INTEGER, Modified DATETIME, InvoiceNumber TEXT);
CREATE TABLE doInvoiceEntry (Id INTEGER, Invoice INTEGER, InvoicedItem INTEGER);
CREATE TABLE doInvoiceEntryReceive (Id INTEGER, InvoiceEntry INTEGER, PurchaseOrderEntry INTEGER,
    QuantityReceived NUMERIC);
CREATE TABLE doPurchaseOrderEntry (Id INTEGER, PurchaseOrder INTEGER, ItemDescription TEXT);
CREATE TABLE doPurchaseOrder (Id INTEGER, PurchaseOrderNumber TEXT, SentDate DATETIME, Supplier INTEGER,
    PurchaseOrderType INTEGER, Remarks TEXT);
CREATE TABLE doSupplier (Id INTEGER, Company TEXT, AddressLine1 TEXT, AddressLine2 TEXT, City TEXT,
    AddressState TEXT, PhoneNumber TEXT, FaxNumber TEXT, EmailAddress TEXT);
CREATE TABLE doDrug (Id INTEGER, DrugItem INTEGER, Name TEXT, Status INTEGER, Code TEXT, Schedule TEXT,
    PackSize INTEGER);
