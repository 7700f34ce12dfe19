/*
 * Tests CorumLotsApi, through LotsApiUnderTest, against one SQLite database reached by the SQLite
 * ODBC driver registered as SQL Server. initTestCase fills that database once with scripts and
 * invoices built to hit each mapping branch and both window edges. init makes a fresh object
 * pointed at it with the T-SQL rewrite on, and cleanup destroys it. Tests cover stored settings,
 * the connection test, script and invoice mapping, the JSON buffer files of the analytics
 * extraction, and the failure paths, checking the exact log lines written. Tests that change
 * shared state, such as the enabled flag, the rewrite or the database name, either undo it or are
 * undone by the next init.
 */
#include "odbc/corumlotsapi.h"
#include "records/integrationitem.h"
#include "lotsapitesting.h"
#include "recordfields.h"
#include "lotsfixture.h"
#include "logcapture.h"
#include "odbcstandin.h"
#include "odbc/odbcstatement.h"
#include "settings/appsettings.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QSemaphore>
#include <QSqlQuery>
#include <QtConcurrent>
#include <QtTest>

#include <functional>

namespace {

// Functions, not constants: the time zone is pinned only once main() runs.
QDateTime windowStart()
{
    // Non-zero milliseconds: script 4 lies one millisecond after windowEnd and script 5 one before
    // windowStart, so both bounds are tested to the millisecond.
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0, 250));
}

QDateTime windowEnd()
{
    return QDateTime(QDate(2024, 3, 5), QTime(18, 30, 15, 750));
}

// Installs or clears the statement rewrite used by every OdbcStatement; with it cleared the
// partner's T-SQL reaches the SQLite driver unchanged, which is how the prepare failures are
// provoked.
void useRewrite(bool on)
{
    if (on) {
        const TSqlRewriter rewriter({QStringLiteral("Lots"), QStringLiteral("Tavrinhall")});
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });
    } else {
        // An empty function turns the rewrite off.
        OdbcStatement::setRewriteForTesting({});
    }
}

} // namespace

class TestCorumLotsApi : public QObject
{
    Q_OBJECT

private:
    // Holds the database files of every test; removed with the directory at the end of the run.
    QTemporaryDir dir;
    QScopedPointer<LotsFixture> fixture;
    // Captures the logger's lines; cleared by init so each test sees only its own.
    QScopedPointer<LogCapture> log;
    // Recreated for each test by init and destroyed by cleanup.
    QScopedPointer<LotsApiUnderTest> api;

    // Scripts 1-3 fall in the window and cover the mapping's branches; the
    // others must not come back (outside by a millisecond, no stock row,
    // no patient).
    void fillScripts()
    {
        LotsFixture &f = *fixture;
        // Script 1 pads its text fields and sets its flags, so trimming and flag mapping show in
        // scriptMapping: Phoned 2 gives IsOwing true with IsDeferred false, Deleted 1 gives
        // IsDeleted true, and NHSCodeDispensed keeps its trailing blank as PBSItemCode.
        QVERIFY(f.addScript(1, {{"DateTimeDispensed", windowStart()},
                                {"OriginalDrugName", " Drug one  "},
                                {"Quantity", 30.5},
                                {"Phoned", 2},
                                {"Deleted", 1},
                                {"NHSCodeDispensed", "1234A "}}));
        // Gender 'M' gives Male; the 11-digit ' 29512345671 ' gives Medicare number 2951234567
        // with card position 1; the padded phone number comes out as the mobile number.
        QVERIFY(f.exec("UPDATE Person SET FirstName = ' Ann      ', LastName = 'Smith   ', Gender = 'M', "
                       "Address = ' 1 High St ', Suburb = 'Parramatta ', PostCode = '2150', State = 'NSW ', "
                       "PhoneNumber = ' 0400000001 ', MedicareNo = ' 29512345671 ' WHERE PersonID = 1"));
        QVERIFY(f.exec("UPDATE Doctor SET PrescriberID = ' 1234567 ', Address = '2 Low Rd ', Suburb = 'Ryde', "
                       "PostCode = '2112', PhoneNumber = '0298765432', EMail = ' doc@example.test ' WHERE DoctorID = 1"));
        // Schedule '8' makes IsS8 true; 'S8' on script 2 and '8A' on script 3 give false.
        QVERIFY(f.exec("UPDATE Drug SET Schedule = '8' WHERE DrugID = 1"));
        // Only script 1 has an eScript row; script 2's electronic columns come back NULL.
        QVERIFY(f.insert("eScript", {{"ScriptID", 1}, {"SCID", "2ABCDEF"}, {"Status", 1}}));

        // Script 2 has no prescriber and no pharmacist, so their fields map to empty text.
        QVERIFY(f.addScript(2, {{"DateTimeDispensed", windowEnd()}, {"DoctorID", QVariant()}, {"StaffID", QVariant()}}));
        // Lower-case 'm' maps to Other, not Male; the 10-digit 2951234567 keeps all its digits and
        // gives card position 7.
        QVERIFY(f.exec("UPDATE Person SET Gender = 'm', MedicareNo = '2951234567' WHERE PersonID = 2"));
        // UPI '0' finds no AMT entry: DrugTPP is empty and MatchName becomes "P2".
        QVERIFY(f.exec("UPDATE Stock SET UPI = '0' WHERE StockID = 2"));
        QVERIFY(f.exec("UPDATE Drug SET Schedule = 'S8' WHERE DrugID = 2"));

        QVERIFY(f.addScript(3, {{"DateTimeDispensed", windowStart().addSecs(3600)}}));
        QVERIFY(f.exec("UPDATE Person SET Gender = '', MedicareNo = NULL WHERE PersonID = 3"));
        // A prescriber number of one character after trimming maps to empty text.
        QVERIFY(f.exec("UPDATE Doctor SET PrescriberID = ' X ' WHERE DoctorID = 3"));
        // A UPI that is not a number gives MatchName "P3".
        QVERIFY(f.exec("UPDATE Stock SET UPI = 'abc' WHERE StockID = 3"));
        QVERIFY(f.exec("UPDATE Drug SET Schedule = '8A' WHERE DrugID = 3"));

        // One millisecond outside each bound: neither script is returned.
        QVERIFY(f.addScript(4, {{"DateTimeDispensed", windowEnd().addMSecs(1)}}));
        QVERIFY(f.addScript(5, {{"DateTimeDispensed", windowStart().addMSecs(-1)}}));
        QVERIFY(f.addScript(6));
        // Script 6 loses its stock row and script 7 has no patient; neither is returned.
        QVERIFY(f.exec("DELETE FROM Stock WHERE StockID = 6"));
        QVERIFY(f.addScript(7, {{"PersonID", QVariant()}}));
    }

