// RxOne's analytics extraction of 20,000 scripts (Script.* and the 46
// joined columns) into its buffer file, its 60-day calculator read of
// 10,000 scripts into records, and POS Works' extraction of 20,000 scripts
// (95 aliased columns), from SQLite stand-ins over the real ODBC driver.
// Beside each the reference: the same statement over the same driver, every
// value fetched (as text for the extractions), nothing built or written.
// The differences are the cost of the JSON objects and the file, and of
// the records.
#include "benchprocess.h"

#include "odbc/odbcread.h"
#include "odbc/odbcstatement.h"
#include "odbc/posworksapi.h"
#include "odbc/posworksstatements.h"
#include "odbc/rxoneapi.h"
#include "odbc/rxonestatements.h"

#include "odbcstandin.h"
#include "posworksfixture.h"
#include "rxonefixture.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

namespace {

constexpr int scriptCount = 20000;
constexpr int calculatorCount = 10000;

// The window's fixed start; script 1's date is set to it, and every other script's date is counted
// in minutes from it.
QDateTime windowStart()
{
    return QDateTime(QDate(2024, 1, 1), QTime(0, 0));
}

// Script i is dated i − 1 minutes after the start, so a window for n scripts ends at minute n − 1.
// E.g. 10,000 gives 9,999 minutes, so the calculator read's window spans only the first 10,000 of
// the 20,000 scripts.
QDateTime windowEnd(int scripts)
{
    // One script a minute from the start.
    return windowStart().addSecs(60 * (scripts - 1));
}

// Script 1 comes from the fixture's addScript. The recursive CTE inserts scripts 2 to 20,000 in
// one statement, each modified i − 1 minutes after the start with a ".000" suffix; e.g. i = 61
// gives '2024-01-01 01:00:00.000'.
bool fill(RxOneFixture &fixture)
{
    // Every script of one person, doctor, staff member and drug.
    return fixture.addScript(1, {{"ScriptDateModified", windowStart()}})
        && fixture.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO Script (ScriptID, ScriptNumber, DoctorID, PersonID, StaffID, DrugID, "
            "OriginalDrugName, Quantity, DateDispensed, Phoned, Deferred, scrDeleted, NHSCodeDispensed, "
            "Instructions, PatientPrice, ScriptDateModified) "
            "SELECT i, printf('R%06d', i), 1, 1, 1, 1, 'Paracetamol 500 mg tablet', 20, '2024-01-01 09:30:00.000', "
            "0, 0, 0, '1234X', 'Take two tablets four times a day', 7.3, "
            "strftime('%Y-%m-%d %H:%M:%S', '2024-01-01 00:00:00', '+' || (i - 1) || ' minutes') || '.000' "
            "FROM n").arg(scriptCount));
}

// The same scheme for POS Works: script 1 through addProScript, then 2 to 20,000 with
// DispensedDate i − 1 minutes after the start, all in one insert.
bool fillPosWorks(PosWorksFixture &fixture)
{
    // Every script of one patient, prescriber and pharmacist.
    return fixture.addProScript(1, {{"DispensedDate", windowStart()}})
        && fixture.exec(QStringLiteral(
            "WITH RECURSIVE n(i) AS (SELECT 2 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
            "INSERT INTO [tavrin_pro.Script] (ScriptId, PatientId, PrescriberId, DispenserId, TPP, MPP, DrugId, "
            "PrescribedDate, DispensedDate, Schedule, Quantity, Repeats, RepeatsLeft, DrugDescriptionDispensed, "
            "FullDirections, PbsCode, PbsCodeDispensed, Status, SupplyType, ModifiedDateTime, PackSize, "
            "PatientPrice, PharmacyName) "
            "SELECT i, 1, 1, 1, '93001', '94001', 'D1', '2023-12-20 09:00:00.000', "
            "strftime('%Y-%m-%d %H:%M:%S', '2024-01-01 00:00:00', '+' || (i - 1) || ' minutes') || '.000', "
            "'S4', 20, 5, 4, 'Paracetamol 500 mg tablet', 'Take two tablets four times a day', '1234X', "
            "'1234X', 1, 1, '2024-01-01 09:30:00.000', 20, 7.3, 'Main Street Pharmacy' FROM n")
                            .arg(scriptCount));
}

// The completion flag is read right after extractScriptData returns, so an extraction that signals
// completion only later counts as a failure.
bool extractPosWorks(int scripts)
{
    PosWorksApi api;
    api.setServerName(QStringLiteral("127.0.0.1"));
    bool complete = false;
    QObject::connect(&api, &IntegrationApi::dataExtractionComplete, [&] { complete = true; });
    api.extractScriptData(windowStart(), windowEnd(scripts), false, nullptr, QString());
    return complete;
}

void configure(RxOneApi &api, const QString &databasePath)
{
    api.setServerName(QStringLiteral("127.0.0.1"));
    api.setDatabaseName(databasePath);
    api.setUsername(QStringLiteral("rxone"));
    api.setPassword(QStringLiteral("bench"));
}

bool extract(const QString &databasePath, int scripts)
{
    RxOneApi api;
    configure(api, databasePath);
    bool complete = false;
    QObject::connect(&api, &IntegrationApi::dataExtractionComplete, [&] { complete = true; });
    api.extractScriptData(windowStart(), windowEnd(scripts), false, nullptr, QString());
    return complete;
}

