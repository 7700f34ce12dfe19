#include "cipher/cipher.h"
#include "database/database.h"
#include "log/logger.h"
#include "settings/appsettings.h"

#include "logcapture.h"
#include "pgstandin.h"
#include "slowlinkproxy.h"
#include "testenvironment.h"

#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

// The version handshake, the connection settings and both call paths,
// against the PostgreSQL stand-in reached through the agent's own ODBC
// connection string.
class TestDatabaseHandshake : public QObject
{
    Q_OBJECT

    // The window's login cap, shortened from 5 s where a test waits for it:
    // the rule is the same.
    static constexpr int windowCap = 2;

    PgStandIn server;
    Database *db = nullptr;
    std::unique_ptr<LogCapture> log;

    bool logged(const QString &text) const
    {
        return log->contains(text);
    }

    static QString closedPort()
    {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return QString::number(probe.serverPort());
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        log = std::make_unique<LogCapture>();
        qInstallMessageHandler(Logger::loggerMessageHandler);
        db = new Database(this);
        QCOMPARE(Database::instance(), db);
        QCOMPARE(db->driver(), QString::fromLatin1(PgStandIn::driverName));
        // The first call registers its connection, and says so once.
        db->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        QVERIFY(db->checkVersion());
        QVERIFY(logged(QStringLiteral("\"Database::_initDB\" \": Adding\" \"db_sync\" \"connection...\"")));
    }

    void init()
    {
        log->clear();
        db->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        server.setVersions(7, QStringLiteral("1.13.20"));
        server.clearRecords();
    }

    void startsUnknown()
    {
        Database fresh;
        QCOMPARE(fresh.dbVersion(), -1);
        QCOMPARE(fresh.dbAuthorized(), false);
        QCOMPARE(fresh.dbAuthorizationMessage(), QString());
        QVERIFY(fresh.qt_metacast("MSODBCClient"));
    }

    void handshake_data()
    {
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("authorized");
        QTest::addColumn<QString>("message");
        const QString upToDate = QStringLiteral("Tavrin Integration is up to date.");
        const QString agentOld =
            QStringLiteral("Tavrin Integration is out of date, please update to the newest version.");
        const QString dbOld =
            QStringLiteral("Tavrin Database is out of date, please update to the newest version.");
        QTest::newRow("1.13.20") << QStringLiteral("1.13.20") << true << upToDate;
        QTest::newRow("1.13.0") << QStringLiteral("1.13.0") << true << upToDate;
        QTest::newRow("1.13") << QStringLiteral("1.13") << true << upToDate;
        QTest::newRow("1.13.21") << QStringLiteral("1.13.21") << false << agentOld;
        QTest::newRow("1.14.0") << QStringLiteral("1.14.0") << false << agentOld;
        QTest::newRow("1.12.40") << QStringLiteral("1.12.40") << false << dbOld;
        QTest::newRow("1.12.9") << QStringLiteral("1.12.9") << false << dbOld;
        QTest::newRow("empty") << QString() << false << dbOld;
    }
    void handshake()
    {
        QFETCH(QString, expected);
        QFETCH(bool, authorized);
        QFETCH(QString, message);
        server.setVersions(42, expected);
        QSignalSpy authorizedSpy(db, &Database::dbAuthorizedChanged);
        QSignalSpy versionSpy(db, &Database::dbVersionChanged);

        QCOMPARE(db->checkVersion(), authorized);
        QCOMPARE(db->dbAuthorized(), authorized);
        QCOMPARE(db->dbVersion(), 42);
        QCOMPARE(db->dbAuthorizationMessage(), message);
        QCOMPARE(server.recordedHandshakes(), QStringList{QStringLiteral("1.13.20")});
        QCOMPARE(authorizedSpy.count(), 1);
        QCOMPARE(versionSpy.count(), 1);
        QVERIFY(logged(QStringLiteral("\"Database::syncCall\" \"Connected\"")));
        QCOMPARE(logged(QStringLiteral("Debug: \"") + message), !authorized);

        // The same outcome again is announced again.
        db->checkVersion();
        QCOMPARE(authorizedSpy.count(), 2);
    }

    void failedCallLeavesVersion()
    {
        server.setVersions(8, QStringLiteral("1.13.20"));
        QVERIFY(db->checkVersion());
        QVERIFY(!server.psql(QStringLiteral("ALTER FUNCTION AuthorizeIntegration RENAME TO gone;")).isNull());
        const bool authorized = db->checkVersion();
        server.psql(QStringLiteral("ALTER FUNCTION gone RENAME TO AuthorizeIntegration;"));
        QVERIFY(!authorized);
        QVERIFY(!db->dbAuthorized());
        QCOMPARE(db->dbVersion(), 8);
        QVERIFY2(db->dbAuthorizationMessage().startsWith(
                     QLatin1String("AuthorizeIntegration query could not be executed ")),
                 qPrintable(db->dbAuthorizationMessage()));
        QVERIFY(db->dbAuthorizationMessage().size()
                > int(qstrlen("AuthorizeIntegration query could not be executed ")));
    }