    // Invoice 17 has three lines, invoice 9 one; invoice 20 lies a
    // millisecond after the window.
    void fillInvoices()
    {
        LotsFixture &f = *fixture;
        QVERIFY(f.addScript(8));
        QVERIFY(f.exec("UPDATE Drug SET Schedule = ' 8' WHERE DrugID = 8"));
        QVERIFY(f.exec("UPDATE Stock SET PackSize = NULL WHERE StockID = 8"));
        QVERIFY(f.exec("UPDATE AMTRows SET ProductName = '   ' WHERE UPI = 5008"));
        QVERIFY(f.addScript(9));
        // A schedule with a trailing blank; invoice 9's line still counts as S8.
        QVERIFY(f.exec("UPDATE Drug SET Schedule = '8 ' WHERE DrugID = 9"));
        // Supplier 2 pads its name and address: the invoice keeps the name as stored but trims the
        // address.
        QVERIFY(f.insert("Supplier", {{"SupplierID", 2}, {"SupplierName", "Second "}, {"Address", " 9 Side St "},
                                      {"AddressLine2", ""}, {"Suburb", "Penrith"}, {"PostCode", "2750"},
                                      {"State", "NSW"}, {"PhoneNumber", "0247000000"}, {"Email", "s@example.test"}}));
        QVERIFY(f.insert("OrderInvoice", {{"InvoiceID", 9}, {"InvoiceNumber", "INV-9"}, {"SupplierID", 2}}));
        // Invoice 17's lines are delivered at windowStart and one and two minutes later; the
        // invoice reports windowStart as its dateReceived.
        QVERIFY(f.addInvoiceLine(17, 171, {{"StockID", 1}, {"DateDelivered", windowStart()}, {"QtyInv", 2.0}}));
        QVERIFY(f.addInvoiceLine(17, 172, {{"StockID", 8}, {"DateDelivered", windowStart().addSecs(60)},
                                           {"Description", " Bandage "}}));
        QVERIFY(f.addInvoiceLine(17, 173, {{"StockID", 2}, {"DateDelivered", windowStart().addSecs(120)},
                                           {"Description", "Tablets"}}));
        // Invoice 9's single line sits on windowEnd and is kept; invoice 20's sits one millisecond
        // after and is not.
        QVERIFY(f.addInvoiceLine(9, 91, {{"StockID", 9}, {"DateDelivered", windowEnd()}, {"QtyInv", 3.0}}));
        QVERIFY(f.addInvoiceLine(20, 201, {{"StockID", 9}, {"DateDelivered", windowEnd().addMSecs(1)}}));
    }

    // The setters also store these values; settingsKeysAndStoredPassword reads them back from the
    // settings.
    void connectTo(const QString &databasePath)
    {
        api->setServerName(QStringLiteral("127.0.0.1"));
        api->setDatabaseName(databasePath);
        api->setUsername(QStringLiteral("lots"));
        api->setPassword(QStringLiteral("not-a-real-secret"));
    }

private slots:
    void initTestCase()
    {
        // Registered before any connection, so connections made for the SQL Server driver reach
        // SQLite.
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        log.reset(new LogCapture);
        fixture.reset(new LotsFixture(dir.filePath(QStringLiteral("lots.db"))));
        // Shows the fixture's error text if the database cannot be built.
        QVERIFY2(fixture->isValid(), qPrintable(fixture->lastError()));
        fillScripts();
        fillInvoices();
    }

