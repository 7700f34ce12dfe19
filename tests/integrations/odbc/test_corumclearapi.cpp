#include "records/integrationitem.h"
#include "log/logger.h"
#include "odbc/corumclearapi.h"

#include "corumclearfixture.h"
#include "logcapture.h"
#include "testenvironment.h"

#include <QFile>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <memory>

using Fields = QVariantHash;
// Lets QTest data columns carry QVariantHash values.
Q_DECLARE_METATYPE(Fields)

namespace {

// Opens the INI file on each call, so the value read is what is on disk at that moment.
QVariant stored(const QString &key)
{
    QSettings settings(TestEnvironment::settingsFilePath(), QSettings::IniFormat);
    return settings.value(key);
}

void store(const QString &key, const QVariant &value)
{
    // The value reaches the file when settings goes out of scope at the end of this function.
    QSettings settings(TestEnvironment::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(key, value);
}

// The record's fields by the names the queue procedure gives them.
QVariant field(const IntegrationItem &i, const QString &name)
{
    // Built once. Every key that a mapsRows row expects must appear here.
    static const QHash<QString, std::function<QVariant(const IntegrationItem &)>> getters{
        {"IntegrationQueueSourceID", [](auto &r) { return r.integrationQueueSourceID(); }},
        {"PatientFirstName", [](auto &r) { return r.patientFirstName(); }},
        {"PatientLastName", [](auto &r) { return r.patientLastName(); }},
        {"PatientDateOfBirth", [](auto &r) { return r.patientDateOfBirth(); }},
        {"PatientSex", [](auto &r) { return r.patientSex(); }},
        {"PatientAddress", [](auto &r) { return r.patientAddress(); }},
        {"PatientCity", [](auto &r) { return r.patientCity(); }},
        {"PatientPostCode", [](auto &r) { return r.patientPostCode(); }},
        {"PatientState", [](auto &r) { return r.patientState(); }},
        {"PatientEmail", [](auto &r) { return r.patientEmail(); }},
        {"PatientPhoneNumber", [](auto &r) { return r.patientPhoneNumber(); }},
        {"PatientMobileNumber", [](auto &r) { return r.patientMobileNumber(); }},
        {"PatientMedicareNumber", [](auto &r) { return r.patientMedicareNumber(); }},
        {"PatientMedicareCardPosition", [](auto &r) { return r.patientMedicareCardPosition(); }},
        {"DoctorFirstName", [](auto &r) { return r.doctorFirstName(); }},
        {"DoctorLastName", [](auto &r) { return r.doctorLastName(); }},
        {"DoctorSex", [](auto &r) { return r.doctorSex(); }},
        {"DoctorPrescriberNumber", [](auto &r) { return r.doctorPrescriberNumber(); }},
        {"DoctorAhpra", [](auto &r) { return r.doctorAhpra(); }},
        {"DoctorClinicName", [](auto &r) { return r.doctorClinicName(); }},
        {"DoctorAddress", [](auto &r) { return r.doctorAddress(); }},
        {"DoctorCity", [](auto &r) { return r.doctorCity(); }},
        {"DoctorState", [](auto &r) { return r.doctorState(); }},
        {"DoctorPostCode", [](auto &r) { return r.doctorPostCode(); }},
        {"DoctorWorkPhone", [](auto &r) { return r.doctorWorkPhone(); }},
        {"DoctorEmail", [](auto &r) { return r.doctorEmail(); }},
        {"PharmacistFirstName", [](auto &r) { return r.pharmacistFirstName(); }},
        {"PharmacistLastName", [](auto &r) { return r.pharmacistLastName(); }},
        {"PharmacistAhpra", [](auto &r) { return r.pharmacistAhpra(); }},
        {"PharmacistSex", [](auto &r) { return r.pharmacistSex(); }},
        {"PharmacistDateOfBirth", [](auto &r) { return r.pharmacistDateOfBirth(); }},
        {"PharmacistEmail", [](auto &r) { return r.pharmacistEmail(); }},
        {"PharmacistHomePhoneNumber", [](auto &r) { return r.pharmacistHomePhoneNumber(); }},
        {"PharmacistMobileNumber", [](auto &r) { return r.pharmacistMobileNumber(); }},
        {"PharmacistWorkPhoneNumber", [](auto &r) { return r.pharmacistWorkPhoneNumber(); }},
        {"PharmacistRole", [](auto &r) { return r.pharmacistRole(); }},
        {"DispensedDate", [](auto &r) { return r.dispensedDate(); }},
        {"MatchName", [](auto &r) { return r.matchName(); }},
        {"DrugTPP", [](auto &r) { return r.drugTPP(); }},
        {"Quantity", [](auto &r) { return r.quantity(); }},
        {"ScriptNumber", [](auto &r) { return r.scriptNumber(); }},
        {"IncomingProductName", [](auto &r) { return r.incomingProductName(); }},
        {"IsOwing", [](auto &r) { return r.isOwing(); }},
        {"IsDeferred", [](auto &r) { return r.isDeferred(); }},
        {"IsDeleted", [](auto &r) { return r.isDeleted(); }},
        {"IsS8", [](auto &r) { return r.isS8(); }},
        {"PBSItemCode", [](auto &r) { return r.pbsItemCode(); }},
    };
    // An unknown name gives an empty std::function, and calling it throws std::bad_function_call.
    return getters.value(name)(i);
}

// Exposes the connection lock, to hold it as a long read would.
class LockableCorumClear : public CorumClearApi
{
public:
    using CorumClearApi::CorumClearApi;
    QMutex &connectionLock() { return *mutex; }
};

// A fixed UTC instant with 450 ms. Sample rows and read windows are built around it, and a window
// of ±60 s holds the default row.
const QDateTime dispensedUtc(QDate(2026, 3, 4), QTime(1, 2, 3, 450), Qt::UTC);

} // namespace

// Corum Clear against a PostgreSQL view of the partner's shape, reached
// through real ODBC with the details a stand-in of the partner's utility
// prints.
class TestCorumClearApi : public QObject
{
    Q_OBJECT

