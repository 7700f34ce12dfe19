/*
 * Runs PosWorksApi against a SQLite file named "Integrations" in a temporary working folder,
 * opened through an ODBC driver registered under the driver names the partner asks for. The
 * partner's statements are rewritten just before prepare, and the same hook records each
 * connection string it saw. initTestCase builds and fills the shared fixture once and installs
 * that hook. init resets the hook's state and the settings, then makes a fresh api pointed at
 * server PC1. Each test then drives one operation and checks the items, the signals, the log lines
 * and which login every prepared statement used. The tests share seen() (guarded by its mutex,
 * since the hook runs on the reading thread) and the current directory, which tests needing a
 * different database switch and restore with a scope guard.
 */
#include "crash/crashreportfiles.h"
#include "cipher/cipher.h"
#include "log/logger.h"
#include "odbc/odbcstatement.h"
#include "odbc/posworksapi.h"
#include "odbc/posworksstatements.h"
#include "records/integrationitem.h"
#include "settings/appsettings.h"

#include "logcapture.h"
#include "odbcreadtesting.h"
#include "odbcstandin.h"
#include "posworksfixture.h"
#include "recordfields.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QMutex>
#include <QRegularExpression>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>

using PosWorksApiUnderTest = ApiUnderTest<PosWorksApi>;

namespace {

// Functions, not constants: the time zone is pinned only once main() runs.
QDateTime windowStart()
{
    // The 250 ms fraction makes the lower bound exact to the millisecond: script 5 at 10:00:00.249
    // must stay out, while scripts 1, 7 and 8 at 10:00:00.250 meet the bound.
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0, 250));
}

// The upper bound works the same way: script 2, pro script 12 and invoice 9 at 18:30:15.750 are
// inside, while script 6, pro script 13 and invoice 41 at .751 are outside.
QDateTime windowEnd()
{
    return QDateTime(QDate(2024, 3, 5), QTime(18, 30, 15, 750));
}

// Builds the key that log->linesAfter searches for in the read tests; both window ends use
// Qt::TextDate, so those comparisons only hold while the read's own header uses that format too.
QString prefixOf(const QString &operation, const QDateTime &from, const QDateTime &to)
{
    return "PosWorksApi::" + operation + "(" + from.toString(Qt::TextDate) + ", " + to.toString(Qt::TextDate) + ")";
}

// What the statement hook saw: SQLite ignores Server, UID and PWD, so the
// connection string of each prepared statement tells which login it used.
struct Seen
{
    // Guards every member below, because the hook writes them on the reading thread while init and
    // the tests reset and read them on the test thread.
    QMutex mutex;
    // One entry for each statement prepared since init: the database name of the partner's
    // connection at that moment, which is its full ODBC connection string, Server, UID and PWD
    // included.
    QStringList connections;
    // When false, statements reach SQLite unrewritten; the tests use that to make every prepare
    // fail.
    bool rewrite = true;
    // Statements the stand-in answers in a way of its own, by their text.
    QHash<QString, QString> replaced;
};

// A function-local static, so it exists before initTestCase's lambda first uses it and outlives
// every test; the hook and the test slots share this single instance.
Seen &seen()
{
    static Seen s;
    return s;
}

QString uidOf(const QString &connection)
{
    // Takes the text between "UID=" and the next ";": for "...;UID=TavrinHall;PWD=...;" it gives
    // "TavrinHall"; a string without UID gives an empty capture.
    return QRegularExpression(QStringLiteral("UID=([^;]*);")).match(connection).captured(1);
}

} // namespace

// POS Works against a SQLite file "Integrations" in the test's working
// folder, reached through the SQLite ODBC driver under the SQL Server names
// with the partner's own statements (rewritten just before prepare).
class TestPosWorksApi : public QObject
{
    Q_OBJECT

private:
    // The working folder that holds the shared database; tests that move to another folder return
    // here through a scope guard.
    QTemporaryDir dir;
    // Built and filled once in initTestCase; rows a test adds (patientExtraction's patient 50)
    // stay for the tests after it.
    QScopedPointer<PosWorksFixture> fixture;
    QScopedPointer<LogCapture> log;
    // Remade in init and dropped in cleanup, so each test starts from cleared settings and server
    // name PC1.
    QScopedPointer<PosWorksApiUnderTest> api;

