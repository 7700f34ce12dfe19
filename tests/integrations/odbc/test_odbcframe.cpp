/*
 * Runs the shared ODBC integration frame once per partner profile, against SQLite databases
 * reached through the ODBC driver manager under the SQL Server driver names. initTestCase
 * registers that driver and routes messages through Logger into a LogCapture. It also installs a
 * statement rewrite hook that counts every statement and maps the partners' COUNT and TOP 10
 * statements onto the frame_rows table, moves into the temporary folder, and fills rows.db with
 * five rows. init deletes the settings file and clears the log, so each test starts with no stored
 * keys. Data-driven tests carry a "profile" column: make() builds that profile's integration, and
 * configure() stores a login that points at a chosen database file.
 */
#include "cipher/cipher.h"
#include "database/database.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "odbc/corumclearapi.h"
#include "odbc/corumlotsapi.h"
#include "odbc/fredofficeapi.h"
#include "odbc/odbcintegration.h"
#include "odbc/odbcstatement.h"
#include "odbc/posworksapi.h"
#include "odbc/rxoneapi.h"
#include "settings/appsettings.h"

#include "filesizelimit.h"
#include "logcapture.h"
#include "odbcstandin.h"
#include "peertestkit.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaProperty>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

#include <atomic>
#include <functional>
#include <memory>

namespace {

// Set by configure and read by FixedLoginPartner::connectionString as its database, because that
// profile stores no database name of its own.
QString g_fixturePath;

// A partner with a login of its own: the user gives only the server, the
// program the rest; its failure text is published under a name of its own.
// It exists only here, and needs nothing of the frame that the frame does
// not offer.
class FixedLoginPartner : public OdbcIntegration
{
    Q_OBJECT
    Q_PROPERTY(QString serverName READ serverName WRITE setServerName NOTIFY serverNameChanged)
    Q_PROPERTY(QString connectionFault READ error NOTIFY errorChanged)

public:
    // userLogin false means the settings keep only the server. statusQueryType is the peer
    // question number used in peerStatusAnswer, whose answer arrives as that number plus one, here
    // 91.
    static OdbcIntegrationProfile fixedProfile()
    {
        OdbcIntegrationProfile p;
        p.dispensingName = QStringLiteral("fixedlogin");
        p.connectionName = QStringLiteral("FIXED LOGIN DRIVER");
        p.keyPrefix = QStringLiteral("FixedLogin");
        p.logName = QStringLiteral("FixedLoginPartner");
        p.activatedText = QStringLiteral("Fixed Login integration activated");
        p.deactivatedText = QStringLiteral("Fixed Login integration deactivated");
        p.statusQueryType = 90;
        p.userLogin = false;
        // This statement starts with "SELECT COUNT(*) FROM", so the rewrite hook turns it into a
        // count of frame_rows. testEmptyText is the error connectionTest expects when that count
        // is zero.
        p.testStatement = QStringLiteral("SELECT COUNT(*) FROM [Fixed].[Rows]");
        p.testEmptyText = QStringLiteral("Fixed rows are empty");
        return p;
    }

    explicit FixedLoginPartner(QObject *parent = nullptr)
        : OdbcIntegration(fixedProfile(), parent)
    {
    }

    Q_INVOKABLE void connectDb(QString serverName) { applyServer(serverName); }

    QString connectionString() const override
    {
        // The connection string is built from the driver part outward. The database is the global
        // fixture path, and the user and password are constants, none of which come from settings.
        QString connection = driverPart();
        serverPart(connection, serverName());
        databasePart(connection, g_fixturePath);
        userPart(connection, QStringLiteral("fixed-user"));
        passwordPart(connection, QStringLiteral("fixed-pass"));
        return connection;
    }