    void emptyIpDoesNotTouchTheServer()
    {
        db->updateConnectionSettings(QString(), QString::number(server.port()));
        QSignalSpy authorizedSpy(db, &Database::dbAuthorizedChanged);
        QCOMPARE(db->checkVersion(), false);
        QCOMPARE(db->dbAuthorizationMessage(), QStringLiteral("Database IP Address not set."));
        QCOMPARE(db->dbAuthorized(), false);
        QCOMPARE(authorizedSpy.count(), 1);
        QVERIFY(server.recordedHandshakes().isEmpty());
        QVERIFY(!logged(QStringLiteral("Attempting connection")));
    }

    // A server that cannot be reached no longer counts as authorising the
    // agent (the window and the peers would see a database that is gone);
    // the message says why, the version stays the last one known.
    void unreachableServerIsNotAuthorized()
    {
        server.setVersions(9, QStringLiteral("1.13.20"));
        QVERIFY(db->checkVersion());
        db->updateConnectionSettings(QStringLiteral("127.0.0.1"), closedPort());
        log->clear();
        QSignalSpy authorizedSpy(db, &Database::dbAuthorizedChanged);
        QCOMPARE(db->checkVersion(), false);
        QCOMPARE(authorizedSpy.count(), 1);
        QCOMPARE(db->dbAuthorized(), false);
        QCOMPARE(db->dbVersion(), 9);
        QVERIFY2(db->dbAuthorizationMessage().startsWith(QStringLiteral("Database failed to open, error: ")),
                 qPrintable(db->dbAuthorizationMessage()));
        QVERIFY(db->dbAuthorizationMessage().size() > 32);
        QVERIFY(logged(QStringLiteral("\"Database::syncCall\" \"Attempting connection...\"")));
        QVERIFY(logged(QStringLiteral("\"Database::syncCall\" \": Error = \"")));
        // A setting changed between two calls applies at the next call.
        db->setPort(QString::number(server.port()));
        QVERIFY(db->checkVersion());
    }

    // A server that accepts the connection and never answers gives up after
    // the login time-out instead of holding the window's thread.
    void silentServerTimesOut_data()
    {
        QTest::addColumn<int>("loginTimeout");
        QTest::addColumn<int>("expectedSeconds");
        QTest::newRow("set short") << 1 << 1;
        // The default login wait of the other calls would freeze the window.
        QTest::newRow("default, capped on the window's thread") << 15 << windowCap;
    }

    void silentServerTimesOut()
    {
        QFETCH(int, loginTimeout);
        QFETCH(int, expectedSeconds);
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        db->setPort(QString::number(silent.serverPort()));
        Database::setSyncLoginTimeoutForTesting(windowCap);
        auto restore = qScopeGuard([] { Database::setSyncLoginTimeoutForTesting(Database::syncLoginTimeoutSeconds); });
        Database::setLoginTimeout(loginTimeout);
        QElapsedTimer timer;
        timer.start();
        const bool authorized = db->checkVersion();
        const qint64 waited = timer.elapsed();
        Database::setLoginTimeout(15);
        QVERIFY(!authorized);
        QVERIFY(!db->dbAuthorized());
        // Ends at the login time-out, not later (a generous margin for a
        // loaded machine); never before it either, or it did not wait at all.
        QVERIFY2(waited >= (expectedSeconds - 1) * 1000 && waited < (expectedSeconds + 8) * 1000,
                 qPrintable(QString::number(waited)));
        QVERIFY(logged(QStringLiteral("\"Database::syncCall\" \": Error = \"")));
    }

