#include "log/logger.h"
#include "odbc/odbcstatement.h"
#include "odbc/rxoneapi.h"
#include "records/integrationitem.h"
#include "settings/appsettings.h"

#include "logcapture.h"
#include "odbcreadtesting.h"
#include "odbcstandin.h"
#include "recordfields.h"
#include "rxonefixture.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QtTest>

using RxOneApiUnderTest = ApiUnderTest<RxOneApi>;

namespace {

// Functions, not constants: the time zone is pinned only once main() runs.
QDateTime windowStart()
{
    // Milliseconds at both ends let the fixture place rows exactly one millisecond outside the
    // window.
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0, 250));
}

QDateTime windowEnd()
{
    return QDateTime(QDate(2024, 3, 5), QTime(18, 30, 15, 750));
}

// On: OdbcStatement rewrites each statement with the three names given. Off: an empty function is
// installed and statements reach prepare as written, which the "prepare fails" row relies on.
void useRewrite(bool on)
{
    if (on) {
        const TSqlRewriter rewriter({QStringLiteral("PPROSQL"), QStringLiteral("dbo"), QStringLiteral("OZRxOneDrug")});
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });
    } else {
        OdbcStatement::setRewriteForTesting({});
    }
}

// Builds the heading a read logs before its own lines, e.g. RxOneApi::getScripts(<from>, <to>)
// with both times in Qt::TextDate form; linesAfter returns what follows it.
QString prefixOf(const QString &operation, const QDateTime &from, const QDateTime &to)
{
    return "RxOneApi::" + operation + "(" + from.toString(Qt::TextDate) + ", " + to.toString(Qt::TextDate) + ")";
}

} // namespace

// RxOne against a SQLite stand-in of its server, reached through the SQLite
// ODBC driver under the SQL Server driver names with the partner's own
// statements (three-part names dropped just before prepare).
class TestRxOneApi : public QObject
{
    Q_OBJECT

private:
    // Holds rxone.db and the per-slot tested.db and failing.db.
    QTemporaryDir dir;
    QScopedPointer<RxOneFixture> fixture;
    QScopedPointer<LogCapture> log;
    QScopedPointer<RxOneApiUnderTest> api;

    // Scripts 1-4 fall in the window (by modification time) and cover the
    // mapping's branches; 5 and 6 lie a millisecond outside, 7 has no
    // person and 8 no stock row.
    void fillScripts()
    {
        RxOneFixture &f = *fixture;
        // Script 1 sits exactly on the window start, showing the lower bound is inclusive; its
        // padded texts check which fields the mapping trims.
        QVERIFY(f.addScript(1, {{"ScriptDateModified", windowStart()},
                                {"DateDispensed", QDateTime(QDate(2024, 3, 4), QTime(14, 7))},
                                {"OriginalDrugName", " Drug one  "},
                                {"ScriptNumber", " R1 "},
                                {"Quantity", 30.5},
                                {"Phoned", 1},
                                {"Deferred", 2},
                                {"scrDeleted", -1},
                                {"NHSCodeDispensed", "2345B "}}));
        // Padded values for the trimming checks; gender 1 and state 2 are expected to map to Male
        // and NSW.
        QVERIFY(f.exec("UPDATE Person SET FirstName = ' Ann      ', LastName = 'Smith   ', peGenderID = 1, "
                       "Address = ' 1 High St ', Suburb = 'Parramatta ', City = 'Sydney', PostCode = '2150', "
                       "perStateID = 2, PhoneNumber = ' 0298000001 ', MobileNumber = '0400000001 ', "
                       "EMailAddress = ' ann@example.test', MedicareNo = ' 29512345671 ' WHERE PersonID = 1"));
        // State code 8 is the last of the eight states and maps to ACT.
        QVERIFY(f.exec("UPDATE Doctor SET PrescriberID = ' 1234567 ', AHPRANumber = 'MED0001234567', "
                       "PracticeName = ' Main Clinic ', Address = '2 Low Rd ', Suburb = 'Ryde', dctStateID = 8, "
                       "PostCode = '2112', PhoneNumber = '0298765432', EMailAddress = ' doc@example.test ' "
                       "WHERE DoctorID = 1"));
        QVERIFY(f.exec("UPDATE Staff SET stEmail = 'phil@example.test ', stPhone = '0299', stMobile = ' 0411' "
                       "WHERE StaffID = 1"));
        QVERIFY(f.exec("UPDATE Stock SET TradeName = ' Trade One ' WHERE StockID = 1"));
        // Expected to count as schedule 8, so IsS8 is true for script 1.
        QVERIFY(f.exec("UPDATE Drug SET Schedule = '8A' WHERE DrugID = 1"));

        // No doctor and no staff member; a drug without a TPP.
        QVERIFY(f.addScript(2, {{"ScriptDateModified", windowEnd()}, {"DoctorID", QVariant()}, {"StaffID", 0},
                                {"Phoned", 2}, {"Deferred", 1}, {"scrDeleted", 1}}));
        // Gender 3 and state 9 have no text. The Medicare number has only ten digits, and
        // scriptMapping expects it kept whole with card position 7.
        QVERIFY(f.exec("UPDATE Person SET peGenderID = 3, perStateID = 9, MedicareNo = '2951234567' WHERE PersonID = 2"));
        QVERIFY(f.exec("UPDATE Drug SET TPPID = NULL, Schedule = 'S8' WHERE DrugID = 2"));

        // Codes of the wrong type, no Medicare number or dispensing date.
        QVERIFY(f.addScript(3, {{"ScriptDateModified", windowStart().addSecs(60)}, {"DateDispensed", QVariant()}}));
        // SQLite's loose column types accept text in these integer code columns, and the mapping
        // must not fail on them.
        QVERIFY(f.exec("UPDATE Person SET peGenderID = 'x', perStateID = 'NSW', MedicareNo = NULL WHERE PersonID = 3"));
        // A negative state code has to give empty text, just as code 9 does.
        QVERIFY(f.exec("UPDATE Doctor SET dctStateID = -1 WHERE DoctorID = 3"));
        // The leading blank keeps this from counting as schedule 8.
        QVERIFY(f.exec("UPDATE Drug SET Schedule = ' 8' WHERE DrugID = 3"));

        // Phoned -1 is expected not to make the script owing.
        QVERIFY(f.addScript(4, {{"ScriptDateModified", windowStart().addSecs(120)}, {"Phoned", -1}}));
        // Gender 4 maps to Other and state 5 to SA; an empty Medicare text stays empty.
        QVERIFY(f.exec("UPDATE Person SET peGenderID = 4, perStateID = 5, MedicareNo = '' WHERE PersonID = 4"));
        QVERIFY(f.exec("UPDATE Drug SET Schedule = NULL WHERE DrugID = 4"));

        QVERIFY(f.addScript(5, {{"ScriptDateModified", windowStart().addMSecs(-1)}}));
        QVERIFY(f.addScript(6, {{"ScriptDateModified", windowEnd().addMSecs(1)}}));
        QVERIFY(f.addScript(7, {{"PersonID", QVariant()}, {"ScriptDateModified", windowStart()}}));
        QVERIFY(f.addScript(8, {{"ScriptDateModified", windowStart()}}));
        QVERIFY(f.exec("DELETE FROM Stock WHERE StockID = 8"));
    }

