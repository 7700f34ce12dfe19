#include "settings/appsettings.h"

#include "agentprocess.h"
#include "httpserver.h"
#include "testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

// A copy the agent started detached. This test process is a child subreaper,
// so such copies are re-parented to it when their starter ends.
struct AdoptedCopy
{
    pid_t pid = 0;
    bool exited = false;
    QStringList arguments;   // while running
};

QList<pid_t> childrenOfThisProcess()
{
    QList<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &entry : entries) {
        bool numeric = false;
        const pid_t pid = entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (comm) state ppid ...": comm may hold spaces, so read after the last ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.value(1).toInt() == ::getpid())
            children << pid;
    }
    return children;
}

QStringList commandLine(pid_t pid)
{
    QFile file(QStringLiteral("/proc/%1/cmdline").arg(pid));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList arguments;
    const QList<QByteArray> parts = file.readAll().split('\0');
    for (const QByteArray &part : parts)
        arguments << QString::fromLocal8Bit(part);
    if (!arguments.isEmpty() && arguments.last().isEmpty())
        arguments.removeLast();
    return arguments;
}

bool isZombie(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) == "Z";
}

// Waits for a child other than the crashed agent to appear. Running: its
// arguments once it has exec'd the agent. Ended: reaped, with its status.
bool waitForAdoptedCopy(pid_t crashedAgent, AdoptedCopy &copy, int &exitStatus, int timeoutMs)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < timeoutMs) {
        const QList<pid_t> children = childrenOfThisProcess();
        for (pid_t pid : children) {
            if (pid == crashedAgent)
                continue;
            if (isZombie(pid)) {
                int status = 0;
                ::waitpid(pid, &status, 0);
                copy = {pid, true, {}};
                exitStatus = status;
                return true;
            }
            const QStringList arguments = commandLine(pid);
            if (arguments.value(0) == AgentProcess::executablePath()) {
                copy = {pid, false, arguments};
                return true;
            }
        }
        QTest::qWait(10);
    }
    return false;
}

void endAdoptedCopy(pid_t pid)
{
    ::kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (::waitpid(pid, nullptr, WNOHANG) == pid)
            return;
        QThread::msleep(10);
    }
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

} // namespace

// The real agent, crashed from outside with SIGSEGV: the report files, the
// upload (only when allowed), the restart, and no restart loop.
class TestAgentCrash : public QObject
{
    Q_OBJECT

private:
    HttpServer server;

    static QStringList reportFiles()
    {
        return QDir(TestEnvironment::appDataFolder()).entryList({QStringLiteral("*_v1.13.20_*")}, QDir::Files, QDir::Name);
    }

    static QByteArray readReport(const QString &suffix)
    {
        const QStringList found = QDir(TestEnvironment::appDataFolder()).entryList({QStringLiteral("*_v1.13.20_") + suffix}, QDir::Files);
        if (found.size() != 1)
            return {};
        QFile file(TestEnvironment::appDataFolder() + QLatin1Char('/') + found.first());
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(QFile::exists(AgentProcess::executablePath()));
        QVERIFY(::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0);
        QVERIFY(server.start());
        server.setDefaultReply(HttpReply::text("", 201));
        // The agent writes its dump into its working directory, which it inherits.
        QVERIFY(QDir::setCurrent(TestEnvironment::home() + QStringLiteral("/tmp")));
    }

    void init()
    {
        server.clearRequests();
        QDir folder(TestEnvironment::appDataFolder());
        for (const QString &name : reportFiles())
            folder.remove(name);
        QFile::remove(AgentProcess::todaysLogPath());
    }

    void crash_data()
    {
        QTest::addColumn<QStringList>("startArguments");
        QTest::addColumn<int>("runMs");
        QTest::addColumn<bool>("upload");
        QTest::addColumn<bool>("restartRuns");
        QTest::newRow("early crash, no upload, no loop") << QStringList() << 1500 << false << false;
        QTest::newRow("late crash, uploaded, restarted") << QStringList{QStringLiteral("-minimized")} << 11000 << true << true;
    }

    void crash()
    {
        QFETCH(QStringList, startArguments);
        QFETCH(int, runMs);
        QFETCH(bool, upload);
        QFETCH(bool, restartRuns);

        {
            // Opened as the agent opens it, so that its stored dates survive.
            const std::unique_ptr<QSettings> settings(AppSettings::openFile(TestEnvironment::settingsFilePath()));
            settings->setValue(QStringLiteral("Integration/sendCrashReports"), upload);
            settings->setValue(QStringLiteral("Integration/crashReportServiceUrl"), server.baseUrl().toString());
            settings->setValue(QStringLiteral("pharmacyName"), QStringLiteral("Main St Pharmacy"));
            settings->setValue(QStringLiteral("dbpwd"), QStringLiteral("C0FFEE"));
        }

        AgentProcess agent;
        agent.start(startArguments);
        QVERIFY(agent.waitForStarted());
        QVERIFY(agent.waitForLogLine(QStringLiteral("Application Launch")));
        const QDateTime started = QDateTime::currentDateTime();
        QTest::qWait(runMs);
        QVERIFY2(agent.state() == QProcess::Running, agent.standardError().constData());
        const pid_t agentPid = pid_t(agent.processId());
        QVERIFY(agentPid > 0); // kill(0) would signal this test too
        QCOMPARE(::kill(agentPid, SIGSEGV), 0);

        QVERIFY(agent.waitForFinished(60000));
        QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.exitCode(), 128 + SIGSEGV);

