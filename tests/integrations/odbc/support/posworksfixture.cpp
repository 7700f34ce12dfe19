/*
 * Builds a POS Works database for the tests as a SQLite file named Integrations inside a given
 * folder, created from posworks_schema.sql through the SqlFixture base. Each add method merges a
 * map of plain defaults with the caller's overrides via merged, reads the referenced ids back from
 * the merged row, inserts each patient, doctor, pharmacist or drug that absent reports missing,
 * and inserts the main row last. makeFailOnRead swaps a table for a view whose rows fail when
 * read. Once one insert fails the later inserts are skipped and the method returns false.
 */
#include "posworksfixture.h"

#include <QDate>
#include <QDir>

namespace {

// The database's file in folder, the folder made first.
QString databaseFileIn(const QString &folder)
{
    // The folder is made here because this runs in the constructor's initialiser list, before the
    // SqlFixture base is built from the returned path.
    QDir().mkpath(folder);
    return QDir(folder).filePath(QStringLiteral("Integrations"));
}

} // namespace

PosWorksFixture::PosWorksFixture(const QString &folder)
    : SqlFixture(databaseFileIn(folder), QStringLiteral("posworks_schema.sql"))
{
}

// Used as DispensedDate of default hall and pro scripts and DateReceived of default invoice lines,
// so tests can compare against one fixed moment.
QDateTime PosWorksFixture::defaultTime()
{
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0));
}

bool PosWorksFixture::makeFailOnRead(const QString &table)
{
    // abs() of the smallest integer overflows when the row is stepped to,
    // not when the statement is compiled.
    const QString rows = table + QStringLiteral(" rows");
    // The rows move to a table with a " rows" suffix, e.g. Invoice becomes [Invoice rows], and the
    // view takes the original name, so any query naming the table goes through the view; the
    // brackets are needed because the new name holds a space.
    return exec(QStringLiteral("ALTER TABLE [%1] RENAME TO [%2]").arg(table, rows))
        && exec(QStringLiteral("CREATE VIEW [%1] AS SELECT * FROM [%2] WHERE abs(-9223372036854775808) > 0")
                    .arg(table, rows));
}

namespace {

// Default person columns for both the hall and the pro Patient rows; idColumn names the key
// column, and the first name carries the id, e.g. id 7 gives FirstName "Pat7".
QVariantMap person(int id, const char *idColumn)
{
    return {{QLatin1String(idColumn), id},
            {QStringLiteral("FirstName"), QStringLiteral("Pat%1").arg(id)},
            {QStringLiteral("LastName"), QStringLiteral("Lee")},
            {QStringLiteral("DateOfBirth"), QDateTime(QDate(1970, 1, 2), QTime(0, 0))},
            {QStringLiteral("Gender"), QStringLiteral("F")},
            {QStringLiteral("MedicareNumber"), QStringLiteral("29512345671")}};
}

} // namespace

