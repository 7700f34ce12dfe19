/*
 * Checks how Client reads and writes its launch-on-startup and crash-report choices, both in the
 * INI settings file and in the platform's startup entry. init gives each test no settings file, no
 * startup entry and a fixed program path. A Client built afterwards therefore sees a first start,
 * unless the test stores values before constructing it. The helpers open the settings file and the
 * startup entry anew on every call, so each check reads what reached disk rather than what Client
 * holds.
 */
#include "client.h"
#include "startup/launchonstartup.h"

#include "testenvironment.h"

#include <QFile>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace {

QVariant storedValue(const QString &key)
{
    QSettings settings(TestEnvironment::settingsFilePath(), QSettings::IniFormat);
    return settings.value(key);
}

void storeValue(const QString &key, const QVariant &value)
{
    QSettings settings(TestEnvironment::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(key, value);
}

QString storedCommand()
{
    std::unique_ptr<LaunchOnStartup> entry(LaunchOnStartup::createForPlatform());
    return entry->storedCommand();
}

} // namespace

class TestClient : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        QFile::remove(TestEnvironment::settingsFilePath());
        // Removes any startup entry left by an earlier test, so storedCommand starts out empty.
        std::unique_ptr<LaunchOnStartup>(LaunchOnStartup::createForPlatform())->remove();
        // Every expected command below quotes this path, for example
        // "\"/opt/tavrin/tavrin-integration\" -minimized" for the Minimized role.
        Client::setProgramPathForTesting(QStringLiteral("/opt/tavrin/tavrin-integration"));
    }

    void firstStartWritesDefaultsAndPublishesItself()
    {
        QQmlEngine engine;
        // With no stored settings, constructing publishes the client as the "Client" context
        // property, writes Minimized and crash reports on, and registers the minimized command.
        Client client(&engine);
        QCOMPARE(engine.rootContext()->contextProperty(QStringLiteral("Client")).value<QObject *>(), &client);
        QCOMPARE(storedValue(QStringLiteral("Integration/launchOnStartup")).toString(), QStringLiteral("Minimized"));
        QCOMPARE(storedValue(QStringLiteral("Integration/sendCrashReports")).toString(), QStringLiteral("true"));
        QCOMPARE(storedCommand(), QStringLiteral("\"/opt/tavrin/tavrin-integration\" -minimized"));
        QVERIFY(client.sendCrashReports());
    }

    void laterStartsKeepStoredChoices()
    {
        storeValue(QStringLiteral("Integration/launchOnStartup"), QStringLiteral("No"));
        storeValue(QStringLiteral("Integration/sendCrashReports"), false);
        // Built after the values are stored, so it reads them instead of writing defaults; a
        // stored No also leaves no startup entry.
        Client client(nullptr);
        QCOMPARE(client.getLaunchOnStartup(), int(Client::No));
        QVERIFY(!client.sendCrashReports());
        QCOMPARE(storedCommand(), QString());
    }

    void launchRoles_data()
    {
        QTest::addColumn<int>("role");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("command");
        // Each row pairs a role with its stored text and expected command: No leaves no command
        // (an empty string), and only Minimized appends -minimized.
        QTest::newRow("No") << int(Client::No) << "No" << QString();
        QTest::newRow("Yes") << int(Client::Yes) << "Yes" << "\"/opt/tavrin/tavrin-integration\"";
        QTest::newRow("Minimized") << int(Client::Minimized) << "Minimized"
                                   << "\"/opt/tavrin/tavrin-integration\" -minimized";
    }

    void launchRoles()
    {
        QFETCH(int, role);
        QFETCH(QString, stored);
        QFETCH(QString, command);
        Client client(nullptr);
        client.setLaunchOnStartup(Client::StartupRoles(role));
        QCOMPARE(storedValue(QStringLiteral("Integration/launchOnStartup")).toString(), stored);
        QCOMPARE(storedCommand(), command);
        QCOMPARE(client.getLaunchOnStartup(), role);
    }

    void unknownRoleChangesNothing()
    {
        Client client(nullptr);
        // 7 matches none of No, Yes and Minimized, so the Minimized default written at
        // construction stays stored.
        client.setLaunchOnStartup(Client::StartupRoles(7));
        QCOMPARE(storedValue(QStringLiteral("Integration/launchOnStartup")).toString(), QStringLiteral("Minimized"));
    }

    void readingTheRoleIgnoresTheEntryAndOddValues_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<int>("role");
        // The expected roles are the enum values 0, 1 and 2; matching is case-sensitive, so "yes"
        // and unknown text both read as Minimized (2).
        QTest::newRow("No") << "No" << 0;
        QTest::newRow("Yes") << "Yes" << 1;
        QTest::newRow("Minimized") << "Minimized" << 2;
        QTest::newRow("lower case") << "yes" << 2;
        QTest::newRow("nonsense") << "sometimes" << 2;
    }

    void readingTheRoleIgnoresTheEntryAndOddValues()
    {
        QFETCH(QString, stored);
        QFETCH(int, role);
        Client client(nullptr);
        storeValue(QStringLiteral("Integration/launchOnStartup"), stored);
        // Removing the startup entry after storing shows that the role comes from the settings
        // value alone, not from the entry.
        std::unique_ptr<LaunchOnStartup>(LaunchOnStartup::createForPlatform())->remove();
        QCOMPARE(client.getLaunchOnStartup(), role);
    }

    void writingCrashReportsAlwaysNotifies()
    {
        Client client(nullptr);
        QSignalSpy spy(&client, &Client::sendCrashReportsChanged);
        client.setSendCrashReports(true);
        client.setSendCrashReports(true);
        client.setSendCrashReports(false);
        // Three calls give three signals, so repeating true still emits; the last write, false, is
        // the one stored.
        QCOMPARE(spy.count(), 3);
        QCOMPARE(storedValue(QStringLiteral("Integration/sendCrashReports")).toString(), QStringLiteral("false"));
    }
};

TAVRIN_TEST_MAIN(TestClient)
#include "test_client.moc"