    void init()
    {
        // Turned back on every time, since statementFailures and testConnectionFailures may switch
        // it off.
        useRewrite(true);
        // A new object for each test, so no test or error state carries over.
        api.reset(new LotsApiUnderTest);
        connectTo(fixture->path());
        log->clear();
    }

    void cleanup() { api.reset(); }

    void bufferFilesLieInTheDataFolder()
    {
        // All four buffer files sit in the application data folder, named with the prefix
        // corumlots_.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QCOMPARE(api->scriptFile().fileName(), folder + "/corumlots_initialBufferScript.json");
        QCOMPARE(api->patientFile().fileName(), folder + "/corumlots_initialBufferPatient.json");
        QCOMPARE(api->scriptZip().fileName(), folder + "/corumlots_initialBufferScript.gzip");
        QCOMPARE(api->patientZip().fileName(), folder + "/corumlots_initialBufferPatient.gzip");
        QCOMPARE(api->dispensingName(), QStringLiteral("corumlots"));
    }

    void freshSettingsTestNothing()
    {
        // Wipes every stored setting, so the fresh object loads defaults; the next init writes the
        // connection again.
        QScopedPointer<QSettings>(AppSettings::open())->clear();
        LotsApiUnderTest fresh;
        fresh.loadSettings();
        QCOMPARE(fresh.serverName(), QString());
        QCOMPARE(fresh.password(), QString());
        QVERIFY(!fresh.isEnabled());
        // Prescriptions and invoices default to enabled while the integration itself stays
        // disabled and inactive.
        QVERIFY(fresh.isPrescriptionsEnabled());
        QVERIFY(fresh.isInvoicesEnabled());
        QVERIFY(!fresh.isActive());
        QCOMPARE(fresh.error(), QString()); // no test ran
    }

    void settingsKeysAndStoredPassword()
    {
        QScopedPointer<QSettings> settings(AppSettings::open());
        QCOMPARE(settings->value("Integration/CorumLotsServerName").toString(), QStringLiteral("127.0.0.1"));
        QCOMPARE(settings->value("Integration/CorumLotsDatabaseName").toString(), fixture->path());
        QCOMPARE(settings->value("Integration/CorumLotsUsername").toString(), QStringLiteral("lots"));
        const QString stored = settings->value("Integration/CorumLotsPassword").toString();
        // The stored password is upper-case hexadecimal and does not contain the plain text.
        QVERIFY(!stored.contains("not-a-real-secret"));
        QVERIFY(QRegularExpression("^[0-9A-F]+$").match(stored).hasMatch());

        // Each flag is set true and then false, so the stored false is a written value, not a
        // default.
        api->setPrescriptionsEnabled(true);
        api->setInvoicesEnabled(true);
        api->setPrescriptionsEnabled(false);
        api->setInvoicesEnabled(false);
        // Enabled, so the object loading these settings starts a connection test.
        api->setEnabled(true);
        settings->sync();
        QCOMPARE(settings->value("Integration/CorumLotsPrescriptionsEnabled").toBool(), false);
        QCOMPARE(settings->value("Integration/CorumLotsInvoicesEnabled").toBool(), false);
        QCOMPARE(settings->value("Integration/CorumLotsEnabled").toBool(), true);

        LotsApiUnderTest loaded;
        loaded.loadSettings();
        // loadSettings tests the connection asynchronously; this waits for that test to end.
        QTRY_VERIFY(!loaded.isTestingConnection());
        QCOMPARE(loaded.password(), QStringLiteral("not-a-real-secret"));
        QCOMPARE(loaded.databaseName(), fixture->path());
        QVERIFY(loaded.isActive()); // enabled, and the fixture's AMT table has rows
        const QStringList lines = log->lines();
        QVERIFY(lines.contains(QStringLiteral("Corum Lots integration activated")));
        // Turned off again so the stored flag does not enable objects loaded later.
        api->setEnabled(false);
    }

    void testConnectionCountsAmtRows()
    {
        QSignalSpy errorChanged(api.data(), &CorumLotsApi::errorChanged);
        // The fixture's AMT table has rows, so the test passes and leaves the error empty.
        QVERIFY(api->testConnection());
        QCOMPARE(api->error(), QString());
        // The error is announced once even though it stays empty.
        QCOMPARE(errorChanged.count(), 1);
        // The named connection is removed once the test is done.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("CORUM LOTS DRIVER")));
    }

    void startOnEnabledIntegrationWithEmptyAmtData()
    {
        // A database with no AMT rows: the test fails with the AMTData message and the object
        // stays inactive.
        LotsFixture empty(dir.filePath(QStringLiteral("empty.db")));
        QVERIFY(empty.isValid());
        api->setEnabled(true);
        api->start(QStringLiteral("127.0.0.1"), empty.path(), QStringLiteral("lots"), QStringLiteral("x"));
        QTRY_VERIFY(!api->isTestingConnection());
        QVERIFY(!api->isActive());
        QCOMPARE(api->error(), QStringLiteral("AMTData is empty in Corum Lots"));

        // Then a good database: active, and the failure text is gone.
        api->start(QStringLiteral("127.0.0.1"), fixture->path(), QStringLiteral("lots"), QStringLiteral("x"));
        QTRY_VERIFY(!api->isTestingConnection());
        QVERIFY(api->isActive());
        QCOMPARE(api->error(), QString());
        api->setEnabled(false);
    }