    // The extraction driver, for the tests of its endings.
    void extractRows(const QString &statement, const QDateTime &to)
    {
        // file and zipFile point at the inherited buffer members, so scriptFile() returns the same
        // file that extract writes.
        Extraction x;
        x.prefix = QStringLiteral("FixedLoginPartner::extractScriptData");
        x.fileType = QStringLiteral("script");
        x.query.statement = statement;
        x.query.to = to;
        x.file = &scriptBufferFile;
        x.zipFile = &scriptZipFile;
        x.token = QStringLiteral("token");
        extract(x, OdbcRead::Words());
    }
    // Gives tests the buffer file, so they can read its output or put a folder at its path.
    QFile &scriptFile() { return scriptBufferFile; }
};

// One partner's profile as the frame test meets it.
struct Profile
{
    // Returns a new object; make() takes ownership of it in a unique_ptr.
    std::function<OdbcIntegration *()> make;
    // Name of the Q_PROPERTY that carries the failure text; settingsRoundTrip checks that it
    // exists.
    QString errorProperty;
    // Whether a failed test fills the failure text (and says so).
    bool reportsTestFailure = true;
    // Whether the test needs rows, or only a statement that runs.
    bool testNeedsRows = true;
};
using Profiles = QMap<QString, Profile>;

const Profiles &profiles()
{
    // A QMap, so data rows come out in key order. The one profile with both flags false passes its
    // test on any reachable database, even an empty one, and never emits errorChanged from it.
    static const Profiles table = {
        {QStringLiteral("Corum Clear"), {[] { return new CorumClearApi; }, QStringLiteral("error")}},
        {QStringLiteral("Corum LOTS"), {[] { return new CorumLotsApi; }, QStringLiteral("error")}},
        {QStringLiteral("Fred Office"), {[] { return new FredOfficeApi(nullptr); }, QStringLiteral("error")}},
        {QStringLiteral("RxOne"), {[] { return new RxOneApi; }, QStringLiteral("error")}},
        {QStringLiteral("POS Works"), {[] { return new PosWorksApi; }, QStringLiteral("connectionError"), false, false}},
        {QStringLiteral("fixed login"), {[] { return new FixedLoginPartner; }, QStringLiteral("connectionFault")}},
    };
    return table;
}

QString key(const OdbcIntegration &api, const char *name)
{
    // For example, keyPrefix "FixedLogin" with "ServerName" gives
    // "Integration/FixedLoginServerName".
    return QStringLiteral("Integration/") + api.profile().keyPrefix + QLatin1String(name);
}

std::unique_ptr<QSettings> settingsFile()
{
    // The QSettings is owned by the unique_ptr and destroyed at the end of the caller's scope,
    // which lets Qt write out any values set through it.
    return std::unique_ptr<QSettings>(AppSettings::open());
}

QDateTime at(int hour)
{
    return QDateTime(QDate(2024, 3, 5), QTime(hour, 0));
}

bool hasProperty(const QObject &object, const char *name)
{
    // Finds properties declared by the object's class and by all its bases.
    return object.metaObject()->indexOfProperty(name) >= 0;
}

} // namespace

