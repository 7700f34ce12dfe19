/*
 * Builds an RxOne database for the tests as a SQLite file from rxone_schema.sql through the
 * SqlFixture base. addScript and addInvoiceLine merge plain defaults with the caller's overrides,
 * make sure each referenced row exists, then insert the main row last. ensureDrug creates the TPP,
 * drug and stock rows that share one id, and both add methods call it before anything else.
 * makeTppFailOnRead replaces the TPP view with one over TPPRows that fails while rows are read.
 * Once one step fails the later inserts are skipped and false comes back.
 */
#include "rxonefixture.h"

#include <QDate>

RxOneFixture::RxOneFixture(const QString &path)
    : SqlFixture(path, QStringLiteral("rxone_schema.sql"))
{
}

// Used for DateDispensed and ScriptDateModified of default scripts and invDateDelivered of new
// invoices.
QDateTime RxOneFixture::defaultTime()
{
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0));
}

bool RxOneFixture::makeTppFailOnRead()
{
    // abs() of the smallest integer overflows when the row is stepped to,
    // not when the statement is compiled.
    return exec(QStringLiteral("DROP VIEW TPP"))
        && exec(QStringLiteral("CREATE VIEW TPP AS SELECT * FROM TPPRows WHERE abs(-9223372036854775808) > 0"));
}

bool RxOneFixture::ensureDrug(int drugId)
{
    // A non-positive id needs nothing, and an existing Drug row is taken to mean its TPP and stock
    // rows exist too; both cases return true.
    if (drugId <= 0 || !absent(QStringLiteral("Drug"), "DrugID", drugId))
        return true;
    // One id keys all three rows: drugId 5 gives TPPRows TPPID 5 with TPP "935", Drug 5 with TPPID
    // 5, and Stock 5. TPPRows is written first so the TPPID that Drug names already exists.
    return insert(QStringLiteral("TPPRows"), {{QStringLiteral("TPPID"), drugId},
                                              {QStringLiteral("TPP"), QStringLiteral("93%1").arg(drugId)},
                                              {QStringLiteral("TPPDescription"), QStringLiteral("TPP %1").arg(drugId)}})
        && insert(QStringLiteral("Drug"), {{QStringLiteral("DrugID"), drugId},
                                           {QStringLiteral("TPPID"), drugId},
                                           {QStringLiteral("Schedule"), QStringLiteral("4")},
                                           {QStringLiteral("GenericName"), QStringLiteral("generic %1").arg(drugId)}})
        && insert(QStringLiteral("Stock"), {{QStringLiteral("StockID"), drugId},
                                            {QStringLiteral("TradeName"), QStringLiteral("Trade %1").arg(drugId)},
                                            {QStringLiteral("PackSize"), 30.0}});
}

