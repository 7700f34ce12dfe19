#include "settings/appsettings.h"

#include "agentprocess.h"
#include "httpserver.h"
#include "testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

namespace {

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

// The threads of a process with the given name.
QList<pid_t> threadsNamed(pid_t pid, const QByteArray &name)
{
    QList<pid_t> threads;
    const QString folder = QStringLiteral("/proc/%1/task").arg(pid);
    for (const QString &entry : QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(folder + QLatin1Char('/') + entry + QStringLiteral("/comm"));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == name)
            threads << pid_t(entry.toInt());
    }
    return threads;
}

// The processes that the crashed agent left behind: the process that wrote
// its report and the new copy that one started. This test is a child
// subreaper, so both end up as its children; the report's process ends with
// the crash's status (128 + the signal), and the copy's command line holds
// "-restartFromCrash". Anything else is reaped and kept with its status.
class LeftBehind
{
public:
    struct Process
    {
        pid_t pid = 0;
        QStringList arguments;   // as last seen running
        bool ended = false;
        int status = -1;
    };

    explicit LeftBehind(pid_t agent) : agent(agent) {}
    ~LeftBehind()
    {
        // A copy that a failed check never looked for would hold the
        // single-instance lock against the next test.
        look();
        for (const Process &process : std::as_const(seen)) {
            if (!process.ended)
                end(process.pid);
        }
    }

    void look()
    {
        for (pid_t pid : childrenOfThisProcess()) {
            if (pid == agent)
                continue;
            Process &process = seen[pid];
            process.pid = pid;
            if (process.ended)
                continue;
            if (isZombie(pid)) {
                ::waitpid(pid, &process.status, 0);
                process.ended = true;
            } else {
                // Before its exec a new copy still shows its starter's line.
                const QStringList arguments = commandLine(pid);
                if (!arguments.isEmpty())
                    process.arguments = arguments;
            }
        }
    }

    bool waitFor(const std::function<bool()> &condition, int timeoutMs)
    {
        return QTest::qWaitFor([&] {
            look();
            return condition();
        }, timeoutMs);
    }

    const Process *reportProcess() const
    {
        for (const Process &process : seen) {
            if (process.ended && WIFEXITED(process.status) && WEXITSTATUS(process.status) == 128 + SIGSEGV)
                return &process;
        }
        return nullptr;
    }

    // Running: found by its arguments. Ended at once: the one that ended with 0.
    const Process *restartedCopy() const
    {
        for (const Process &process : seen) {
            if (!process.ended && process.arguments.contains(QStringLiteral("-restartFromCrash")))
                return &process;
            if (process.ended && WIFEXITED(process.status) && WEXITSTATUS(process.status) == 0)
                return &process;
        }
        return nullptr;
    }

    QList<Process> all() const { return seen.values(); }

    static void end(pid_t pid)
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

private:
    pid_t agent;
    QMap<pid_t, Process> seen;
};

