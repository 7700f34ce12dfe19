// For every line of the partner list: while the partner's stand-in holds a
// reply of its reads (a poll, the extraction and the 60-day read, all at
// once), released only by the run, the main thread still handles a queued
// event that reads every property the window may bind to; then the reply is
// released and every read answers. Each reply of the reads is held in turn
// (one run each), so that a wait anywhere along the reads shows. No timing:
// a main thread that waited on the partner would handle the event only
// after the run's watchdog released the reply. Each run is a child process
// of this program.
//
// For every ODBC partner of the list, the agent itself (a child process)
// with that partner switched on against a database server that accepts and
// never answers, through a driver that keeps no login time-out: its start
// completes, its main thread answers while the login waits, and SIGTERM
// ends it within 5 s.
#include "cipher/cipher.h"
#include "core/integrationapi.h"
#include "odbc/fredapi.h"
#include "odbc/odbcintegration.h"
#include "partnerlist.h"
#include "partnerstalls.h"
#include "settings/appsettings.h"

#include "agentprocess.h"
#include "odbcstandin.h"
#include "silentlistener.h"
#include "sqlbrowserstandin.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

// The bound for the quit, and a generous one for what has none.
constexpr int quitBoundMs = 5000;
constexpr int waitMs = 60000;

// The partners of the list made as the handler makes them (each after the
// ones before it), children of owner, by published name.
QMap<QString, IntegrationApi *> madePartners(QObject *owner)
{
    QList<IntegrationApi *> made;
    QMap<QString, IntegrationApi *> byName;
    for (const Partner &partner : Partners::list()) {
        if (IntegrationApi *integration = partner.make ? partner.make(owner, made) : nullptr) {
            made << integration;
            byName.insert(partner.publishedName, integration);
        }
    }
    return byName;
}

// The partners of the list that log in over ODBC: their published names,
// with whether a poll's test logs in too.
QList<QPair<QString, bool>> odbcPartners()
{
    QObject owner;
    const QMap<QString, IntegrationApi *> made = madePartners(&owner);
    QList<QPair<QString, bool>> found;
    for (const Partner &partner : Partners::list()) {
        IntegrationApi *integration = made.value(partner.publishedName);
        // Fred Dispense's own test looks for a file; its login is the first
        // start's search for its directory.
        if (qobject_cast<OdbcIntegration *>(integration))
            found.append({partner.publishedName, true});
        else if (qobject_cast<FredApi *>(integration))
            found.append({partner.publishedName, false});
    }
    return found;
}

// The last line of the agent's today's log, for a failure's message.
QByteArray logTail()
{
    return AgentProcess::readTodaysLog().right(2500).toUtf8();
}

} // namespace

class TestPartnerStalls : public QObject
{
    Q_OBJECT

    // Names the silent server's port for POS Works' named instance; its
    // loopback address is the one the server listens on.
    SqlBrowserStandIn browser;

    // The settings that switch the partner on against the server at
    // host,port, and what the agent's environment needs besides.
    bool pointAt(const QString &publishedName, quint16 port, QProcessEnvironment *environment)
    {
        QFile::remove(TestEnvironment::settingsFilePath());
        const std::unique_ptr<QSettings> settings(AppSettings::openFile(TestEnvironment::settingsFilePath()));
        const QString server = QStringLiteral("%1,%2").arg(browser.address()).arg(port);
        QObject owner;
        IntegrationApi *integration = madePartners(&owner).value(publishedName);
        if (const auto *odbc = qobject_cast<OdbcIntegration *>(integration)) {
            const OdbcIntegrationProfile &profile = odbc->profile();
            const auto key = [&profile](const char *name) {
                return QStringLiteral("Integration/") + profile.keyPrefix + QLatin1String(name);
            };
            settings->setValue(key("Enabled"), true);
            // A partner with a login of its own names only the machine.
            if (!profile.userLogin) {
                settings->setValue(key("ServerName"), browser.address());
                return true;
            }
            settings->setValue(key("ServerName"), server);
            settings->setValue(key("DatabaseName"), QStringLiteral("pharmacy"));
            settings->setValue(key("Username"), QStringLiteral("user"));
            settings->setValue(key("Password"), Cipher().encrypt(QStringLiteral("not-a-real-secret")));
            return true;
        }
        if (!qobject_cast<FredApi *>(integration))
            return false;
        // No directory stored: the first start looks for it in the local
        // installation's tables.
        settings->setValue(QStringLiteral("Integration/fredApiEnabled"), true);
        environment->insert(QStringLiteral("TAVRIN_FOXPRO_SERVER"), server);
        return true;
    }