    CorumClearFixture fixture;
    std::unique_ptr<LogCapture> log;

    bool logged(const QString &text) const
    {
        return log->contains(text);
    }

    // An enabled integration whose settings came from the utility, once
    // its connection test has answered.
    std::unique_ptr<LockableCorumClear> readyIntegration()
    {
        // Stored before loadSettings(), so the new object loads as enabled.
        store(QStringLiteral("Integration/CorumClearEnabled"), true);
        auto api = std::make_unique<LockableCorumClear>();
        api->loadSettings();
        // Waits up to 30 s and ignores the result; callers check isActive() themselves.
        static_cast<void>(QTest::qWaitFor([&api] { return !api->isTestingConnection(); }, 30000));
        return api;
    }

    QList<IntegrationItem *> readPolling(CorumClearApi &api, const QDateTime &from, const QDateTime &to)
    {
        // The spies exist before the call, so a signal emitted during getScripts() is still
        // recorded.
        QSignalSpy done(&api, &IntegrationApi::getScriptsComplete);
        QSignalSpy failed(&api, &IntegrationApi::getScriptsFailed);
        api.getScripts(from, to, true);
        // An empty list stands for a time-out or for any failure signal.
        if (!done.wait(20000) || !failed.isEmpty())
            return {};
        // The lambda gives QCOMPARE a void function to return from on failure, since this method
        // returns a list. The second signal argument must be true, matching the true passed to
        // getScripts().
        [&] { QCOMPARE(done.first().at(1).toBool(), true); }();
        // The caller owns these items and deletes them.
        return done.first().at(0).value<QList<IntegrationItem *>>();
    }

private slots:
    void initTestCase()
    {
        // Everything else uses the fixture, so nothing runs if it fails to start.
        QVERIFY2(fixture.start(), qPrintable(fixture.errorText()));
        log = std::make_unique<LogCapture>();
        // Routes Qt messages through the application's logger, so CorumClearApi's lines reach the
        // capture.
        qInstallMessageHandler(Logger::loggerMessageHandler);
        // These test overrides hold for every test. The 3000 ms utility time-out keeps the
        // silent-utility case short.
        CorumClearApi::setClientDirectoryForTesting(fixture.clientDirectory());
        CorumClearApi::setUtilityTimeoutForTesting(3000);
    }