    // Invoice 7 has three lines, invoice 12 one: "12" leaves first. Invoice
    // 20 is a millisecond late and invoice 13 has no lines.
    void fillInvoices()
    {
        RxOneFixture &f = *fixture;
        // Scripts 9 and 10 are added for the stock and drug rows that invoice 7's lines use.
        QVERIFY(f.addScript(9));
        QVERIFY(f.exec("UPDATE Stock SET PackSize = NULL WHERE StockID = 9"));
        QVERIFY(f.exec("UPDATE Drug SET Schedule = '8' WHERE DrugID = 9"));
        QVERIFY(f.addScript(10));
        QVERIFY(f.exec("UPDATE Drug SET TPPID = NULL WHERE DrugID = 10"));
        // Supplier 2 has a name with a trailing blank, a padded address and state code 9, for
        // invoice 12's untrimmed name, trimmed address and empty state.
        QVERIFY(f.insert("Supplier", {{"SupplierID", 2}, {"SupplierName", "Second "}, {"Address", "  12 High St "},
                                      {"SupplierSuburb", "Penrith"}, {"SupplierPostCode", "2750"},
                                      {"supStateID", 9}, {"PhoneNumber", "0247000000"}}));
        // The second map sets invoice columns; invoice 7 takes its delivery date, the window
        // start, from this first line.
        QVERIFY(f.addInvoiceLine(7, 71, {{"StockID", 1}, {"QtyDelivered", 3.0}}, {{"invDateDelivered", windowStart()}}));
        QVERIFY(f.addInvoiceLine(7, 72, {{"StockID", 9}}));
        QVERIFY(f.addInvoiceLine(7, 73, {{"StockID", 10}, {"QtyDelivered", "abc"}}));
        QVERIFY(f.addInvoiceLine(12, 121, {{"StockID", 2}}, {{"invDateDelivered", windowEnd()}, {"SupplierID", 2}}));
        QVERIFY(f.addInvoiceLine(20, 201, {}, {{"invDateDelivered", windowEnd().addMSecs(1)}}));
        // Inserted straight into OrderInvoice, so it has no item row; invoices() expects only 7
        // and 12 back.
        QVERIFY(f.insert("OrderInvoice", {{"InvoiceID", 13}, {"InvNumber", "INV-13"}, {"SupplierID", 1},
                                          {"invDateDelivered", windowStart()}}));
    }

    // The database name carries the SQLite file path, and slots change only that to point the api
    // at another fixture.
    void connectTo(const QString &databasePath)
    {
        api->setServerName(QStringLiteral("127.0.0.1"));
        api->setDatabaseName(databasePath);
        api->setUsername(QStringLiteral("rxone"));
        api->setPassword(QStringLiteral("not-a-real-secret"));
    }