    // FreeTDS under the SQL Server and FoxPro driver names, for the agent
    // only: this process keeps its own list.
    static bool silentServerDrivers(QProcessEnvironment *environment)
    {
        const QByteArray sysIni = qgetenv("ODBCSYSINI");
        const QByteArray ini = qgetenv("ODBCINI");
        const QString folder = QDir::tempPath() + QStringLiteral("/odbc-silent");
        QList<OdbcStandIn::Driver> drivers;
        for (const QString &name : OdbcStandIn::sqlServerDriverNames())
            drivers.append({name, OdbcStandIn::freeTdsDriver()});
        drivers.append({QStringLiteral("Microsoft Visual FoxPro Driver"), OdbcStandIn::freeTdsDriver()});
        const bool written = OdbcStandIn::writeDriverList(folder, drivers);
        for (const char *name : {"ODBCSYSINI", "ODBCINI"})
            environment->insert(QLatin1String(name), qEnvironmentVariable(name));
        qputenv("ODBCSYSINI", sysIni);
        qputenv("ODBCINI", ini);
        return written;
    }

    // The partner's connection test has answered (state lines asked for
    // until one says so).
    static bool waitForTestEnd(AgentProcess &agent, const QString &partner)
    {
        const QString asked = QStringLiteral("state ") + partner;
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < waitMs) {
            const int before = agent.lines().filter(asked).size();
            agent.writeLine(asked);
            if (!QTest::qWaitFor([&] { return agent.lines().filter(asked).size() > before; }, waitMs))
                return false;
            if (agent.lines().filter(asked).constLast().contains(QLatin1String(" testing 0")))
                return true;
            QTest::qWait(100);
        }
        return false;
    }

