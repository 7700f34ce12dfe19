#include "log/logger.h"
#include "odbc/corumclearapi.h"
#include "odbc/posworksapi.h"
#include "odbc/rxoneapi.h"
#include "partnerlist.h"
#include "settings/appsettings.h"

#include "logcapture.h"
#include "odbcreadtesting.h"
#include "odbcstandin.h"
#include "quit/quitsignal.h"
#include "silentlistener.h"
#include "sqlbrowserstandin.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QScopedPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QtConcurrent>
#include <QtTest>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace {

QDateTime windowStart()
{
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0));
}

QDateTime windowEnd()
{
    return QDateTime(QDate(2024, 3, 5), QTime(11, 0));
}

constexpr const char *secret = "not-a-real-secret";

// Where the partners' servers are not: a loopback port nothing listens on,
// and a loopback address whose SQL Server Browser names such a port for
// every instance.
struct Nowhere
{
    quint16 closedPort = 0;
    QString browserHost;
};

// A partner as this test meets it: made, and pointed at a server that is
// not there.
struct Partner
{
    std::function<OdbcIntegration *()> make;
    std::function<void(OdbcIntegration &, const Nowhere &)> pointNowhere;
};

const QMap<QString, Partner> &partners()
{
    static const QMap<QString, Partner> table = {
        {QStringLiteral("RxOne"),
         {[] { return new RxOneApi; },
          [](OdbcIntegration &api, const Nowhere &nowhere) {
              auto &rxOne = static_cast<RxOneApi &>(api);
              rxOne.start(QStringLiteral("127.0.0.1,%1").arg(nowhere.closedPort), QStringLiteral("PPROSQL"),
                          QStringLiteral("rxone"), QLatin1String(secret));
          }}},
        // The user types only the machine; the instance is POS Works' own.
        {QStringLiteral("POS Works"),
         {[] { return new PosWorksApi; },
          [](OdbcIntegration &api, const Nowhere &nowhere) {
              static_cast<PosWorksApi &>(api).connectDb(nowhere.browserHost);
          }}},
    };
    return table;
}

// Every ODBC partner of the partner list, made as the handler makes it
// (after the partners before it), the one named taken out of owner.
OdbcIntegration *madePartner(const QString &publishedName, QObject *owner)
{
    QList<IntegrationApi *> made;
    OdbcIntegration *found = nullptr;
    for (const ::Partner &partner : Partners::list()) {
        IntegrationApi *integration = partner.make ? partner.make(owner, made) : nullptr;
        if (!integration)
            continue;
        made << integration;
        if (partner.publishedName == publishedName)
            found = qobject_cast<OdbcIntegration *>(integration);
    }
    return found;
}

// Ends the process if the main thread has not come back within the time:
// a caller held by a login that never ends would otherwise wait for ever.
class HangGuard
{
public:
    explicit HangGuard(const char *what, int seconds = 60)
        : watcher([this, what, seconds] {
              std::unique_lock<std::mutex> lock(mutex);
              if (!back.wait_for(lock, std::chrono::seconds(seconds), [this] { return returned; })) {
                  std::fprintf(stderr, "FAIL: %s did not return: the main thread waits on the login\n", what);
                  std::abort();
              }
          })
    {
    }
    ~HangGuard()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            returned = true;
        }
        back.notify_all();
        watcher.join();
    }

private:
    std::mutex mutex;
    std::condition_variable back;
    bool returned = false;
    std::thread watcher;
};

} // namespace

// Partner servers that are not there: FreeTDS, registered under the SQL
// Server driver names, to a loopback port nothing listens on. Every read
// reports a failure with the driver's own text, never an empty result, and
// no line holds the password.
class TestOdbcUnreachable : public QObject
{
    Q_OBJECT

private:
    std::unique_ptr<LogCapture> log;
    SqlBrowserStandIn browser;

    std::unique_ptr<OdbcIntegration> make()
    {
        QFETCH(QString, partner);
        const Nowhere nowhere{OdbcStandIn::closedLoopbackPort(), browser.address()};
        std::unique_ptr<OdbcIntegration> api(partners().value(partner).make());
        partners().value(partner).pointNowhere(*api, nowhere);
        log->clear();
        return api;
    }