    void init()
    {
        QFile::remove(TestEnvironment::settingsFilePath());
        log->clear();
        // Tests that change the utility output or empty the view get both reset here, along with
        // one sample row "100" at dispensedUtc.
        fixture.setUtilityOutput(fixture.defaultOutput());
        QVERIFY(fixture.clearRows());
        QVERIFY(fixture.addRows({CorumClearFixture::sampleRow(QStringLiteral("100"), dispensedUtc)}));
    }

    void startsDisabledAndLoadsWithoutTouchingThePartner()
    {
        CorumClearApi api;
        // Prescriptions are on and invoices off even before loadSettings().
        QVERIFY(api.isPrescriptionsEnabled());
        QVERIFY(!api.isInvoicesEnabled());
        QCOMPARE(api.dispensingName(), QStringLiteral("corumclear"));
        QVERIFY(api.qt_metacast("NetworkListener") && api.qt_metacast("MSODBCClient"));
        api.loadSettings();
        QVERIFY(!api.isEnabled());
        QVERIFY(!api.isActive());
        // With nothing enabled in the settings, loading neither runs the utility nor writes the
        // prescriptions key.
        QVERIFY(!logged(QStringLiteral("Fetching Corum Clear details")));
        QVERIFY(!stored(QStringLiteral("Integration/CorumClearPrescriptionsEnabled")).isValid());
    }

    void keepsThePasswordEncrypted()
    {
        CorumClearApi api;
        QSignalSpy changed(&api, &OdbcIntegration::passwordChanged);
        api.setPassword(QStringLiteral("s3cret"));
        const QString cipherText = stored(QStringLiteral("Integration/CorumClearPassword")).toString();
        QVERIFY(!cipherText.isEmpty());
        QVERIFY(!cipherText.contains(QStringLiteral("s3cret")));
        // Equality with its upper-case form means the stored text has no lower-case letters.
        QCOMPARE(cipherText, cipherText.toUpper());
        QCOMPARE(api.password(), QStringLiteral("s3cret"));
        // Setting the same value again must not emit passwordChanged a second time.
        api.setPassword(QStringLiteral("s3cret"));
        QCOMPARE(changed.count(), 1);

        // A new object reads the stored cipher text back to the same plain password.
        CorumClearApi reloaded;
        reloaded.loadSettings();
        QCOMPARE(reloaded.password(), QStringLiteral("s3cret"));
    }

    void logsActivationChangesOnly()
    {
        CorumClearApi api;
        QSignalSpy active(&api, &IntegrationApi::activeChanged);
        api.setEnabled(true);
        api.setActive(true);
        api.setActive(true);
        // Of these three calls, only two emit activeChanged, and "activated" is logged once.
        QCOMPARE(active.count(), 2);
        QCOMPARE(log->lines().filter(QStringLiteral("Corum Clear integration activated")).size(), 1);
        QSignalSpy enabled(&api, &IntegrationApi::enabledChanged);
        // Disabling also deactivates, logs the change and stores false.
        api.setEnabled(false);
        QCOMPARE(enabled.count(), 1);
        QVERIFY(!api.isActive());
        QVERIFY(logged(QStringLiteral("Corum Clear integration deactivated")));
        QCOMPARE(stored(QStringLiteral("Integration/CorumClearEnabled")).toBool(), false);
    }