    // Hall scripts 1-4 fall in the window and cover the mapping's branches;
    // 5 and 6 lie a millisecond outside, 7 has no doctor and 8 no patient
    // (inner joins). Pro script 11 only in the calculator's schema.
    void fillScripts()
    {
        PosWorksFixture &f = *fixture;
        // Script 1's fields, and the joined rows updated just below, are padded with blanks so
        // scriptMapping can check each field comes out trimmed; supply type 6 and status 99 drive
        // IsOwing and IsDeleted.
        QVERIFY(f.addHallScript(1, {{"DispensedDate", windowStart()}, {"Schedule", " S8 "}, {"SupplyType", 6},
                                    {"Status", 99}, {"DrugName", " Drug one "}, {"DrugTpp", " 931 "},
                                    {"DrugIdentifier", " ID1 "}, {"DrugQuantity", 30.5}}));
        QVERIFY(f.exec("UPDATE [tavrin_hall.Patient] SET FirstName = ' Ann  ', LastName = 'Smith ', Gender = ' M ', "
                       "Address = ' 1 High St ', Suburb = 'Parramatta ', PostCode = '2150', State = 'NSW ', "
                       "Email = ' ann@example.test', HomePhoneNumber = ' 0298000001', MobileNumber = '0400000001 ', "
                       "MedicareNumber = ' 29512345671 ' WHERE PatientId = 1"));
        QVERIFY(f.exec("UPDATE [tavrin_hall.Doctor] SET PrescriberNumber = ' 1234567 ', Address = '2 Low Rd ', "
                       "Suburb = 'Ryde', State = 'NSW', PostCode = '2112', Phone = '0298765432', "
                       "Email = ' doc@example.test ' WHERE DoctorId = 1"));
        QVERIFY(f.exec("UPDATE [tavrin_hall.Pharmacist] SET Email = 'phil@example.test ', Phone = '0299', "
                       "Mobile = ' 0411' WHERE UserId = 1"));

        // No pharmacist (left join); lower-case sex, Medicare "0".
        QVERIFY(f.addHallScript(2, {{"DispensedDate", windowEnd()}, {"PharmacistId", QVariant()},
                                    {"Schedule", "S8A"}, {"SupplyType", 3}}));
        // A lower-case "m" maps to "Other" rather than "Male", and a Medicare number of exactly
        // "0" maps to an empty number and card position.
        QVERIFY(f.exec("UPDATE [tavrin_hall.Patient] SET Gender = 'm', MedicareNumber = '0' WHERE PatientId = 2"));
        // A one-character prescriber number maps to an empty text.
        QVERIFY(f.exec("UPDATE [tavrin_hall.Doctor] SET PrescriberNumber = 'X' WHERE DoctorId = 2"));

        // A NULL supply type is neither owing nor deferred, a lower-case "s8" is not S8, and text
        // in the quantity column reads as 0.0.
        QVERIFY(f.addHallScript(3, {{"DispensedDate", windowStart().addSecs(60)}, {"Schedule", "s8"},
                                    {"SupplyType", QVariant()}, {"DrugQuantity", "lots"}}));
        // " 0" is not equal to "0" before trimming, so it survives as the number "0" (see
        // scriptMapping's row for script 3).
        QVERIFY(f.exec("UPDATE [tavrin_hall.Patient] SET Gender = NULL, MedicareNumber = ' 0' WHERE PatientId = 3"));
        QVERIFY(f.exec("UPDATE [tavrin_hall.Doctor] SET PrescriberNumber = ' 12 ' WHERE DoctorId = 3"));

        // Status 2, unlike 99, leaves the script not deleted.
        QVERIFY(f.addHallScript(4, {{"DispensedDate", windowStart().addSecs(120)}, {"Status", 2}}));
        QVERIFY(f.exec("UPDATE [tavrin_hall.Patient] SET Gender = 'F', MedicareNumber = NULL WHERE PatientId = 4"));

        // One millisecond outside each end of the window; a read that compared to the second would
        // take both.
        QVERIFY(f.addHallScript(5, {{"DispensedDate", windowStart().addMSecs(-1)}}));
        QVERIFY(f.addHallScript(6, {{"DispensedDate", windowEnd().addMSecs(1)}}));
        // Scripts 7 and 8 sit inside the window, so only the inner joins drop them; the connection
        // test's count still sees all eight hall scripts.
        QVERIFY(f.addHallScript(7, {{"DispensedDate", windowStart()}, {"DoctorId", QVariant()}}));
        QVERIFY(f.addHallScript(8, {{"DispensedDate", windowStart()}, {"PatientId", QVariant()}}));

        // Present only in the pro schema, so only the calculator and the extractions see it; its
        // blank-padded PBS code comes out trimmed from the calculator but raw in the extraction
        // file.
        QVERIFY(f.addProScript(11, {{"DispensedDate", windowStart()}, {"PbsCodeDispensed", " 2345B "},
                                    {"DrugDescriptionDispensed", " Pro drug "}, {"Schedule", "S8"}}));
        // Script 12 has no dispenser, so its pharmacist fields come out empty; script 13 lies past
        // the end, leaving two pro scripts in the window.
        QVERIFY(f.addProScript(12, {{"DispensedDate", windowEnd()}, {"DispenserId", QVariant()}}));
        QVERIFY(f.addProScript(13, {{"DispensedDate", windowEnd().addMSecs(1)}}));
    }

    // Invoices 9 and 10 ("10" leaves first); 20 and 21 share a number, as do
    // 30 and 31 in two windows; 40 is cancelled.
    void fillInvoices()
    {
        PosWorksFixture &f = *fixture;
        // The invoice keeps its supplier from this first row; the expected values show the name
        // left untrimmed while the address is trimmed.
        QVERIFY(f.addInvoiceLine(10, 101, {{"DateReceived", windowStart()}, {"Notes", " note "},
                                           {"SupplierName", "Wholesaler "}, {"SupplierAddress", "  1 Main St "},
                                           {"SupplierSuburb", "Sydney"}, {"SupplierPostCode", "2000"},
                                           {"SupplierState", "NSW"}, {"SupplierHomePhoneNumber", "0299990000"},
                                           {"SupplierMobileNumber", "0400999000"}, {"SupplierEmail", "orders@example.test"},
                                           {"SupplierContactName", "Sam"}, {"Quantity", 3.0}}));
        QVERIFY(f.exec("UPDATE [tavrin_hall.Drug] SET Schedule = 'S8' WHERE DrugID = 'P101'"));
        // A description of blanks falls back to the drug id, trimmed to "P102"; the supplier name
        // on this second row is not used.
        QVERIFY(f.addInvoiceLine(10, 102, {{"DateReceived", windowStart()}, {"Description", "   "}, {"DrugID", " P102 "},
                                           {"SupplierName", "ignored"}}));
        // The drug row keyed by the padded id carries a lower-case "s8", which does not count as
        // S8.
        QVERIFY(f.exec("UPDATE [tavrin_hall.Drug] SET Schedule = 's8' WHERE DrugID = ' P102 '"));
        QVERIFY(f.addInvoiceLine(10, 103, {{"DateReceived", windowStart()}, {"DrugID", "P-none"}}));
        QVERIFY(f.exec("DELETE FROM [tavrin_hall.Drug] WHERE DrugID = 'P-none'"));
        QVERIFY(f.addInvoiceLine(9, 91, {{"DateReceived", windowEnd()}}));
        // A leading blank makes " S8" not S8 (checked on invoice 9, the fourth item).
        QVERIFY(f.exec("UPDATE [tavrin_hall.Drug] SET Schedule = ' S8' WHERE DrugID = 'P91'"));
        QVERIFY(f.addInvoiceLine(20, 201, {{"InvoiceNumber", "DUP-1"}, {"DateReceived", windowStart()}}));
        // Two invoices under one number in one window: 20 keeps "DUP-1" and 21 becomes "DUP-1-21".
        QVERIFY(f.addInvoiceLine(21, 211, {{"InvoiceNumber", "DUP-1"}, {"DateReceived", windowStart()}}));
        // Cancelled, so it is left out although inside the window; with 41 outside, the read finds
        // four invoices.
        QVERIFY(f.addInvoiceLine(40, 401, {{"DateReceived", windowStart()}, {"Cancelled", 1}}));
        QVERIFY(f.addInvoiceLine(41, 411, {{"DateReceived", windowEnd().addMSecs(1)}}));
        QVERIFY(f.addInvoiceLine(30, 301, {{"InvoiceNumber", "DUP-2"}, {"DateReceived", windowStart().addDays(-1)}}));
        // Two invoices of one number on different days, each read alone by oneNumberInTwoWindows.
        QVERIFY(f.addInvoiceLine(31, 311, {{"InvoiceNumber", "DUP-2"}, {"DateReceived", windowStart().addDays(-2)}}));
    }