QString describe(const QList<LeftBehind::Process> &processes)
{
    QStringList lines;
    for (const LeftBehind::Process &process : processes)
        lines << QStringLiteral("%1 ended=%2 status=%3 %4")
                     .arg(process.pid)
                     .arg(process.ended)
                     .arg(process.status)
                     .arg(process.arguments.join(QLatin1Char(' ')));
    return lines.join(QLatin1Char('\n'));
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

    // index: the report, in the order of their crashes; the only one by default.
    static QByteArray readReport(const QString &suffix, int index = -1)
    {
        const QStringList found = QDir(TestEnvironment::appDataFolder()).entryList({QStringLiteral("*_v1.13.20_") + suffix}, QDir::Files, QDir::Name);
        if (index < 0 ? found.size() != 1 : found.size() <= index)
            return {};
        QFile file(TestEnvironment::appDataFolder() + QLatin1Char('/') + found.at(qMax(0, index)));
        file.open(QIODevice::ReadOnly);
        return file.readAll();
    }

    static void removeReportsAndLog()
    {
        QDir folder(TestEnvironment::appDataFolder());
        for (const QString &name : reportFiles())
            folder.remove(name);
        QFile::remove(AgentProcess::todaysLogPath());
    }

    void writeSettings(bool upload)
    {
        // Opened as the agent opens it, so that its stored dates survive.
        const std::unique_ptr<QSettings> settings(AppSettings::openFile(TestEnvironment::settingsFilePath()));
        settings->setValue(QStringLiteral("Integration/sendCrashReports"), upload);
        settings->setValue(QStringLiteral("Integration/crashReportServiceUrl"), server.baseUrl().toString());
        settings->setValue(QStringLiteral("pharmacyName"), QStringLiteral("Main St Pharmacy"));
        settings->setValue(QStringLiteral("dbpwd"), QStringLiteral("C0FFEE"));
        // No updater program: its check would start a child of its own.
        settings->setValue(QStringLiteral("Integration/updaterPath"), QString());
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
        server.setDefaultReply(HttpReply::text("", 201));
        removeReportsAndLog();
    }

    void crash_data()
    {
        QTest::addColumn<QStringList>("startArguments");
        QTest::addColumn<bool>("late");
        QTest::addColumn<bool>("upload");
        QTest::newRow("early crash, no upload, no loop") << QStringList() << false << false;
        QTest::newRow("late crash, uploaded, restarted") << QStringList{QStringLiteral("-minimized")} << true << true;
    }

    void crash()
    {
        QFETCH(QStringList, startArguments);
        QFETCH(bool, late);
        QFETCH(bool, upload);
        writeSettings(upload);

        AgentProcess agent;
        agent.start(startArguments);
        QVERIFY(agent.waitForStarted());
        QVERIFY(agent.waitForLogLine(QStringLiteral("Application Launch")));
        const QDateTime started = QDateTime::currentDateTime();
        // A copy restarted 10 s or more after its predecessor's start runs.
        if (late)
            QTest::qWait(10500);
        QVERIFY2(agent.state() == QProcess::Running, agent.standardError().constData());
        const pid_t agentPid = pid_t(agent.processId());
        QVERIFY(agentPid > 0); // kill(0) would signal this test too
        LeftBehind leftBehind(agentPid);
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
        const QJsonObject state = QJsonDocument::fromJson(readReport(QStringLiteral("state.json"))).object();
        QVERIFY(qAbs(QDateTime::fromString(state.value(QStringLiteral("appStartDateTime")).toString(), Qt::TextDate)
                         .secsTo(started)) <= 15);
        QCOMPARE(QDir::current().entryList({QStringLiteral("*.dmp")}, QDir::Files), QStringList());

        if (upload) {
            // The uploads follow the restart; the crashed copy does not wait for them.
            QVERIFY(server.waitForRequests(4, 30000));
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

        if (!late) {
            // Started within 10 s of its predecessor's start: it ends at once.
            QVERIFY2(leftBehind.waitFor([&] { return leftBehind.reportProcess() && leftBehind.restartedCopy()
                                                      && leftBehind.restartedCopy()->ended; }, 20000),
                     qPrintable(describe(leftBehind.all())));
            QCOMPARE(leftBehind.all().size(), 2);
            QCOMPARE(AgentProcess::readTodaysLog().count(QStringLiteral("Application Launch")), 1);
            return;
        }

        QVERIFY2(leftBehind.waitFor([&] {
                     const LeftBehind::Process *copy = leftBehind.restartedCopy();
                     return copy && !copy->ended && copy->arguments.size() >= 3;
                 }, 20000),
                 qPrintable(describe(leftBehind.all())));
        const LeftBehind::Process copy = *leftBehind.restartedCopy();
        const QDateTime restartTime = QDateTime::fromString(copy.arguments.value(2), Qt::TextDate);
        QVERIFY2(qAbs(restartTime.secsTo(started)) <= 3, qPrintable(copy.arguments.join(QLatin1Char(' '))));
        QCOMPARE(copy.arguments.mid(0, 2), (QStringList{AgentProcess::executablePath(), QStringLiteral("-restartFromCrash")}));
        // "-minimized" follows the application state, which the offscreen
        // platform reports active even for a hidden window: the rule itself is
        // tested in-process (test_crashreport).
        QVERIFY(copy.arguments.size() == 3 || copy.arguments.value(3) == QLatin1String("-minimized"));
        QTRY_COMPARE_WITH_TIMEOUT(AgentProcess::readTodaysLog().count(QStringLiteral("Application Launch")), 2, 30000);
    }

    // Whatever the report service does, the crashed copy ends once its report
    // is on disk and a new copy runs within 10 s of the crash; and a copy
    // that then crashes 2 s after its start is not started again.
    void slowReportService_data()
    {
        QTest::addColumn<QString>("service");
        QTest::newRow("fast") << QStringLiteral("fast");
        QTest::newRow("trickling") << QStringLiteral("trickling");
        QTest::newRow("silent") << QStringLiteral("silent");
    }

    void slowReportService()
    {
        QFETCH(QString, service);
        HttpReply reply = HttpReply::text("", 201);
        if (service == QLatin1String("trickling")) {
            // A large length promised, then a byte every 10 s: never silent
            // long enough for a time-out of silence.
            reply = HttpReply::trickle(10000, "", 1);
            reply.status = 201;
            reply.announcedLength = 100 * 1000 * 1000;
        } else if (service == QLatin1String("silent")) {
            reply.silent = true;
        }
        server.setDefaultReply(reply);
        writeSettings(true);

        AgentProcess agent;
        agent.start();
        QVERIFY(agent.waitForStarted());
        QVERIFY(agent.waitForLogLine(QStringLiteral("Application Launch")));
        const pid_t agentPid = pid_t(agent.processId());
        QVERIFY(agentPid > 0);
        LeftBehind leftBehind(agentPid);
        const auto launches = [] { return AgentProcess::readTodaysLog().count(QStringLiteral("Application Launch")); };
        const auto runningCopies = [&leftBehind] {
            QList<LeftBehind::Process> copies;
            for (const LeftBehind::Process &process : leftBehind.all()) {
                if (!process.ended && process.arguments.contains(QStringLiteral("-restartFromCrash")))
                    copies << process;
            }
            return copies;
        };

        // Past the 10 s after which a restarted copy runs.
        QTest::qWait(10500);
        QElapsedTimer sinceCrash;
        sinceCrash.start();
        QCOMPARE(::kill(agentPid, SIGSEGV), 0);
        QVERIFY(agent.waitForFinished(60000));
        const qint64 crashedCopyEndedMs = sinceCrash.elapsed();
        QCOMPARE(agent.exitCode(), 128 + SIGSEGV);

        // The new copy writes its launch line only past the single-instance
        // guard: the crashed copy's lock is gone with it.
        QVERIFY2(leftBehind.waitFor([&] { return runningCopies().size() == 1 && launches() == 2; }, 30000),
                 qPrintable(describe(leftBehind.all())));
        const qint64 restartMs = sinceCrash.elapsed();
        QVERIFY2(restartMs < 10000, qPrintable(QString::number(restartMs)));

        // It crashes 2 s after its start: its own restart ends at once, and
        // nothing runs after it.
        const LeftBehind::Process copy = runningCopies().first();
        QTest::qWait(2000);
        QElapsedTimer sinceQuickCrash;
        sinceQuickCrash.start();
        QCOMPARE(::kill(copy.pid, SIGSEGV), 0);
        // The crashed copy ends with the crash's status; the restart of it, at
        // once with 0 (the only process here to end with 0), unless its report
        // was so slow that it was not started at all.
        const auto quickCrashOver = [&] {
            bool copyEnded = false;
            bool restartEnded = false;
            for (const LeftBehind::Process &process : leftBehind.all()) {
                if (process.pid == copy.pid)
                    copyEnded = process.ended;
                else if (process.ended && WIFEXITED(process.status) && WEXITSTATUS(process.status) == 0)
                    restartEnded = true;
            }
            return copyEnded && (restartEnded || readReport(QStringLiteral("log.txt"), 1).contains("not restarted: "));
        };
        QVERIFY2(leftBehind.waitFor(quickCrashOver, 30000), qPrintable(describe(leftBehind.all())));
        const qint64 quickRestartEndedMs = sinceQuickCrash.elapsed();
        QVERIFY2(runningCopies().isEmpty(), qPrintable(describe(leftBehind.all())));
        QCOMPARE(launches(), 2);

        // Every file of both reports reaches a service that answers.
        if (service == QLatin1String("fast"))
            QVERIFY(server.waitForRequests(8, 30000));
        qInfo("%s report service: the crashed copy ended %lld ms after the signal, the new copy ran after %lld ms; "
              "after a crash 2 s into its start, its restart had ended after %lld ms; %d upload requests",
              qPrintable(service), crashedCopyEndedMs, restartMs, quickRestartEndedMs, server.requestCount());
    }

    // A crash may stop a thread inside the allocator, holding its lock: the
    // report and the restart must not wait for it. Two preloaded threads
    // allocate without pause; the signal goes to one of them, or (every other
    // round) to the process, whose main thread is still loading the window.
    void crashWhileTheAllocatorIsBusy()
    {
        writeSettings(false);
        const int rounds = 12;
        int crashes = 0;
        int reports = 0;
        int restarts = 0;
        qint64 longestMs = 0;
        for (int round = 0; round < rounds; ++round) {
            removeReportsAndLog();
            AgentProcess agent;
            agent.environment().insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(ALLOCATOR_LOAD_PATH));
            agent.start();
            QVERIFY(agent.waitForStarted());
            QVERIFY(agent.waitForLogLine(QStringLiteral("Application Launch")));
            const pid_t agentPid = pid_t(agent.processId());
            QVERIFY(agentPid > 0);
            const QList<pid_t> busy = threadsNamed(agentPid, "allocatorload");
            QCOMPARE(busy.size(), 2);

            LeftBehind leftBehind(agentPid);
            QElapsedTimer sinceCrash;
            sinceCrash.start();
            if (round % 2 == 0)
                QCOMPARE(::syscall(SYS_tgkill, agentPid, busy.at(round / 2 % 2), SIGSEGV), 0L);
            else
                QCOMPARE(::kill(agentPid, SIGSEGV), 0);
            ++crashes;

            QVERIFY2(agent.waitForFinished(60000), qPrintable(QStringLiteral("round %1: the crashed agent still runs").arg(round)));
            QCOMPARE(agent.exitCode(), 128 + SIGSEGV);
            const QStringList files = reportFiles();
            QVERIFY2(files.size() == 4, qPrintable(QStringLiteral("round %1: %2").arg(round).arg(files.join(QLatin1Char(' ')))));
            QVERIFY(readReport(QStringLiteral("dump.dmp")).contains("\nsignal: 11 SIGSEGV\n"));
            ++reports;

            QVERIFY2(leftBehind.waitFor([&] { return leftBehind.reportProcess() && leftBehind.restartedCopy()
                                                      && leftBehind.restartedCopy()->ended; }, 30000),
                     qPrintable(QStringLiteral("round %1:\n%2").arg(round).arg(describe(leftBehind.all()))));
            ++restarts;
            longestMs = qMax(longestMs, sinceCrash.elapsed());
        }
        qInfo("%d crashes with the allocator busy: %d reports written, %d copies restarted; longest from the signal "
              "to the restarted copy's end: %lld ms",
              crashes, reports, restarts, longestMs);
        QCOMPARE(restarts, rounds);
    }
};

TAVRIN_TEST_MAIN(TestAgentCrash)
#include "test_agentcrash.moc"