    void startWhileDisabledOnlyStores()
    {
        CorumClearApi api;
        // While disabled, start() only stores the values; the username is checked, but the
        // password is not read back here.
        api.start(QStringLiteral("srv"), QStringLiteral("db"), QStringLiteral("me"), QStringLiteral("pw"));
        QCOMPARE(stored(QStringLiteral("Integration/CorumClearServerName")).toString(), QStringLiteral("srv"));
        QCOMPARE(stored(QStringLiteral("Integration/CorumClearDatabaseName")).toString(), QStringLiteral("db"));
        QCOMPARE(stored(QStringLiteral("Integration/CorumClearUsername")).toString(), QStringLiteral("me"));
        QVERIFY(!api.isActive());
        QVERIFY(!logged(QStringLiteral("Fetching Corum Clear details")));
    }

    void utilityDetailsReplaceTheSettingsAndTheTestPasses()
    {
        CorumClearApi api;
        // The typed values must all be replaced by what the utility prints.
        api.start(QStringLiteral("typed"), QStringLiteral("typed"), QStringLiteral("typed"), QStringLiteral("typed"));
        QSignalSpy error(&api, &OdbcIntegration::errorChanged);
        QVERIFY(api.testConnection());
        // One errorChanged, ending with an empty error.
        QCOMPARE(error.count(), 1);
        QCOMPARE(api.error(), QString());
        QCOMPARE(api.serverName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(api.databaseName(), QString::fromLatin1(PgStandIn::databaseName));
        QCOMPARE(api.username(), QString::fromLatin1(CorumClearFixture::login));
        QCOMPARE(api.password(), QString::fromLatin1(CorumClearFixture::loginPassword));
        QCOMPARE(stored(QStringLiteral("Integration/CorumClearServerName")).toString(), QStringLiteral("127.0.0.1"));
        // The utility receives exactly one argument, this fixed identifier.
        QCOMPARE(fixture.utilityArguments(), QStringList{QStringLiteral("4B7E2A91-C3D5-4F08-9A6E-1D2C7B5F3E80")});
        QVERIFY(logged(QStringLiteral("Fetching Corum Clear details from ") + fixture.clientDirectory()
                       + QStringLiteral("/Corum.Util.ClearConnect.exe")));
        // Neither the utility's output nor the password reaches the log.
        QVERIFY(!logged(QString::fromLatin1(CorumClearFixture::loginPassword)));
    }

    void failingTestsSayWhy_data()
    {
        QTest::addColumn<QByteArray>("utilityOutput");
        QTest::addColumn<bool>("emptyView");
        QTest::addColumn<QString>("error");
        // "empty view": the default utility output with no rows, so the test reaches the database
        // but finds nothing.
        QTest::newRow("empty view") << QByteArray() << true
                                    << QStringLiteral("Tavrinhall.Prescriptions is empty in Corum Clear");
        // "wrong login": utility output with a login the database refuses, so the error starts
        // with the open failure.
        QTest::newRow("wrong login") << QByteArray("Data Source=127.0.0.1;database=vlmdb;User ID=nobody;Password=x;")
                                     << false << QStringLiteral("Database failed to open, error: ");
    }

    void failingTestsSayWhy()
    {
        QFETCH(QByteArray, utilityOutput);
        QFETCH(bool, emptyView);
        QFETCH(QString, error);
        if (!utilityOutput.isEmpty())
            fixture.setUtilityOutput(utilityOutput);
        if (emptyView)
            QVERIFY(fixture.clearRows());
        CorumClearApi api;
        QVERIFY(!api.testConnection());
        QVERIFY2(api.error().startsWith(error), qPrintable(api.error()));
        QVERIFY(logged(QStringLiteral("Debug: CorumClearApi::testConnection")));
    }

    void silentUtilityLeavesTheStoredSettings()
    {
        {
            // In its own scope, so this object's successful test stores the utility's details and
            // the object is gone before the utility goes silent.
            CorumClearApi first;
            QVERIFY(first.testConnection());
        }
        fixture.setUtilitySilent();
        store(QStringLiteral("Integration/CorumClearEnabled"), true);
        CorumClearApi api;
        api.loadSettings();
        // QTRY_VERIFY waits up to its default 5 s, longer than the 3000 ms utility time-out.
        QTRY_VERIFY(!api.isTestingConnection());
        // Active on the details stored by the first object, even though the utility gave nothing
        // this time.
        QVERIFY(api.isActive());
        QVERIFY(logged(QStringLiteral("Could not fetch details from")));
    }

    void mapsRows_data()
    {
        QTest::addColumn<bool>("sync");
        QTest::addColumn<Fields>("row");
        QTest::addColumn<Fields>("expected");

        // Each row lists only the columns to change from the sample row and only the fields to
        // check. DispensedDate is expected as the UTC clock reading held as a local-time
        // QDateTime.
        QTest::newRow("full row, polling")
            << false << Fields{}
            << Fields{{"IntegrationQueueSourceID", "corum-clear-100"}, {"PatientFirstName", "Ada"},
                      {"PatientLastName", "Lovelace"}, {"PatientDateOfBirth", QDate(1961, 12, 10)},
                      {"PatientSex", "F"}, {"PatientAddress", "1 George St"}, {"PatientCity", "Sydney"},
                      {"PatientPostCode", "2000"}, {"PatientState", "NSW"},
                      {"PatientEmail", "ada@example.org"}, {"PatientPhoneNumber", ""},
                      {"PatientMobileNumber", "0412345678"}, {"PatientMedicareNumber", "2123456701"},
                      {"PatientMedicareCardPosition", "1"}, {"DoctorFirstName", "John"},
                      {"DoctorLastName", "Snow"}, {"DoctorSex", "M"}, {"DoctorPrescriberNumber", "123456"},
                      {"DoctorAhpra", ""}, {"DoctorClinicName", ""}, {"DoctorAddress", "2 Clinic Rd"},
                      {"DoctorCity", "Parramatta"}, {"DoctorState", "NSW"}, {"DoctorPostCode", "2150"},
                      {"DoctorWorkPhone", "0287654321"}, {"DoctorEmail", "dr@example.org"},
                      {"PharmacistFirstName", "Grace"}, {"PharmacistLastName", "Hopper"},
                      {"PharmacistAhpra", "PHA0001234567"}, {"PharmacistSex", ""},
                      {"PharmacistDateOfBirth", QDate(1980, 1, 2)}, {"PharmacistEmail", "grace@example.org"},
                      {"PharmacistHomePhoneNumber", ""}, {"PharmacistMobileNumber", "0400111222"},
                      {"PharmacistWorkPhoneNumber", ""}, {"PharmacistRole", 2},
                      {"DispensedDate", QDateTime(dispensedUtc.date(), dispensedUtc.time())},
                      {"MatchName", "Oxycodone 5 mg tablet"}, {"DrugTPP", "TPP-42"}, {"Quantity", 20.0},
                      {"ScriptNumber", "100"}, {"IncomingProductName", "Oxycodone 5 mg tablet"},
                      {"IsOwing", false}, {"IsDeferred", false}, {"IsDeleted", false}, {"IsS8", true},
                      {"PBSItemCode", ""}};
        // The sync path puts PhoneNumber into the patient phone and leaves mobile empty. It also
        // trims " M " to "Male" and fills the PBS code.
        QTest::newRow("sync reads PhoneNumber, spells the sex, adds the PBS code")
            << true << Fields{{"PatientSex", " M "}}
            << Fields{{"PatientPhoneNumber", "0298765432"}, {"PatientMobileNumber", ""},
                      {"PatientSex", "Male"}, {"PBSItemCode", "1234X"}};
        QTest::newRow("sync: lower-case sex is not recognised")
            << true << Fields{{"PatientSex", " m "}} << Fields{{"PatientSex", ""}};
        QTest::newRow("sync: F") << true << Fields{{"PatientSex", "F"}} << Fields{{"PatientSex", "Female"}};
        // The Phone column goes to the patient landline, and PharmacistPhone goes to the
        // pharmacist work phone unchanged; both mobiles stay empty.
        QTest::newRow("landline and pharmacist landline")
            << false << Fields{{"Phone", "0298765432"}, {"PharmacistPhone", "(02) 9876 5432"}}
            << Fields{{"PatientPhoneNumber", "0298765432"}, {"PatientMobileNumber", ""},
                      {"PharmacistWorkPhoneNumber", "(02) 9876 5432"}, {"PharmacistMobileNumber", ""}};
        QTest::newRow("empty phones")
            << false << Fields{{"Phone", ""}, {"PharmacistPhone", ""}}
            << Fields{{"PatientPhoneNumber", ""}, {"PatientMobileNumber", ""},
                      {"PharmacistWorkPhoneNumber", ""}, {"PharmacistMobileNumber", ""}};
        // Only "8A" counts as S8 here; "S8" and "4" do not.
        QTest::newRow("schedule 8A") << false << Fields{{"Schedule", "8A"}} << Fields{{"IsS8", true}};
        QTest::newRow("schedule S8") << false << Fields{{"Schedule", "S8"}} << Fields{{"IsS8", false}};
        QTest::newRow("schedule 4") << false << Fields{{"Schedule", "4"}} << Fields{{"IsS8", false}};
        QTest::newRow("flags")
            << false << Fields{{"Owing", true}, {"Deferred", true}, {"Cancelled", true}}
            << Fields{{"IsOwing", true}, {"IsDeferred", true}, {"IsDeleted", true}};
        // NULL columns come out as empty text, invalid dates, false and 0.0 rather than failing
        // the row.
        QTest::newRow("NULL columns")
            << false
            << Fields{{"Givennames", QVariant()}, {"DateOfBirth", QVariant()}, {"Phone", QVariant()},
                      {"Schedule", QVariant()}, {"Owing", QVariant()}, {"Quantity", QVariant()},
                      {"PharmacistBirthday", QVariant()}}
            << Fields{{"PatientFirstName", ""}, {"PatientDateOfBirth", QDate()}, {"PatientPhoneNumber", ""},
                      {"PatientMobileNumber", ""}, {"IsS8", false}, {"IsOwing", false}, {"Quantity", 0.0},
                      {"PharmacistDateOfBirth", QDate()}};
    }

    void mapsRows()
    {
        QFETCH(bool, sync);
        QFETCH(Fields, row);
        QFETCH(Fields, expected);
        // Starts from the default row and lays the data row's columns over it.
        QVariantHash values = CorumClearFixture::sampleRow(QStringLiteral("100"), dispensedUtc);
        for (auto it = row.cbegin(); it != row.cend(); ++it)
            values.insert(it.key(), it.value());
        QVERIFY(fixture.clearRows());
        QVERIFY(fixture.addRows({values}));

        auto api = readyIntegration();
        QVERIFY(api->isActive());
        // Sixty seconds either side of the dispensed time, converted to local time, because the
        // API takes local window ends.
        const QDateTime from = dispensedUtc.addSecs(-60).toLocalTime();
        const QDateTime to = dispensedUtc.addSecs(60).toLocalTime();
        bool ok = false;
        QList<IntegrationItem *> items = sync ? api->getScriptsSync(from, to, nullptr, &ok)
                                              : readPolling(*api, from, to);
        // ok exists only on the sync path; polling reports through its spies instead.
        QVERIFY(!sync || ok);
        QCOMPARE(items.size(), 1);
        for (auto it = expected.cbegin(); it != expected.cend(); ++it)
            QVERIFY2(field(*items.first(), it.key()) == it.value(),
                     qPrintable(it.key() + QStringLiteral(": ") + field(*items.first(), it.key()).toString()));
        qDeleteAll(items);
    }

    void windowIsInclusiveInUtcAndOrderedByScriptNumber()
    {
        QVERIFY(fixture.clearRows());
        // Rows at t, t+60 s, t+61 s and t−1 s. With the window [t, t+60 s], only "300" and "200"
        // fall inside, because both ends count.
        QVERIFY(fixture.addRows({CorumClearFixture::sampleRow(QStringLiteral("300"), dispensedUtc),
                                 CorumClearFixture::sampleRow(QStringLiteral("200"), dispensedUtc.addSecs(60)),
                                 CorumClearFixture::sampleRow(QStringLiteral("250"), dispensedUtc.addSecs(61)),
                                 CorumClearFixture::sampleRow(QStringLiteral("150"), dispensedUtc.addSecs(-1))}));
        auto api = readyIntegration();
        // The window's ends are local times; the view is compared in UTC.
        const QList<IntegrationItem *> items =
            readPolling(*api, dispensedUtc.toLocalTime(), dispensedUtc.addSecs(60).toLocalTime());
        QStringList numbers;
        for (IntegrationItem *item : items)
            numbers << item->scriptNumber();
        // "200" comes before "300" even though "300" was added first.
        QCOMPARE(numbers, (QStringList{"200", "300"}));
        qDeleteAll(items);
        // The log line starts with the window's start as local TextDate.
        const QString prefix = QStringLiteral("CorumClearApi::getScripts(")
            + dispensedUtc.toLocalTime().toString(Qt::TextDate) + QStringLiteral(", ");
        QVERIFY(logged(prefix));
        QVERIFY(logged(QStringLiteral(")    START")));
        QVERIFY(logged(QStringLiteral(")    COMPLETE")));
    }

    void failedReadsReportFailure_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("logText");
        // The four ways to fail: an invalid start, a broken view, a wrong password, and a
        // connection lock held by the test.
        QTest::newRow("invalid from") << "from" << "    FAILED: Invalid fromDate";
        QTest::newRow("statement fails") << "view" << "    FAILED: Failed to execute statement - ";
        QTest::newRow("cannot log in") << "login" << "    FAILED: Database Failed to open - ";
        QTest::newRow("connection busy") << "lock" << " TIMED OUT";
    }

