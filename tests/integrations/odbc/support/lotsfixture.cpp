/*
 * Fills the SQLite database behind LotsFixture, through SqlFixture, with scripts, invoice lines
 * and the person, doctor, staff, drug, stock, supplier and invoice rows they refer to, and can
 * make the AMTData view fail when read. addScript and addInvoiceLine each build a row from
 * defaults overridden by the caller's map, then create a referenced row only where absent holds,
 * so many scripts or lines can share one drug or person. ensureDrug is the common path that writes
 * a drug together with its Stock and AMTRows rows. addScriptsByTheMinute adds many scripts in a
 * single SQL statement.
 */
#include "lotsfixture.h"

#include <QDate>
#include <QDateTime>

LotsFixture::LotsFixture(const QString &path)
    : SqlFixture(path, QStringLiteral("lots_schema.sql"))
{
}

bool LotsFixture::makeAmtDataFailOnRead()
{
    // abs() of the smallest integer overflows when the row is stepped to,
    // not when the statement is compiled.
    return exec(QStringLiteral("DROP VIEW AMTData"))
        && exec(QStringLiteral("CREATE VIEW AMTData AS SELECT * FROM AMTRows "
                               "WHERE abs(-9223372036854775808) > 0"));
}

bool LotsFixture::addScript(int scriptId, const QVariantMap &script)
{
    const int id = scriptId;
    // Every id defaults to scriptId: script 7 refers to person, doctor, staff and drug 7 and gets
    // number S000007, six digits zero-padded.
    QVariantMap row{{QStringLiteral("ScriptID"), id},
                    {QStringLiteral("PersonID"), id},
                    {QStringLiteral("DoctorID"), id},
                    {QStringLiteral("StaffID"), id},
                    {QStringLiteral("DrugID"), id},
                    {QStringLiteral("ScriptNumber"), QStringLiteral("S%1").arg(id, 6, 10, QLatin1Char('0'))},
                    {QStringLiteral("DateTimeDispensed"), QDateTime(QDate(2024, 3, 5), QTime(10, 0))},
                    {QStringLiteral("OriginalDrugName"), QStringLiteral("Drug %1").arg(id)},
                    {QStringLiteral("Quantity"), 30.0},
                    {QStringLiteral("Phoned"), 0},
                    {QStringLiteral("Deferred"), 0},
                    {QStringLiteral("Deleted"), 0},
                    {QStringLiteral("NHSCodeDispensed"), QStringLiteral("1234A")}};
    for (auto it = script.cbegin(); it != script.cend(); ++it)
        row.insert(it.key(), it.value());
    // The ids are read after the overrides are applied. A script whose PersonID is set to 0 or
    // less gets no Person row, and pointing several scripts at one id reuses the row already
    // written.
    const int personId = row.value(QStringLiteral("PersonID")).toInt();
    const int drugId = row.value(QStringLiteral("DrugID")).toInt();
    const int doctorId = row.value(QStringLiteral("DoctorID")).toInt();
    const int staffId = row.value(QStringLiteral("StaffID")).toInt();
    // ok carries the first failure forward; after it, later inserts are skipped by the
    // short-circuit &&, but rows already written stay.
    bool ok = true;
    if (personId > 0 && absent(QStringLiteral("Person"), "PersonID", personId))
        ok = ok && insert(QStringLiteral("Person"),
                          {{QStringLiteral("PersonID"), personId},
                           {QStringLiteral("FirstName"), QStringLiteral("Pat%1").arg(personId)},
                           {QStringLiteral("LastName"), QStringLiteral("Lee")},
                           {QStringLiteral("Gender"), QStringLiteral("F")},
                           {QStringLiteral("BirthDate"), QDateTime(QDate(1970, 1, 2), QTime(0, 0))},
                           {QStringLiteral("MedicareNo"), QStringLiteral("29512345671")}});
    if (doctorId > 0 && absent(QStringLiteral("Doctor"), "DoctorID", doctorId))
        ok = ok && insert(QStringLiteral("Doctor"),
                          {{QStringLiteral("DoctorID"), doctorId},
                           {QStringLiteral("FirstName"), QStringLiteral("Doc")},
                           {QStringLiteral("LastName"), QStringLiteral("Who")},
                           {QStringLiteral("PrescriberID"), QStringLiteral("1234567")}});
    if (staffId > 0 && absent(QStringLiteral("Staff"), "StaffID", staffId))
        ok = ok && insert(QStringLiteral("Staff"),
                          {{QStringLiteral("StaffID"), staffId},
                           {QStringLiteral("FirstName"), QStringLiteral("Phil")},
                           {QStringLiteral("LastName"), QStringLiteral("Mac")},
                           {QStringLiteral("AHPRA"), QStringLiteral("PHA0001234567")}});
    ok = ok && ensureDrug(drugId);
    return ok && insert(QStringLiteral("Script"), row);
}

