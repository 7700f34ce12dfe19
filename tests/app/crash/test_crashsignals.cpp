#include "testenvironment.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Genuine faults in a small program that installs the handler as the agent
// does: the dump is written from the signal handler (on its own stack when
// the thread's stack is exhausted) and the callback runs afterwards.
class TestCrashSignals : public QObject
{
    Q_OBJECT

private slots:
    void fault_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("callbackRuns");
        QTest::addColumn<QByteArray>("signalLine");
        QTest::addColumn<QByteArray>("detail");
        QTest::newRow("null dereference") << "null" << true << QByteArray("signal: 11 SIGSEGV")
                                          << QByteArray("address: 0x0000000000000010");
        QTest::newRow("abort") << "abort" << true << QByteArray("signal: 6 SIGABRT") << QByteArray("code: -6 SI_TKILL");
        QTest::newRow("stack overflow") << "overflow" << true << QByteArray("signal: 11 SIGSEGV") << QByteArray("\nbacktrace:\n/");
        // A fault while reporting ends the process by the signal's default
        // action instead of looping in the handler.
        QTest::newRow("fault in report") << "fault-in-report" << false << QByteArray("signal: 11 SIGSEGV")
                                         << QByteArray("code: 1 SEGV_MAPERR");
    }

    void fault()
    {
        QFETCH(QString, mode);
        QFETCH(bool, callbackRuns);
        QFETCH(QByteArray, signalLine);
        QFETCH(QByteArray, detail);

        QTemporaryDir folder(TestEnvironment::home() + QStringLiteral("/tmp/victim-XXXXXX"));
        QProcess victim;
        victim.setWorkingDirectory(folder.path());
        victim.start(QStringLiteral(CRASH_VICTIM_PATH), {mode});
        QVERIFY(victim.waitForFinished(30000));

        const QStringList dumps = QDir(folder.path()).entryList({QStringLiteral("*.dmp")}, QDir::Files);
        QCOMPARE(dumps.size(), 1);
        QFile dumpFile(folder.filePath(dumps.first()));
        QVERIFY(dumpFile.open(QIODevice::ReadOnly));
        const QByteArray dump = dumpFile.readAll();
        QVERIFY(dump.startsWith("Tavrin Integration crash dump\nversion: 1.13.20\n"));
        QVERIFY2(dump.contains('\n' + signalLine + '\n'), dump.left(400).constData());
        QVERIFY2(dump.contains(detail), dump.left(2000).constData());
        QVERIFY(dump.contains("\nmodules:\n"));
        QVERIFY(dump.contains("crashvictim"));

        QFile marker(folder.filePath(QStringLiteral("callback.txt")));
        if (callbackRuns) {
            // After the report: 128 + the signal, as a shell tells a death by it.
            QCOMPARE(victim.exitStatus(), QProcess::NormalExit);
            QCOMPARE(victim.exitCode(), 128 + signalLine.mid(8, signalLine.indexOf(' ', 8) - 8).toInt());
            QVERIFY(marker.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromLocal8Bit(marker.readAll()), dumpFile.fileName());
        } else {
            QCOMPARE(victim.exitStatus(), QProcess::CrashExit);
            QVERIFY(!marker.exists());
        }
    }

    // The crashed copy's report waits neither for a log that another thread
    // holds (stuck writing to an error stream that nobody reads) nor for the
    // settings file's lock (another thread stuck inside Qt's reader): the
    // report is written with its own lines, the new copy starts, and the
    // status tells the signal.
    void reportWhileAnotherThreadHoldsALock_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::newRow("the log") << QStringLiteral("report-while-log-held");
        QTest::newRow("the settings reader") << QStringLiteral("report-while-settings-held");
    }

    void reportWhileAnotherThreadHoldsALock()
    {
        QFETCH(QString, mode);
        QTemporaryDir folder(TestEnvironment::home() + QStringLiteral("/tmp/victim-XXXXXX"));
        const QByteArray fifo = QFile::encodeName(folder.filePath(QStringLiteral("stderr.fifo")));
        QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
        const int unreadEnd = ::open(fifo.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        QVERIFY(unreadEnd >= 0);
        auto closeFifo = qScopeGuard([unreadEnd] { ::close(unreadEnd); });

        QProcess victim;
        victim.setWorkingDirectory(folder.path());
        victim.setStandardErrorFile(QFile::decodeName(fifo));
        victim.start(QStringLiteral(CRASH_VICTIM_PATH), {mode});
        QVERIFY(victim.waitForFinished(60000));
        QCOMPARE(victim.exitStatus(), QProcess::NormalExit);
        QCOMPARE(victim.exitCode(), 128 + SIGSEGV);

        const QDir appData(TestEnvironment::appDataFolder());
        auto removeReport = qScopeGuard([&appData] {
            for (const QString &name : appData.entryList({QStringLiteral("*_HeldLog_v1.13.20_*")}, QDir::Files))
                QFile::remove(appData.filePath(name));
        });
        const QStringList report = appData.entryList({QStringLiteral("*_HeldLog_v1.13.20_*")}, QDir::Files);
        QCOMPARE(report.size(), 4);
        const QString logPath = appData.filePath(report.filter(QStringLiteral("log.txt")).value(0));
        const auto logCopy = [&logPath] {
            QFile log(logPath);
            log.open(QIODevice::ReadOnly);
            return log.readAll();
        };
        QVERIFY(logCopy().contains(") before the crash\n"));
        // The crashed copy ends, and the new one starts, before the uploads:
        // their failure is the report's last line.
        QTRY_VERIFY2_WITH_TIMEOUT(logCopy().contains("Crash report: Debug: ConnectionRefusedError\n"),
                                  logCopy().right(400).constData(), 30000);
        QVERIFY(logCopy().contains("Crash report: Debug: Failed to send file: "));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(folder.filePath(QStringLiteral("restarted.txt"))), 60000);
    }
};

TAVRIN_TEST_CORE_MAIN(TestCrashSignals)
#include "test_crashsignals.moc"