// The ODBC frame, once for every partner's profile: the settings, the flags,
// the connection test, the one read routine, the extraction driver and the
// peer status answer, against a SQLite stand-in behind the real ODBC driver
// manager (registered under the SQL Server driver names).
class TestOdbcFrame : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    std::unique_ptr<LogCapture> log;
    NetworkManager *network = nullptr;
    Database *database = nullptr;
    // Incremented by the rewrite hook for every statement. Tests compare it before and after a
    // call to prove that nothing was prepared.
    std::atomic<int> prepared{0};

    std::unique_ptr<OdbcIntegration> make()
    {
        QFETCH(QString, profile);
        // Reads the "profile" column of the current data row, so only tests that declare that
        // column can call it.
        return std::unique_ptr<OdbcIntegration>(profiles().value(profile).make());
    }

    // Stores a login that reaches the fixture, as the dialog would have.
    void configure(OdbcIntegration &api, const QString &database)
    {
        api.setServerName(QStringLiteral("127.0.0.1"));
        // Profiles without their own user login get only a server name; their database comes from
        // g_fixturePath instead.
        if (api.profile().userLogin) {
            api.setDatabaseName(database);
            api.setUsername(QStringLiteral("user"));
            api.setPassword(QStringLiteral("secret"));
        }
        g_fixturePath = database;
        // POS Works names its database "Integrations", which the driver
        // opens in the working folder (this test's): the fixture goes there,
        // or a folder of that name, which opens as nothing.
        if (qobject_cast<PosWorksApi *>(&api)) {
            const QString integrations = QDir::current().filePath(QStringLiteral("Integrations"));
            // QFile::copy does not overwrite an existing file, so any file or folder left by an
            // earlier test is removed first.
            QFile::remove(integrations);
            QDir(integrations).removeRecursively();
            if (QFile::exists(database))
                QFile::copy(database, integrations);
            else
                QDir().mkpath(integrations);
        }
    }

    bool fillFixture(const QString &path, int rows)
    {
        // A fixed connection name is used. The inner block destroys db and q before
        // removeDatabase, because Qt warns if a connection is removed while still in use.
        const QString name = QStringLiteral("fixture-writer");
        bool ok = true;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path);
            ok = db.open();
            QSqlQuery q(db);
            // The table is dropped and recreated, so a path filled again, such as test-0.db, holds
            // exactly the requested rows.
            ok = ok && q.exec(QStringLiteral("DROP TABLE IF EXISTS frame_rows"))
                && q.exec(QStringLiteral("CREATE TABLE frame_rows (id INTEGER, name TEXT, stamp TEXT)"));
            for (int i = 1; i <= rows && ok; ++i) {
                // Row i is stamped with hour 8 + i % 8, so the five rows of rows.db get hours 9 to
                // 13. A 9-to-12 window therefore takes rows 1 to 4.
                ok = q.exec(QStringLiteral("INSERT INTO frame_rows VALUES (%1, 'row %1', '%2')")
                                .arg(i)
                                .arg(OdbcRead::windowText(at(8 + i % 8))));
            }
        }
        QSqlDatabase::removeDatabase(name);
        return ok;
    }

    static void addProfiles()
    {
        QTest::addColumn<QString>("profile");
        // Adds one data row per profile, named by its key.
        for (auto it = profiles().cbegin(); it != profiles().cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        log = std::make_unique<LogCapture>();
        qInstallMessageHandler(Logger::loggerMessageHandler);
        // The partners' own test statements name SQL Server schemas; the
        // stand-in counts its one table instead. Every statement is counted.
        OdbcStatement::setRewriteForTesting([this](const QString &sql) {
            ++prepared;
            // For example, the fixed-login test statement "SELECT COUNT(*) FROM [Fixed].[Rows]"
            // becomes a count of frame_rows.
            if (sql.startsWith(QLatin1String("SELECT COUNT(*) FROM")))
                return QStringLiteral("SELECT COUNT(*) FROM frame_rows");
            // SQLite has no TOP, so this statement is replaced with a LIMIT form whose columns use
            // the names ScriptId and DrugName.
            if (sql.startsWith(QLatin1String("SELECT TOP 10")))
                return QStringLiteral("SELECT id AS ScriptId, name AS DrugName FROM frame_rows ORDER BY id DESC LIMIT 10");
            return sql;
        });
        // Relative database names, such as the one placed by configure, resolve inside the
        // temporary folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        // Corum Clear's utility is not installed here: its test keeps the
        // stored login.
        CorumClearApi::setClientDirectoryForTesting(dir.filePath(QStringLiteral("no-client")));
        CorumClearApi::setUtilityTimeoutForTesting(500);
        {
            const auto settings = settingsFile();
            // Written in its own scope, so the value is saved before NetworkManager is constructed
            // on the next line.
            settings->setValue(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
        }
        network = new NetworkManager(nullptr, this);
        database = new Database(this);
        // rows.db, with five rows, is shared by most of the tests below.
        QVERIFY(fillFixture(dir.filePath(QStringLiteral("rows.db")), 5));
    }

    void init()
    {
        // Every test starts without stored keys; loadingWithoutKeys depends on this.
        QFile::remove(TestEnvironment::settingsFilePath());
        log->clear();
    }

    void settingsRoundTrip_data() { addProfiles(); }
    void settingsRoundTrip()
    {
        const auto api = make();
        const bool userLogin = api->profile().userLogin;
        configure(*api, QStringLiteral("pharmacy.db"));
        {
            const auto settings = settingsFile();
            QCOMPARE(settings->value(key(*api, "ServerName")).toString(), QStringLiteral("127.0.0.1"));
            if (userLogin) {
                const QString stored = settings->value(key(*api, "Password")).toString();
                // The stored password is not the plain text, contains no lowercase letters, and
                // decrypts back with Cipher.
                QVERIFY(stored != QLatin1String("secret"));
                QCOMPARE(stored, stored.toUpper());
                QCOMPARE(Cipher().decrypt(stored), QStringLiteral("secret"));
            }
            // A login of its own is neither stored nor shown to the window.
            for (const char *name : {"DatabaseName", "Username", "Password"})
                QCOMPARE(settings->contains(key(*api, name)), userLogin);
        }
        for (const char *name : {"databaseName", "username", "password"})
            QCOMPARE(hasProperty(*api, name), userLogin);
        QFETCH(QString, profile);
        const QString errorProperty = profiles().value(profile).errorProperty;
        QVERIFY(hasProperty(*api, qPrintable(errorProperty)));
        QVERIFY(hasProperty(*api, "serverName"));

        // A second instance reads the settings back. A profile without its own login gets empty
        // password and database, because neither was stored.
        const auto loaded = make();
        loaded->loadSettings();
        QCOMPARE(loaded->serverName(), QStringLiteral("127.0.0.1"));
        QCOMPARE(loaded->password(), userLogin ? QStringLiteral("secret") : QString());
        QCOMPARE(loaded->databaseName(), userLogin ? QStringLiteral("pharmacy.db") : QString());
    }

    void loadingWithoutKeys_data() { addProfiles(); }
    void loadingWithoutKeys()
    {
        const auto api = make();
        QSignalSpy errorChanged(api.get(), &OdbcIntegration::errorChanged);
        api->loadSettings();
        QVERIFY(!api->isEnabled());
        QVERIFY(!api->isActive());
        // Profiles that store content flags default both flags to on when no key exists.
        if (api->profile().storesContentFlags)
            QVERIFY(api->isPrescriptionsEnabled() && api->isInvoicesEnabled());
        QVERIFY(api->serverName().isEmpty());
        // No connection test without the user's consent.
        QCOMPARE(errorChanged.count(), 0);
        QVERIFY(!log->contains(QStringLiteral("Fetching Corum Clear details")));
    }

    void enableRules_data() { addProfiles(); }
    void enableRules()
    {
        const auto api = make();
        api->setEnabled(true);
        QSignalSpy activeChanged(api.get(), &IntegrationApi::activeChanged);
        // Setting active twice emits activeChanged both times, but the activated text is logged
        // only once.
        api->setActive(true);
        api->setActive(true);
        QCOMPARE(activeChanged.count(), 2);
        QCOMPARE(log->lines().filter(api->profile().activatedText).size(), 1);

        api->setEnabled(true);
        QSignalSpy enabledChanged(api.get(), &IntegrationApi::enabledChanged);
        // Disabling emits once, drops active, logs the deactivation and stores Enabled as false.
        api->setEnabled(false);
        QCOMPARE(enabledChanged.count(), 1);
        QVERIFY(!api->isActive());
        QVERIFY(log->contains(api->profile().deactivatedText));
        QCOMPARE(settingsFile()->value(key(*api, "Enabled")).toBool(), false);
    }

    void connectionTest_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<int>("rows");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("passes");
        for (auto it = profiles().cbegin(); it != profiles().cend(); ++it) {
            // Each profile gets three cases: three rows, an empty table, and a path whose folder
            // does not exist.
            QTest::addRow("%s, rows", qPrintable(it.key())) << it.key() << 3 << true << true;
            QTest::addRow("%s, empty", qPrintable(it.key())) << it.key() << 0 << true << false;
            QTest::addRow("%s, no database", qPrintable(it.key())) << it.key() << 0 << false << false;
        }
    }

    void connectionTest()
    {
        QFETCH(int, rows);
        QFETCH(bool, reachable);
        QFETCH(bool, passes);
        const QString path = reachable ? dir.filePath(QStringLiteral("test-%1.db").arg(rows))
                                       : dir.filePath(QStringLiteral("missing/folder/none.db"));
        if (reachable)
            QVERIFY(fillFixture(path, rows));
        const auto api = make();
        QFETCH(QString, profile);
        const Profile &shape = profiles().value(profile);
        configure(*api, path);
        QSignalSpy errorChanged(api.get(), &OdbcIntegration::errorChanged);
        // For example, the profile with testNeedsRows false, on an empty but reachable database,
        // has passes false and reachable true and is still expected to return true.
        QCOMPARE(api->testConnection(), passes || (reachable && !shape.testNeedsRows));
        // Reporting profiles emit errorChanged exactly once, even when the test passes; the others
        // emit nothing.
        QCOMPARE(errorChanged.count(), shape.reportsTestFailure ? 1 : 0);
        if (passes || !shape.reportsTestFailure)
            QVERIFY(api->error().isEmpty());
        else if (reachable)
            QCOMPARE(api->error(), api->profile().testEmptyText);
        else
            QVERIFY2(api->error().startsWith(QLatin1String("Database failed to open, error: ")), qPrintable(api->error()));
        // The named connection is removed after every test, whatever the outcome.
        QVERIFY(!QSqlDatabase::contains(api->profile().connectionName));
    }

    // A read holding the connection: the window's thread does not wait for
    // it. The error says the test waits, settings that were never tested
    // are not reported as working, and the test runs once the lock is free,
    // active following it.
    void testWhileAReadHoldsTheLock_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("reachable");
        for (auto it = profiles().cbegin(); it != profiles().cend(); ++it) {
            QTest::addRow("%s, settings that work", qPrintable(it.key())) << it.key() << true;
            QTest::addRow("%s, settings that cannot connect", qPrintable(it.key())) << it.key() << false;
        }
    }

    void testWhileAReadHoldsTheLock()
    {
        QFETCH(QString, profile);
        QFETCH(bool, reachable);
        const Profile &shape = profiles().value(profile);
        const auto api = make();
        configure(*api, reachable ? dir.filePath(QStringLiteral("rows.db")) : dir.filePath(QStringLiteral("missing/none.db")));
        api->setEnabled(true);
        // Active from an earlier server: these settings were never tested.
        api->setActive(true);
        QSignalSpy activeChanged(api.get(), &IntegrationApi::activeChanged);
        // This is the same mutex the frame takes, so locking it here blocks the frame's test.
        const std::shared_ptr<QMutex> lock = api->connection().lock;
        lock->lock();
        // With the lock held, testConnection returns false and leaves a test waiting, so active
        // drops even though it was set before.
        api->setActive(api->testConnection());
        QVERIFY(!api->isActive());
        QVERIFY(api->isTestWaiting());
        QCOMPARE(api->error(), QLatin1String(OdbcIntegration::waitingText));
        // The log line is the log name, "::testConnection", four spaces, then the waiting text.
        QVERIFY(log->contains(api->profile().logName + QStringLiteral("::testConnection    ")
                              + QLatin1String(OdbcIntegration::waitingText)));
        lock->unlock();
        // QTRY_VERIFY runs the event loop until the waiting test has run, or until its default
        // timeout of five seconds.
        QTRY_VERIFY(!api->isTestWaiting());
        QCOMPARE(api->isActive(), reachable);
        if (reachable || !shape.reportsTestFailure)
            QVERIFY(api->error().isEmpty());
        else
            QVERIFY2(api->error().startsWith(QLatin1String("Database failed to open, error: ")), qPrintable(api->error()));
        QVERIFY(!QSqlDatabase::contains(api->profile().connectionName));

        // Settings whose test passed stay reported as working meanwhile.
        if (reachable) {
            lock->lock();
            // Settings that already passed make testConnection return true while the new test
            // waits.
            QVERIFY(api->testConnection());
            QCOMPARE(api->error(), QLatin1String(OdbcIntegration::waitingText));
            lock->unlock();
            QTRY_VERIFY(!api->isTestWaiting());
            QVERIFY(api->isActive());
            QVERIFY(api->error().isEmpty());
        }
    }

    // Switched off while its test waits: no test runs, nothing is shown.
    void switchedOffWhileATestWaits()
    {
        const std::unique_ptr<OdbcIntegration> api(new CorumLotsApi);
        configure(*api, dir.filePath(QStringLiteral("rows.db")));
        api->setEnabled(true);
        const std::shared_ptr<QMutex> lock = api->connection().lock;
        lock->lock();
        // The held lock makes the test wait; disabling on the next line must drop that waiting
        // test.
        QVERIFY(!api->testConnection());
        api->setEnabled(false);
        QVERIFY(!api->isTestWaiting());
        QVERIFY(api->error().isEmpty());
        lock->unlock();
        QVERIFY(!api->isActive());
    }

    void readOutcomes_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<QString>("statement");
        QTest::addColumn<bool>("reachable");
        QTest::addColumn<bool>("locked");
        QTest::addColumn<QString>("line"); // the words line expected in the log
        const OdbcRead::Words words;
        const QString window =
            QStringLiteral("SELECT id, name FROM frame_rows WHERE stamp >= '%1' AND stamp <= '%2' ORDER BY id");
        for (auto it = profiles().cbegin(); it != profiles().cend(); ++it) {
            // Held for the rows below: qPrintable alone would point into a
            // temporary gone at the end of its line.
            const QByteArray name = it.key().toUtf8();
            const char *p = name.constData();
            QTest::addRow("%s, complete", p) << it.key() << window << true << false << words.complete.text;
            QTest::addRow("%s, lock time-out", p) << it.key() << window << true << true << words.lockTimedOut.text;
            QTest::addRow("%s, open fails", p) << it.key() << window << false << false
                                               << words.openFailed.text.arg(QString());
            // Malformed SQL fails at prepare. The abs of the lowest 64-bit integer overflows in
            // SQLite, so it fails only at execution.
            QTest::addRow("%s, prepare fails", p) << it.key() << QStringLiteral("SELECT FROM WHERE") << true << false
                                                  << words.prepareFailed.text.arg(QString());
            QTest::addRow("%s, execute fails", p)
                << it.key() << QStringLiteral("SELECT abs(-9223372036854775807 - 1)") << true << false
                << words.executeFailed.text.arg(QString());
        }
    }

    // Every read ends in exactly one outcome, a failure never reads as "no
    // rows", and the connection and the lock are free afterwards.
    void readOutcomes()
    {
        QFETCH(QString, statement);
        QFETCH(bool, reachable);
        QFETCH(bool, locked);
        QFETCH(QString, line);
        const auto api = make();
        configure(*api, reachable ? dir.filePath(QStringLiteral("rows.db")) : dir.filePath(QStringLiteral("none/x.db")));
        OdbcRead::Query query;
        // withWindow writes the window into the two placeholders. hasWindow, from and to are also
        // set, so readRows has the window itself.
        query.statement = OdbcRead::withWindow(statement, at(9), at(12));
        query.hasWindow = true;
        query.from = at(9);
        query.to = at(12);
        // Every outcome line of this read begins with this prefix.
        const QString prefix = api->logPrefix(QStringLiteral("read"), at(9), at(12));
        const std::shared_ptr<QMutex> lock = api->connection().lock;
        if (locked)
            lock->lock();
        QStringList names;
        const OdbcRead::Outcome outcome = OdbcRead::readRows(
            api->connection(), prefix, OdbcRead::Words(), query, [&](const QSqlRecord &row, QString *) {
                names << row.value(QStringLiteral("name")).toString();
                return true;
            });
        if (locked)
            lock->unlock();
        const bool complete = line == OdbcRead::Words().complete.text;
        QCOMPARE(outcome.complete, complete);
        // A failure always carries a reason, and a complete read never does.
        QCOMPARE(outcome.reason.isEmpty(), complete);
        if (complete)
            QCOMPARE(names, (QStringList{"row 1", "row 2", "row 3", "row 4"}));
        QVERIFY2(log->lines().filter(prefix + line).size() == 1, qPrintable(log->text()));
        QCOMPARE(log->contains(prefix + OdbcRead::Words().complete.text), complete);
        QVERIFY(!QSqlDatabase::contains(api->profile().connectionName));
        // try_lock succeeds only if the read has released the lock.
        QVERIFY(lock->try_lock());
        lock->unlock();
    }

    // Each row's values go into one record by index; a handler that keeps a
    // row keeps that row's values, and the rows of a read share one copy of
    // a repeated text while different texts stay apart.
    void rowsKeepTheirValuesAndShareRepeatedTexts_data() { addProfiles(); }
    void rowsKeepTheirValuesAndShareRepeatedTexts()
    {
        const auto api = make();
        configure(*api, dir.filePath(QStringLiteral("rows.db")));
        OdbcRead::Query query;
        // The doctor text is built by concatenation for each row, so equal values come from
        // separate evaluations.
        query.statement = QStringLiteral("SELECT id, name, 'Dr ' || 'Okafor' AS doctor FROM frame_rows ORDER BY id");
        QList<QSqlRecord> kept;
        const OdbcRead::Outcome outcome = OdbcRead::readRows(
            api->connection(), QStringLiteral("rows"), OdbcRead::Words(), query, [&](const QSqlRecord &row, QString *) {
                kept << row;
                return true;
            });
        QVERIFY(outcome.complete);
        QCOMPARE(kept.size(), 5);
        for (int i = 0; i < kept.size(); ++i) {
            QCOMPARE(kept.at(i).value(QStringLiteral("id")).toInt(), i + 1);
            QCOMPARE(kept.at(i).value(QStringLiteral("name")).toString(), QStringLiteral("row %1").arg(i + 1));
            QCOMPARE(kept.at(i).value(QStringLiteral("doctor")).toString(), QStringLiteral("Dr Okafor"));
        }
        const QString first = kept.first().value(QStringLiteral("doctor")).toString();
        const QString last = kept.last().value(QStringLiteral("doctor")).toString();
        // Comparing data pointers rather than values shows that both rows share one copy of the
        // text.
        QCOMPARE(first.constData(), last.constData());
    }

    void invalidWindowIsAFailure_data()
    {
        QTest::addColumn<QString>("profile");
        QTest::addColumn<bool>("fromValid");
        for (auto it = profiles().cbegin(); it != profiles().cend(); ++it) {
            QTest::addRow("%s, from", qPrintable(it.key())) << it.key() << false;
            QTest::addRow("%s, to", qPrintable(it.key())) << it.key() << true;
        }
    }

    void invalidWindowIsAFailure()
    {
        QFETCH(bool, fromValid);
        const auto api = make();
        configure(*api, dir.filePath(QStringLiteral("rows.db")));
        OdbcRead::Query query;
        query.statement = QStringLiteral("SELECT id FROM frame_rows");
        query.hasWindow = true;
        // A default-constructed QDateTime is invalid, and each row makes exactly one end of the
        // window invalid.
        query.from = fromValid ? at(9) : QDateTime();
        query.to = fromValid ? QDateTime() : at(12);
        const int before = prepared;
        const OdbcRead::Outcome outcome = OdbcRead::readRows(
            api->connection(), QStringLiteral("p"), OdbcRead::Words(), query, [](const QSqlRecord &, QString *) { return true; });
        QVERIFY(!outcome.complete);
        // An unchanged count shows that the window check happens before anything is prepared.
        QCOMPARE(prepared, before);
        const OdbcRead::Words words;
        QVERIFY(log->contains(QStringLiteral("p") + (fromValid ? words.invalidTo.text : words.invalidFrom.text)));
    }

    // The extraction is reported complete only once its file is finished,
    // and never after a failure.
    void extractionLogsCompleteAfterTheFinish()
    {
        FixedLoginPartner api;
        configure(api, dir.filePath(QStringLiteral("rows.db")));
        bool completeLoggedAtFinish = true;
        QSignalSpy failed(&api, &IntegrationApi::writeToFileFailed);
        connect(&api, &IntegrationApi::writeToFileComplete, this,
                [&] { completeLoggedAtFinish = log->contains(QStringLiteral("     COMPLETE")); },
                Qt::DirectConnection);
        QSignalSpy complete(&api, &IntegrationApi::writeToFileComplete);
        api.extractRows(QStringLiteral("SELECT id, name FROM frame_rows ORDER BY id"), at(12));
        QCOMPARE(complete.count(), 1);
        QCOMPARE(failed.count(), 0);
        QVERIFY(!completeLoggedAtFinish);
        QVERIFY(log->contains(QStringLiteral("FixedLoginPartner::extractScriptData     COMPLETE")));
        QFile file(api.scriptFile().fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The buffer holds a JSON array with one element per row, which gives five elements for
        // rows.db.
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).array().size(), 5);
    }

    void extractionThatCannotWriteFails()
    {
        FixedLoginPartner api;
        // 400 rows make the output exceed the limit set below.
        QVERIFY(fillFixture(dir.filePath(QStringLiteral("many.db")), 400));
        configure(api, dir.filePath(QStringLiteral("many.db")));
        QSignalSpy failed(&api, &IntegrationApi::writeToFileFailed);
        QSignalSpy complete(&api, &IntegrationApi::writeToFileComplete);
        {
            // The limit applies only inside this block and ends when limit is destroyed.
            const FileSizeLimit limit(4096);
            api.extractRows(QStringLiteral("SELECT id, name FROM frame_rows ORDER BY id"), at(12));
        }
        QCOMPARE(failed.count(), 1);
        QCOMPARE(complete.count(), 0);
        QVERIFY(!log->contains(QStringLiteral("COMPLETE")));
        QVERIFY(log->contains(QStringLiteral("FixedLoginPartner::extractScriptData     FAILED: Unable to write buffer file")));
        QVERIFY(!QSqlDatabase::contains(api.profile().connectionName));
    }

    // A buffer file that cannot be started stops the extraction before its
    // query runs.
    void extractionStopsAtAFailedReset()
    {
        FixedLoginPartner api;
        configure(api, dir.filePath(QStringLiteral("rows.db")));
        QFile::remove(api.scriptFile().fileName());
        // A folder at the file's path makes starting the buffer fail.
        QVERIFY(QDir().mkpath(api.scriptFile().fileName())); // a folder where the file belongs
        QSignalSpy failed(&api, &IntegrationApi::writeToFileFailed);
        const int before = prepared;
        api.extractRows(QStringLiteral("SELECT id, name FROM frame_rows"), at(12));
        // Removed before the checks, because a failed QCOMPARE returns early and would otherwise
        // leave the folder behind for later tests.
        QVERIFY(QDir(api.scriptFile().fileName()).removeRecursively());
        QCOMPARE(failed.count(), 1);
        // Nothing was prepared and START never appears in the log, so the query never ran.
        QCOMPARE(prepared, before);
        QVERIFY(!log->contains(QStringLiteral("START")));
        QVERIFY(!log->contains(QStringLiteral("COMPLETE")));
    }

    void extractionWhileTheLockIsHeld()
    {
        FixedLoginPartner api;
        configure(api, dir.filePath(QStringLiteral("rows.db")));
        QSignalSpy failed(&api, &IntegrationApi::writeToFileFailed);
        const std::shared_ptr<QMutex> lock = api.connection().lock;
        lock->lock();
        // extractRows runs synchronously while the lock is held, so it ends in TIME OUT and emits
        // one failure.
        api.extractRows(QStringLiteral("SELECT id FROM frame_rows"), at(12));
        lock->unlock();
        QCOMPARE(failed.count(), 1);
        QVERIFY(log->contains(QStringLiteral("FixedLoginPartner::extractScriptData     TIME OUT")));
    }

    // A peer asks whether the partner is active and hears the next number:
    // "true" only while it is active and the local database is authorised.
    void peerStatusAnswer_data() { addProfiles(); }
    void peerStatusAnswer()
    {
        const auto api = make();
        const int question = api->profile().statusQueryType;
        RawPeer peer;
        QVERIFY(peer.connectTo(network->serverPort()));
        // The greeting comes first; the question is sent only once the server counts the
        // connection.
        peer.write(Cbor::greeting("till-1"));
        QVERIFY(QTest::qWaitFor([&] { return network->connectionsCount() == 1; }, 5000));

        const auto answers = [&](const QString &text) {
            // Counts received messages whose type is the question number plus one and whose text
            // matches.
            return peer.messages().count(qMakePair(question + 1, text));
        };
        api->setEnabled(true);
        api->setActive(true);
        // Active and authorised together give "true".
        database->setDbAuthorized(true);
        peer.write(Cbor::message(question, "?"));
        QTRY_COMPARE(answers(QStringLiteral("true")), 1);
        database->setDbAuthorized(false);
        peer.write(Cbor::message(question - 1, "?") + Cbor::message(question + 1, "?") + Cbor::message(question, "?"));
        QTRY_COMPARE(answers(QStringLiteral("false")), 1);
        QTest::qWait(100);
        QCOMPARE(answers(QStringLiteral("true")) + answers(QStringLiteral("false")), 2);
        peer.socket.disconnectFromHost();
        // The test disconnects and waits for a count of zero, so later tests start without this
        // connection.
        QVERIFY(QTest::qWaitFor([&] { return network->connectionsCount() == 0; }, 5000));
    }
};

TAVRIN_TEST_MAIN(TestOdbcFrame)
#include "test_odbcframe.moc"