    void startOnDisabledIntegrationStoresAndTestsNothing()
    {
        QSignalSpy errorChanged(api.data(), &CorumLotsApi::errorChanged);
        // With the integration disabled, start only stores the values: no test runs and no error
        // is announced.
        api->start(QStringLiteral("other"), QStringLiteral("db"), QStringLiteral("u"), QStringLiteral("p"));
        QCOMPARE(api->serverName(), QStringLiteral("other"));
        QCOMPARE(api->databaseName(), QStringLiteral("db"));
        QCOMPARE(errorChanged.count(), 0);
        QVERIFY(!api->isActive());
    }

    void scriptMapping_data()
    {
        QTest::addColumn<int>("script");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("expected");
        // Names each row "script field", e.g. "1 PatientSex".
        auto row = [](int script, const char *field, const QVariant &expected) {
            QTest::addRow("%d %s", script, field) << script << QString::fromLatin1(field) << expected;
        };
        row(1, "IntegrationQueueSourceID", "corumLots-1");
        row(1, "PatientFirstName", "Ann");
        row(1, "PatientLastName", "Smith");
        row(1, "PatientDateOfBirth", QDate(1970, 1, 2));
        row(1, "PatientSex", "Male");
        row(1, "PatientAddress", "1 High St");
        row(1, "PatientCity", "Parramatta");
        row(1, "PatientPostCode", "2150");
        row(1, "PatientState", "NSW");
        row(1, "PatientEmail", "");
        row(1, "PatientPhoneNumber", "");
        row(1, "PatientMobileNumber", "0400000001");
        row(1, "PatientMedicareNumber", "2951234567");
        row(1, "PatientMedicareCardPosition", "1");
        row(1, "DoctorFirstName", "Doc");
        row(1, "DoctorLastName", "Who");
        row(1, "DoctorPrescriberNumber", "1234567");
        row(1, "DoctorAddress", "2 Low Rd");
        row(1, "DoctorCity", "Ryde");
        row(1, "DoctorPostCode", "2112");
        row(1, "DoctorWorkPhone", "0298765432");
        row(1, "DoctorEmail", "doc@example.test");
        row(1, "PharmacistFirstName", "Phil");
        row(1, "PharmacistLastName", "Mac");
        row(1, "PharmacistAhpra", "PHA0001234567");
        row(1, "PharmacistDateOfBirth", QDate());
        row(1, "PharmacistRole", 2);
        row(1, "DispensedDate", windowStart());
        row(1, "MatchName", "5001");
        row(1, "DrugTPP", "91");
        row(1, "Quantity", 30.5);
        row(1, "ScriptNumber", "S000001");
        row(1, "IsOwing", true);
        row(1, "IsDeferred", false);
        row(1, "IsDeleted", true);
        // PBSItemCode keeps its trailing blank, unlike the trimmed text fields.
        row(1, "PBSItemCode", "1234A ");
        row(1, "IncomingProductName", "Drug one");
        row(1, "IsS8", true);
        // Lower-case sex code, 10-digit Medicare number, no prescriber or
        // pharmacist, no AMT entry, UPI "0", schedule "S8", at the window's end.
        row(2, "PatientSex", "Other");
        row(2, "PatientMedicareNumber", "2951234567");
        row(2, "PatientMedicareCardPosition", "7");
        row(2, "DoctorFirstName", "");
        row(2, "DoctorPrescriberNumber", "");
        row(2, "PharmacistFirstName", "");
        row(2, "PharmacistAhpra", "");
        row(2, "DrugTPP", "");
        row(2, "MatchName", "P2");
        row(2, "IsS8", false);
        row(2, "DispensedDate", windowEnd());
        // Empty sex, no Medicare number, one-character prescriber, UPI not
        // a number, schedule "8A".
        row(3, "PatientSex", "Other");
        row(3, "PatientMedicareNumber", "");
        row(3, "PatientMedicareCardPosition", "");
        row(3, "DoctorPrescriberNumber", "");
        row(3, "MatchName", "P3");
        row(3, "IsS8", false);
    }

    void scriptMapping()
    {
        QFETCH(int, script);
        QFETCH(QString, field);
        QFETCH(QVariant, expected);
        bool ok = false;
        // Synchronous read on the calling thread; ok reports success, and each returned item must
        // be deleted by the caller.
        const QList<IntegrationItem *> items = api->getScriptsSync(windowStart(), windowEnd(), nullptr, &ok);
        const auto cleanup = qScopeGuard([&] { qDeleteAll(items); });
        QVERIFY(ok);
        QStringList ids;
        for (const IntegrationItem *item : items)
            ids << item->integrationQueueSourceID();
        // 4 and 5 a millisecond outside, 6 and 7 without stock or patient
        QVERIFY2(ids == QStringList({"corumLots-1", "corumLots-2", "corumLots-3"}), qPrintable(ids.join(", ")));
        // Items come in script order, so index script - 1 holds that script; the id check above
        // guards this.
        const IntegrationItem *item = items.at(script - 1);
        QCOMPARE(item->integrationQueueSourceID(), QStringLiteral("corumLots-%1").arg(script));
        // scriptFields maps a field name to its accessor; an unknown name fails here rather than
        // comparing an empty value.
        QVERIFY(scriptFields().contains(field));
        QCOMPARE(scriptFields().value(field)(item), expected);
    }