private slots:
    void initTestCase() { QVERIFY2(browser.start(), qPrintable(browser.errorText())); }

    void liveWhileAReplyIsHeld_data()
    {
        QTest::addColumn<QString>("partner");
        for (const Partner &partner : Partners::list())
            QTest::newRow(qPrintable(partner.title)) << partner.publishedName;
    }

    void liveWhileAReplyIsHeld()
    {
        QFETCH(QString, partner);
        using namespace PartnerStalls;
        const QString self = QCoreApplication::applicationFilePath();
        const Outcome free = runInChild(self, partner, Mode::Fast, 0, 240000);
        QVERIFY2(free.ok, qPrintable(free.failure));
        QVERIFY(free.replies > 0);
        for (const QString &read : free.reads)
            QVERIFY2(!read.endsWith(QLatin1String(":unanswered")), qPrintable(read));
        int held = 0;
        for (int reply = 1; reply <= free.replies; ++reply) {
            const Outcome outcome = runInChild(self, partner, Mode::Held, reply, 240000);
            // Reads that ran in another order may have ended in fewer replies.
            if (reply > 1 && outcome.failure == QLatin1String(noReplyHeld))
                continue;
            QVERIFY2(outcome.ok, qPrintable(QStringLiteral("reply %1 of %2 held: %3 (reads: %4)")
                                                .arg(reply)
                                                .arg(free.replies)
                                                .arg(outcome.failure, outcome.reads.join(QStringLiteral(", ")))));
            QVERIFY(outcome.liveWhileHeld);
            ++held;
        }
        QVERIFY(held > 0);
    }

    void agentLiveWhileALoginHangs_data()
    {
        QTest::addColumn<QString>("partner");
        QTest::addColumn<bool>("atStart");
        for (const auto &partner : odbcPartners()) {
            const QByteArray name = partner.first.toUtf8();
            QTest::addRow("%s, at the start", name.constData()) << partner.first << true;
            if (partner.second)
                QTest::addRow("%s, a poll's test", name.constData()) << partner.first << false;
        }
        QVERIFY(!odbcPartners().isEmpty());
    }

    // At the start the login is loadSettings' test (Fred Dispense: the
    // search for its directory); for a poll's test the server is down at
    // the start (its test fails at once), then listens and stays silent,
    // and the partner is tested as a poll round tests an inactive one.
    void agentLiveWhileALoginHangs()
    {
        QFETCH(QString, partner);
        QFETCH(bool, atStart);
        QFile::remove(AgentProcess::todaysLogPath());
        QProcessEnvironment environment;
        QVERIFY(silentServerDrivers(&environment));
        SilentListener database;
        const QHostAddress host(browser.address());
        quint16 port = 0;
        {
            SilentListener reserved;
            QVERIFY(reserved.start(host));
            port = reserved.serverPort();
        }
        if (atStart)
            QVERIFY(database.start(host, port));
        browser.answerWith(port);
        QVERIFY(pointAt(partner, port, &environment));

        AgentProcess agent;
        agent.setProgram(QStringLiteral(LOGIN_VICTIM_PATH));
        agent.environment().insert(environment);
        QElapsedTimer clock;
        clock.start();
        agent.start();
        QVERIFY2(agent.waitForLineStartingWith(QStringLiteral("started"), waitMs), logTail().constData());
        const qint64 startMs = clock.elapsed();
        if (!atStart) {
            QVERIFY2(waitForTestEnd(agent, partner), logTail().constData());
            QVERIFY(database.start(host, port));
            agent.writeLine(QStringLiteral("refresh ") + partner);
            QVERIFY(agent.waitForLineStartingWith(QStringLiteral("refreshed ") + partner, waitMs));
        }
        // The login has reached the server, which never answers.
        QVERIFY2(QTest::qWaitFor([&database] { return database.accepted() > 0; }, waitMs), logTail().constData());
        agent.writeLine(QStringLiteral("ping"));
        QVERIFY2(agent.waitForLineStartingWith(QStringLiteral("pong "), waitMs), logTail().constData());
        const qint64 longestGapMs = agent.lines().filter(QRegularExpression(QStringLiteral("^pong "))).constLast()
                                        .section(QLatin1Char(' '), 1).toLongLong();
        agent.writeLine(QStringLiteral("state ") + partner);
        QVERIFY(agent.waitForLineStartingWith(QStringLiteral("state ") + partner, waitMs));
        QVERIFY2(agent.lines().filter(QStringLiteral("state ")).constLast().endsWith(QLatin1String(" active 0")),
                 qPrintable(agent.lines().join(QLatin1Char('\n'))));
        QCOMPARE(agent.state(), QProcess::Running);

        QElapsedTimer quitting;
        quitting.start();
        agent.terminate();
        QVERIFY2(agent.waitForFinished(waitMs), logTail().constData());
        const qint64 quitMs = quitting.elapsed();
        qInfo("%s: started in %lld ms; longest main-thread gap %lld ms while the login waited; ended %lld ms "
              "after SIGTERM",
              QTest::currentDataTag(), startMs, longestGapMs, quitMs);
        QVERIFY2(quitMs <= quitBoundMs, qPrintable(QString::number(quitMs)));
        QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.exitCode(), 0);
        const QString log = AgentProcess::readTodaysLog();
        QVERIFY2(!log.contains(QStringLiteral("work still running")), logTail().constData());
        QVERIFY2(log.endsWith(QStringLiteral(") Application Exit\n")), logTail().constData());
        browser.answerWith(0);
    }
};

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    const int child = PartnerStalls::childMain();
    if (child >= 0)
        return child;
    TestPartnerStalls test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_partnerstalls.moc"
