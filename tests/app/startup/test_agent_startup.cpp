// Starts the real agent as child processes: launch and exit lines, the
// single-instance guard between two copies, and the crash-restart brake.
#include "agentprocess.h"
#include "instance/singleinstanceguard.h"
#include "testenvironment.h"

#include <QFile>
#include <QSettings>
#include <QScopeGuard>
#include <QtTest>

namespace {

const QString launchLine = QStringLiteral("Application Launch ( Version 1.13.20 )");

int countOf(const QString &haystack, const QString &needle)
{
    return haystack.count(needle);
}

} // namespace

class TestAgentStartup : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QFile::remove(AgentProcess::todaysLogPath());
    }

    void startsLogsDefaultsAndSendsASecondCopyAway()
    {
        QFile::remove(TestEnvironment::settingsFilePath());
        AgentProcess first;
        first.start();
        QVERIFY(first.waitForStarted());
        QVERIFY(first.waitForLogLine(launchLine));

        const auto stored = [](const char *key) {
            QSettings settings(TestEnvironment::settingsFilePath(), QSettings::IniFormat);
            // As the agent reads and writes it: its date-times are UTF-8 bytes.
            settings.setIniCodec("UTF-8");
            return settings.value(QLatin1String(key)).toString();
        };
        QTRY_COMPARE(stored("Integration/launchOnStartup"), QStringLiteral("Minimized"));
        QTRY_COMPARE(stored("Integration/sendCrashReports"), QStringLiteral("true"));

        AgentProcess second;
        second.start();
        QVERIFY(second.waitForFinished());
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.standardError().contains("Application already running! Bye bye [ \xc2\xb1 _ \xc2\xb1 ]"),
                 second.standardError().constData());
        QCOMPARE(first.state(), QProcess::Running);

        // The raise request reached a window, so nothing was left unhandled.
        QTest::qWait(300);
        QVERIFY(!AgentProcess::readTodaysLog().contains(QStringLiteral("Unhandled command")));
        QCOMPARE(countOf(AgentProcess::readTodaysLog(), launchLine), 1);

        first.terminate();
        QVERIFY(first.waitForFinished());
        QCOMPARE(first.exitCode(), 0);
        QVERIFY(AgentProcess::readTodaysLog().endsWith(QStringLiteral(") Application Exit\n")));
    }

    // An agent started hidden has no window until it is asked for one: a
    // second start makes it and raises it.
    void aHiddenAgentMakesItsWindowWhenRaised()
    {
        AgentProcess first;
        first.start({QStringLiteral("-minimized")});
        QVERIFY(first.waitForLogLine(launchLine));

        AgentProcess second;
        second.start();
        QVERIFY(second.waitForFinished());
        QCOMPARE(second.exitCode(), 0);
        QTest::qWait(300);
        QVERIFY(!AgentProcess::readTodaysLog().contains(QStringLiteral("Unhandled command")));
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished());
        QCOMPARE(first.exitCode(), 0);
    }

    // The guard is per user, not per temporary folder: a copy started with
    // another TMPDIR (with or without a session runtime folder) is sent away.
    void aCopyWithAnotherTemporaryFolderIsSentAway_data()
    {
        QTest::addColumn<bool>("runtimeFolder");
        QTest::newRow("with a runtime folder") << true;
        QTest::newRow("without a runtime folder") << false;
    }

    void aCopyWithAnotherTemporaryFolderIsSentAway()
    {
        QFETCH(bool, runtimeFolder);
        const QString otherTmp = TestEnvironment::home() + QStringLiteral("/other-tmp");
        QVERIFY(QDir().mkpath(otherTmp));

        AgentProcess first;
        if (!runtimeFolder)
            first.environment().remove(QStringLiteral("XDG_RUNTIME_DIR"));
        first.start();
        QVERIFY(first.waitForLogLine(launchLine));

        AgentProcess second;
        if (!runtimeFolder)
            second.environment().remove(QStringLiteral("XDG_RUNTIME_DIR"));
        second.environment().insert(QStringLiteral("TMPDIR"), otherTmp);
        second.start();
        QVERIFY(second.waitForFinished());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.standardError().contains("Application already running!"), second.standardError().constData());
        QCOMPARE(first.state(), QProcess::Running);
        QTest::qWait(300);
        QVERIFY(!AgentProcess::readTodaysLog().contains(QStringLiteral("Unhandled command")));
        QCOMPARE(countOf(AgentProcess::readTodaysLog(), launchLine), 1);
        first.terminate();
        QVERIFY(first.waitForFinished());
    }

    // The same home reached through a link is the same home: the copy
    // started there is sent away too.
    void aCopyWhoseHomeIsALinkIsSentAway()
    {
        const QString link = QFileInfo(TestEnvironment::home()).path() + QStringLiteral("/linked-")
            + QFileInfo(TestEnvironment::home()).fileName();
        QFile::remove(link);
        QVERIFY(QFile::link(TestEnvironment::home(), link));
        // The link stands beside the home, not in it: it goes, pass or fail.
        const auto removeLink = qScopeGuard([&link] { QFile::remove(link); });

        AgentProcess first;
        first.start();
        QVERIFY(first.waitForLogLine(launchLine));

        AgentProcess second;
        second.environment() = ChildProcess::privateEnvironment(link, second.environment());
        second.start();
        QVERIFY(second.waitForFinished());
        QCOMPARE(second.exitCode(), 0);
        QVERIFY2(second.standardError().contains("Application already running!"), second.standardError().constData());
        QCOMPARE(first.state(), QProcess::Running);
        QCOMPARE(countOf(AgentProcess::readTodaysLog(), launchLine), 1);
        first.terminate();
        QVERIFY(first.waitForFinished());
    }

    void logsAnUnknownMessageCutTo20Bytes()
    {
        AgentProcess agent;
        agent.start();
        QVERIFY(agent.waitForLogLine(launchLine));

        SingleInstanceGuard secondary(SingleInstanceGuard::defaultKey(), nullptr);
        QVERIFY(!secondary.isPrimaryInstance());
        QVERIFY(secondary.sendMessage("HELLO THERE, this is far longer than twenty bytes"));
        QVERIFY(agent.waitForLogLine(QStringLiteral("Warning: Unhandled command: \"HELLO THERE, this is\"")));

        agent.terminate();
        QVERIFY(agent.waitForFinished());
    }

    void aKilledCopyDoesNotKeepTheNextOut()
    {
        AgentProcess killed;
        killed.start();
        QVERIFY(killed.waitForLogLine(launchLine));
        killed.kill();
        QVERIFY(killed.waitForFinished());

        AgentProcess next;
        next.start();
        QVERIFY(next.waitForStarted());
        QTRY_COMPARE_WITH_TIMEOUT(countOf(AgentProcess::readTodaysLog(), launchLine), 2, 60000);
        QCOMPARE(next.state(), QProcess::Running);
        next.terminate();
        QVERIFY(next.waitForFinished());
    }

    // A start without a display says why on the error stream and in the
    // usual log folder, and ends with a status of its own: no crash report,
    // no folder named after the program.
    void aStartWithoutDisplayEndsNonZero()
    {
        AgentProcess agent;
        agent.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        agent.environment().insert(QStringLiteral("DISPLAY"), QStringLiteral(":97"));
        agent.start();
        QVERIFY(agent.waitForFinished(30000));
        QCOMPARE(agent.exitStatus(), QProcess::NormalExit);
        QCOMPARE(agent.exitCode(), 2);
        const QString reason = QStringLiteral("Tavrin Integration cannot start: the window system could not be opened");
        QVERIFY(QString::fromLocal8Bit(agent.standardError()).contains(reason));
        const QString log = AgentProcess::readTodaysLog();
        QVERIFY2(log.contains(reason), qPrintable(log.right(600)));
        QVERIFY(log.contains(QStringLiteral("could not connect to display :97")));
        QVERIFY(!log.contains(launchLine));
        QCOMPARE(QDir(TestEnvironment::appDataFolder()).entryList({QStringLiteral("*_v1.13.20_*")}, QDir::Files),
                 QStringList());
        QVERIFY(!QFileInfo::exists(TestEnvironment::home() + QStringLiteral("/data/tavrin-integration")));
    }

    // The brake's limit is tested against a fixed clock in test_commandline.
    // Here the real agent gets crash times far from it on either side: the
    // copy reads its clock before it opens the window system, well within the
    // brake's 10 s even on a busy machine, and a slow start only moves a
    // minute-old crash further past the brake.
    void restartBrakeAfterACrash_data()
    {
        QTest::addColumn<int>("secondsSinceCrashedStart");
        QTest::addColumn<bool>("starts");
        QTest::newRow("crashed just now") << 0 << false;
        QTest::newRow("crashed a minute ago") << 60 << true;
    }

    void restartBrakeAfterACrash()
    {
        QFETCH(int, secondsSinceCrashedStart);
        QFETCH(bool, starts);
        const QString crashedStart = QDateTime::currentDateTime().addSecs(-secondsSinceCrashedStart).toString(Qt::TextDate);
        AgentProcess agent;
        agent.start({QStringLiteral("-restartFromCrash"), crashedStart, QStringLiteral("-minimized")});
        if (!starts) {
            QVERIFY(agent.waitForFinished(30000));
            QCOMPARE(agent.exitCode(), 0);
            QVERIFY(!QFile::exists(AgentProcess::todaysLogPath()));
            return;
        }
        QVERIFY(agent.waitForLogLine(launchLine));
        agent.terminate();
        QVERIFY(agent.waitForFinished());
        QCOMPARE(agent.exitCode(), 0);
    }
};

TAVRIN_TEST_MAIN(TestAgentStartup)
#include "test_agent_startup.moc"
