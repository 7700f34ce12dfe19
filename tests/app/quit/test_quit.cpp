// Quitting ends the agent whatever work waits on the pool: the agent (the
// quit victim: the agent with that work put in flight at start) is asked
// to quit by SIGTERM or through the window's quit while the work waits for
// an answer that never comes. It must end with status 0 well before any of
// the waits' own time-outs (all set far beyond the test's deadline; the
// ODBC driver here keeps none at all for a login to a silent server),
// answer the waiting work with a failure, send nothing more to the cloud,
// and leave the single-instance lock to a second copy started after it.
#include "agentprocess.h"
#include "frednxt/frednxtapi.h"
#include "frednxt/jobs/integrationmanager.h"
#include "httpserver.h"
#include "minfos/minfosapi.h"
#include "odbcstandin.h"
#include "settings/appsettings.h"
#include "silentlistener.h"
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
    SilentListener database;
    // FreeTDS under the SQL Server driver names, for the agents of the ODBC
    // row only (the others keep the machine's list).
    QProcessEnvironment odbcDrivers;

    // What the log says of Z Software, and what its stand-in was asked.
    QString partnerLines() const
    {
        QStringList lines = AgentProcess::readTodaysLog().split(QLatin1Char('\n')).filter(
            QRegularExpression(QStringLiteral("ZApi|Z Software")));
        for (const HttpRequest &request : partner.requests())
            lines << QString::fromLatin1(request.method + ' ' + request.path);
        return lines.join(QLatin1Char('\n'));
    }

    // Waits until partner was asked for path.
    bool waitForPath(const QByteArray &path, int timeoutMs)
    {
        return QTest::qWaitFor([&] {
            for (const HttpRequest &request : partner.requests()) {
                if (request.path == path)
                    return true;
            }
            return false;
        }, timeoutMs);
    }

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
            // fails at once, and only the read meets the silence. The read's
            // calls keep their own bound, the SOAP library's half hour.
            partner.setReplies("POST", "/Script/ScriptService", {HttpReply::text("down", 503), silence()});
            settings->setValue(QLatin1String(MinfosApi::enabledKey), true);
            settings->setValue(QLatin1String(MinfosApi::urlStringKey), partner.baseUrl().toString());
        } else if (work == QLatin1String("read:ZApi") || work == QLatin1String("analytics:ZApi")) {
            settings->setValue(QStringLiteral("Integration/zApiEnabled"), true);
            settings->setValue(QStringLiteral("Integration/zApiUrlString"), partner.baseUrl().toString());
            settings->setValue(QStringLiteral("Integration/zApiAccessKey"), QStringLiteral("z-key"));
            settings->setValue(QStringLiteral("Integration/zApiRequestTimeout"), ownTimeOutMs);
            settings->setValue(QStringLiteral("Integration/zApiLoginSecret"), QStringLiteral("z-secret"));
            // Logged in, so that the extraction runs; its pages never come.
            if (work.startsWith(QLatin1String("analytics:")))
                partner.setReply("POST", "/Api/Login/user", HttpReply::json("{\"token\":\"z-token\"}"));
        } else if (work == QLatin1String("read:RxOneApi")) {
            // Switched off: only the read meets the silence, not a
            // connection test at start.
            settings->setValue(QStringLiteral("Integration/RxOneServerName"),
                               QStringLiteral("127.0.0.1,%1").arg(database.serverPort()));
            settings->setValue(QStringLiteral("Integration/RxOneDatabaseName"), QStringLiteral("PPROSQL"));
            settings->setValue(QStringLiteral("Integration/RxOneUsername"), QStringLiteral("rxone"));
        }
    }

private slots:
    void initTestCase()
    {
        QVERIFY(cloud.start());
        QVERIFY(partner.start());
        QVERIFY(database.start());
        const QProcessEnvironment before = QProcessEnvironment::systemEnvironment();
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::freeTdsDriver()));
        for (const char *name : {"ODBCSYSINI", "ODBCINI"}) {
            odbcDrivers.insert(QLatin1String(name), qEnvironmentVariable(name));
            if (before.contains(QLatin1String(name)))
                qputenv(name, before.value(QLatin1String(name)).toLocal8Bit());
            else
                qunsetenv(name);
        }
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
        // An ODBC partner's read holds its connection lock while the driver
        // logs in to a database that accepts and never answers.
        QTest::newRow("ODBC read holding its lock") << "read:RxOneApi" << "odbc login" << false;
        // The cloud's upload request for a REST partner: the extraction on
        // the pool waits for its first page.
        QTest::newRow("Z Software analytics extraction") << "analytics:ZApi" << "extraction" << false;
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
        if (waiting == QLatin1String("odbc login"))
            agent.environment().insert(odbcDrivers);
        const int acceptedBefore = database.accepted();
        agent.start();
        QVERIFY(agent.waitForLogLine(launchLine));
        QVERIFY2(agent.waitForLineStartingWith(QStringLiteral("work started: "), 15000), agent.errorOutput().constData());

        // The work is waiting for its answer.
        if (waiting == QLatin1String("login")) {
            QVERIFY(agent.waitForLogLine(QStringLiteral("Logging in")));
            QVERIFY(cloud.waitForRequests(1, 15000));
        } else if (waiting == QLatin1String("windows")) {
            QVERIFY2(partner.waitForRequests(4, 30000), qPrintable(AgentProcess::readTodaysLog().right(3000)));
        } else if (waiting == QLatin1String("odbc login")) {
            QVERIFY(agent.waitForLineStartingWith(QStringLiteral("reading "), 15000));
            QVERIFY2(QTest::qWaitFor([&] { return database.accepted() > acceptedBefore; }, 15000),
                     qPrintable(AgentProcess::readTodaysLog().right(2000)));
        } else if (waiting == QLatin1String("extraction")) {
            QVERIFY2(agent.waitForLineStartingWith(QStringLiteral("extraction asked"), 30000),
                     qPrintable(partnerLines()));
            QVERIFY2(waitForPath("/Api/Client/DispenseInfo", 15000),
                     qPrintable(AgentProcess::readTodaysLog().right(2000)));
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
        } else if (waiting == QLatin1String("extraction")) {
            // Nothing went to the cloud, and no file was finished.
            for (const HttpRequest &request : cloud.requests())
                QVERIFY2(!request.path.startsWith("/api/upload"), request.path.constData());
            const QStringList lines = agent.lines();
            for (const QString &line : lines) {
                QVERIFY2(!line.startsWith(QLatin1String("file: ExtractionComplete"))
                             && !line.startsWith(QLatin1String("file: Upload")),
                         qPrintable(line));
            }
            for (const QString &line : log.split(QLatin1Char('\n'))) {
                QVERIFY2(!(line.contains(QLatin1String("ZApi::extract")) && line.contains(QLatin1String("COMPLETE"))),
                         qPrintable(line));
            }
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