    static void addPartners()
    {
        QTest::addColumn<QString>("partner");
        for (auto it = partners().cbegin(); it != partners().cend(); ++it)
            QTest::newRow(qPrintable(it.key())) << it.key();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::freeTdsDriver()));
        log = std::make_unique<LogCapture>();
        qInstallMessageHandler(Logger::loggerMessageHandler);
        QVERIFY2(browser.start(), qPrintable(browser.errorText()));
    }

    void init() { QScopedPointer<QSettings>(AppSettings::open())->clear(); }

    void testConnectionFailsFast_data() { addPartners(); }
    void testConnectionFailsFast()
    {
        const auto api = make();
        const int asked = browser.questions();
        QElapsedTimer timer;
        timer.start();
        QSignalSpy errorChanged(api.get(), &OdbcIntegration::errorChanged);
        QVERIFY(!api->testConnection());
        QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
        if (api->profile().userLogin) {
            QVERIFY2(api->error().startsWith(QLatin1String("Database failed to open, error: ")), qPrintable(api->error()));
            QVERIFY2(api->error().contains(QLatin1String("[FreeTDS]")), qPrintable(api->error()));
            QVERIFY(!api->error().contains(QLatin1String(secret)));
            QCOMPARE(errorChanged.count(), 1);
        } else {
            // The named instance: the browser was asked, and the log says why.
            QVERIFY2(browser.questions() > asked, qPrintable(log->text()));
            QVERIFY2(log->contains(QStringLiteral("SQL Database successfully opened: False")), qPrintable(log->text()));
            QVERIFY2(log->contains(QStringLiteral("  Open error: [FreeTDS]")), qPrintable(log->text()));
            QCOMPARE(errorChanged.count(), 0);
        }
        QVERIFY(!QSqlDatabase::contains(api->profile().connectionName));

        api->setEnabled(true);
        QVERIFY(!api->refreshActive());
        api->setEnabled(false);
    }

    // With no machine named, the string names the instance alone: FreeTDS
    // refuses it at once (a SQLite stand-in would open anything).
    void posWorksWithoutAServerName()
    {
        PosWorksApi api;
        api.connectDb(QString());
        log->clear();
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!api.testConnection());
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY2(log->contains(QStringLiteral("  Open error: [FreeTDS]")), qPrintable(log->text()));
        QCOMPARE(runRead(&api, "getScripts", windowStart(), windowEnd()).failed, 1);
    }

    // A stored password that is not cipher text loads as the empty text, and
    // the test then fails with the driver's own words.
    void undecryptablePassword_data()
    {
        QTest::addColumn<QString>("partner");
        QTest::newRow("RxOne") << "RxOne";
    }
    void undecryptablePassword()
    {
        const auto api = make();
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue(QStringLiteral("Integration/") + api->profile().keyPrefix + "Password", "XYZ-not-hex");
            settings->setValue(QStringLiteral("Integration/") + api->profile().keyPrefix + "Enabled", true);
        }
        const std::unique_ptr<OdbcIntegration> loaded(partners().value(QTest::currentDataTag()).make());
        loaded->loadSettings();
        QTRY_VERIFY(!loaded->isTestingConnection());
        QCOMPARE(loaded->password(), QString());
        QVERIFY(!loaded->isActive());
        QVERIFY2(loaded->error().startsWith(QLatin1String("Database failed to open, error: [FreeTDS]")),
                 qPrintable(loaded->error()));
    }

    void readsFail_data()
    {
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("line");
        const QString scripts = "     FAILED: Unable to open database - ";
        const QString invoices = "    FAILED: Database Failed to open - ";
        for (auto it = partners().cbegin(); it != partners().cend(); ++it) {
            // Held for the rows below: qPrintable alone would point into a
            // temporary gone at the end of its line.
            const QByteArray name = it.key().toUtf8();
            const char *p = name.constData();
            QTest::addRow("%s, scripts", p) << it.key() << "getScripts" << scripts;
            QTest::addRow("%s, calculator", p) << it.key() << "getScriptsSync" << scripts;
            QTest::addRow("%s, invoices", p) << it.key() << "getInvoices" << invoices;
            QTest::addRow("%s, patients", p) << it.key() << "extractPatientData" << scripts;
            QTest::addRow("%s, analytics scripts", p) << it.key() << "extractScriptData" << scripts;
        }
    }

    void readsFail()
    {
        QFETCH(QString, operation);
        QFETCH(QString, line);
        const auto api = make();
        const ReadOutcome outcome = runRead(api.get(), operation, windowStart(), windowEnd());
        QCOMPARE(outcome.completed, 0);
        QCOMPARE(outcome.failed, 1);
        if (operation != QLatin1String("getScriptsSync")) // it has only its ok flag
            QVERIFY2(outcome.reason.contains(QLatin1String("[FreeTDS]")), qPrintable(outcome.reason));
        const QStringList lines = log->lines().filter(QRegularExpression("^(?!Warning: )"));
        QVERIFY(!lines.isEmpty());
        QVERIFY2(lines.constLast().contains(line + QLatin1String("[FreeTDS]")), qPrintable(lines.join('\n')));
        QVERIFY(!log->text().contains(QLatin1String(secret)));
        for (const char *login : {PosWorksApi::defaultHallPassword, PosWorksApi::defaultProPassword})
            QVERIFY(!log->text().contains(QLatin1String(login)));
    }

    // A server that accepts and never answers, for every ODBC partner of the
    // partner list: FreeTDS's login then waits for ever, whatever its login
    // time-out. The connection tests the partner starts on the window's
    // thread (loading its settings, the dialog's Apply, a poll's
    // refreshActive) leave their caller at once, with the partner testing
    // and inactive while the login waits; the quit gives the login up, and
    // nothing comes of it.
    void aLoginThatNeverEndsHoldsNoCaller_data()
    {
        QTest::addColumn<QString>("partner");
        QTest::addColumn<QString>("caller");
        QObject owner;
        for (const ::Partner &partner : Partners::list()) {
            if (!madePartner(partner.publishedName, &owner))
                continue;
            const QByteArray title = partner.title.toUtf8();
            for (const char *caller : {"loadSettings", "Apply", "refreshActive"})
                QTest::addRow("%s, %s", title.constData(), caller) << partner.publishedName << caller;
        }
    }

    void aLoginThatNeverEndsHoldsNoCaller()
    {
        QFETCH(QString, partner);
        QFETCH(QString, caller);
        // Where the browser's named instance is, for POS Works.
        SilentListener server;
        QVERIFY(server.start(QHostAddress(browser.address())));
        browser.answerWith(server.serverPort());
        // No connection utility there: the stored login is the one tested.
        QTemporaryDir noClient;
        CorumClearApi::setClientDirectoryForTesting(noClient.path());

        QObject owner;
        OdbcIntegration *api = madePartner(partner, &owner);
        QVERIFY(api);
        // The named instance's port comes from the browser.
        api->setServerName(api->profile().userLogin
                               ? QStringLiteral("%1,%2").arg(browser.address()).arg(server.serverPort())
                               : browser.address());
        if (api->profile().userLogin) {
            api->setDatabaseName(QStringLiteral("pharmacy"));
            api->setUsername(QStringLiteral("user"));
            api->setPassword(QLatin1String(secret));
        }
        api->setEnabled(true);
        QVERIFY(!api->isTestingConnection());
        {
            HangGuard guard(qPrintable(caller));
            if (caller == QLatin1String("loadSettings")) {
                api = madePartner(partner, &owner);
                api->loadSettings();
            } else if (caller == QLatin1String("Apply")) {
                const QMetaObject *meta = api->metaObject();
                const bool applied = meta->indexOfMethod("connectDb(QString)") >= 0
                    ? QMetaObject::invokeMethod(api, "connectDb", Q_ARG(QString, api->serverName()))
                    : QMetaObject::invokeMethod(api, "start", Q_ARG(QString, api->serverName()),
                                                Q_ARG(QString, api->databaseName()),
                                                Q_ARG(QString, api->username()), Q_ARG(QString, api->password()));
                QVERIFY(applied);
            } else {
                QVERIFY(!api->refreshActive());
            }
        }
        QVERIFY(api->isTestingConnection());
        QVERIFY(QTest::qWaitFor([&server] { return server.accepted() > 0; }, 15000));
        // A poll meanwhile does not start a second login; the test still runs.
        QVERIFY(!api->refreshActive());
        QVERIFY(api->isTestingConnection());
        QVERIFY(!api->isActive());
        const QString error = api->error();

        QuitSignal::raise();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(15000));
        QCoreApplication::sendPostedEvents();
        QuitSignal::resetForTesting();
        QVERIFY(!api->isActive());
        QCOMPARE(api->error(), error);
        browser.answerWith(0);
    }

    // A server that accepts and never answers: FreeTDS's login then waits
    // for ever, whatever the login time-out, with the read holding the
    // partner's lock. The quit gives the login up: the read fails at once
    // with the quit's words and lets the lock go. Last, as the quit is.
    void loginToASilentServerGivenUpAtTheQuit()
    {
        SilentListener server;
        QVERIFY(server.start());
        ApiUnderTest<RxOneApi> api;
        api.start(QStringLiteral("127.0.0.1,%1").arg(server.serverPort()), QStringLiteral("PPROSQL"),
                  QStringLiteral("rxone"), QLatin1String(secret));
        log->clear();
        const QFuture<bool> read = QtConcurrent::run([&api] {
            bool ok = true;
            qDeleteAll(api.getScriptsSync(windowStart(), windowEnd(), nullptr, &ok));
            return ok;
        });
        QVERIFY(QTest::qWaitFor([&server] { return server.accepted() > 0; }, 15000));
        QVERIFY(log->contains(QStringLiteral("     START")));
        QVERIFY(!read.isFinished());
        QuitSignal::raise();
        QVERIFY(QTest::qWaitFor([&read] { return read.isFinished(); }, 15000));
        QuitSignal::resetForTesting();
        QVERIFY(!read.result());
        QVERIFY2(log->contains(QStringLiteral("     FAILED: Unable to open database - ") + QuitSignal::reason()),
                 qPrintable(log->text()));
        QVERIFY(api.connectionLock().tryLock());
        api.connectionLock().unlock();
    }
};

TAVRIN_TEST_MAIN(TestOdbcUnreachable)
#include "test_odbcunreachable.moc"