    void failedReadsReportFailure()
    {
        QFETCH(QString, how);
        QFETCH(QString, logText);
        auto api = readyIntegration();
        QVERIFY(api->isActive());
        // One day either side of the dispensed time, unless "from" replaces the start with an
        // invalid QDateTime.
        QDateTime from = dispensedUtc.addDays(-1);
        if (how == QLatin1String("from"))
            from = QDateTime();
        if (how == QLatin1String("view"))
            QVERIFY(fixture.breakView(true));
        if (how == QLatin1String("login"))
            api->setPassword(QStringLiteral("wrong"));
        if (how == QLatin1String("lock"))
            api->connectionLock().lock();

        QSignalSpy done(api.get(), &IntegrationApi::getScriptsComplete);
        QSignalSpy failed(api.get(), &IntegrationApi::getScriptsFailed);
        api->getScripts(from, dispensedUtc.addDays(1), false);
        QVERIFY(failed.wait(20000));
        QCOMPARE(done.count(), 0);
        // The failure signal carries the start exactly as passed, including the invalid one.
        QCOMPARE(failed.first().at(0).toDateTime(), from);
        QVERIFY2(logged(logText), qPrintable(log->text()));
        QVERIFY(!logged(QStringLiteral("    COMPLETE")));

        bool ok = true;
        // The sync read must fail the same way, with an empty list and ok set to false.
        QVERIFY(api->getScriptsSync(from, dispensedUtc.addDays(1), nullptr, &ok).isEmpty());
        QVERIFY(!ok);

        // The fixture is shared across tests, so the view is restored here.
        if (how == QLatin1String("view"))
            QVERIFY(fixture.breakView(false));
        // Unlocked before api is destroyed at the end of the scope.
        if (how == QLatin1String("lock"))
            api->connectionLock().unlock();
    }
};

TAVRIN_TEST_MAIN(TestCorumClearApi)
#include "test_corumclearapi.moc"