    // Starts the read, then waits up to 10 s for getInvoicesComplete; a timeout returns an empty
    // list, so the caller's checks fail instead of hanging. The caller deletes the items.
    QList<IntegrationInvoiceItem *> readInvoices(const QDateTime &from, const QDateTime &to)
    {
        QSignalSpy complete(api.data(), &IntegrationApi::getInvoicesComplete);
        api->getInvoices(from, to, false);
        if (!complete.wait(10000))
            return {};
        // The first argument of the first emission is the item list.
        return complete.at(0).at(0).value<QList<IntegrationInvoiceItem *>>();
    }

    // Copies under the mutex the UID of every statement prepared since init, in order.
    QStringList loginsSeen()
    {
        QMutexLocker locker(&seen().mutex);
        QStringList uids;
        for (const QString &connection : seen().connections)
            uids << uidOf(connection);
        return uids;
    }

private slots:
    void initTestCase()
    {
        // Registered before anything connects, so the partner's driver name resolves to SQLite.
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        log.reset(new LogCapture);
        // The capture exists before the logger's handler is installed, so every line the partner
        // logs reaches it.
        qInstallMessageHandler(Logger::loggerMessageHandler);
        // The connection names the database "Integrations" by a path relative to the current
        // folder, so the folder must be set before the fixture creates the file; tests point the
        // partner at another database by changing folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        fixture.reset(new PosWorksFixture(dir.path()));
        QVERIFY2(fixture->isValid(), qPrintable(fixture->lastError()));
        fillScripts();
        fillInvoices();
        // On the reading thread, just before prepare.
        const TSqlRewriter rewriter({}, QStringLiteral("Integrations"));
        // Records the connection first, then returns a replacement registered for this exact text,
        // then the rewritten or raw statement as seen().rewrite says.
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) {
            QMutexLocker locker(&seen().mutex);
            // The false argument stops QSqlDatabase::database from opening the connection, so
            // recording does not change its state.
            seen().connections << QSqlDatabase::database(QStringLiteral("POS WORKS DRIVER"), false).databaseName();
            if (seen().replaced.contains(sql))
                return seen().replaced.value(sql);
            return seen().rewrite ? rewriter.rewrite(sql) : sql;
        });
    }

    void init()
    {
        {
            // Clears what the previous test recorded or changed, under the mutex because a late
            // reading thread may still call the hook.
            QMutexLocker locker(&seen().mutex);
            seen().connections.clear();
            seen().rewrite = true;
            seen().replaced.clear();
        }
        QScopedPointer<QSettings>(AppSettings::open())->clear();
        api.reset(new PosWorksApiUnderTest);
        api->setServerName(QStringLiteral("PC1"));
        // Cleared last, so lines logged while setting up are not counted by the test.
        log->clear();
    }

    // Drops the api after each test, so no instance carries over into the next test's init.
    void cleanup() { api.reset(); }

    // The window sees the server name, the flags and a failure text that is
    // never filled; no login.
    void qmlFace()
    {
        // The QML properties must exist, while the login fields, present as methods, must not be
        // exposed; they stay empty because the logins are built in.
        for (const char *name : {"serverName", "active", "enabled", "prescriptionsEnabled", "invoicesEnabled",
                                 "connectionError"})
            QVERIFY2(api->metaObject()->indexOfProperty(name) >= 0, name);
        for (const char *name : {"databaseName", "username", "password", "error"})
            QVERIFY2(api->metaObject()->indexOfProperty(name) < 0, name);
        QCOMPARE(api->databaseName(), QString());
        QCOMPARE(api->username(), QString());
        QCOMPARE(api->password(), QString());
        QCOMPARE(api->dispensingName(), QStringLiteral("posworks"));
        // Both buffer files take dispensingName as prefix and live in the app data folder.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCOMPARE(api->scriptFile().fileName(), folder + "/posworks_initialBufferScript.json");
        QCOMPARE(api->patientZip().fileName(), folder + "/posworks_initialBufferPatient.gzip");
    }

    void connectionStrings_data()
    {
        QTest::addColumn<QString>("server");
        QTest::addColumn<bool>("stored");
        QTest::addColumn<QString>("hall");
        QTest::addColumn<QString>("pro");
        // Each expected string starts with this driver text, followed by server and instance, the
        // database, and the login.
        const QString driver = "DRIVER={ODBC Driver 18 for SQL Server};TrustServerCertificate=yes;";
        QTest::newRow("built-in logins")
            << "PC1" << false << driver + "Server=PC1\\POSWORKS;Database=Integrations;UID=TavrinHall;PWD=Vq4!mR8#tZ2w;"
            << driver + "Server=PC1\\POSWORKS;Database=Integrations;UID=TavrinPro;PWD=Hn5@Lw9$Pc2!Xr7&Kd4%;";
        // With no server the string names only the instance, as "Server=\POSWORKS".
        QTest::newRow("empty server") << "" << false
                                      << driver + "Server=\\POSWORKS;Database=Integrations;UID=TavrinHall;PWD=Vq4!mR8#tZ2w;"
                                      << driver + "Server=\\POSWORKS;Database=Integrations;UID=TavrinPro;PWD=Hn5@Lw9$Pc2!Xr7&Kd4%;";
        // The server name is used exactly as stored, blanks included.
        QTest::newRow("blanks as stored") << "  PC 2 " << false
                                          << driver + "Server=  PC 2 \\POSWORKS;Database=Integrations;UID=TavrinHall;PWD=Vq4!mR8#tZ2w;"
                                          << driver + "Server=  PC 2 \\POSWORKS;Database=Integrations;UID=TavrinPro;PWD=Hn5@Lw9$Pc2!Xr7&Kd4%;";
        // Stored logins replace the built-in ones; a password holding ";" is wrapped in braces,
        // giving "PWD={semi;colon};", so the string still parses.
        QTest::newRow("logins from the settings")
            << "PC1" << true << driver + "Server=PC1\\POSWORKS;Database=Integrations;UID=hall-2;PWD={semi;colon};"
            << driver + "Server=PC1\\POSWORKS;Database=Integrations;UID=pro-2;PWD=pro-secret;";
    }

    // connectDb stores the server name; a separate PosWorksApi that loads the settings must then
    // build both strings, and the no-argument form must equal the hall string.
    void connectionStrings()
    {
        QFETCH(QString, server);
        QFETCH(bool, stored);
        QFETCH(QString, hall);
        QFETCH(QString, pro);
        if (stored) {
            QScopedPointer<QSettings> settings(AppSettings::open());
            Cipher cipher;
            settings->setValue("Integration/PosWorksHallUsername", "hall-2");
            // Passwords are stored encrypted with Cipher, the form loadSettings reads.
            settings->setValue("Integration/PosWorksHallPassword", cipher.encrypt("semi;colon"));
            settings->setValue("Integration/PosWorksProUsername", "pro-2");
            settings->setValue("Integration/PosWorksProPassword", cipher.encrypt("pro-secret"));
        }
        api->connectDb(server);
        PosWorksApi loaded;
        loaded.loadSettings();
        QCOMPARE(loaded.serverName(), server);
        QCOMPARE(loaded.connectionString(false), hall);
        QCOMPARE(loaded.connectionString(true), pro);
        QCOMPARE(loaded.connectionString(), hall);
        // Loading writes no login and no database name.
        QScopedPointer<QSettings> settings(AppSettings::open());
        for (const char *key : {"DatabaseName", "Username", "Password"})
            QVERIFY(!settings->contains(QStringLiteral("Integration/PosWorks") + key));
        // The hall password key exists only when the test stored it, so loading never writes the
        // built-in one.
        QCOMPARE(settings->contains("Integration/PosWorksHallPassword"), stored);
    }

    void crashReportLeavesTheLoginsOut()
    {
        QScopedPointer<QSettings> settings(AppSettings::open());
        Cipher cipher;
        settings->setValue("Integration/PosWorksServerName", "PC1");
        settings->setValue("Integration/PosWorksHallUsername", "hall-2");
        settings->setValue("Integration/PosWorksHallPassword", cipher.encrypt("hall-secret"));
        settings->setValue("Integration/PosWorksProPassword", cipher.encrypt("pro-secret"));
        // Synced so the file on disk holds the values before it is copied by path.
        settings->sync();
        const QString copy = dir.filePath(QStringLiteral("settings.ini"));
        // The copy keeps the server name but must drop every username and password key checked
        // below.
        QVERIFY(CrashReportFiles::copySettingsWithoutSecrets(settings->fileName(), copy));
        const QSettings written(copy, QSettings::IniFormat);
        QCOMPARE(written.value("Integration/PosWorksServerName").toString(), QStringLiteral("PC1"));
        // The other half of the login stays out too.
        QVERIFY(!written.contains("Integration/PosWorksHallUsername"));
        QVERIFY(!written.contains("Integration/PosWorksHallPassword"));
        QVERIFY(!written.contains("Integration/PosWorksProPassword"));
    }

    // Which login each operation uses: the hall login for the test and the
    // polls, the pro login for the calculator and analytics.
    void loginOfEachOperation_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("login");
        QTest::newRow("test") << "testConnection" << "TavrinHall";
        QTest::newRow("scripts") << "getScripts" << "TavrinHall";
        QTest::newRow("invoices") << "getInvoices" << "TavrinHall";
        QTest::newRow("calculator") << "getScriptsSync" << "TavrinPro";
        QTest::newRow("patients") << "extractPatientData" << "TavrinPro";
        QTest::newRow("analytics scripts") << "extractScriptData" << "TavrinPro";
    }

    void loginOfEachOperation()
    {
        QFETCH(QString, operation);
        QFETCH(QString, login);
        // testConnection answers directly; the reads go through runRead and must complete exactly
        // once.
        if (operation == QLatin1String("testConnection"))
            QVERIFY(api->testConnection());
        else
            QCOMPARE(runRead(api.data(), operation, windowStart(), windowEnd()).completed, 1);
        const QStringList logins = loginsSeen();
        QVERIFY(!logins.isEmpty());
        // Every statement must carry the expected login: for getScriptsSync the filter on
        // "TavrinPro" must keep all entries, so one hall-login statement would fail the count.
        QCOMPARE(logins.filter(login).size(), logins.size());
        // Never logged.
        for (const char *secret : {PosWorksApi::defaultHallPassword, PosWorksApi::defaultProPassword})
            QVERIFY(!log->text().contains(QLatin1String(secret)));
    }

    void connectionTestSeries()
    {
        QSignalSpy errorChanged(api.data(), &OdbcIntegration::errorChanged);
        QVERIFY(api->testConnection());
        // The count of eight includes scripts 5 to 8, which the window or the joins drop
        // elsewhere.
        QStringList expected{"------------------------", "TESTING POSWORKS INTEGRATION",
                             "SQL Database successfully opened: True", "Getting number of scripts: ",
                             "  Query prepared: True", "  Query executed: True", "  Number of scripts: 8",
                             "Extracting last 10 scripts: "};
        // The last ten are listed by id from 8 down to 1; script 1's TPP and name come from
        // fillScripts, the others follow "93N" and "Drug N".
        for (int id = 8; id >= 1; --id)
            expected << QStringLiteral(" ScriptNumber: %1 TPP: %2 DrugName: %3 DispensedDate: ")
                            .arg(id)
                            .arg(id == 1 ? "931" : QStringLiteral("93%1").arg(id))
                            .arg(id == 1 ? "Drug one" : QStringLiteral("Drug %1").arg(id));
        expected << "    CONNECTION TESTING DONE    " << "------------------------";
        const QStringList lines = log->lines();
        QCOMPARE(lines.size(), expected.size());
        // Compared by prefix because each script line ends with its dispensed date.
        for (int i = 0; i < lines.size(); ++i)
            QVERIFY2(lines.at(i).startsWith(expected.at(i)), qPrintable(lines.at(i) + " / " + expected.at(i)));
        // With 8 header lines, 8 script lines and 2 closing lines there are 18, so index 15 is
        // script 1's line, whose date shows milliseconds.
        QVERIFY(lines.at(lines.size() - 3).endsWith(QLatin1String("2024-03-05T10:00:00.250")));
        QCOMPARE(errorChanged.count(), 0);
        QCOMPARE(api->error(), QString());
        // The test removes its connection when done.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("POS WORKS DRIVER")));
    }

    void connectionTestOutcomes_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QStringList>("lines");
        // An empty view still passes, with a count of 0 and no scripts listed.
        QTest::newRow("an empty view passes")
            << "empty" << true << QStringList{"  Number of scripts: 0", "Extracting last 10 scripts: ", "    CONNECTION TESTING DONE    "};
        // The count statement is replaced by one on a table that does not exist; the test still
        // passes because the last ten read and list script 8.
        QTest::newRow("a failing count still passes")
            << "count fails" << true
            << QStringList{"  Query prepared: False", "  Query executed: False", "  Number of scripts: 0",
                           "Extracting last 10 scripts: ", " ScriptNumber: 8 "};
        // Without the rewrite the last-ten statement cannot prepare, which fails the test.
        QTest::newRow("the last ten do not prepare")
            << "no rewrite" << false
            << QStringList{"Extracting last 10 scripts: ", " Unable to prepare query: POSWorksApi to get last 10 scripts",
                           "    CONNECTION TESTING DONE    "};
        // Run a second time, and the second outcome logged.
        QTest::newRow("the last ten fail twice")
            << "fail on read" << false
            << QStringList{"  Query prepared: True", "  Query executed: False", "Extracting last 10 scripts: ",
                           " Query executed: False", "    CONNECTION TESTING DONE    "};
        // A folder named "Integrations" sits where the file is expected, so the database does not
        // open.
        QTest::newRow("the database does not open")
            << "no database" << false
            << QStringList{"SQL Database successfully opened: False", "  Open error: ", "Getting number of scripts: ",
                           "  Query prepared: False", "  Query executed: False", "  Number of scripts: 0",
                           "Extracting last 10 scripts: ", " Unable to prepare query: POSWorksApi to get last 10 scripts"};
    }

    // Each row gets its own database in a fresh folder; the scope guard returns to the shared
    // folder even when a check returns early.
    void connectionTestOutcomes()
    {
        QFETCH(QString, how);
        QFETCH(bool, passes);
        QFETCH(QStringList, lines);
        QTemporaryDir other;
        QVERIFY(QDir::setCurrent(other.path()));
        const auto back = qScopeGuard([&] { QDir::setCurrent(dir.path()); });
        std::unique_ptr<PosWorksFixture> tested;
        if (how == QLatin1String("no database")) {
            QVERIFY(QDir(other.path()).mkdir(QStringLiteral("Integrations"))); // opens as nothing
        } else {
            tested = std::make_unique<PosWorksFixture>(other.path());
            if (how != QLatin1String("empty"))
                QVERIFY(tested->addHallScript(8));
            if (how == QLatin1String("fail on read"))
                QVERIFY(tested->makeFailOnRead(QStringLiteral("tavrin_hall.Scripts")));
        }
        {
            QMutexLocker locker(&seen().mutex);
            seen().rewrite = how != QLatin1String("no rewrite");
            // Both hook settings are made under the mutex; init undoes them for the next test.
            if (how == QLatin1String("count fails"))
                seen().replaced.insert(PosWorksStatements::testCount(), QStringLiteral("SELECT COUNT(*) FROM nothing"));
        }
        QCOMPARE(api->testConnection(), passes);
        // Lines starting with "Warning: " are left out, as the driver may add some between the
        // partner's own lines.
        const QStringList logged = log->lines().filter(QRegularExpression("^(?!Warning: )"));
        // An empty result means each expected line was found in the given order.
        const QString missing = missingInOrder(logged, lines);
        QVERIFY2(missing.isEmpty(), qPrintable(missing + "\nnot in order in:\n" + logged.join('\n')));
        // Whatever the outcome, the series ends with its closing rule line.
        QCOMPARE(logged.constLast(), QStringLiteral("------------------------"));
        QCOMPARE(api->error(), QString()); // never filled
    }

    // A test while a read holds the connection (on another thread) does not
    // wait for it: one line, the window is told the test waits, settings
    // that were never tested are not shown as working, and the reader's
    // connection is left open. Once the read lets go the test runs, and
    // active follows it.
    void connectionTestWhileTheLockIsHeld_data()
    {
        QTest::addColumn<bool>("tested");
        QTest::newRow("settings that passed stay active") << true;
        QTest::newRow("untested settings are not shown active") << false;
    }

    // LockHeldElsewhere takes the connection lock on another thread and opens a reader's
    // connection; connectDb must then leave the test waiting rather than block, and the test runs
    // once the reader lets go.
    void connectionTestWhileTheLockIsHeld()
    {
        QFETCH(bool, tested);
        api->setEnabled(true);
        if (tested)
            QVERIFY(api->testConnection());
        api->setActive(true);
        log->clear();
        bool stillOpen = false;
        {
            // Declared outside the lambda so the opened handle outlives it and can still be
            // checked after connectDb.
            QSqlDatabase reading;
            const LockHeldElsewhere reader(api->connectionLock(), [&] {
                // setupDB(false) gives the hall-login connection, as a poll's read would use.
                reading = api->setupDB(false);
                reading.open();
            });
            // Passing the current name still runs the test while the integration is enabled.
            api->connectDb(api->serverName()); // tests the enabled integration
            QTRY_VERIFY(!api->isTestingConnection());
            // Taken while the reader still holds the lock, and checked after the block, so a
            // failing check inside cannot leave the lock held.
            stillOpen = QSqlDatabase::contains(QStringLiteral("POS WORKS DRIVER")) && reading.isOpen();
            // Settings that passed before stay active; untested ones are switched off, which the
            // deactivation line below confirms.
            QCOMPARE(api->isActive(), tested);
            QVERIFY(api->isTestWaiting());
            QCOMPARE(api->error(), QLatin1String(OdbcIntegration::waitingText));
            QCOMPARE(log->lines().filter(QStringLiteral("PosWorksApi::")),
                     QStringList({"PosWorksApi::testConnection    Testing when the current read ends"}));
            QCOMPARE(log->contains(QStringLiteral("POS Works integration deactivated")), !tested);
        }
        QVERIFY(stillOpen);
        // The reader's connection is removed as a finished read would leave it; the waiting test
        // then runs and makes the api active.
        api->removeDatabase();
        QTRY_VERIFY(!api->isTestWaiting());
        QVERIFY(api->isActive());
        QCOMPARE(api->error(), QString());
        QVERIFY(log->contains(QStringLiteral("TESTING POSWORKS INTEGRATION")));
        // Disabled again so the enabled api does not carry into cleanup.
        api->setEnabled(false);
    }

    void connectDbRules()
    {
        // Disabled: the name is stored, nothing is tested or logged.
        api->connectDb(QStringLiteral("PC2"));
        // Disabled, the call only stores the name in the settings.
        QCOMPARE(QScopedPointer<QSettings>(AppSettings::open())->value("Integration/PosWorksServerName").toString(),
                 QStringLiteral("PC2"));
        QCOMPARE(log->lines(), QStringList());
        // Enabled, the same name again: nothing written, tested all the same.
        api->setEnabled(true);
        // The spy starts after enabling, so it counts only the second connectDb with the same
        // name.
        QSignalSpy serverChanged(api.data(), &OdbcIntegration::serverNameChanged);
        api->connectDb(QStringLiteral("PC2"));
        QTRY_VERIFY(!api->isTestingConnection());
        QCOMPARE(serverChanged.count(), 0);
        QVERIFY(api->isActive());
        QVERIFY(log->contains(QStringLiteral("TESTING POSWORKS INTEGRATION")));
        api->setEnabled(false);
    }

    void scriptMapping_data()
    {
        QTest::addColumn<int>("script");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // Each row is tagged "script field" and names a getter in scriptFields(), applied to the
        // item of that script.
        auto row = [](int script, const char *field, const QVariant &expected) {
            QTest::addRow("%d %s", script, field) << script << QString::fromLatin1(field) << expected;
        };
        row(1, "IntegrationQueueSourceID", "posworks-1");
        row(1, "PatientFirstName", "Ann");
        row(1, "PatientLastName", "Smith");
        row(1, "PatientDateOfBirth", QDate(1970, 1, 2));
        row(1, "PatientSex", "Male"); // " M " trimmed
        row(1, "PatientAddress", "1 High St");
        row(1, "PatientCity", "Parramatta");
        row(1, "PatientPostCode", "2150");
        row(1, "PatientState", "NSW");
        row(1, "PatientEmail", "ann@example.test");
        row(1, "PatientPhoneNumber", "0298000001");
        row(1, "PatientMobileNumber", "0400000001");
        // The eleven digits " 29512345671 " trim to a ten-digit number "2951234567", and the
        // eleventh digit, "1", becomes the card position.
        row(1, "PatientMedicareNumber", "2951234567");
        row(1, "PatientMedicareCardPosition", "1");
        row(1, "DoctorFirstName", "Doc");
        // Sex, Ahpra and clinic name of the doctor are not filled from these rows.
        row(1, "DoctorSex", "");
        row(1, "DoctorPrescriberNumber", "1234567");
        row(1, "DoctorAhpra", "");
        row(1, "DoctorClinicName", "");
        row(1, "DoctorAddress", "2 Low Rd");
        row(1, "DoctorCity", "Ryde");
        row(1, "DoctorState", "NSW");
        row(1, "DoctorPostCode", "2112");
        row(1, "DoctorWorkPhone", "0298765432");
        row(1, "DoctorEmail", "doc@example.test");
        row(1, "PharmacistFirstName", "Phil");
        row(1, "PharmacistAhpra", "PHA0001234567");
        row(1, "PharmacistEmail", "phil@example.test");
        row(1, "PharmacistHomePhoneNumber", "");
        row(1, "PharmacistMobileNumber", "0411");
        row(1, "PharmacistWorkPhoneNumber", "0299");
        // No pharmacist birth date is read, so the getter gives an invalid QDate.
        row(1, "PharmacistDateOfBirth", QDate());
        row(1, "PharmacistRole", 2);
        row(1, "DispensedDate", windowStart());
        row(1, "MatchName", "ID1");
        row(1, "DrugTPP", "931");
        row(1, "Quantity", 30.5);
        row(1, "ScriptNumber", "1");
        row(1, "IncomingProductName", "Drug one");
        row(1, "IsOwing", true);   // supply type 6
        row(1, "IsDeferred", false);
        row(1, "IsDeleted", true); // status 99
        row(1, "IsS8", true);      // " S8 " trimmed
        // Hall scripts give no PBS code; only the calculator fills it from the pro schema.
        row(1, "PBSItemCode", "");
        row(2, "PatientSex", "Other"); // "m"
        row(2, "PatientMedicareNumber", "");
        row(2, "PatientMedicareCardPosition", "");
        row(2, "DoctorPrescriberNumber", ""); // one character
        row(2, "PharmacistFirstName", "");    // none: left join
        row(2, "PharmacistWorkPhoneNumber", "");
        row(2, "DispensedDate", windowEnd());
        row(2, "IsOwing", false);
        row(2, "IsDeferred", true); // supply type 3
        row(2, "IsS8", false);      // "S8A"
        // " 0" is a number: the "0" test comes before trimming.
        row(3, "PatientMedicareNumber", "0");
        row(3, "PatientMedicareCardPosition", "0");
        row(3, "PatientSex", "Other"); // NULL
        row(3, "DoctorPrescriberNumber", "12");
        row(3, "Quantity", 0.0); // text in a number column
        row(3, "IsOwing", false);
        row(3, "IsDeferred", false);
        row(3, "IsS8", false); // "s8"
        row(4, "PatientSex", "Female");
        row(4, "PatientMedicareNumber", "");
        row(4, "IsDeleted", false);
    }

    // Every row reads the window again and picks item script - 1, which holds only while the ids
    // come out exactly 1 to 4 in order; the scope guard frees the items even when a check returns
    // early.
    void scriptMapping()
    {
        QFETCH(int, script);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        QSignalSpy complete(api.data(), &IntegrationApi::getScriptsComplete);
        api->getScripts(windowStart(), windowEnd(), false);
        QVERIFY(complete.wait(10000));
        const auto items = complete.at(0).at(0).value<QList<IntegrationItem *>>();
        const auto cleanup = qScopeGuard([&] { qDeleteAll(items); });
        QStringList ids;
        for (const IntegrationItem *item : items)
            ids << item->integrationQueueSourceID();
        // In the statement's order; both ends to the millisecond; 7 and 8
        // lack a joined row.
        QCOMPARE(ids, QStringList({"posworks-1", "posworks-2", "posworks-3", "posworks-4"}));
        // Checked first, so a misspelt field fails here rather than in the lookup on the next
        // line.
        QVERIFY(scriptFields().contains(field));
        QCOMPARE(scriptFields().value(field)(items.at(script - 1)), expected);
    }

    void calculatorReadsTheProSchema()
    {
        bool ok = false;
        // Answers synchronously through its ok flag; no signal is involved.
        const QList<IntegrationItem *> items = api->getScriptsSync(windowStart(), windowEnd(), nullptr, &ok);
        const auto cleanup = qScopeGuard([&] { qDeleteAll(items); });
        QVERIFY(ok);
        QCOMPARE(items.size(), 2);
        QCOMPARE(items.at(0)->integrationQueueSourceID(), QStringLiteral("posworks-11"));
        QCOMPARE(items.at(0)->pbsItemCode(), QStringLiteral("2345B")); // trimmed
        QCOMPARE(items.at(0)->incomingProductName(), QStringLiteral("Pro drug"));
        QVERIFY(items.at(0)->isS8());
        QCOMPARE(items.at(1)->pharmacistFirstName(), QString()); // no dispenser
        // The calculator logs no count line, unlike the invoice read.
        QCOMPARE(log->linesAfter(prefixOf("getScriptsSync", windowStart(), windowEnd())),
                 QStringList({"     START", "     COMPLETE"}));
    }

    void invoices()
    {
        const QList<IntegrationInvoiceItem *> items = readInvoices(windowStart(), windowEnd());
        const auto cleanup = qScopeGuard([&] { qDeleteAll(items); });
        QStringList ids;
        for (const IntegrationInvoiceItem *item : items)
            ids << item->invoiceSourceID();
        // In text order of the ids ("10" before "9"); of the two invoices of
        // one number the one with the lower InvoiceID (20) keeps the id of
        // the number alone, although 21 arrives first (the statement orders
        // by id, descending).
        QCOMPARE(ids, QStringList({"posworks-PW-10", "posworks-DUP-1", "posworks-DUP-1-21", "posworks-PW-9"}));

        // Invoice 10 is first because its id text "PW-10" sorts before "PW-9".
        const IntegrationInvoiceItem *ten = items.at(0);
        QCOMPARE(ten->invoiceNumber(), QStringLiteral("PW-10"));
        QCOMPARE(ten->supplierOrganisationName(), QStringLiteral("Wholesaler ")); // untrimmed, first row
        QCOMPARE(ten->supplierWorkPhone(), QStringLiteral("0299990000"));
        QCOMPARE(ten->supplierMobilePhone(), QStringLiteral("0400999000"));
        QCOMPARE(ten->supplierEmail(), QStringLiteral("orders@example.test"));
        QCOMPARE(ten->supplierContactName(), QStringLiteral("Sam"));
        QCOMPARE(ten->supplierState(), QStringLiteral("NSW"));
        QCOMPARE(ten->supplierCity(), QStringLiteral("Sydney"));
        QCOMPARE(ten->supplierPostCode(), QStringLiteral("2000"));
        QCOMPARE(ten->supplierAddress(), QStringLiteral("1 Main St"));
        QCOMPARE(ten->supplierPremise(), QString());
        QCOMPARE(ten->notes(), QStringLiteral(" note "));
        // Transfer type is always 0 for these invoices.
        QCOMPARE(ten->transferType(), 0);
        QCOMPARE(ten->dateReceived(), windowStart());
        // Row order; "S8" from the drug; a blank description falls back to
        // the drug id, trimmed; "s8" and no drug row are not S8.
        QCOMPARE(ten->productLines(), (QList<IntegrationInvoiceLine>{{"95101", "Product 101", "Line 101", 3.0, true},
                                                                     {"95102", "Product 102", "P102", 2.0, false},
                                                                     {"95103", "Product 103", "Line 103", 2.0, false}}));
        // The fourth item is invoice 9, whose single line's drug is marked " S8".
        QCOMPARE(items.at(3)->productLines().constFirst().S8, false); // " S8"
        // Four invoices: 40 is cancelled, 41 lies past the end, and the DUP-2 pair is days
        // earlier.
        QCOMPARE(log->linesAfter(prefixOf("getInvoices", windowStart(), windowEnd())),
                 QStringList({"     START", "    Found 4 invoice(s)", "    COMPLETE"}));
    }

    // Of one number in two windows, each read alone: the lower InvoiceID
    // (30) keeps the number alone in its window, and the other (31) is told
    // apart in its own, where 30 does not show.
    void oneNumberInTwoWindows()
    {
        // Keyed by days back: one day back holds 30, two days back holds 31.
        const QHash<int, QString> expected{{1, "posworks-DUP-2"}, {2, "posworks-DUP-2-31"}};
        for (int daysBack : {1, 2}) {
            const QDateTime day = windowStart().addDays(-daysBack);
            // A one-minute window from each day's 10:00:00.250 holds only that day's invoice, so
            // each read returns one item.
            const QList<IntegrationInvoiceItem *> items = readInvoices(day, day.addSecs(60));
            QCOMPARE(items.size(), 1);
            QCOMPARE(items.at(0)->invoiceSourceID(), expected.value(daysBack));
            // Freed after each read; the list belongs to the caller.
            qDeleteAll(items);
        }
    }

    void statementFailures_data()
    {
        QTest::addColumn<QString>("operation");
        // An empty table name turns the rewrite off instead, so the statement fails at prepare.
        QTest::addColumn<QString>("failing"); // a table that fails on read; none: no rewrite
        QTest::addColumn<QStringList>("lines");
        const QString prepare = "     FAILED: Unable to prepare query: POSWorksApi::getScripts()";
        const QString execute = "     FAILED: Failed to execute query: ";
        // The invoice read logs through a lambda, and the handler prefixes debug lines with its
        // function name.
        const QString origin = "PosWorksApi::getInvoices::<lambda_2>::operator ()";
        const QString executeDebug = "Debug: " + origin + " Failed to execute statement, error: \"";
        QTest::newRow("scripts, prepare") << "getScripts" << "" << QStringList{prepare};
        QTest::newRow("calculator, prepare") << "getScriptsSync" << "" << QStringList{prepare};
        // Executed all the same: both lines.
        QTest::newRow("invoices, prepare") << "getInvoices" << ""
                                           << QStringList{origin + ": Unable to prepare query", executeDebug};
        QTest::newRow("patients, prepare") << "extractPatientData" << "" << QStringList{prepare};
        QTest::newRow("analytics scripts, prepare") << "extractScriptData" << "" << QStringList{prepare};
        QTest::newRow("scripts, execute") << "getScripts" << "tavrin_hall.Scripts" << QStringList{execute};
        QTest::newRow("calculator, execute") << "getScriptsSync" << "tavrin_pro.Script" << QStringList{execute};
        // An execute failure in the invoice read shows only the debug line.
        QTest::newRow("invoices, execute") << "getInvoices" << "tavrin_hall.Invoice" << QStringList{executeDebug};
        QTest::newRow("patients, execute") << "extractPatientData" << "tavrin_pro.Patient" << QStringList{execute};
        QTest::newRow("analytics scripts, execute") << "extractScriptData" << "tavrin_pro.Script" << QStringList{execute};
    }

    // Each failure ends the read in its Failed answer and its own line; an
    // extraction abandons its file.
    void statementFailures()
    {
        QFETCH(QString, operation);
        QFETCH(QString, failing);
        QFETCH(QStringList, lines);
        QTemporaryDir other;
        QVERIFY(QDir::setCurrent(other.path()));
        const auto back = qScopeGuard([&] { QDir::setCurrent(dir.path()); });
        // One script in each schema and one invoice make every read succeed but for the failure
        // injected below.
        PosWorksFixture broken(other.path());
        QVERIFY(broken.addHallScript(1, {{"DispensedDate", windowStart()}}));
        QVERIFY(broken.addProScript(1, {{"DispensedDate", windowStart()}}));
        QVERIFY(broken.addInvoiceLine(1, 1, {{"DateReceived", windowStart()}}));
        if (failing.isEmpty()) {
            QMutexLocker locker(&seen().mutex);
            seen().rewrite = false;
        } else {
            QVERIFY(broken.makeFailOnRead(failing));
        }
        const ReadOutcome outcome = runRead(api.data(), operation, windowStart(), windowEnd());
        QCOMPARE(outcome.completed, 0);
        QCOMPARE(outcome.failed, 1);
        const QStringList logged = log->lines();
        const QString missing = missingInOrder(logged, lines);
        QVERIFY2(missing.isEmpty(), qPrintable(missing + "\nnot in order in:\n" + logged.join('\n')));
        // No line in the whole log may report completion.
        QVERIFY(!logged.join('\n').contains("COMPLETE"));
    }

    void patientExtraction()
    {
        // Added to the shared fixture, so it also exists for the tests after this one.
        QVERIFY(fixture->addProPatient(50, {{"Title", "Mx"}, {"Ctg", 1}}));
        QSignalSpy complete(api.data(), &IntegrationApi::dataExtractionComplete);
        api->extractPatientData(windowStart(), windowEnd(), true, nullptr, QStringLiteral("token-1"));
        // Counted straight after the call, so the extraction must emit before it returns.
        QCOMPARE(complete.count(), 1);
        QCOMPARE(complete.at(0).at(0).toString(), api->patientFile().fileName());
        QCOMPARE(complete.at(0).at(1).toString(), api->patientZip().fileName());
        // The argument at index 2 is the window end; index 3 is not checked.
        QCOMPARE(complete.at(0).at(2).toDateTime(), windowEnd());
        QCOMPARE(complete.at(0).at(4).toString(), QStringLiteral("patient"));
        QCOMPARE(complete.at(0).at(5).toString(), QStringLiteral("posworks"));
        QCOMPARE(complete.at(0).at(6).toString(), QStringLiteral("token-1"));
        const QJsonArray patients = readJsonArray(api->patientFile().fileName());
        QCOMPARE(patients.size(), 4); // every patient of [tavrin_pro], whatever the window
        const QStringList keys{"PPATIENTID", "PLASTNAME", "PFIRSTNAME", "PTITLE", "PDATEOFBIRTH", "PGENDER", "PPHONE",
                               "PMOBILE", "PEMAIL", "PADDRESS", "PSUBURB", "PSTATE", "PPOSTCODE", "PPATIENTSTATUS",
                               "PIHI", "PMEDICARENUMBER", "PMEDICAREEXPIRYDATE", "PCONCESSIONNUMBER", "PDVANUMBER",
                               "PDVACOLOUR", "PENTITLEMENTNUMBER", "PFACILITYID", "PWARDID", "PROOMNUMBER",
                               "PMODIFIEDDATETIME", "PCTG", "PPREFERREDPRESCRIBER"};
        for (const QJsonValue &value : patients) {
            const QJsonObject patient = value.toObject();
            // Both key lists are sorted, so only the set of keys matters; every member must be a
            // string, NULL columns included.
            QStringList own = patient.keys();
            QStringList sorted = keys;
            own.sort();
            sorted.sort();
            QCOMPARE(own, sorted);
            for (const QJsonValue &member : patient)
                QVERIFY(member.isString());
        }
        // Patient 50 is expected last of the four.
        const QJsonObject last = patients.at(3).toObject();
        QCOMPARE(last.value("PPATIENTID").toString(), QStringLiteral("50"));
        QCOMPARE(last.value("PTITLE").toString(), QStringLiteral("Mx"));
        QCOMPARE(last.value("PCTG").toString(), QStringLiteral("1"));
        QCOMPARE(last.value("PIHI").toString(), QString()); // NULL
        // Dates are written in ISO form with milliseconds and no zone.
        QCOMPARE(last.value("PDATEOFBIRTH").toString(), QStringLiteral("1970-01-02T00:00:00.000"));
        // The patient read's log header carries only the window end.
        const QString prefix = "PosWorksApi::extractPatientData(" + windowEnd().toString(Qt::TextDate) + ")";
        QCOMPARE(log->linesAfter(prefix), QStringList({"     START", "     COMPLETE"}));
    }

    void scriptExtraction()
    {
        QSignalSpy complete(api.data(), &IntegrationApi::dataExtractionComplete);
        api->extractScriptData(windowStart(), windowEnd(), false, nullptr, QStringLiteral("token-2"));
        QCOMPARE(complete.count(), 1);
        QCOMPARE(complete.at(0).at(4).toString(), QStringLiteral("script"));
        QCOMPARE(complete.at(0).at(6).toString(), QStringLiteral("token-2"));
        QJsonArray scripts = readJsonArray(api->scriptFile().fileName());
        QCOMPARE(scripts.size(), 2); // both bounds inclusive
        for (const QJsonValue &value : scripts) {
            const QJsonObject script = value.toObject();
            // Each script object has 95 keys, all upper case, with every value as a string.
            QCOMPARE(script.size(), 95);
            for (auto it = script.constBegin(); it != script.constEnd(); ++it) {
                QCOMPARE(it.key(), it.key().toUpper());
                QVERIFY(it.value().isString());
            }
        }
        const QJsonObject first = scripts.at(0).toObject();
        QCOMPARE(first.value("SSCRIPTID").toString(), QStringLiteral("11"));
        // The extraction keeps the raw column text, blanks included, unlike the calculator's
        // trimmed code.
        QCOMPARE(first.value("SPBSCODEDISPENSED").toString(), QStringLiteral(" 2345B "));
        QCOMPARE(first.value("SDISPENSEDDATE").toString(), QStringLiteral("2024-03-05T10:00:00.250"));
        QCOMPARE(first.value("DPRESCRIBERNUMBER").toString(), QStringLiteral("1234567"));
        QCOMPARE(first.value("PHFIRSTNAME").toString(), QStringLiteral("Phil"));
        // No pharmacist: the ten PH keys are empty.
        const QJsonObject second = scripts.at(1).toObject();
        // Counts the PH keys of script 12, which has no dispenser; all ten must be empty.
        int pharmacistKeys = 0;
        for (auto it = second.constBegin(); it != second.constEnd(); ++it) {
            if (it.key().startsWith(QLatin1String("PH"))) {
                ++pharmacistKeys;
                QCOMPARE(it.value().toString(), QString());
            }
        }
        QCOMPARE(pharmacistKeys, 10);

        // A second extraction replaces the file.
        api->extractScriptData(windowEnd(), windowEnd(), false, nullptr, QStringLiteral("token-3"));
        QCOMPARE(complete.count(), 2);
        QCOMPARE(complete.at(1).at(6).toString(), QStringLiteral("token-3"));
        QCOMPARE(readJsonArray(api->scriptFile().fileName()).size(), 1);
    }
};

TAVRIN_TEST_MAIN(TestPosWorksApi)
#include "test_posworksapi.moc"