bool PosWorksFixture::addHallScript(int scriptId, const QVariantMap &script)
{
    // Defaults derive from scriptId: scriptId 12 gives DrugName "Drug 12", DrugTpp "9312",
    // DrugIdentifier "D12" and PatientId, DoctorId and PharmacistId 12; keys in script replace any
    // of these.
    const QVariantMap row = merged({{QStringLiteral("ScriptId"), scriptId},
                                    {QStringLiteral("Schedule"), QStringLiteral("S4")},
                                    {QStringLiteral("DispensedDate"), defaultTime()},
                                    {QStringLiteral("DrugName"), QStringLiteral("Drug %1").arg(scriptId)},
                                    {QStringLiteral("DrugQuantity"), 30.0},
                                    {QStringLiteral("DrugTpp"), QStringLiteral("93%1").arg(scriptId)},
                                    {QStringLiteral("DrugIdentifier"), QStringLiteral("D%1").arg(scriptId)},
                                    {QStringLiteral("PatientId"), scriptId},
                                    {QStringLiteral("DoctorId"), scriptId},
                                    {QStringLiteral("PharmacistId"), scriptId},
                                    {QStringLiteral("SupplyType"), 1},
                                    {QStringLiteral("Regulation24"), 0},
                                    {QStringLiteral("Status"), 1}},
                                   script);
    // Ids are read from the merged row, not from scriptId, so overrides decide which people are
    // created; toInt turns a NULL or missing value into 0, which the > 0 checks below skip.
    const int patientId = row.value(QStringLiteral("PatientId")).toInt();
    const int doctorId = row.value(QStringLiteral("DoctorId")).toInt();
    const int pharmacistId = row.value(QStringLiteral("PharmacistId")).toInt();
    bool ok = true;
    // Rows that already exist are reused, so several scripts can share one patient; once ok is
    // false the && skips every further insert.
    if (patientId > 0 && absent(QStringLiteral("tavrin_hall.Patient"), "PatientId", patientId))
        ok = ok && insert(QStringLiteral("tavrin_hall.Patient"), person(patientId, "PatientId"));
    if (doctorId > 0 && absent(QStringLiteral("tavrin_hall.Doctor"), "DoctorId", doctorId))
        ok = ok && insert(QStringLiteral("tavrin_hall.Doctor"), {{QStringLiteral("DoctorId"), doctorId},
                                                                 {QStringLiteral("FirstName"), QStringLiteral("Doc")},
                                                                 {QStringLiteral("LastName"), QStringLiteral("Who")},
                                                                 {QStringLiteral("PrescriberNumber"), QStringLiteral("1234567")}});
    // The pharmacist table is keyed by UserId while the script refers to it as PharmacistId.
    if (pharmacistId > 0 && absent(QStringLiteral("tavrin_hall.Pharmacist"), "UserId", pharmacistId))
        ok = ok && insert(QStringLiteral("tavrin_hall.Pharmacist"),
                          {{QStringLiteral("UserId"), pharmacistId},
                           {QStringLiteral("FirstName"), QStringLiteral("Phil")},
                           {QStringLiteral("LastName"), QStringLiteral("Mac")},
                           {QStringLiteral("AhpraNumber"), QStringLiteral("PHA0001234567")}});
    // The script is inserted last, after the rows it refers to, and only when all of those
    // succeeded.
    return ok && insert(QStringLiteral("tavrin_hall.Scripts"), row);
}

bool PosWorksFixture::addProPatient(int patientId, const QVariantMap &patient)
{
    // Fields in patient replace the person defaults, including the PatientId column itself when
    // patient names it.
    return insert(QStringLiteral("tavrin_pro.Patient"), merged(person(patientId, "PatientId"), patient));
}