    void getScriptsDeliversOnTheMainThread()
    {
        QSignalSpy complete(api.data(), &IntegrationApi::getScriptsComplete);
        QSignalSpy failed(api.data(), &IntegrationApi::getScriptsFailed);
        // Asynchronous: the items arrive in getScriptsComplete, which echoes the flag passed here
        // as its second argument.
        api->getScripts(windowStart(), windowEnd(), true);
        QVERIFY(complete.wait(10000));
        QCOMPARE(failed.count(), 0);
        const auto items = complete.at(0).at(0).value<QList<IntegrationItem *>>();
        const auto cleanup = qScopeGuard([&] { qDeleteAll(items); });
        QCOMPARE(complete.at(0).at(1).toBool(), true);
        QCOMPARE(items.size(), 3);
        QCOMPARE(items.at(0)->pbsItemCode(), QString()); // only the synchronous read has it
        QCOMPARE(items.at(0)->scriptNumber(), QStringLiteral("S000001"));
        const QString prefix = "CorumLotsApi::getScripts(" + windowStart().toString(Qt::TextDate) + ", "
            + windowEnd().toString(Qt::TextDate) + ")";
        // The log lines that follow the call's prefix, indented five spaces; the count line names
        // three scripts.
        QCOMPARE(log->linesAfter(prefix),
                 QStringList({"     START", "     Adding 3 script(s) to the database", "     COMPLETE"}));
    }

    void emptyWindowIsAnEmptyListNotAFailure()
    {
        QSignalSpy complete(api.data(), &IntegrationApi::getScriptsComplete);
        const QDateTime from(QDate(2020, 1, 1), QTime(0, 0));
        // A day with no scripts completes with an empty list and logs zero scripts; no failure is
        // reported.
        api->getScripts(from, from.addDays(1), false);
        QVERIFY(complete.wait(10000));
        QVERIFY(complete.at(0).at(0).value<QList<IntegrationItem *>>().isEmpty());
        QVERIFY(log->lines().contains(QStringLiteral("CorumLotsApi::getScripts(%1, %2)     Adding 0 script(s) to the database")
                                          .arg(from.toString(Qt::TextDate), from.addDays(1).toString(Qt::TextDate))));
    }

