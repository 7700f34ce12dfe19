// Quitting ends the agent whatever work waits on the pool: the agent (the
// quit victim: the agent with that work put in flight at start) is asked
// to quit by SIGTERM or through the window's quit while the work waits for
// an answer that never comes. It must end with status 0 well before any of
// the waits' own time-outs (all set far beyond the test's deadline), answer
// the waiting work with a failure, and leave the single-instance lock to a
// second copy started after it.
#include "agentprocess.h"
#include "frednxt/frednxtapi.h"
#include "frednxt/jobs/integrationmanager.h"
#include "httpserver.h"
#include "minfos/minfosapi.h"
#include "minfos/serviceaccess.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

const QString launchLine = QStringLiteral("Application Launch ( Version 1.13.20 )");
const char nxtRoot[] = "/nxtintegrations/mm/TavrinIntegration/V1.2";
const char historyPath[] = "/nxtintegrations/mm/TavrinIntegration/V1.2/DispenseScripts/DispensedDate";

// Far beyond the wait below: a wait that ends only by its own time-out
// keeps the agent alive past the deadline.
constexpr int ownTimeOutMs = 3600 * 1000;
// The generous bound of the wait for the exit; the agent's own bound for
// its pool work is 10 s.
constexpr int exitDeadlineMs = 60000;

HttpReply silence()
{
    HttpReply reply;
    reply.silent = true;
    return reply;
}

} // namespace

class TestQuit : public QObject
{
    Q_OBJECT

    HttpServer cloud;
    HttpServer partner;

    void writeSettings(const QString &work)
    {
        QFile::remove(TestEnvironment::settingsFilePath());
        const std::unique_ptr<QSettings> settings(AppSettings::openFile(TestEnvironment::settingsFilePath()));
        settings->setValue(QStringLiteral("TavrinEXCloud/baseAddress"), cloud.baseUrl().toString());
        settings->setValue(QStringLiteral("TavrinEXCloud/timeout"), ownTimeOutMs);
        settings->setValue(QStringLiteral("Integration/sixtyDayCloudWaitMillisec"), ownTimeOutMs);
        if (work == QLatin1String("sixty-day") || work == QLatin1String("read:FredNxtApi")) {
            settings->setValue(QLatin1String(FredNxtApi::enabledKey), true);
            settings->setValue(QLatin1String(FredNxtApi::sixtyDayKeyKey), QStringLiteral("sixty-day-key"));
            settings->setValue(QLatin1String(DoraVarezoreDuvu::IntegrationManager::nxtBaseUrlKey),
                               partner.url(QLatin1String(nxtRoot)).toString());
        } else if (work == QLatin1String("read:MinfosApi")) {
            // The connection test at start blocks the window's thread: it
            // fails at once, and only the read meets the silence.
            partner.setReplies("POST", "/Script/ScriptService", {HttpReply::text("down", 503), silence()});
            settings->setValue(QLatin1String(MinfosApi::enabledKey), true);
            settings->setValue(QLatin1String(MinfosApi::urlStringKey), partner.baseUrl().toString());
            settings->setValue(QLatin1String(Minfos::ServiceAccess::timeoutKey), Minfos::ServiceAccess::maximumTimeoutSeconds);
        } else if (work == QLatin1String("read:ZApi")) {
            settings->setValue(QStringLiteral("Integration/zApiEnabled"), true);
            settings->setValue(QStringLiteral("Integration/zApiUrlString"), partner.baseUrl().toString());
            settings->setValue(QStringLiteral("Integration/zApiAccessKey"), QStringLiteral("z-key"));
            settings->setValue(QStringLiteral("Integration/zApiRequestTimeout"), ownTimeOutMs);
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(cloud.start());
        QVERIFY(partner.start());
    }

    void init()
    {
        QFile::remove(AgentProcess::todaysLogPath());
        cloud.clearReplies();
        cloud.clearRequests();
        partner.clearReplies();
        partner.clearRequests();
        cloud.setDefaultReply(silence());
        partner.setDefaultReply(silence());
    }

    void endsAtOnceWhateverWaits_data()
    {
        QTest::addColumn<QString>("work");
        QTest::addColumn<QString>("waiting");
        QTest::addColumn<bool>("throughWindow");

        // The calculation's login waits for a cloud that never answers.
        QTest::newRow("60-day login, SIGTERM") << "sixty-day" << "login" << false;
        QTest::newRow("60-day login, window") << "sixty-day" << "login" << true;
        // Three windows of the partner's history answered, the fourth never:
        // Fred NXT's history waits in the partner queue.
        QTest::newRow("60-day mid-windows, SIGTERM") << "sixty-day" << "windows" << false;
        QTest::newRow("60-day mid-windows, window") << "sixty-day" << "windows" << true;
        // Synchronous reads on the pool against partners that accept and
        // never answer.
        QTest::newRow("Fred NXT history") << "read:FredNxtApi" << "read" << false;
        QTest::newRow("Minfos SOAP read") << "read:MinfosApi" << "read" << false;
        QTest::newRow("Z Software pages") << "read:ZApi" << "read" << false;
    }

    void endsAtOnceWhateverWaits()
    {
        QFETCH(QString, work);
        QFETCH(QString, waiting);
        QFETCH(bool, throughWindow);

        writeSettings(work);
        if (waiting == QLatin1String("windows")) {
            cloud.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"tok\"}"));
            partner.setReplies("GET", historyPath,
                               {HttpReply::json("[]"), HttpReply::json("[]"), HttpReply::json("[]"), silence()});
        }