    // The poll road's handshake: one at a time, off the window's thread, and
    // a failed one stands for the retry time, so a flood of requests logs in
    // once instead of once each.
    void backgroundHandshakesAreSharedAndThrottled()
    {
        // A retry time no busy machine outlasts while the requests below are
        // made; it is then ended by hand rather than waited out.
        Database::setFailedHandshakeRetry(600000);
        auto restore = qScopeGuard([] { Database::setFailedHandshakeRetry(Database::defaultFailedHandshakeRetryMs); });
        db->setPort(closedPort());
        const QString attempt = QStringLiteral("Database::dbAsyncCall Attempting connection...");
        QList<bool> outcomes;
        for (int i = 0; i < 50; ++i)
            db->checkVersionInBackground(this, [&outcomes](bool ok) { outcomes << ok; });
        // Never answered inside the call.
        QVERIFY(outcomes.isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 50, 30000);
        QCOMPARE(outcomes, QList<bool>(QVector<bool>(50, false).toList()));
        QCOMPARE(log->lines().filter(attempt).size(), 1);
        QVERIFY(!db->dbAuthorized());
        QVERIFY2(db->dbAuthorizationMessage().startsWith(QStringLiteral("Database failed to open, error: ")),
                 qPrintable(db->dbAuthorizationMessage()));

        // Within the retry time the failure stands: no new login.
        db->setPort(QString::number(server.port()));
        for (int i = 0; i < 10; ++i)
            db->checkVersionInBackground(this, [&outcomes](bool ok) { outcomes << ok; });
        QTRY_COMPARE(outcomes.size(), 60);
        QCOMPARE(outcomes.mid(50), QVector<bool>(10, false).toList());
        QCOMPARE(log->lines().filter(attempt).size(), 1);

        // After it, the next request logs in again, and a caller gone by then hears nothing.
        Database::setFailedHandshakeRetry(1);
        QTest::qWait(10);
        {
            QObject gone;
            db->checkVersionInBackground(&gone, [&outcomes](bool ok) { outcomes << ok; });
        }
        db->checkVersionInBackground(this, [&outcomes](bool ok) { outcomes << ok; });
        QTRY_COMPARE_WITH_TIMEOUT(outcomes.size(), 61, 30000);
        QVERIFY(outcomes.last());
        QCOMPARE(log->lines().filter(attempt).size(), 2);
        QVERIFY(db->dbAuthorized());
        QTest::qWait(100);
        QCOMPARE(outcomes.size(), 61);
    }

    // A server that takes longer to let a client log in than the window's
    // cap: too slow for the window's own check, which holds its thread, and
    // fine for the poll road's, which does not.
    void aSlowLoginFailsTheWindowsCheckOnly()
    {
        Database::setSyncLoginTimeoutForTesting(windowCap);
        auto restore = qScopeGuard([] { Database::setSyncLoginTimeoutForTesting(Database::syncLoginTimeoutSeconds); });
        SlowLinkProxy slow;
        QVERIFY(slow.start(quint16(server.port()), windowCap * 1000 + 1500));
        db->setPort(QString::number(slow.port()));
        QVERIFY(!db->checkVersion());
        QVERIFY(!db->dbAuthorized());
        bool done = false;
        bool authorised = false;
        db->checkVersionInBackground(this, [&](bool ok) {
            authorised = ok;
            done = true;
        });
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY(authorised);
        QVERIFY(db->dbAuthorized());
    }

    void countsFailOnThisServer()
    {
        // The two-statement batch is SQL Server's; on the stand-in it fails
        // at execution, which reads as (-1, -1), not as empty queues.
        bool ok = true;
        QCOMPARE(db->syncCall(&Database::getQueueCounts, &ok), qMakePair(-1, -1));
        QVERIFY(!ok);
        db->setPort(closedPort());
        QCOMPARE(db->syncCall(&Database::getQueueCounts, &ok), qMakePair(-1, -1));
        QVERIFY(!ok);
    }

    void dialogResetsLogin()
    {
        QScopedPointer<QSettings> s(AppSettings::open());
        Cipher cipher;
        s->setValue(QStringLiteral("dbName"), cipher.encrypt(QStringLiteral("other")));
        s->setValue(QStringLiteral("uid"), cipher.encrypt(QStringLiteral("someone")));
        s->setValue(QStringLiteral("dbpwd"), cipher.encrypt(QStringLiteral("else")));
        s->sync();
        db->updateConnectionSettings(QStringLiteral("10.0.0.5"), QStringLiteral("1433"));
        s->sync();
        QCOMPARE(cipher.decrypt(s->value(QStringLiteral("ip")).toString()), QStringLiteral("10.0.0.5"));
        QCOMPARE(cipher.decrypt(s->value(QStringLiteral("port")).toString()), QStringLiteral("1433"));
        QCOMPARE(cipher.decrypt(s->value(QStringLiteral("dbName")).toString()), QStringLiteral("vlmdb"));
        QCOMPARE(cipher.decrypt(s->value(QStringLiteral("uid")).toString()), QStringLiteral("jsxnxney"));
        QCOMPARE(cipher.decrypt(s->value(QStringLiteral("dbpwd")).toString()),
                 QStringLiteral("Kx7#pLm2$Qv9z"));
        QFile file(s->fileName());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray content = file.readAll();
        QVERIFY(!content.contains("Kx7#pLm2"));
        QVERIFY(!content.contains("jsxnxney"));
        QVERIFY(!content.contains("10.0.0.5"));
        QVERIFY(logged(QStringLiteral("Connection Settings Updated")));
    }