bool PosWorksFixture::addProScript(int scriptId, const QVariantMap &script)
{
    // Defaults follow the same pattern as addHallScript under this schema's column names: scriptId
    // 3 gives TPP "933", DrugId "D3" and PatientId, PrescriberId and DispenserId 3.
    const QVariantMap row = merged({{QStringLiteral("ScriptId"), scriptId},
                                    {QStringLiteral("PatientId"), scriptId},
                                    {QStringLiteral("PrescriberId"), scriptId},
                                    {QStringLiteral("DispenserId"), scriptId},
                                    {QStringLiteral("TPP"), QStringLiteral("93%1").arg(scriptId)},
                                    {QStringLiteral("DrugId"), QStringLiteral("D%1").arg(scriptId)},
                                    {QStringLiteral("DispensedDate"), defaultTime()},
                                    {QStringLiteral("Schedule"), QStringLiteral("S4")},
                                    {QStringLiteral("Quantity"), 30.0},
                                    {QStringLiteral("DrugDescriptionDispensed"), QStringLiteral("Drug %1").arg(scriptId)},
                                    {QStringLiteral("PbsCodeDispensed"), QStringLiteral("2345B")},
                                    {QStringLiteral("Status"), 1},
                                    {QStringLiteral("SupplyType"), 1}},
                                   script);
    const int patientId = row.value(QStringLiteral("PatientId")).toInt();
    const int prescriberId = row.value(QStringLiteral("PrescriberId")).toInt();
    const int dispenserId = row.value(QStringLiteral("DispenserId")).toInt();
    bool ok = true;
    // The patient is made through addProPatient with no overrides, so it gets the plain person
    // defaults for that id.
    if (patientId > 0 && absent(QStringLiteral("tavrin_pro.Patient"), "PatientId", patientId))
        ok = ok && addProPatient(patientId);
    if (prescriberId > 0 && absent(QStringLiteral("tavrin_pro.Doctor"), "PrescriberId", prescriberId))
        ok = ok && insert(QStringLiteral("tavrin_pro.Doctor"), {{QStringLiteral("PrescriberId"), prescriberId},
                                                                {QStringLiteral("FirstName"), QStringLiteral("Doc")},
                                                                {QStringLiteral("LastName"), QStringLiteral("Who")},
                                                                {QStringLiteral("PrescriberNumber"), QStringLiteral("1234567")}});
    // As in the hall schema the pharmacist row is keyed by UserId, here matched to DispenserId.
    if (dispenserId > 0 && absent(QStringLiteral("tavrin_pro.Pharmacist"), "UserId", dispenserId))
        ok = ok && insert(QStringLiteral("tavrin_pro.Pharmacist"),
                          {{QStringLiteral("UserId"), dispenserId},
                           {QStringLiteral("FirstName"), QStringLiteral("Phil")},
                           {QStringLiteral("LastName"), QStringLiteral("Mac")},
                           {QStringLiteral("AhpraNumber"), QStringLiteral("PHA0001234567")}});
    return ok && insert(QStringLiteral("tavrin_pro.Script"), row);
}

bool PosWorksFixture::addInvoiceLine(int invoiceId, int lineId, const QVariantMap &line)
{
    const QVariantMap row = merged({{QStringLiteral("LineId"), lineId},
                                    {QStringLiteral("InvoiceID"), invoiceId},
                                    {QStringLiteral("InvoiceNumber"), QStringLiteral("PW-%1").arg(invoiceId)},
                                    {QStringLiteral("DateReceived"), defaultTime()},
                                    {QStringLiteral("DrugName"), QStringLiteral("Product %1").arg(lineId)},
                                    {QStringLiteral("Quantity"), 2.0},
                                    {QStringLiteral("AMTTPP"), QStringLiteral("95%1").arg(lineId)},
                                    {QStringLiteral("DrugID"), QStringLiteral("P%1").arg(lineId)},
                                    {QStringLiteral("Description"), QStringLiteral("Line %1").arg(lineId)},
                                    {QStringLiteral("SupplierName"), QStringLiteral("Wholesaler")},
                                    {QStringLiteral("SupplierAddress"), QStringLiteral("1 Main St")},
                                    {QStringLiteral("Cancelled"), 0}},
                                   line);
    // DrugID is a string here, so an override of NULL or an empty string gives an empty value and
    // no drug row is made.
    const QString drug = row.value(QStringLiteral("DrugID")).toString();
    bool ok = true;
    // ok takes the drug insert's result directly because this is the first step that can fail; the
    // drug row goes into tavrin_hall.Drug with only an id and schedule.
    if (!drug.isEmpty() && absent(QStringLiteral("tavrin_hall.Drug"), "DrugID", drug))
        ok = insert(QStringLiteral("tavrin_hall.Drug"), {{QStringLiteral("DrugID"), drug},
                                                         {QStringLiteral("Schedule"), QStringLiteral("S4")}});
    // The line is inserted whether or not a drug row was needed, but not after a failed drug
    // insert.
    return ok && insert(QStringLiteral("tavrin_hall.Invoice"), row);
}