        // Four report files; our dump names the signal and who sent it.
        QCOMPARE(reportFiles().size(), 4);
        QVERIFY(reportFiles().first().contains(QLatin1String("_MainStPharmacy_v1.13.20_")));
        const QByteArray dump = readReport(QStringLiteral("dump.dmp"));
        QVERIFY(dump.startsWith("Tavrin Integration crash dump\n"));
        QVERIFY(dump.contains("\nsignal: 11 SIGSEGV\n"));
        QVERIFY(dump.contains("\ncode: 0 SI_USER\n"));
        QVERIFY(dump.contains("\nsender: " + QByteArray::number(::getpid()) + "\n"));
        QVERIFY(!dump.contains("\naddress: "));
        QVERIFY(dump.contains("\nbacktrace:\n"));
        QVERIFY(dump.contains("\nmodules:\n"));
        QVERIFY(readReport(QStringLiteral("log.txt")).contains("Application Launch ( Version 1.13.20 )"));
        QVERIFY(!readReport(QStringLiteral("settings.ini")).contains("C0FFEE"));
        QCOMPARE(QDir::current().entryList({QStringLiteral("*.dmp")}, QDir::Files), QStringList());

        if (upload) {
            const QList<HttpRequest> requests = server.requests();
            QCOMPARE(requests.size(), 4);
            const QStringList order{QStringLiteral("dump.dmp"), QStringLiteral("state.json"), QStringLiteral("log.txt"),
                                    QStringLiteral("settings.ini")};
            for (int i = 0; i < 4; ++i) {
                QCOMPARE(requests.at(i).method, QByteArray("PUT"));
                QVERIFY(requests.at(i).path.startsWith("/tavrin-integration-reports/"));
                QVERIFY(requests.at(i).path.endsWith("_MainStPharmacy_v1.13.20/" + order.at(i).toLatin1()));
                QCOMPARE(requests.at(i).header("x-ms-blob-type"), QByteArray("BlockBlob"));
                QCOMPARE(requests.at(i).body, readReport(order.at(i)));
            }
        } else {
            QCOMPARE(server.requestCount(), 0);
        }

        AdoptedCopy copy;
        int exitStatus = -1;
        QVERIFY(waitForAdoptedCopy(agentPid, copy, exitStatus, 10000));
        if (!restartRuns) {
            // Started within 10 s of its predecessor's start: it ends at once.
            if (!copy.exited) {
                for (int i = 0; i < 500 && !isZombie(copy.pid); ++i)
                    QTest::qWait(10);
                ::waitpid(copy.pid, &exitStatus, 0);
            }
            QVERIFY(WIFEXITED(exitStatus));
            QCOMPARE(WEXITSTATUS(exitStatus), 0);
            QTest::qWait(300);
            QCOMPARE(childrenOfThisProcess(), QList<pid_t>());
            QCOMPARE(AgentProcess::readTodaysLog().count(QStringLiteral("Application Launch")), 1);
            return;
        }

        QVERIFY2(!copy.exited, "the restarted copy ended");
        const pid_t restarted = copy.pid;
        auto cleanup = qScopeGuard([restarted] { endAdoptedCopy(restarted); });
        QStringList expected{AgentProcess::executablePath(), QStringLiteral("-restartFromCrash")};
        const QDateTime restartTime = QDateTime::fromString(copy.arguments.value(2), Qt::TextDate);
        QVERIFY2(qAbs(restartTime.secsTo(started)) <= 3, qPrintable(copy.arguments.join(QLatin1Char(' '))));
        QCOMPARE(copy.arguments.mid(0, 2), expected);
        // "-minimized" follows the application state, which the offscreen
        // platform reports active even for a hidden window: the rule itself is
        // tested in-process (test_crashreport).
        QVERIFY(copy.arguments.size() == 3 || copy.arguments.value(3) == QLatin1String("-minimized"));
        QTRY_COMPARE_WITH_TIMEOUT(AgentProcess::readTodaysLog().count(QStringLiteral("Application Launch")), 2, 15000);
    }
};

TAVRIN_TEST_MAIN(TestAgentCrash)
#include "test_agentcrash.moc"
