#include "odbc/foxprodrivercheck.h"
#include "odbc/fredapi.h"
#include "settings/appsettings.h"

#include "fredfixture.h"
#include "logcapture.h"
#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QTemporaryDir>
#include <QUrl>
#include <QtTest>

namespace {

QScopedPointer<QSettings> settingsFile()
{
    // Each call opens a new settings object; used as a temporary, it is destroyed at the end of
    // the statement, and QSettings writes its pending changes then.
    return QScopedPointer<QSettings>(AppSettings::open());
}

bool writeScript(const QString &path, const QByteArray &body)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    // The body follows the shebang, so the script runs under /bin/sh.
    file.write("#!/bin/sh\n" + body);
    file.close();
    // The result is false if the owner-only execute permission cannot be set, so a script that
    // could not run fails the test early.
    return file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

} // namespace

// Fred Dispense's own settings, its directory and its driver check: what the
// dialog and the handler see before any table is read.
class TestFredApi : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QScopedPointer<LogCapture> log;
    QScopedPointer<FredFixture> fred;

private slots:
    void initTestCase()
    {
        QVERIFY(FredFixture::installStandIn(dir.filePath(QStringLiteral("odbc")), false));
        log.reset(new LogCapture);
        fred.reset(new FredFixture(dir.filePath(QStringLiteral("Fred"))));
        QVERIFY2(fred->isValid(), qPrintable(fred->lastError()));
    }

    void init()
    {
        // With the file gone, no key from an earlier test is seen.
        QFile::remove(TestEnvironment::settingsFilePath());
        // A folder that does not exist: FredApi finds no local installation unless a test points
        // it elsewhere.
        FredApi::setLocalTablesFolderForTesting(dir.filePath(QStringLiteral("no-local-installation/DBFS/")));
        log->clear();
    }

    void dispensingNameAndBufferFiles()
    {
        FredApi api;
        // A new object is named "fred", is neither enabled nor active and has no path.
        QCOMPARE(api.dispensingName(), QStringLiteral("fred"));
        QVERIFY(!api.isActive() && !api.isEnabled());
        QCOMPARE(api.path(), QString());
    }

    // The key the first start writes: what the local installation says, the
    // default directory without one, and never over a stored key.
    void firstStartSettings_data()
    {
        QTest::addColumn<QString>("terminal");  // ctermid; "-" no row, "none" no local tables
        QTest::addColumn<QString>("dataPath");  // csysdbpath
        QTest::addColumn<QString>("stored");    // an existing key, or empty
        QTest::addColumn<QString>("expected");
        // The rows show the derived key: " TERMINAL " with " S:/Fred/dbfs " is trimmed and loses
        // its lower-case "/dbfs" to give "S:/Fred". "S:/Fred/DBFS" is kept whole. "SERVER", a
        // lower-case "terminal" or no row give the default with forward slashes. No installation
        // at all gives the default with backslashes.
        QTest::newRow("no installation") << "none" << "" << "" << "C:\\FredHealth\\Fred";
        QTest::newRow("terminal names the shared tables") << " TERMINAL " << " S:/Fred/dbfs " << "" << "S:/Fred";
        QTest::newRow("server workstation") << "SERVER" << "S:/Fred/dbfs" << "" << "C:/FredHealth/Fred";
        QTest::newRow("lower-case terminal") << "terminal" << "S:/Fred/dbfs" << "" << "C:/FredHealth/Fred";
        QTest::newRow("no configuration row") << "-" << "" << "" << "C:/FredHealth/Fred";
        QTest::newRow("upper-case DBFS stays") << "TERMINAL" << "S:/Fred/DBFS" << "" << "S:/Fred/DBFS";
        QTest::newRow("existing key kept") << "TERMINAL" << "S:/Fred/dbfs" << "/srv/kept" << "/srv/kept";
    }

    void firstStartSettings()
    {
        QFETCH(QString, terminal);
        QFETCH(QString, dataPath);
        QFETCH(QString, stored);
        QFETCH(QString, expected);
        QTemporaryDir local;
        QScopedPointer<FredFixture> installation;
        // "none" builds no installation, so init's missing folder stays in force.
        if (terminal != QLatin1String("none")) {
            installation.reset(new FredFixture(local.filePath(QStringLiteral("Fred"))));
            QVERIFY(installation->isValid());
            // "-" builds an installation whose confsys table has no row.
            if (terminal != QLatin1String("-"))
                QVERIFY(installation->exec(QStringLiteral("INSERT INTO confsys VALUES ('%1', '%2')").arg(terminal, dataPath)));
            FredApi::setLocalTablesFolderForTesting(installation->folder() + QStringLiteral("/DBFS/"));
        }
        if (!stored.isEmpty())
            settingsFile()->setValue(QStringLiteral("Integration/fredApiPath"), stored);
        settingsFile()->setValue(QStringLiteral("Integration/fredApiEnabled"), true);

        FredApi api;
        QSignalSpy pathChanged(&api, &FredApi::pathChanged);
        api.loadSettings();
        // At the first start the directory is looked for off this thread.
        QTRY_COMPARE(pathChanged.count(), 1);
        QCOMPARE(api.path(), expected);
        QCOMPARE(settingsFile()->value(QStringLiteral("Integration/fredApiPath")).toString(), expected);
        // Still exactly one pathChanged after the wait.
        QCOMPARE(pathChanged.count(), 1);
        // None of the expected paths is a Fred directory here, so the path is invalid and the
        // integration inactive.
        QVERIFY(!api.isPathValid());
        QVERIFY(!api.isActive()); // enabled, but no Fred directory there
        // The lookup must not leave its local connection registered.
        QVERIFY(!QSqlDatabase::contains(QLatin1String(FredApi::localConnectionNameText)));
        // Every key stands in the file after the first start.
        const auto settings = settingsFile();
        // Both flags stand as true although the test set only the enabled key.
        QVERIFY(settings->value(QStringLiteral("Integration/fredApiPrescriptionsEnabled")).toBool());
        QVERIFY(settings->value(QStringLiteral("Integration/fredApiInvoicesEnabled")).toBool());
    }

    void enabledWithAFredDirectoryActivates()
    {
        // With a stored Fred directory, activation is checked right after loadSettings, without
        // waiting.
        settingsFile()->setValue(QStringLiteral("Integration/fredApiPath"), fred->folder());
        settingsFile()->setValue(QStringLiteral("Integration/fredApiEnabled"), true);
        FredApi api;
        api.loadSettings();
        QVERIFY(api.isActive());
        QVERIFY(log->lines().contains(QStringLiteral("FRED integration activated")));
    }

    void setPath_data()
    {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("stored");
        // A file URL is stored as a local path with native separators; elsewhere than on Windows
        // that stays "/srv/Fred".
        QTest::newRow("folder URL") << QUrl::fromLocalFile(QStringLiteral("/srv/Fred")).toString()
                                    << QDir::toNativeSeparators(QStringLiteral("/srv/Fred"));
        QTest::newRow("drive text") << "D:/Fred" << "D:/Fred";
        QTest::newRow("Windows text") << "C:\\FredHealth\\Fred" << "C:\\FredHealth\\Fred";
        // A URL that is not a file URL is stored as typed.
        QTest::newRow("other URL kept as text") << "http://host/Fred" << "http://host/Fred";
    }

    void setPath()
    {
        QFETCH(QString, given);
        QFETCH(QString, stored);
        FredApi api;
        QSignalSpy pathChanged(&api, &FredApi::pathChanged);
        QSignalSpy validChanged(&api, &FredApi::pathValidChanged);
        api.setPath(given);
        // Setting the same path a second time still emits both signals, hence the counts of 2.
        api.setPath(given);
        QCOMPARE(api.path(), stored);
        QCOMPARE(settingsFile()->value(QStringLiteral("Integration/fredApiPath")).toString(), stored);
        QCOMPARE(pathChanged.count(), 2);
        QCOMPARE(validChanged.count(), 2);
    }

    void pathValidity_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("valid");
        QTest::newRow("Fred directory") << fred->folder() << true;
        QTest::newRow("Fred directory as URL")
            << QUrl::fromLocalFile(fred->folder()).toString() << true;
        QTest::newRow("no directory") << dir.filePath(QStringLiteral("nowhere")) << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("relative") << "Fred" << false;
        QTest::newRow("other URL") << "http://host" + fred->folder() << false;
        // A directory named DBFS/SCRIPT.DBF is not a Fred directory, nor, on this file system, are
        // lower-case dbfs/script.dbf names.
        QTest::newRow("SCRIPT.DBF a folder") << dir.filePath(QStringLiteral("folder-not-file")) << false;
        QTest::newRow("lower-case names") << dir.filePath(QStringLiteral("lower")) << false;
        // A ';' in the folder name must not make a real Fred directory invalid.
        QTest::newRow("';' in the path") << dir.filePath(QStringLiteral("a;b/Fred")) << true;
    }

    void pathValidity()
    {
        QFETCH(QString, path);
        QFETCH(bool, valid);
        // mkpath succeeds when the folders already exist, so every data row can rebuild them.
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("folder-not-file/DBFS/SCRIPT.DBF"))));
        QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("lower/dbfs"))));
        // Opening for writing creates the empty lower-case file.
        QFile lower(dir.filePath(QStringLiteral("lower/dbfs/script.dbf")));
        QVERIFY(lower.open(QIODevice::WriteOnly));
        FredFixture semicolon(dir.filePath(QStringLiteral("a;b/Fred")));
        QVERIFY(semicolon.isValid());
        FredApi api;
        api.setPath(path);
        QCOMPARE(api.isPathValid(), valid);
        // The connection test agrees with the validity check and logs whether the file exists.
        QCOMPARE(api.testConnection(), valid);
        QVERIFY(log->lines().contains(QStringLiteral("Database file script.dbf exists: ")
                                      + (valid ? QStringLiteral("true") : QStringLiteral("false"))));
    }

    void connectionString_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("sourceDb");
        QTest::newRow("Windows directory") << "C:\\FredHealth\\Fred" << "C:\\FredHealth\\Fred/DBFS/";
        // A value holding ';' is wrapped in braces, so "DELETED=Yes" stays inside SourceDB instead
        // of becoming an attribute of its own.
        QTest::newRow("';' quoted") << "S:/a;DELETED=Yes" << "{S:/a;DELETED=Yes/DBFS/}";
        // Inside braces a '}' is doubled: "S:/a}b" becomes "{S:/a}}b/DBFS/}".
        QTest::newRow("'}' doubled") << "S:/a}b" << "{S:/a}}b/DBFS/}";
    }

    void connectionString()
    {
        QFETCH(QString, path);
        QFETCH(QString, sourceDb);
        FredApi api;
        api.setPath(path);
        QCOMPARE(api.connectionString(),
                 QStringLiteral("Driver={Microsoft Visual FoxPro Driver};SourceType=DBF;SourceDB=") + sourceDb
                     + QStringLiteral(";Exclusive=No;Collate=Machine;NULL=No;DELETED=No;BACKGROUNDFETCH=No;"));
        const OdbcRead::Connection c = api.connection();
        QCOMPARE(c.name, QStringLiteral("FRED DRIVER"));
        QCOMPARE(c.driverType, QStringLiteral("QODBC"));
        // The connection carries the name "FRED DRIVER", the QODBC type and no options.
        QVERIFY(c.options.isEmpty());
    }

    void testConnectionLines()
    {
        FredApi api;
        api.setPath(fred->folder());
        QVERIFY(api.testConnection());
        const QStringList lines = log->lines();
        const int first = lines.indexOf(QStringLiteral("TESTING FRED INTEGRATION"));
        // The heading must have a line before it, so index first - 1 is valid.
        QVERIFY(first > 0);
        QCOMPARE(lines.at(first - 1), QStringLiteral("------------------------"));
        QCOMPARE(lines.at(first + 1), QStringLiteral("Database file script.dbf exists: true"));
        QVERIFY(lines.at(first + 2).startsWith(QLatin1String("  script.dbf last modified on: ")));
        QVERIFY(lines.at(first + 3).startsWith(QLatin1String("  script.dbf last read on: ")));
        // The closing text is centred in the 24-character width of the dashed rules: 4 spaces, 16
        // characters, 4 spaces.
        QCOMPARE(lines.at(first + 4), QStringLiteral("    TESTING COMPLETE    "));
        QCOMPARE(lines.at(first + 5), QStringLiteral("------------------------"));
    }

    void flagRules()
    {
        FredApi api;
        QSignalSpy prescriptions(&api, &IntegrationApi::prescriptionsEnabledChanged);
        api.setPrescriptionsEnabled(true);
        api.setPrescriptionsEnabled(true);
        // The prescriptions flag emits only on a change, whereas the enabled flag below emits on
        // every call.
        QCOMPARE(prescriptions.count(), 1);
        QSignalSpy enabled(&api, &IntegrationApi::enabledChanged);
        api.setEnabled(true);
        api.setEnabled(true);
        QCOMPARE(enabled.count(), 2);
        QVERIFY(!api.isActive()); // enabling alone does not activate

        // Apply on a disabled integration does nothing, not even a test.
        api.setEnabled(false);
        // The path is valid, but start on a disabled integration must not even log the test
        // heading.
        api.setPath(fred->folder());
        log->clear();
        api.start();
        QVERIFY(!log->contains(QStringLiteral("TESTING FRED INTEGRATION")));
        api.setEnabled(true);
        // Once enabled, start tests the path and activates before returning.
        api.start();
        QVERIFY(api.isActive());

        QSignalSpy active(&api, &IntegrationApi::activeChanged);
        // Disabling deactivates with a single activeChanged, logs it and stores false.
        api.setEnabled(false);
        QVERIFY(!api.isActive());
        QCOMPARE(active.count(), 1);
        QVERIFY(log->lines().contains(QStringLiteral("FRED integration deactivated")));
        QCOMPARE(settingsFile()->value(QStringLiteral("Integration/fredApiEnabled")).toBool(), false);
    }

    // The cmdlet's answer through real child processes standing in for
    // PowerShell, and the gate that keeps other systems from running it.
    void driverCheck_data()
    {
        QTest::addColumn<bool>("gate");
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<bool>("installed");
        // The 32-bit driver answer: the driver's name and "Platform : 32-bit".
        const QByteArray both = "printf 'Name : FoxPro\\nDriverName : Microsoft Visual FoxPro Driver\\nPlatform : 32-bit\\n'\n";
        QTest::newRow("both texts") << true << both << true;
        // No output, a 64-bit-only answer, an answer after the time-out, or a closed gate all mean
        // not installed.
        QTest::newRow("silent") << true << QByteArray("exit 0\n") << false;
        QTest::newRow("64-bit driver only")
            << true << QByteArray("echo 'DriverName : Microsoft Visual FoxPro Driver'; echo 'Platform : 64-bit'\n") << false;
        QTest::newRow("past the time-out") << true << QByteArray("sleep 30\n") + both << false;
        QTest::newRow("not Windows 8 or later") << false << both << false;
    }

    void driverCheck()
    {
        QFETCH(bool, gate);
        QFETCH(QByteArray, script);
        QFETCH(bool, installed);
        const QString marker = dir.filePath(QStringLiteral("ran"));
        QFile::remove(marker);
        const QString program = dir.filePath(QStringLiteral("powershell.sh"));
        // The marker is touched before anything else, so its existence later shows whether the
        // program ran at all.
        QVERIFY(writeScript(program, "touch '" + marker.toUtf8() + "'\n" + script));
        FoxProDriverCheck::setSystemGateForTesting([gate] { return gate; });
        // The check's own time-out: a program that answers is never cut off
        // on a busy machine, and one that outlasts it by far is given up.
        FoxProDriverCheck::setProgramForTesting(program, FoxProDriverCheck::arguments(),
                                                FoxProDriverCheck::defaultTimeoutMs);
        FredApi api;
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(api.foxProDriverInstalled(), installed);
        // The sleep-30 row passes only if the check gives up well within 20 s.
        QVERIFY(clock.elapsed() < 20000);
        QCOMPARE(QFile::exists(marker), gate);
        // Restoring the defaults lets driverCheckCommandAndParser see the real program and gate.
        FoxProDriverCheck::setSystemGateForTesting({});
        FoxProDriverCheck::setProgramForTesting(QString(), {});
    }

    void driverCheckCommandAndParser()
    {
        QCOMPARE(FoxProDriverCheck::program(), QStringLiteral("powershell"));
        QCOMPARE(FoxProDriverCheck::arguments(),
                 QStringList({"-command", "Get-OdbcDsn -DriverName 'Microsoft Visual FoxPro Driver'"}));
        // Only the exact-case driver name counts, found anywhere in the text, even with no space
        // before it.
        QVERIFY(!FoxProDriverCheck::namesDriver(QStringLiteral("microsoft visual foxpro driver 32-bit")));
        QVERIFY(FoxProDriverCheck::namesDriver(QStringLiteral("32-bitMicrosoft Visual FoxPro Driver")));
        // This system is not Windows: nothing runs.
        QVERIFY(!FredApi().foxProDriverInstalled());
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredApi)
#include "test_fredapi.moc"