    // A copy of the fixture whose statements fail as the case says.
    std::unique_ptr<RxOneFixture> failingFixture(const QString &how)
    {
        auto failing = std::make_unique<RxOneFixture>(dir.filePath(QStringLiteral("failing.db")));
        // One script and one invoice inside the window, so each read has rows to reach before it
        // fails.
        failing->addScript(1, {{"ScriptDateModified", windowStart()}});
        failing->addInvoiceLine(1, 1, {}, {{"invDateDelivered", windowStart()}});
        // "drop" removes the tables the statements name, so prepare fails. "fail on read" leaves
        // prepare working and makes reading TPP fail. Any other text leaves the copy whole.
        if (how == QLatin1String("drop")) {
            for (const char *table : {"Script", "OrderInvoiceItems", "Person"})
                failing->exec(QStringLiteral("DROP TABLE ") + QLatin1String(table));
        } else if (how == QLatin1String("fail on read")) {
            failing->makeTppFailOnRead();
        }
        return failing;
    }

private slots:
    void initTestCase()
    {
        // Registers the SQLite ODBC driver under the driver names RxOneApi asks for.
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        log.reset(new LogCapture);
        // Installed after LogCapture exists, so every message from here on goes through Logger and
        // can be read back from log.
        qInstallMessageHandler(Logger::loggerMessageHandler);
        fixture.reset(new RxOneFixture(dir.filePath(QStringLiteral("rxone.db"))));
        QVERIFY2(fixture->isValid(), qPrintable(fixture->lastError()));
        fillScripts();
        fillInvoices();
    }

    void init()
    {
        // Switched back on for each slot because connectionTest turns it off for one row.
        useRewrite(true);
        api.reset(new RxOneApiUnderTest);
        connectTo(fixture->path());
        // Emptied per slot, so lines() and linesAfter() see only this slot's output.
        log->clear();
    }

    // A fresh api per slot keeps flags, signal connections and errors from passing to the next
    // slot.
    void cleanup() { api.reset(); }

    void namesAndFiles()
    {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCOMPARE(api->dispensingName(), QStringLiteral("rxone"));
        // All four buffer files sit in the app data folder, each named after the dispensing name
        // rxone.
        QCOMPARE(api->scriptFile().fileName(), folder + "/rxone_initialBufferScript.json");
        QCOMPARE(api->patientFile().fileName(), folder + "/rxone_initialBufferPatient.json");
        QCOMPARE(api->scriptZip().fileName(), folder + "/rxone_initialBufferScript.gzip");
        QCOMPARE(api->patientZip().fileName(), folder + "/rxone_initialBufferPatient.gzip");
        // Each name must be a declared Qt property on the meta-object; on failure the missing name
        // is printed.
        for (const char *name : {"active", "enabled", "prescriptionsEnabled", "invoicesEnabled", "serverName",
                                 "databaseName", "username", "password", "error"})
            QVERIFY2(api->metaObject()->indexOfProperty(name) >= 0, name);
    }