    // An installation with its own login sets the two defaults once; the
    // dialog then writes those, and a password with ";" and braces logs in.
    void configuredLoginWithSeparatorsLogsIn()
    {
        const QString password = QStringLiteral("pa;ss}w{ord;Trusted_Connection=yes");
        QVERIFY(server.addRole(QStringLiteral("pharmacy one"), password));
        {
            QScopedPointer<QSettings> s(AppSettings::open());
            Cipher cipher;
            s->setValue(QString::fromLatin1(Database::defaultUidSetting),
                        cipher.encrypt(QStringLiteral("pharmacy one")));
            s->setValue(QString::fromLatin1(Database::defaultPasswordSetting), cipher.encrypt(password));
        }
        db->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        QVERIFY(db->checkVersion());
        for (const QString &line : log->lines())
            QVERIFY2(!line.contains(QLatin1String("pa;ss")), qPrintable(line));
        QScopedPointer<QSettings> s(AppSettings::open());
        s->remove(QString::fromLatin1(Database::defaultUidSetting));
        s->remove(QString::fromLatin1(Database::defaultPasswordSetting));
    }

    void loadsPartialSettings()
    {
        {
            QScopedPointer<QSettings> s(AppSettings::open());
            Cipher cipher;
            for (const char *key : {"ip", "port", "dbName", "uid", "dbpwd"})
                s->remove(QString::fromLatin1(key));
            s->setValue(QStringLiteral("ip"), cipher.encrypt(QStringLiteral("192.168.0.9")));
            s->setValue(QStringLiteral("port"), cipher.encrypt(QStringLiteral("1500")));
        }
        log->clear();
        Database fresh;
        QCOMPARE(fresh.ip(), QStringLiteral("192.168.0.9"));
        QCOMPARE(fresh.port(), QStringLiteral("1500"));
        QVERIFY(logged(QStringLiteral("Settings not present")));
    }

    void firstCallAddsConnectionOnce()
    {
        // Earlier calls registered "db_sync"; a fresh process-wide name is
        // only added once.
        QVERIFY(db->checkVersion());
        QVERIFY(!logged(QStringLiteral(": Adding\" \"db_sync\"")));
        QVERIFY(QSqlDatabase::contains(QStringLiteral("db_sync")));
    }

    // Jobs on the database's thread change what the window binds to on the
    // window's thread, and before their own handler runs.
    void asyncHandshakePublishesOnOwnerThread()
    {
        server.setVersions(11, QStringLiteral("1.14.0"));
        QThread *seen = nullptr;
        auto c = connect(db, &Database::dbAuthorizedChanged, this,
                         [&seen]() { seen = QThread::currentThread(); }, Qt::DirectConnection);
        bool done = false;
        bool okSeen = true;
        int versionInHandler = 0;
        db->dbAsyncCall(db,
            [&](QJsonObject, bool ok) {
                done = true;
                okSeen = ok;
                versionInHandler = db->dbVersion();
            },
            &Database::extractStats);
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        disconnect(c);
        QCOMPARE(seen, QThread::currentThread());
        QCOMPARE(versionInHandler, 11);
        QVERIFY(!okSeen);
        QVERIFY(!db->dbAuthorized());
        QVERIFY(logged(QStringLiteral("Database::dbAsyncCall Connected")));
    }

    void asyncUnreachableStillAnswers()
    {
        db->setPort(closedPort());
        bool done = false;
        bool okSeen = true;
        QJsonArray rows{1};
        db->dbAsyncCall(db,
            [&](QJsonArray r, bool ok) {
                rows = r;
                okSeen = ok;
                done = true;
            },
            &Database::extractProducts);
        QTRY_VERIFY_WITH_TIMEOUT(done, 30000);
        QVERIFY(rows.isEmpty());
        QVERIFY(!okSeen);
        QVERIFY(logged(QStringLiteral("\"Database::dbAsyncCall\" \"db_async\" \"Error:\"")));
    }

    void asyncCallsRunInOrder()
    {
        QList<int> order;
        QSet<QThread *> threads;
        for (int i = 0; i < 3; ++i) {
            db->dbAsyncCall(db,
                [&order, &threads, i](QJsonObject) {
                    order << i;
                    threads << QThread::currentThread();
                },
                &Database::extractStats);
        }
        QTRY_COMPARE_WITH_TIMEOUT(order.size(), 3, 30000);
        QCOMPARE(order, (QList<int>{0, 1, 2}));
        QCOMPARE(threads, QSet<QThread *>{QThread::currentThread()});
    }
};

TAVRIN_TEST_MAIN(TestDatabaseHandshake)
#include "test_database_handshake.moc"
