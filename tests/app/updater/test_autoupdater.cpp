/*
 * Drives AutoUpdater against a shell script that stands in the place the settings give for the
 * updater program. Each test rewrites the script to print a chosen output, exit with a chosen code
 * and sometimes sleep first; the script also appends its arguments, one per line, to a file that
 * init deletes, so recordedArguments shows only the current test's runs. QSignalSpy watches the
 * updater's signals to check how output maps to hasUpdate, that a second check while one runs is
 * refused, that a hung check is ended by its timeout and that deletion does not wait for the
 * script. Tests that change the program path set it back to the script before they end.
 */
#include "settings/appsettings.h"
#include "updater/autoupdater.h"

#include "testenvironment.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

// The updater program is a shell script here: it records its arguments and
// prints what the row asks for.
class TestAutoUpdater : public QObject
{
    Q_OBJECT

private:
    // Set once in initTestCase, under the test home's tmp folder.
    QString scriptPath;
    QString argumentsPath;

    // The printf line writes each argument on its own line and appends with >>, so several runs
    // add up. The quoted heredoc prints output as it stands, with no shell expansion, plus one
    // line feed; for example "Warning: no network" comes out as "Warning: no network\n" before the
    // exit code. Any sleep comes before the output.
    void writeUpdater(const QByteArray &output, int exitCode, double sleepSeconds = 0)
    {
        QFile script(scriptPath);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + argumentsPath.toUtf8() + "'\n");
        if (sleepSeconds > 0)
            script.write("sleep " + QByteArray::number(sleepSeconds) + "\n");
        script.write("cat <<'EOF'\n" + output + "\nEOF\nexit " + QByteArray::number(exitCode) + "\n");
        script.close();
        // Owner execute permission lets the script be run directly, with /bin/sh chosen by its
        // first line.
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    // An empty output must be truly empty, not a lone line feed.
    void writeSilentUpdater(int exitCode)
    {
        QFile script(scriptPath);
        QVERIFY(script.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // No heredoc here, so nothing at all reaches standard output.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + argumentsPath.toUtf8() + "'\nexit "
                     + QByteArray::number(exitCode) + "\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    }

    QStringList recordedArguments()
    {
        QFile file(argumentsPath);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        // SkipEmptyParts drops the empty piece after the last line feed; no file, meaning no run
        // yet, gives an empty list.
        return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

private slots:
    void initTestCase()
    {
        scriptPath = TestEnvironment::home() + QStringLiteral("/tmp/updater.sh");
        argumentsPath = TestEnvironment::home() + QStringLiteral("/tmp/updater-arguments.txt");
        // The path is stored before any AutoUpdater exists, so every later updater finds the
        // script.
        std::unique_ptr<QSettings> settings(AppSettings::open());
        settings->setValue(QStringLiteral("Integration/updaterPath"), scriptPath);
    }

    void init()
    {
        QFile::remove(argumentsPath);
    }

    void publishedToQml()
    {
        QQmlEngine engine;
        AutoUpdater updater(&engine);
        // Building the updater with an engine publishes it as the autoUpdater context property.
        QCOMPARE(engine.rootContext()->contextProperty(QStringLiteral("autoUpdater")).value<QObject *>(), &updater);
    }

    void defaultProgramIsTheWindowsPath()
    {
        std::unique_ptr<QSettings> settings(AppSettings::open());
        settings->remove(QStringLiteral("Integration/updaterPath"));
        QCOMPARE(AutoUpdater::updaterProgram(), QStringLiteral("C:/Program Files/Tavrin Hall/Tavrin Updater.exe"));
        // Put back at once, since later tests need the script.
        settings->setValue(QStringLiteral("Integration/updaterPath"), scriptPath);
    }

    void checkParsesOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<bool>("hasUpdate");
        QTest::newRow("new version") << QByteArray("Tavrin Integration 1.13.21 is available") << 0 << true;
        QTest::newRow("warning") << QByteArray("Warning: no network") << 0 << false;
        QTest::newRow("error") << QByteArray("Error: repository not found") << 0 << false;
        // Lower-case words do not cancel the update; only the rows above with "Warning:" and
        // "Error:" do.
        QTest::newRow("lower-case words") << QByteArray("no error, no warning: 1.14.0") << 0 << true;
        // A non-zero exit gives no update, even with the version text printed.
        QTest::newRow("failed exit") << QByteArray("Tavrin Integration 1.13.21 is available") << 1 << false;
        QTest::newRow("empty") << QByteArray() << 0 << false;
    }

    void checkParsesOutput()
    {
        QFETCH(QByteArray, output);
        QFETCH(int, exitCode);
        QFETCH(bool, hasUpdate);
        // An empty row needs the silent script, since writeUpdater would still print a lone line
        // feed.
        if (output.isEmpty())
            writeSilentUpdater(exitCode);
        else
            writeUpdater(output, exitCode);

        AutoUpdater updater(nullptr);
        QSignalSpy hasUpdateSpy(&updater, &AutoUpdater::hasUpdateChanged);
        QSignalSpy stateSpy(&updater, &AutoUpdater::procStateChanged);
        updater.checkUpdate();
        // Returns once hasUpdateChanged fires, or fails after 30 s.
        QVERIFY(hasUpdateSpy.wait(30000));

        QCOMPARE(updater.hasUpdate(), hasUpdate);
        // The details keep the heredoc's line feed, and are empty when there is no update.
        QCOMPARE(updater.updateDetails(), hasUpdate ? QString::fromUtf8(output + '\n') : QString());
        QCOMPARE(updater.procState(), AutoUpdater::NotRunning);
        QCOMPARE(stateSpy.count(), 2);   // Running, then NotRunning
        QCOMPARE(hasUpdateSpy.count(), 1);
        // A check passes exactly one argument, --checkupdates.
        QCOMPARE(recordedArguments(), QStringList{QStringLiteral("--checkupdates")});
    }

    void hasUpdateChangedAfterEveryCheck()
    {
        writeUpdater("Tavrin Integration 1.13.21 is available", 0);
        AutoUpdater updater(nullptr);
        QSignalSpy spy(&updater, &AutoUpdater::hasUpdateChanged);
        QSignalSpy detailsSpy(&updater, &AutoUpdater::updateDetailsChanged);
        updater.checkUpdate();
        QVERIFY(spy.wait(30000));
        updater.checkUpdate();
        QVERIFY(spy.wait(30000));
        // hasUpdateChanged fires after each check, even though the value stays true.
        QCOMPARE(spy.count(), 2);
        QVERIFY(updater.hasUpdate());
        // Cleared at the start of the second check, filled again at its end.
        QCOMPARE(detailsSpy.count(), 3);
    }

    void secondCheckWhileRunningOnlyLogs()
    {
        // The half-second sleep keeps the first check running while the second is asked for.
        writeUpdater("Tavrin Integration 1.13.21 is available", 0, 0.5);
        AutoUpdater updater(nullptr);
        QSignalSpy spy(&updater, &AutoUpdater::hasUpdateChanged);
        updater.checkUpdate();
        QTRY_COMPARE(updater.procState(), AutoUpdater::Running);
        // ignoreMessage also fails the test if this debug line never appears.
        QTest::ignoreMessage(QtDebugMsg, "AutoUpdater::startMaintenanceTool Maintenance tool is already running");
        updater.checkUpdate();
        QVERIFY(spy.wait(30000));
        QVERIFY(updater.hasUpdate());
        // Only the first check ever ran the script.
        QCOMPARE(recordedArguments().size(), 1);
    }

    void hungCheckIsEndedAndALaterCheckRuns()
    {
        // The 30 s sleep outlasts the 300 ms check timeout, so the updater has to end the check
        // itself.
        writeUpdater("Tavrin Integration 1.13.21 is available", 0, 30);
        AutoUpdater updater(nullptr);
        updater.setCheckTimeout(300);
        updater.checkUpdate();
        QTRY_COMPARE(updater.procState(), AutoUpdater::Running);
        QTRY_COMPARE_WITH_TIMEOUT(updater.procState(), AutoUpdater::NotRunning, 30000);
        // A check ended by the timeout leaves hasUpdate false.
        QVERIFY(!updater.hasUpdate());

        // The later check has the usual time: a short one could end it too
        // on a busy machine.
        updater.setCheckTimeout(AutoUpdater::defaultCheckTimeoutMs);
        writeUpdater("Tavrin Integration 1.13.21 is available", 0);
        QSignalSpy spy(&updater, &AutoUpdater::hasUpdateChanged);
        updater.checkUpdate();
        QVERIFY(spy.wait(30000));
        QVERIFY(updater.hasUpdate());
    }

    void missingProgramReportsError()
    {
        std::unique_ptr<QSettings> settings(AppSettings::open());
        settings->setValue(QStringLiteral("Integration/updaterPath"), TestEnvironment::home() + QStringLiteral("/absent"));
        AutoUpdater updater(nullptr);
        QSignalSpy hasUpdateSpy(&updater, &AutoUpdater::hasUpdateChanged);
        // The program is absent, so the process reports FailedToStart and this line is expected.
        QTest::ignoreMessage(QtDebugMsg, "AutoUpdater::processError Updater process exit status :  FailedToStart");
        updater.checkUpdate();
        QTest::qWait(300);
        QCOMPARE(updater.procState(), AutoUpdater::NotRunning);
        QVERIFY(!updater.hasUpdate());
        // A start failure never emits hasUpdateChanged.
        QCOMPARE(hasUpdateSpy.count(), 0);
        settings->setValue(QStringLiteral("Integration/updaterPath"), scriptPath);
    }

    void updateModeStartsDetached()
    {
        writeUpdater("", 0);
        AutoUpdater updater(nullptr);
        QSignalSpy stateSpy(&updater, &AutoUpdater::procStateChanged);
        // Update mode starts the program detached, passing --updater, and leaves the check state
        // untouched.
        updater.startMaintenanceTool();
        // Polled, since the detached script writes its arguments on its own time.
        QTRY_COMPARE(recordedArguments(), QStringList{QStringLiteral("--updater")});
        QCOMPARE(stateSpy.count(), 0);
    }

    void destructionKillsRunningCheck()
    {
        writeUpdater("late", 0, 30);
        // Kept on the heap so the delete alone can be timed.
        auto *updater = new AutoUpdater(nullptr);
        updater->checkUpdate();
        QTRY_COMPARE(updater->procState(), AutoUpdater::Running);
        QElapsedTimer timer;
        timer.start();
        delete updater;
        // The script sleeps 30 s, so finishing well under 10 s shows deletion does not wait for
        // the check.
        QVERIFY(timer.elapsed() < 10000);
    }
};

TAVRIN_TEST_CORE_MAIN(TestAutoUpdater)
#include "test_autoupdater.moc"