    void genderNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("1") << 1 << "Male";
        QTest::newRow("2") << 2 << "Female";
        QTest::newRow("3 has no text") << 3 << "";
        QTest::newRow("4") << 4 << "Other";
        // Only 1, 2 and 4 have text, and everything outside 1 to 4 gives an empty string.
        QTest::newRow("0") << 0 << "";
        QTest::newRow("-1") << -1 << "";
        QTest::newRow("5") << 5 << "";
    }

    void genderNames()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(RxOneApi::genderName(code), text);
    }

    void stateNames_data()
    {
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("text");
        // Codes 1 to 8 map to these in order; e.g. code 2 is index 1, NSW.
        const QStringList states{"VIC", "NSW", "QLD", "WA", "SA", "TAS", "NT", "ACT"};
        for (int code = 1; code <= 8; ++code)
            QTest::addRow("%d", code) << code << states.at(code - 1);
        // Codes outside 1 to 8 give an empty string.
        QTest::newRow("0") << 0 << "";
        QTest::newRow("9") << 9 << "";
        QTest::newRow("-3") << -3 << "";
    }

    void stateNames()
    {
        QFETCH(int, code);
        QFETCH(QString, text);
        QCOMPARE(RxOneApi::stateName(code), text);
    }

    void settingsAsTyped()
    {
        // Blanks around the server and database names and the space in the password are kept as
        // typed.
        api->start(QStringLiteral("  server 1  "), QStringLiteral(" db "), QStringLiteral("user"), QStringLiteral("pass word"));
        QScopedPointer<QSettings> settings(AppSettings::open());
        QCOMPARE(settings->value("Integration/RxOneServerName").toString(), QStringLiteral("  server 1  "));
        QCOMPARE(settings->value("Integration/RxOneDatabaseName").toString(), QStringLiteral(" db "));
        QCOMPARE(settings->value("Integration/RxOneUsername").toString(), QStringLiteral("user"));
        // The password is stored only as upper-case hex digits, and the plain text does not appear
        // in it.
        const QString stored = settings->value("Integration/RxOnePassword").toString();
        QVERIFY(QRegularExpression("^[0-9A-F]+$").match(stored).hasMatch());
        QVERIFY(!stored.contains("pass"));
    }

    // The same four values again write nothing, and an enabled integration
    // is tested again.
    void startWithTheStoredValues()
    {
        api->setEnabled(true);
        QSignalSpy serverChanged(api.data(), &OdbcIntegration::serverNameChanged);
        QSignalSpy passwordChanged(api.data(), &OdbcIntegration::passwordChanged);
        QSignalSpy errorChanged(api.data(), &OdbcIntegration::errorChanged);
        api->start(api->serverName(), api->databaseName(), api->username(), api->password());
        // The test runs asynchronously, so the slot waits until it finishes.
        QTRY_VERIFY(!api->isTestingConnection());
        QCOMPARE(serverChanged.count(), 0);
        QCOMPARE(passwordChanged.count(), 0);
        // Unchanged settings still emit errorChanged once, from the connection test itself.
        QCOMPARE(errorChanged.count(), 1);
        QVERIFY(api->isActive());
        api->setEnabled(false);
    }

    void connectionTest_data()
    {
        QTest::addColumn<QString>("fixtureCase");
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<QString>("error");
        QTest::newRow("TPP has rows") << "" << true << "";
        QTest::newRow("TPP is empty") << "empty" << true << "TPP is empty in RxOne";
        QTest::newRow("prepare fails") << "" << false
                                       << "Unable to prepare query: SELECT COUNT(*) FROM [OZRxOneDrug].[dbo].[TPP]";
        // The trailing ": " marks a prefix; the driver's own message must follow it.
        QTest::newRow("execute fails") << "fail on read" << true << "Test query failed, error: ";
    }

    void connectionTest()
    {
        QFETCH(QString, fixtureCase);
        QFETCH(bool, rewrite);
        QFETCH(QString, error);
        // A separate file per row. For the "empty" row no script is added, so TPP has no rows.
        RxOneFixture tested(dir.filePath(QStringLiteral("tested.db")));
        if (fixtureCase != QLatin1String("empty"))
            QVERIFY(tested.addScript(1));
        if (fixtureCase == QLatin1String("fail on read"))
            QVERIFY(tested.makeTppFailOnRead());
        useRewrite(rewrite);
        api->setDatabaseName(tested.path());
        QSignalSpy errorChanged(api.data(), &OdbcIntegration::errorChanged);
        // True only when no error text is expected.
        QCOMPARE(api->testConnection(), error.isEmpty());
        // Exactly one errorChanged per test, even when the error ends up empty.
        QCOMPARE(errorChanged.count(), 1);
        if (error.endsWith(QLatin1String(": ")))
            QVERIFY2(api->error().startsWith(error) && api->error().size() > error.size(), qPrintable(api->error()));
        else
            QCOMPARE(api->error(), error);
        // The connection the test opened under this name is removed again afterwards.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("RXONE DRIVER")));
        // The test writes nothing to the log (Qt's own warnings aside).
        QCOMPARE(log->lines().filter(QRegularExpression("^(?!Warning: )")), QStringList());
    }

    void passingTestAfterAFailedOneEmptiesTheError()
    {
        // A file under a folder that does not exist makes opening fail.
        api->setDatabaseName(dir.filePath(QStringLiteral("no/such/folder.db")));
        QVERIFY(!api->testConnection());
        QVERIFY(api->error().startsWith(QLatin1String("Database failed to open, error: ")));
        api->setDatabaseName(fixture->path());
        QSignalSpy errorChanged(api.data(), &OdbcIntegration::errorChanged);
        // The passing test clears the earlier error, emitting once.
        QVERIFY(api->testConnection());
        QCOMPARE(api->error(), QString());
        QCOMPARE(errorChanged.count(), 1);
    }

    // A test while a read holds the connection on another thread leaves the
    // read's connection open, says it waits for the read, and shows settings
    // never tested as not working; once the read lets go, the test runs and
    // the status follows it.
    void testWhileAReadHoldsTheConnection()
    {
        // A failed test comes first, so the error is not empty when the blocked test starts.
        api->setDatabaseName(dir.filePath(QStringLiteral("no/such/folder.db")));
        QVERIFY(!api->testConnection());
        api->setDatabaseName(fixture->path());
        api->setEnabled(true);
        api->setActive(true);
        bool stillOpen = false;
        {
            QSqlDatabase reading;
            // The reader holds the api's connection lock elsewhere while the lambda opens a
            // connection, standing for a read in progress until this block ends.
            const LockHeldElsewhere reader(api->connectionLock(), [&] {
                reading = api->setupDB();
                reading.open();
            });
            // start sets off a test that must wait for the lock instead of taking over the read's
            // connection.
            api->start(api->serverName(), api->databaseName(), api->username(), api->password());
            QTRY_VERIFY(!api->isTestingConnection());
            // Checked inside the block, while the lock is still held.
            stillOpen = QSqlDatabase::contains(QStringLiteral("RXONE DRIVER")) && reading.isOpen();
            QCOMPARE(api->error(), QString::fromLatin1(OdbcIntegration::waitingText));
            QVERIFY(!api->isActive());
        }
        // The read's connection survived the blocked test.
        QVERIFY(stillOpen);
        // Once the block releases the lock the waiting test runs; it may take up to 30 seconds.
        QTRY_VERIFY_WITH_TIMEOUT(!api->isTestWaiting(), 30000);
        QVERIFY(api->isActive());
        QVERIFY(api->error().isEmpty());
        // Drops the named connection so later slots start without it.
        api->removeDatabase();
        api->setEnabled(false);
    }

    void scriptMapping_data()
    {
        QTest::addColumn<int>("script");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // Each row names one script and one field, titled "<script> <field>".
        auto row = [](int script, const char *field, const QVariant &expected) {
            QTest::addRow("%d %s", script, field) << script << QString::fromLatin1(field) << expected;
        };
        // The source id is rxOne- followed by the script id.
        row(1, "IntegrationQueueSourceID", "rxOne-1");
        row(1, "PatientFirstName", "Ann");
        row(1, "PatientLastName", "Smith");
        row(1, "PatientDateOfBirth", QDate(1970, 1, 2));
        row(1, "PatientSex", "Male");
        row(1, "PatientAddress", "1 High St");
        row(1, "PatientCity", "Parramatta");
        row(1, "PatientPostCode", "2150");
        row(1, "PatientState", "NSW");
        row(1, "PatientEmail", "ann@example.test");
        row(1, "PatientPhoneNumber", "0298000001");
        row(1, "PatientMobileNumber", "0400000001");
        // Trimmed before both cuts: ten characters, then the eleventh.
        row(1, "PatientMedicareNumber", "2951234567");
        // From " 29512345671 ": trimmed to 29512345671, the first ten characters become the number
        // and the eleventh, 1, the card position.
        row(1, "PatientMedicareCardPosition", "1");
        row(1, "DoctorFirstName", "Doc");
        row(1, "DoctorLastName", "Who");
        row(1, "DoctorSex", "");
        row(1, "DoctorPrescriberNumber", "1234567");
        row(1, "DoctorAhpra", "MED0001234567");
        row(1, "DoctorClinicName", "Main Clinic");
        row(1, "DoctorAddress", "2 Low Rd");
        row(1, "DoctorCity", "Ryde");
        // The doctor's state code 8 set in fillScripts.
        row(1, "DoctorState", "ACT");
        row(1, "DoctorPostCode", "2112");
        row(1, "DoctorWorkPhone", "0298765432");
        row(1, "DoctorEmail", "doc@example.test");
        row(1, "PharmacistFirstName", "Phil");
        row(1, "PharmacistLastName", "Mac");
        row(1, "PharmacistAhpra", "PHA0001234567");
        row(1, "PharmacistSex", "");
        row(1, "PharmacistDateOfBirth", QDate());
        row(1, "PharmacistEmail", "phil@example.test");
        row(1, "PharmacistHomePhoneNumber", "0299");
        row(1, "PharmacistMobileNumber", "0411");
        row(1, "PharmacistWorkPhoneNumber", "");
        row(1, "PharmacistRole", 2);
        // The day only, at midnight: the time of dispensing is dropped.
        row(1, "DispensedDate", QDateTime(QDate(2024, 3, 4), QTime(0, 0)));
        row(1, "MatchName", "Trade One");
        row(1, "DrugTPP", "931");
        row(1, "Quantity", 30.5);
        row(1, "ScriptNumber", "R1");
        row(1, "IncomingProductName", "Drug one");
        // Phoned 1 makes the script owing.
        row(1, "IsOwing", true);
        row(1, "IsDeferred", false); // 2 is not 1
        row(1, "IsDeleted", false);  // nor is -1
        row(1, "IsS8", true);        // "8A"
        row(1, "PBSItemCode", "2345B "); // untrimmed
        // Without doctor and staff member (left joins), no TPP, codes 3 and 9.
        row(2, "PatientSex", "");
        row(2, "PatientState", "");
        row(2, "PatientMedicareNumber", "2951234567");
        // The ten-digit number from fillScripts still yields a card position, 7.
        row(2, "PatientMedicareCardPosition", "7");
        row(2, "DoctorFirstName", "");
        row(2, "DoctorPrescriberNumber", "");
        row(2, "DoctorState", "");
        row(2, "PharmacistFirstName", "");
        row(2, "PharmacistAhpra", "");
        row(2, "DrugTPP", "");
        // Phoned 2 is not owing.
        row(2, "IsOwing", false);
        row(2, "IsDeferred", true);
        row(2, "IsDeleted", true);
        row(2, "IsS8", false); // "S8"
        // Codes stored as text read as 0; no Medicare number, no date.
        row(3, "PatientSex", "");
        row(3, "PatientState", "");
        row(3, "PatientMedicareNumber", "");
        row(3, "PatientMedicareCardPosition", "");
        row(3, "DoctorState", "");
        // No dispensing date gives an invalid QDateTime, not midnight of some day.
        row(3, "DispensedDate", QDateTime());
        row(3, "IsS8", false); // " 8"
        row(4, "PatientSex", "Other");
        row(4, "PatientState", "SA");
        row(4, "PatientMedicareNumber", "");
        // Phoned -1 is not owing either: 1 is the only value that counts as true in these rows.
        row(4, "IsOwing", false);
        row(4, "IsS8", false); // NULL
    }

    void scriptMapping()
    {
        QFETCH(int, script);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        bool ok = false;
        // Synchronous read: returns the items and reports success through ok; the caller owns the
        // items.
        const QList<IntegrationItem *> items = api->getScriptsSync(windowStart(), windowEnd(), nullptr, &ok);
        // Deletes the items on every exit, including a failed check.
        const auto cleanup = qScopeGuard([&] { qDeleteAll(items); });
        QVERIFY(ok);
        QStringList ids;
        for (const IntegrationItem *item : items)
            ids << item->integrationQueueSourceID();
        // Sorted so only the set of ids is checked, not the read's order.
        ids.sort();
        // Both ends of the window to the millisecond; 7 and 8 lack joined rows.
        QCOMPARE(ids, QStringList({"rxOne-1", "rxOne-2", "rxOne-3", "rxOne-4"}));
        // Finds the row's script; the id check above shows it is present.
        const auto item = std::find_if(items.cbegin(), items.cend(), [&](const IntegrationItem *i) {
            return i->integrationQueueSourceID() == QStringLiteral("rxOne-%1").arg(script);
        });
        // scriptFields maps each field name to a getter, and a name in the data that it lacks
        // would fail here.
        QVERIFY(scriptFields().contains(field));
        QCOMPARE(scriptFields().value(field)(*item), expected);
    }

    void getScriptsDeliversWithoutTheNhsCode()
    {
        QSignalSpy complete(api.data(), &IntegrationApi::getScriptsComplete);
        QSignalSpy failed(api.data(), &IntegrationApi::getScriptsFailed);
        // The flag passed is true, yet the delivered items carry empty PBS item codes although
        // script 1 stores one.
        api->getScripts(windowStart(), windowEnd(), true);
        // Asynchronous: waits up to 10 seconds for the signal.
        QVERIFY(complete.wait(10000));
        QCOMPARE(failed.count(), 0);
        // The first signal argument is the item list, which the receiver deletes; the second is a
        // flag expected true.
        const auto items = complete.at(0).at(0).value<QList<IntegrationItem *>>();
        const auto cleanup = qScopeGuard([&] { qDeleteAll(items); });
        QCOMPARE(complete.at(0).at(1).toBool(), true);
        QCOMPARE(items.size(), 4);
        for (const IntegrationItem *item : items)
            QCOMPARE(item->pbsItemCode(), QString());
        // Log lines are compared exactly, leading blanks included.
        QCOMPARE(log->linesAfter(prefixOf("getScripts", windowStart(), windowEnd())),
                 QStringList({"     START", "     Adding 4 script(s) to the database", "     COMPLETE"}));
    }

    void emptyWindowsAreEmptyListsNotFailures()
    {
        // A day with no scripts or invoices in the fixture.
        const QDateTime from(QDate(2020, 1, 1), QTime(0, 0));
        const QDateTime to = from.addDays(1);
        // runRead counts completed and failed answers, and an empty window must give one completed
        // answer.
        QCOMPARE(runRead(api.data(), "getScripts", from, to).completed, 1);
        QCOMPARE(runRead(api.data(), "getInvoices", from, to).completed, 1);
        QCOMPARE(log->linesAfter(prefixOf("getScripts", from, to)),
                 QStringList({"     START", "     Adding 0 script(s) to the database", "     COMPLETE"}));
        // The invoice read indents its lines one blank less than the script read.
        QCOMPARE(log->linesAfter(prefixOf("getInvoices", from, to)),
                 QStringList({"     START", "    Found 0 invoice(s)", "    COMPLETE"}));
    }

    void invoices()
    {
        QSignalSpy complete(api.data(), &IntegrationApi::getInvoicesComplete);
        api->getInvoices(windowStart(), windowEnd(), false);
        QVERIFY(complete.wait(10000));
        const auto items = complete.at(0).at(0).value<QList<IntegrationInvoiceItem *>>();
        const auto cleanup = qScopeGuard([&] { qDeleteAll(items); });
        // Invoice 20 is outside the window and invoice 13 has no lines.
        QCOMPARE(items.size(), 2);

        // "12" before "7": the groups' keys are compared as text.
        const IntegrationInvoiceItem *first = items.at(0);
        QCOMPARE(first->invoiceSourceID(), QStringLiteral("rxOne-12"));
        QCOMPARE(first->invoiceNumber(), QStringLiteral("INV-12"));
        QCOMPARE(first->supplierOrganisationName(), QStringLiteral("Second ")); // untrimmed
        QCOMPARE(first->supplierAddress(), QStringLiteral("12 High St")); // no trailing blank
        QCOMPARE(first->supplierState(), QString()); // code 9
        QCOMPARE(first->supplierCity(), QStringLiteral("Penrith"));
        QCOMPARE(first->dateReceived(), windowEnd());
        QCOMPARE(first->productLines(), (QList<IntegrationInvoiceLine>{{"", "Trade 2", "Trade 2", 60.0, false}}));

        const IntegrationInvoiceItem *second = items.at(1);
        QCOMPARE(second->invoiceSourceID(), QStringLiteral("rxOne-7"));
        QCOMPARE(second->supplierOrganisationName(), QStringLiteral("Wholesaler"));
        QCOMPARE(second->supplierWorkPhone(), QString());
        QCOMPARE(second->supplierMobilePhone(), QStringLiteral("0299990000"));
        QCOMPARE(second->supplierEmail(), QStringLiteral("orders@example.test"));
        QCOMPARE(second->supplierContactName(), QString());
        QCOMPARE(second->supplierState(), QStringLiteral("NSW"));
        QCOMPARE(second->supplierCity(), QStringLiteral("Sydney"));
        QCOMPARE(second->supplierPostCode(), QStringLiteral("2000"));
        QCOMPARE(second->supplierAddress(), QStringLiteral("1 Main St Unit 2"));
        QCOMPARE(second->transferType(), 0);
        // Invoice 7's date, set through its first line in fillInvoices.
        QCOMPARE(second->dateReceived(), windowStart());
        // 3 x 30 = 90; no pack size gives 0; text in QtyDelivered gives 0;
        // a drug without TPP gives an empty code.
        QCOMPARE(second->productLines(), (QList<IntegrationInvoiceLine>{{"931", " Trade One ", " Trade One ", 90.0, true},
                                                                         {"939", "Trade 9", "Trade 9", 0.0, true},
                                                                         {"", "Trade 10", "Trade 10", 0.0, false}}));
        QCOMPARE(log->linesAfter(prefixOf("getInvoices", windowStart(), windowEnd())),
                 QStringList({"     START", "    Found 2 invoice(s)", "    COMPLETE"}));
    }

    void statementFailures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("fixtureCase");
        QTest::addColumn<QStringList>("lines");
        // Script-style reads log one FAILED line, and the prepare text names the statement.
        const QString prepare = "     FAILED: Unable to prepare query: RxOne::getScripts()";
        const QString execute = "     FAILED: Failed to execute query: ";
        // The invoice read logs from a lambda inside getInvoices, with this origin before the
        // message.
        const QString origin = "RxOneApi::getInvoices::<lambda_2>::operator ()";
        // Only the start up to the opening quote is given; the driver's message after it varies.
        const QString executeDebug = "Debug: " + origin + " Failed to execute statement, error: \"";
        QTest::newRow("scripts, prepare") << "getScripts" << "drop" << QStringList{prepare};
        QTest::newRow("calculator, prepare") << "getScriptsSync" << "drop" << QStringList{prepare};
        // The invoice read runs what did not prepare, and logs both.
        QTest::newRow("invoices, prepare") << "getInvoices" << "drop"
                                           << QStringList{origin + ": Unable to prepare query", executeDebug};
        QTest::newRow("patients, prepare") << "extractPatientData" << "drop" << QStringList{prepare};
        QTest::newRow("analytics scripts, prepare") << "extractScriptData" << "drop" << QStringList{prepare};
        QTest::newRow("scripts, execute") << "getScripts" << "fail on read" << QStringList{execute};
        QTest::newRow("calculator, execute") << "getScriptsSync" << "fail on read" << QStringList{execute};
        QTest::newRow("invoices, execute") << "getInvoices" << "fail on read" << QStringList{executeDebug};
        QTest::newRow("analytics scripts, execute") << "extractScriptData" << "fail on read" << QStringList{execute};
    }

    // Each failure ends the read in its Failed answer and its own line,
    // never in an empty window.
    void statementFailures()
    {
        QFETCH(QString, operation);
        QFETCH(QString, fixtureCase);
        QFETCH(QStringList, lines);
        // Built per row; the api is pointed at it only for this slot.
        const auto failing = failingFixture(fixtureCase);
        api->setDatabaseName(failing->path());
        const ReadOutcome outcome = runRead(api.data(), operation, windowStart(), windowEnd());
        // One Failed answer and no Completed one.
        QCOMPARE(outcome.completed, 0);
        QCOMPARE(outcome.failed, 1);
        const QStringList logged = log->lines();
        // The expected lines must appear in this order among all logged lines; a non-empty result
        // names what is absent.
        const QString missing = missingInOrder(logged, lines);
        QVERIFY2(missing.isEmpty(), qPrintable(missing + "\nnot in order in:\n" + logged.join('\n')));
        QVERIFY(!logged.join('\n').contains("COMPLETE"));
    }

    void patientExtraction()
    {
        QSignalSpy complete(api.data(), &IntegrationApi::dataExtractionComplete);
        // Synchronous: the signal has fired by the time the call returns.
        api->extractPatientData(windowStart(), windowEnd(), true, nullptr, QStringLiteral("token-1"));
        QCOMPARE(complete.count(), 1);
        const QList<QVariant> args = complete.at(0);
        // Arguments in order: file, zip, window end, the flag passed, kind, dispensing name and
        // token.
        QCOMPARE(args.at(0).toString(), api->patientFile().fileName());
        QCOMPARE(args.at(1).toString(), api->patientZip().fileName());
        QCOMPARE(args.at(2).toDateTime(), windowEnd());
        QCOMPARE(args.at(3).toBool(), true);
        QCOMPARE(args.at(4).toString(), QStringLiteral("patient"));
        QCOMPARE(args.at(5).toString(), QStringLiteral("rxone"));
        QCOMPARE(args.at(6).toString(), QStringLiteral("token-1"));

        const QJsonArray persons = readJsonArray(api->patientFile().fileName());
        QCOMPARE(persons.size(), 9); // every person, whatever the window
        for (const QJsonValue &value : persons) {
            const QJsonObject person = value.toObject();
            QCOMPARE(person.size(), 18); // every column of the table
            for (auto it = person.constBegin(); it != person.constEnd(); ++it) {
                // Keys are upper-case column names, and every value is a string whatever the
                // column's type.
                QCOMPARE(it.key(), it.key().toUpper());
                QVERIFY(it.value().isString());
            }
        }
        const QJsonObject first = persons.at(0).toObject();
        QCOMPARE(first.value("PERSONID").toString(), QStringLiteral("1"));
        QCOMPARE(first.value("FIRSTNAME").toString(), QStringLiteral(" Ann      "));
        QCOMPARE(first.value("PEGENDERID").toString(), QStringLiteral("1")); // as stored
        // Dates are written as ISO text with milliseconds.
        QCOMPARE(first.value("BIRTHDATE").toString(), QStringLiteral("1970-01-02T00:00:00.000"));
        // A NULL column becomes an empty string.
        QCOMPARE(first.value("CONCESSIONNO").toString(), QString()); // NULL
        // The patient extraction logs no count line, unlike the reads.
        QCOMPARE(log->linesAfter("RxOneApi::extractPatientData"), QStringList({"     START", "     COMPLETE"}));
    }

    void scriptExtraction()
    {
        QSignalSpy complete(api.data(), &IntegrationApi::dataExtractionComplete);
        api->extractScriptData(windowStart(), windowEnd(), false, nullptr, QStringLiteral("token-2"));
        QCOMPARE(complete.count(), 1);
        QCOMPARE(complete.at(0).at(4).toString(), QStringLiteral("script"));
        QCOMPARE(complete.at(0).at(6).toString(), QStringLiteral("token-2"));
        QJsonArray scripts = readJsonArray(api->scriptFile().fileName());
        QCOMPARE(scripts.size(), 4); // both bounds inclusive; inner joins leave out 7 and 8
        QMap<QString, QJsonObject> byId;
        for (const QJsonValue &value : scripts) {
            const QJsonObject script = value.toObject();
            QCOMPARE(script.size(), 21 + 46); // every script column, then the aliased ones
            for (auto it = script.constBegin(); it != script.constEnd(); ++it) {
                QCOMPARE(it.key(), it.key().toUpper());
                QVERIFY(it.value().isString());
            }
            byId.insert(script.value("SCRIPTID").toString(), script);
        }
        // A QMap returns its keys sorted, so the comparison does not depend on the read's order.
        QCOMPARE(byId.keys(), QStringList({"1", "2", "3", "4"}));
        const QJsonObject first = byId.value("1");
        // The window start, kept to the millisecond.
        QCOMPARE(first.value("SCRIPTDATEMODIFIED").toString(), QStringLiteral("2024-03-05T10:00:00.250"));
        QCOMPARE(first.value("PFIRSTNAME").toString(), QStringLiteral(" Ann      "));
        QCOMPARE(first.value("PGENDER").toString(), QStringLiteral("1")); // codes as stored
        QCOMPARE(first.value("DSTATE").toString(), QStringLiteral("8"));
        QCOMPARE(first.value("TRADENAME").toString(), QStringLiteral(" Trade One "));
        QCOMPARE(first.value("TPP").toString(), QStringLiteral("931"));
        // No doctor, no staff member, no TPP: empty texts, not "0".
        const QJsonObject second = byId.value("2");
        for (const char *key : {"DFIRSTNAME", "DSTATE", "DPRESCRIBERID", "PHFIRSTNAME", "PHSTATEID", "PHPHONE", "TPP"})
            QCOMPARE(second.value(QLatin1String(key)).toString(), QString());

        // A second extraction replaces the file.
        api->extractScriptData(windowStart(), windowStart().addSecs(90), false, nullptr, QStringLiteral("token-3"));
        QCOMPARE(complete.count(), 2);
        QCOMPARE(complete.at(1).at(6).toString(), QStringLiteral("token-3"));
        scripts = readJsonArray(api->scriptFile().fileName());
        // Two scripts, not the earlier four: the file was rewritten, not appended to.
        QCOMPARE(scripts.size(), 2);
    }
};

TAVRIN_TEST_MAIN(TestRxOneApi)
#include "test_rxoneapi.moc"