bool LotsFixture::ensureDrug(int drugId)
{
    // A drug id of 0 or less, or one already in Drug, counts as success with nothing written.
    if (drugId <= 0 || !absent(QStringLiteral("Drug"), "DrugID", drugId))
        return true;
    // Drug, Stock and AMTRows rows are keyed by the drug id: StockID equals drugId, and UPI is
    // 5000 + drugId in both Stock and AMTRows. For example, drug 3 gets UPI 5003, ProductID P3,
    // TPPConceptID 93 and MPPConceptID 83.
    return insert(QStringLiteral("Drug"), {{QStringLiteral("DrugID"), drugId},
                                           {QStringLiteral("Schedule"), QStringLiteral("4")},
                                           {QStringLiteral("GenericName"), QStringLiteral("generic %1").arg(drugId)}})
        && insert(QStringLiteral("Stock"), {{QStringLiteral("StockID"), drugId},
                                            {QStringLiteral("UPI"), QString::number(5000 + drugId)},
                                            {QStringLiteral("ProductID"), QStringLiteral("P%1").arg(drugId)},
                                            {QStringLiteral("PackSize"), 30.0}})
        && insert(QStringLiteral("AMTRows"), {{QStringLiteral("UPI"), 5000 + drugId},
                                              {QStringLiteral("ProductName"), QStringLiteral("Product %1").arg(drugId)},
                                              {QStringLiteral("TPPConceptID"), QStringLiteral("9%1").arg(drugId)},
                                              {QStringLiteral("TPPDescription"), QStringLiteral("TPP %1").arg(drugId)},
                                              {QStringLiteral("MPPConceptID"), QStringLiteral("8%1").arg(drugId)},
                                              {QStringLiteral("MPPDescription"), QStringLiteral("MPP %1").arg(drugId)}});
}

bool LotsFixture::addInvoiceLine(int invoiceId, int itemId, const QVariantMap &item)
{
    QVariantMap row{{QStringLiteral("InvoiceItemID"), itemId},
                    {QStringLiteral("InvoiceID"), invoiceId},
                    {QStringLiteral("StockID"), 1},
                    {QStringLiteral("DateDelivered"), QDateTime(QDate(2024, 3, 5), QTime(10, 0))},
                    {QStringLiteral("QtyInv"), 2.0},
                    {QStringLiteral("Description"), QStringLiteral("line %1").arg(itemId)}};
    for (auto it = item.cbegin(); it != item.cend(); ++it)
        row.insert(it.key(), it.value());
    // StockID defaults to 1 and is treated as a drug id, so ensureDrug writes the line's drug,
    // Stock and AMTRows rows when they are missing.
    bool ok = ensureDrug(row.value(QStringLiteral("StockID")).toInt());
    // Every invoice refers to supplier 1, which is written the first time it is needed.
    if (absent(QStringLiteral("Supplier"), "SupplierID", 1))
        ok = ok && insert(QStringLiteral("Supplier"), {{QStringLiteral("SupplierID"), 1},
                                                       {QStringLiteral("SupplierName"), QStringLiteral("Wholesaler")},
                                                       {QStringLiteral("Address"), QStringLiteral("1 Main St")},
                                                       {QStringLiteral("AddressLine2"), QStringLiteral("Unit 2")},
                                                       {QStringLiteral("Suburb"), QStringLiteral("Sydney")},
                                                       {QStringLiteral("PostCode"), QStringLiteral("2000")},
                                                       {QStringLiteral("State"), QStringLiteral("NSW")},
                                                       {QStringLiteral("PhoneNumber"), QStringLiteral("0299990000")},
                                                       {QStringLiteral("Email"), QStringLiteral("orders@example.test")}});
    // The invoice row is written once per invoiceId, numbered INV-<id>, so further lines can be
    // added to the same invoice.
    if (absent(QStringLiteral("OrderInvoice"), "InvoiceID", invoiceId))
        ok = ok && insert(QStringLiteral("OrderInvoice"), {{QStringLiteral("InvoiceID"), invoiceId},
                                                           {QStringLiteral("InvoiceNumber"), QStringLiteral("INV-%1").arg(invoiceId)},
                                                           {QStringLiteral("SupplierID"), 1}});
    return ok && insert(QStringLiteral("OrderInvoiceItems"), row);
}

bool LotsFixture::addScriptsByTheMinute(int count)
{
    // Script 1 goes in through addScript so that its person, doctor, staff and drug rows exist;
    // the recursive CTE then generates ids from 2 up to count, each referring to those same rows
    // with id 1. Script i is dispensed i - 1 minutes after script 1, so script 61 comes one hour
    // later. Each time is text with .000 appended for milliseconds.
    return addScript(1, {{"DateTimeDispensed", QDateTime(QDate(2024, 1, 1), QTime(0, 0))}})
        && exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO Script (ScriptID, PersonID, DoctorID, StaffID, DrugID, ScriptNumber, "
            "DateTimeDispensed, OriginalDrugName, Quantity, Phoned, Deferred, Deleted, "
            "NHSCodeDispensed, Instructions, PatientPrice) "
            "SELECT i, 1, 1, 1, 1, printf('S%06d', i), "
            "strftime('%Y-%m-%d %H:%M:%S', '2024-01-01 00:00:00', '+' || (i - 1) || ' minutes') || '.000', "
            "'Paracetamol 500 mg tablet', 20, 0, 0, 0, '1234X', 'Take two tablets four times a day', 7.3 "
            "FROM n").arg(count));
}