// Succeeds only when the call reports ok and returns exactly the requested number of records; the
// records are deleted either way.
bool calculatorRead(const QString &databasePath, int scripts)
{
    RxOneApi api;
    configure(api, databasePath);
    bool ok = false;
    const QList<IntegrationItem *> items = api.getScriptsSync(windowStart(), windowEnd(scripts), nullptr, &ok);
    const bool whole = ok && items.size() == scripts;
    qDeleteAll(items);
    return whole;
}

// The statement over the same driver: every value fetched, as text when
// asked, nothing else.
bool plainRead(const QString &databasePath, const QString &statement, int scripts, bool asText)
{
    // The inner scope destroys the query and the database handle before removeDatabase drops the
    // "reference" connection.
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC3"), QStringLiteral("reference"));
        // The connection string names the SQL Server driver registered in main through
        // OdbcStandIn, and passes the file path as the database.
        db.setDatabaseName(QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};Database=%1;").arg(databasePath));
        if (db.open()) {
            QSqlQuery query(db);
            // A forward-only query lets the rows be read once in order.
            query.setForwardOnly(true);
            if (OdbcStatement::prepare(query, OdbcRead::withWindow(statement, windowStart(), windowEnd(scripts)))
                && query.exec()) {
                qint64 seen = 0;
                int rows = 0;
                while (query.next()) {
                    const QSqlRecord record = query.record();
                    for (int i = 0; i < record.count(); ++i)
                        seen += asText ? record.value(i).toString().size() : record.value(i).isValid();
                    ++rows;
                }
                // The read counts only with exactly the expected number of rows and at least some
                // data seen.
                ok = rows == scripts && seen > 0;
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("reference"));
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    // Setup failures exit with 2, and a failed measurement exits with 1 at the end.
    if (!OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()))
        return 2;
    const TSqlRewriter rewriter({QStringLiteral("PPROSQL"), QStringLiteral("dbo"), QStringLiteral("OZRxOneDrug")});
    // The rewrite hook is installed before any statement runs, and it is captured by value so it
    // outlives this scope.
    OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("rxone.db"));
    {
        // The fixture is closed at the end of its scope, before any child process opens the same
        // file.
        RxOneFixture fixture(path);
        if (!fixture.isValid() || !fill(fixture))
            return 2;
    }

    std::printf("RxOne, SQLite stand-in over ODBC\n");
    // Extraction and reference each run in a child of their own, so each peak memory figure
    // belongs to that run alone.
    const Measurement ours = measureInChild([&] { return extract(path, scriptCount); });
    const Measurement reference = measureInChild(
        [&] { return plainRead(path, RxOneStatements::extractScripts(), scriptCount, true); });
    printRow(qPrintable(QStringLiteral("script extraction to buffer file, %1").arg(scriptCount)), ours);
    printRow("same statement, values read as text only", reference);
    printRatio("time, extraction / read only", ours.seconds, reference.seconds);
    printRatio("peak memory, extraction / read only", ours.peakKiB, reference.peakKiB);

    const Measurement sync = measureInChild([&] { return calculatorRead(path, calculatorCount); });
    const Measurement plain = measureInChild(
        [&] { return plainRead(path, RxOneStatements::scriptsWithPbsCode(), calculatorCount, false); });
    printRow(qPrintable(QStringLiteral("getScriptsSync, %1 records").arg(calculatorCount)), sync);
    printRow("same statement, plain read", plain);
    printRatio("time, getScriptsSync / plain read", sync.seconds, plain.seconds);

    // POS Works names its database "Integrations", opened in the working
    // folder; its schemas' tables need their own rewrite.
    const QString posWorksFolder = dir.filePath(QStringLiteral("posworks"));
    {
        PosWorksFixture fixture(posWorksFolder);
        if (!fixture.isValid() || !fillPosWorks(fixture))
            return 2;
    }
    // Changing the working directory lets POS Works open its "Integrations" database inside the
    // fixture's folder.
    QDir::setCurrent(posWorksFolder);
    const TSqlRewriter posWorksRewriter({}, QStringLiteral("Integrations"));
    // The RxOne rewrite is replaced here, after all the RxOne measurements have run, so the POS
    // Works runs use only their own rewrite.
    OdbcStatement::setRewriteForTesting([posWorksRewriter](const QString &sql) { return posWorksRewriter.rewrite(sql); });
    std::printf("POS Works, SQLite stand-in over ODBC\n");
    const Measurement posWorks = measureInChild([&] { return extractPosWorks(scriptCount); });
    const Measurement posWorksReference = measureInChild([&] {
        return plainRead(QDir(posWorksFolder).filePath(QStringLiteral("Integrations")),
                         PosWorksStatements::extractScripts(), scriptCount, true);
    });
    printRow(qPrintable(QStringLiteral("script extraction (95 keys), %1").arg(scriptCount)), posWorks);
    printRow("same statement, values read as text only", posWorksReference);
    printRatio("time, extraction / read only", posWorks.seconds, posWorksReference.seconds);
    printRatio("peak memory, extraction / read only", posWorks.peakKiB, posWorksReference.peakKiB);
    // The exit status is 0 only if all six child runs report ok.
    return ours.ok && reference.ok && sync.ok && plain.ok && posWorks.ok && posWorksReference.ok ? 0 : 1;
}