    // At exit the object may go while its reads still run on the pool.
    void readsOutliveTheObject()
    {
        // Both reads start on the pool; the object goes before they finish.
        api->getScripts(windowStart(), windowEnd(), false);
        api->getInvoices(windowStart(), windowEnd(), false);
        api.reset();
        // Waits for the pool so the reads end within this test.
        QVERIFY(QThreadPool::globalInstance()->waitForDone(10000));
        // Delivers any signal the reads queued after the object went; the named connection must be
        // gone even so.
        QCoreApplication::processEvents();
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("CORUM LOTS DRIVER")));
    }

    void invoices()
    {
        QSignalSpy complete(api.data(), &IntegrationApi::getInvoicesComplete);
        api->getInvoices(windowStart(), windowEnd(), false);
        QVERIFY(complete.wait(10000));
        const auto items = complete.at(0).at(0).value<QList<IntegrationInvoiceItem *>>();
        const auto cleanup = qScopeGuard([&] { qDeleteAll(items); });
        // Invoice 20 lies outside the window, leaving 17 and 9.
        QCOMPARE(items.size(), 2);

        // "17" before "9": the groups' keys are compared as text.
        const IntegrationInvoiceItem *first = items.at(0);
        QCOMPARE(first->invoiceSourceID(), QStringLiteral("corumLots-17"));
        QCOMPARE(first->invoiceNumber(), QStringLiteral("INV-17"));
        QCOMPARE(first->supplierOrganisationName(), QStringLiteral("Wholesaler"));
        QCOMPARE(first->supplierMobilePhone(), QStringLiteral("0299990000"));
        QCOMPARE(first->supplierWorkPhone(), QString());
        QCOMPARE(first->supplierEmail(), QStringLiteral("orders@example.test"));
        QCOMPARE(first->supplierState(), QStringLiteral("NSW"));
        QCOMPARE(first->supplierCity(), QStringLiteral("Sydney"));
        QCOMPARE(first->supplierPostCode(), QStringLiteral("2000"));
        QCOMPARE(first->supplierAddress(), QStringLiteral("1 Main St Unit 2"));
        QCOMPARE(first->transferType(), 0);
        QCOMPARE(first->dateReceived(), windowStart());
        const QList<IntegrationInvoiceLine> lines = first->productLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0), (IntegrationInvoiceLine{"91", "Product 1", "5001", 60.0, true}));
        // Stock 8 has no pack size, so the quantity is 0, and its blank AMT name gives way to the
        // line's trimmed description.
        QCOMPARE(lines.at(1), (IntegrationInvoiceLine{"98", "Bandage", "5008", 0.0, true}));
        // Stock 2 has UPI '0': no TPP, MatchName "P2", and schedule 'S8' does not count as S8.
        QCOMPARE(lines.at(2), (IntegrationInvoiceLine{"", "Tablets", "P2", 60.0, false}));

        const IntegrationInvoiceItem *second = items.at(1);
        QCOMPARE(second->invoiceSourceID(), QStringLiteral("corumLots-9"));
        QCOMPARE(second->supplierOrganisationName(), QStringLiteral("Second ")); // not trimmed
        QCOMPARE(second->supplierAddress(), QStringLiteral("9 Side St"));
        QCOMPARE(second->dateReceived(), windowEnd());
        QCOMPARE(second->productLines(), (QList<IntegrationInvoiceLine>{{"99", "Product 9", "5009", 90.0, true}}));

        const QString prefix = "CorumLotsApi::getInvoices(" + windowStart().toString(Qt::TextDate) + ", "
            + windowEnd().toString(Qt::TextDate) + ")";
        // The invoice read indents its count and COMPLETE lines by four spaces, unlike the
        // scripts' five.
        QCOMPARE(log->linesAfter(prefix), QStringList({"     START", "    Found 2 invoice(s)", "    COMPLETE"}));
    }

    void invalidWindowIsAFailedRead_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QString>("line");
        // Indentation differs by operation: invoices log FAILED after four spaces, scripts after
        // five.
        QTest::newRow("invoices, invalid from") << "getInvoices" << QDateTime() << windowEnd()
                                                << "    FAILED: Invalid fromDate";
        QTest::newRow("scripts, invalid from") << "getScripts" << QDateTime() << windowEnd()
                                               << "     FAILED: Invalid fromDate";
        QTest::newRow("scripts, invalid to") << "getScripts" << windowStart() << QDateTime()
                                             << "     FAILED: Invalid toDate";
    }

    void invalidWindowIsAFailedRead()
    {
        QFETCH(QString, operation);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QString, line);
        const bool scripts = operation == QLatin1String("getScripts");
        // The SIGNAL macro lets the signal be chosen at run time; its signature must match the
        // declared one exactly, or the spy is invalid and the wait fails.
        QSignalSpy failed(api.data(), scripts ? SIGNAL(getScriptsFailed(QDateTime, QDateTime, bool, QString))
                                              : SIGNAL(getInvoicesFailed(QDateTime, QDateTime, bool, QString)));
        QSignalSpy complete(api.data(), scripts ? SIGNAL(getScriptsComplete(QList<IntegrationItem *>, bool))
                                                : SIGNAL(getInvoicesComplete(QList<IntegrationInvoiceItem *>, bool)));
        if (scripts)
            api->getScripts(from, to, false);
        else
            api->getInvoices(from, to, false);
        // An invalid window is a failure: the failed signal fires and nothing completes.
        QVERIFY(failed.wait(10000));
        QCOMPARE(complete.count(), 0);
        const QString prefix = "CorumLotsApi::" + operation + "(" + from.toString(Qt::TextDate) + ", "
            + to.toString(Qt::TextDate) + ")";
        // START is logged before the window is checked, then the failure line.
        QCOMPARE(log->linesAfter(prefix), QStringList({"     START", line}));
    }

    void patientExtraction()
    {
        QSignalSpy complete(api.data(), &IntegrationApi::dataExtractionComplete);
        // Runs synchronously: the signal has already been emitted when the call returns.
        api->extractPatientData(windowStart(), windowEnd(), true, nullptr, QStringLiteral("tok"));
        QCOMPARE(complete.count(), 1);
        // Arguments in order: buffer file, archive, window end, the initial-upload flag, file
        // type, dispensing name and token.
        const QList<QVariant> args = complete.at(0);
        QCOMPARE(args.at(0).toString(), api->patientFile().fileName());
        QCOMPARE(args.at(1).toString(), api->patientZip().fileName());
        QCOMPARE(args.at(2).toDateTime(), windowEnd());
        QCOMPARE(args.at(3).toBool(), true);
        QCOMPARE(args.at(4).toString(), QStringLiteral("patient"));
        QCOMPARE(args.at(5).toString(), QStringLiteral("corumlots"));
        QCOMPARE(args.at(6).toString(), QStringLiteral("tok"));

        const QJsonArray patients = readJsonArray(api->patientFile().fileName());
        QCOMPARE(patients.size(), 8); // every patient, whatever the window
        for (const QJsonValue &value : patients) {
            const QJsonObject patient = value.toObject();
            QCOMPARE(patient.size(), 25); // PMedicareExpiryDate is listed twice
            for (const QJsonValue &member : patient)
                QVERIFY(member.isString());
        }
        const QJsonObject first = patients.at(0).toObject();
        QCOMPARE(first.value("PPATIENTID").toString(), QStringLiteral("1"));
        // Values are written raw: padding kept, dates as ISO text with milliseconds, NULL as empty
        // text.
        QCOMPARE(first.value("PFIRSTNAME").toString(), QStringLiteral(" Ann      "));
        QCOMPARE(first.value("PSEX").toString(), QStringLiteral("M"));
        QCOMPARE(first.value("PDOB").toString(), QStringLiteral("1970-01-02T00:00:00.000"));
        QCOMPARE(first.value("PEMAIL").toString(), QString()); // NULL
        QVERIFY(first.contains("PMEDICAREEXPIRYDATE"));
        QCOMPARE(log->linesAfter("CorumLotsApi::extractPatientData"), QStringList({"     START", "     COMPLETE"}));
    }

    void scriptExtraction()
    {
        QSignalSpy complete(api.data(), &IntegrationApi::dataExtractionComplete);
        api->extractScriptData(windowStart(), windowEnd(), false, nullptr, QStringLiteral("tok"));
        QCOMPARE(complete.count(), 1);
        QCOMPARE(complete.at(0).at(4).toString(), QStringLiteral("script"));
        QCOMPARE(complete.at(0).at(2).toDateTime(), windowEnd());

        const QJsonArray scripts = readJsonArray(api->scriptFile().fileName());
        QCOMPARE(scripts.size(), 3); // the window's ends are kept to the millisecond
        QStringList ids;
        for (const QJsonValue &value : scripts) {
            const QJsonObject script = value.toObject();
            // Each script object has 117 members, all strings.
            QCOMPARE(script.size(), 117);
            for (const QJsonValue &member : script)
                QVERIFY(member.isString());
            ids << script.value("SSCRIPTID").toString();
        }
        QCOMPARE(ids, QStringList({"1", "2", "3"}));
        const QJsonObject first = scripts.at(0).toObject();
        // The dispensed date is written with its milliseconds, as stored.
        QCOMPARE(first.value("SDISPENSEDDATE").toString(), QStringLiteral("2024-03-05T10:00:00.250"));
        QCOMPARE(first.value("ESCRIPTID").toString(), QStringLiteral("1"));
        QCOMPARE(first.value("ESCID").toString(), QStringLiteral("2ABCDEF"));
        QCOMPARE(first.value("SDRUGMPP").toString(), QStringLiteral("81"));
        QVERIFY(first.contains("SPREVIOUSLYDEFFERED"));
        const QJsonObject second = scripts.at(1).toObject();
        QCOMPARE(second.value("SDRUGTPP").toString(), QString()); // no AMT entry
        QCOMPARE(second.value("DFIRSTNAME").toString(), QString()); // no prescriber
        QCOMPARE(second.value("ESCRIPTID").toString(), QString()); // no electronic script: NULL, not "0"
        QCOMPARE(second.value("ESTATUS").toString(), QString());
    }

    void lockedConnection_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("line");
        // The invoice read logs " TIMED OUT"; every other read logs "     TIME OUT".
        QTest::newRow("scripts") << "getScripts" << "     TIME OUT";
        QTest::newRow("scripts for the calculator") << "getScriptsSync" << "     TIME OUT";
        QTest::newRow("invoices") << "getInvoices" << " TIMED OUT";
        QTest::newRow("patients") << "extractPatientData" << "     TIME OUT";
        QTest::newRow("scripts for analytics") << "extractScriptData" << "     TIME OUT";
    }

    // A reader that misses the lock gives up after 1000 ms, touches neither
    // the database nor a buffer file the lock's holder may be writing, and
    // reports a failure.
    void lockedConnection()
    {
        QFETCH(QString, operation);
        QFETCH(QString, line);
        QFile &buffer = operation == QLatin1String("extractPatientData") ? api->patientFile() : api->scriptFile();
        // runReadWhileLocked holds the connection lock while the named read runs and reports its
        // counts, elapsed time and whether the buffer file changed.
        const LockedRead read =
            runReadWhileLocked(api.data(), api->connectionLock(), buffer.fileName(), operation, windowStart(), windowEnd());
        QCOMPARE(read.outcome.completed, 0);
        QCOMPARE(read.outcome.failed, 1);
        // 990 rather than 1000 leaves room for timer slack.
        QVERIFY(read.elapsedMs >= 990);
        QVERIFY(log->lines().constLast().endsWith(line));
        // START is never logged: the read gives up before starting.
        QVERIFY(!log->lines().join('\n').contains("START"));
        QVERIFY(read.bufferUntouched);
    }

    // A test while a read holds the connection leaves that connection open,
    // says it waits for the read and keeps showing settings that passed
    // before as working; once the read lets go, the test runs.
    void testConnectionWhileAReadHoldsTheConnection()
    {
        // A first passing test, so the settings count as having worked before the read holds the
        // connection.
        QVERIFY(api->testConnection());
        api->setEnabled(true);
        api->setActive(true);
        QSemaphore held, release;
        bool stillOpen = false;
        // The holder thread takes the lock, opens its own connection through setupDB, signals held
        // and waits for release.
        QFuture<void> holder = QtConcurrent::run([&] {
            api->connectionLock().lock();
            QSqlDatabase reading = api->setupDB();
            reading.open();
            held.release();
            release.acquire();
            // The query shows the second test neither closed nor removed the holder's connection.
            stillOpen = reading.isOpen() && QSqlQuery(QStringLiteral("SELECT 1"), reading).next();
            reading.close();
            api->connectionLock().unlock();
        });
        held.acquire();
        // Everything is taken before the holder is let go, so that a failed
        // check cannot leave it waiting.
        const bool shownWorking = api->testConnection();
        const QString errorWhileHeld = api->error();
        const bool connectionKept = QSqlDatabase::contains(QStringLiteral("CORUM LOTS DRIVER"));
        release.release();
        holder.waitForFinished();
        QVERIFY(shownWorking);
        // While held, the error shows the waiting text and the test still returns true.
        QCOMPARE(errorWhileHeld, QString::fromLatin1(OdbcIntegration::waitingText));
        QVERIFY(connectionKept);
        QVERIFY(stillOpen);
        // Once released, the waiting test runs and clears the waiting state.
        QTRY_VERIFY_WITH_TIMEOUT(!api->isTestWaiting(), 30000);
        QVERIFY(api->isActive());
        QVERIFY(api->error().isEmpty());
        // Removes the connection left by the test that ran after release.
        api->removeDatabase();
        api->setEnabled(false);
    }

    void statementFailures_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<QString>("line");
        // Without the rewrite the partner's T-SQL does not prepare on SQLite.
        QTest::newRow("scripts, prepare") << "getScripts" << false
                                          << "     FAILED: Unable to prepare query: CorumLotsApi::getScripts()";
        QTest::newRow("calculator scripts, prepare") << "getScriptsSync" << false
                                                     << "     FAILED: Unable to prepare query: CorumLotsApi::getScripts()";
        QTest::newRow("invoices, prepare") << "getInvoices" << false << "CorumLotsApi::readInvoices: Unable to prepare query";
        QTest::newRow("patients, prepare") << "extractPatientData" << false
                                           << "     FAILED: Unable to prepare query: CorumLotsApi::extractPatientData()";
        QTest::newRow("analytics scripts, prepare") << "extractScriptData" << false
                                                    << "     FAILED: Unable to prepare query: CorumLotsApi::extractScriptData()";
        // With AMT rows that fail when read, every read that joins them
        // prepares and then fails while executing.
        QTest::newRow("scripts, execute") << "getScripts" << true << "     FAILED: Failed to execute query: ";
        QTest::newRow("calculator scripts, execute") << "getScriptsSync" << true << "     FAILED: Failed to execute query: ";
        QTest::newRow("invoices, execute") << "getInvoices" << true
                                           << "Debug: CorumLotsApi::readInvoices Failed to execute statement, error: \"";
        QTest::newRow("analytics scripts, execute") << "extractScriptData" << true
                                                    << "     FAILED: Failed to execute query: ";
    }

    void statementFailures()
    {
        QFETCH(QString, operation);
        QFETCH(bool, rewrite);
        QFETCH(QString, line);
        // Each row gets its own small database with one script and one invoice line at
        // windowStart.
        LotsFixture failing(dir.filePath(QStringLiteral("failing.db")));
        QVERIFY(failing.addScript(1, {{"DateTimeDispensed", windowStart()}}));
        QVERIFY(failing.addInvoiceLine(1, 1, {{"DateDelivered", windowStart()}}));
        // Only the execute rows make AMT rows fail on read; the prepare rows fail earlier, without
        // the rewrite.
        if (rewrite)
            QVERIFY(failing.makeAmtDataFailOnRead());
        useRewrite(rewrite);
        // Points the object at this database; the next init points it back at the shared one.
        api->setDatabaseName(failing.path());

        // runRead starts the named operation and counts its completed and failed results.
        const ReadOutcome outcome = runRead(api.data(), operation, windowStart(), windowEnd());
        QCOMPARE(outcome.completed, 0);
        QCOMPARE(outcome.failed, 1);
        const QString joined = log->lines().join('\n');
        QVERIFY2(joined.contains(line), qPrintable(joined));
        // A failed read logs no COMPLETE line.
        QVERIFY(!joined.contains("COMPLETE"));
    }

    void testConnectionFailures_data()
    {
        QTest::addColumn<bool>("rewrite");
        QTest::addColumn<QString>("error");
        // The prepare error quotes the statement as sent, in T-SQL brackets, since no rewrite ran.
        QTest::newRow("prepare") << false << "Unable to prepare query: SELECT COUNT(*) FROM [Tavrinhall].[AMTData]";
        QTest::newRow("execute") << true << "Test query failed, error: ";
    }

    void testConnectionFailures()
    {
        QFETCH(bool, rewrite);
        QFETCH(QString, error);
        LotsFixture failing(dir.filePath(QStringLiteral("failing-test.db")));
        QVERIFY(failing.addScript(1));
        QVERIFY(failing.makeAmtDataFailOnRead());
        useRewrite(rewrite);
        api->setDatabaseName(failing.path());
        QVERIFY(!api->testConnection());
        QVERIFY2(api->error().startsWith(error), qPrintable(api->error()));
        // Either the expected text is the whole statement, ending in "]", or the driver's message
        // follows the expected prefix.
        QVERIFY(error.endsWith(QLatin1String("]")) || api->error().size() > error.size());
        // A failed test also removes the named connection.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("CORUM LOTS DRIVER")));
    }
};

TAVRIN_TEST_MAIN(TestCorumLotsApi)
#include "test_corumlotsapi.moc"