bool RxOneFixture::addScript(int scriptId, const QVariantMap &script)
{
    // ScriptNumber pads the id to six digits: scriptId 42 gives "R000042". Fields in script
    // replace any default.
    const QVariantMap row = merged({{QStringLiteral("ScriptID"), scriptId},
                                    {QStringLiteral("ScriptNumber"), QStringLiteral("R%1").arg(scriptId, 6, 10, QLatin1Char('0'))},
                                    {QStringLiteral("PersonID"), scriptId},
                                    {QStringLiteral("DoctorID"), scriptId},
                                    {QStringLiteral("StaffID"), scriptId},
                                    {QStringLiteral("DrugID"), scriptId},
                                    {QStringLiteral("OriginalDrugName"), QStringLiteral("Drug %1").arg(scriptId)},
                                    {QStringLiteral("Quantity"), 30.0},
                                    {QStringLiteral("DateDispensed"), defaultTime()},
                                    {QStringLiteral("TimeDispensed"), QStringLiteral("10:00")},
                                    {QStringLiteral("Phoned"), 0},
                                    {QStringLiteral("Deferred"), 0},
                                    {QStringLiteral("scrDeleted"), 0},
                                    {QStringLiteral("NHSCodeDispensed"), QStringLiteral("2345B")},
                                    {QStringLiteral("ScriptDateModified"), defaultTime()}},
                                   script);
    // Ids come from the merged row, so overrides pick which related rows are made; a NULL or
    // missing id reads as 0 and creates nothing.
    const int personId = row.value(QStringLiteral("PersonID")).toInt();
    const int doctorId = row.value(QStringLiteral("DoctorID")).toInt();
    const int staffId = row.value(QStringLiteral("StaffID")).toInt();
    // The drug chain goes first and ok starts from its result; ensureDrug also uses DrugID as the
    // stock id.
    bool ok = ensureDrug(row.value(QStringLiteral("DrugID")).toInt());
    // Only missing rows are inserted, so scripts sharing a person, doctor or staff id reuse the
    // row made for the first of them.
    if (personId > 0 && absent(QStringLiteral("Person"), "PersonID", personId))
        ok = ok && insert(QStringLiteral("Person"), {{QStringLiteral("PersonID"), personId},
                                                     {QStringLiteral("FirstName"), QStringLiteral("Pat%1").arg(personId)},
                                                     {QStringLiteral("LastName"), QStringLiteral("Nguyen")},
                                                     {QStringLiteral("peGenderID"), 2},
                                                     {QStringLiteral("perStateID"), 2},
                                                     {QStringLiteral("BirthDate"), QDateTime(QDate(1970, 1, 2), QTime(0, 0))},
                                                     {QStringLiteral("MedicareNo"), QStringLiteral("29512345671")}});
    if (doctorId > 0 && absent(QStringLiteral("Doctor"), "DoctorID", doctorId))
        ok = ok && insert(QStringLiteral("Doctor"), {{QStringLiteral("DoctorID"), doctorId},
                                                     {QStringLiteral("FirstName"), QStringLiteral("Doc")},
                                                     {QStringLiteral("LastName"), QStringLiteral("Who")},
                                                     {QStringLiteral("dctStateID"), 1},
                                                     {QStringLiteral("PrescriberID"), QStringLiteral("1234567")}});
    if (staffId > 0 && absent(QStringLiteral("Staff"), "StaffID", staffId))
        ok = ok && insert(QStringLiteral("Staff"), {{QStringLiteral("StaffID"), staffId},
                                                    {QStringLiteral("StaffFirstName"), QStringLiteral("Phil")},
                                                    {QStringLiteral("StaffLastName"), QStringLiteral("Mac")},
                                                    {QStringLiteral("AHPRANumber"), QStringLiteral("PHA0001234567")}});
    // The script is inserted last, after every row it refers to, and only when all of those
    // succeeded.
    return ok && insert(QStringLiteral("Script"), row);
}

bool RxOneFixture::addInvoiceLine(int invoiceId, int itemId, const QVariantMap &item, const QVariantMap &invoice)
{
    // StockID defaults to 1, so lines without an override share stock, drug and TPP 1.
    const QVariantMap line = merged({{QStringLiteral("InvoiceItemID"), itemId},
                                     {QStringLiteral("InvoiceID"), invoiceId},
                                     {QStringLiteral("StockID"), 1},
                                     {QStringLiteral("QtyDelivered"), 2.0}},
                                    item);
    // ensureDrug gets the StockID because the stock row it makes has the same id as the drug.
    bool ok = ensureDrug(line.value(QStringLiteral("StockID")).toInt());
    // Supplier 1 is made once and shared by every invoice made with the default SupplierID.
    if (absent(QStringLiteral("Supplier"), "SupplierID", 1))
        ok = ok && insert(QStringLiteral("Supplier"), {{QStringLiteral("SupplierID"), 1},
                                                       {QStringLiteral("SupplierName"), QStringLiteral("Wholesaler")},
                                                       {QStringLiteral("Address"), QStringLiteral("1 Main St")},
                                                       {QStringLiteral("supAddress2"), QStringLiteral("Unit 2")},
                                                       {QStringLiteral("SupplierSuburb"), QStringLiteral("Sydney")},
                                                       {QStringLiteral("SupplierPostCode"), QStringLiteral("2000")},
                                                       {QStringLiteral("supStateID"), 2},
                                                       {QStringLiteral("PhoneNumber"), QStringLiteral("0299990000")},
                                                       {QStringLiteral("OrderingEmailAddress"), QStringLiteral("orders@example.test")}});
    // The invoice row is made only by the first line of an invoice, so `invoice` overrides count
    // only then and later lines just add items; invoiceId 8 gives InvNumber "INV-8".
    if (absent(QStringLiteral("OrderInvoice"), "InvoiceID", invoiceId))
        ok = ok && insert(QStringLiteral("OrderInvoice"),
                          merged({{QStringLiteral("InvoiceID"), invoiceId},
                                  {QStringLiteral("InvNumber"), QStringLiteral("INV-%1").arg(invoiceId)},
                                  {QStringLiteral("SupplierID"), 1},
                                  {QStringLiteral("invDateDelivered"), defaultTime()}},
                                 invoice));
    // The item goes in last, after its stock chain, supplier and invoice.
    return ok && insert(QStringLiteral("OrderInvoiceItems"), line);
}