        AgentProcess agent;
        agent.setProgram(QStringLiteral(QUIT_VICTIM_PATH));
        agent.environment().insert(QStringLiteral("TAVRIN_QUIT_WORK"), work);
        agent.start();
        QVERIFY(agent.waitForLogLine(launchLine));
        QVERIFY2(agent.waitForLineStartingWith(QStringLiteral("work started: "), 15000), agent.errorOutput().constData());

        // The work is waiting for its answer.
        if (waiting == QLatin1String("login")) {
            QVERIFY(agent.waitForLogLine(QStringLiteral("Logging in")));
            QVERIFY(cloud.waitForRequests(1, 15000));
        } else if (waiting == QLatin1String("windows")) {
            QVERIFY2(partner.waitForRequests(4, 30000), qPrintable(AgentProcess::readTodaysLog().right(3000)));
        } else {
            QVERIFY(agent.waitForLineStartingWith(QStringLiteral("reading "), 15000));
            QVERIFY(partner.waitForRequests(1, 15000));
        }
        QCOMPARE(agent.state(), QProcess::Running);

        QElapsedTimer quitting;
        quitting.start();
        if (throughWindow)
            agent.writeLine(QStringLiteral("quit"));
        else
            agent.terminate();
        QVERIFY2(agent.waitForFinished(exitDeadlineMs), qPrintable(AgentProcess::readTodaysLog().right(2000)));
        qInfo("%s: ended %lld ms after the quit", QTest::currentDataTag(), quitting.elapsed());
        QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.exitCode(), 0);

        const QString log = AgentProcess::readTodaysLog();
        // The pool drained: nothing was left running at the exit.
        QVERIFY2(!log.contains(QStringLiteral("work still running")), qPrintable(log.right(2000)));
        QVERIFY2(log.endsWith(QStringLiteral(") Application Exit\n")), qPrintable(log.split(QLatin1Char('\n')).mid(log.count(QLatin1Char('\n')) - 6).join(QLatin1Char('\n'))));
        if (work == QLatin1String("sixty-day")) {
            // The run stopped with one line, and nothing went to the cloud.
            QVERIFY2(log.contains(QStringLiteral("IntegrationHandler::sixtyDayDispensingCalculate Stopped")),
                     qPrintable(log.mid(log.indexOf(QStringLiteral("Logging in"))).left(3000)));
            for (const HttpRequest &request : cloud.requests())
                QVERIFY(request.path != "/api/upload-guildcalc");
        } else {
            // A cancelled read is a failure, never an empty window.
            QVERIFY2(agent.lines().contains(QStringLiteral("read ended: 0 records, ok 0")),
                     qPrintable(agent.lines().join(QLatin1Char('\n'))));
        }

        // The lock went with it: the next copy runs.
        AgentProcess next;
        next.start();
        QTRY_COMPARE_WITH_TIMEOUT(AgentProcess::readTodaysLog().count(launchLine), 2, 15000);
        QCOMPARE(next.state(), QProcess::Running);
        QVERIFY(!next.standardError().contains("Application already running!"));
        next.terminate();
        QVERIFY(next.waitForFinished(exitDeadlineMs));
        QCOMPARE(next.exitCode(), 0);
    }
};

TAVRIN_TEST_MAIN(TestQuit)
#include "test_quit.moc"
