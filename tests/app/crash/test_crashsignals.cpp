#include "testenvironment.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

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
            QCOMPARE(victim.exitStatus(), QProcess::NormalExit);
            QCOMPARE(victim.exitCode(), 0);
            QVERIFY(marker.open(QIODevice::ReadOnly));
            QCOMPARE(QString::fromLocal8Bit(marker.readAll()), dumpFile.fileName());
        } else {
            QCOMPARE(victim.exitStatus(), QProcess::CrashExit);
            QVERIFY(!marker.exists());
        }
    }
};

TAVRIN_TEST_CORE_MAIN(TestCrashSignals)
#include "test_crashsignals.moc"
