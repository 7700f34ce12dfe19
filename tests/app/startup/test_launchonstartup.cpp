/*
 * Checks how the launch-at-login entry forms its command. windowsRunValue is a static function
 * tested alone: it turns slashes into backslashes and appends -minimized when asked. The entry
 * from createForPlatform is then set, read back and removed on the machine running the test,
 * checking its quoting.
 */
#include "startup/launchonstartup.h"

#include "testenvironment.h"

#include <QtTest>

#include <memory>

class TestLaunchOnStartup : public QObject
{
    Q_OBJECT
private slots:
    void windowsRunValue_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("minimized");
        QTest::addColumn<QString>("value");
        // The Windows value puts no quotes around a path with a space.
        QTest::newRow("forward slashes") << "C:/Program Files/Tavrin/tavrin-integration.exe" << false
                                         << "C:\\Program Files\\Tavrin\\tavrin-integration.exe";
        QTest::newRow("minimized") << "C:/Tavrin/tavrin-integration.exe" << true
                                   << "C:\\Tavrin\\tavrin-integration.exe -minimized";
        QTest::newRow("already backslashes") << "C:\\Tavrin\\a.exe" << false << "C:\\Tavrin\\a.exe";
    }

    void windowsRunValue()
    {
        QFETCH(QString, path);
        QFETCH(bool, minimized);
        QFETCH(QString, value);
        QCOMPARE(LaunchOnStartup::windowsRunValue(path, minimized), value);
    }

    void platformEntryStoresAndRemovesTheCommand()
    {
        // createForPlatform hands over ownership; the unique_ptr frees the entry.
        std::unique_ptr<LaunchOnStartup> entry(LaunchOnStartup::createForPlatform());
        entry->setCommand(QStringLiteral("/opt/tavrin/bin/tavrin integration"), true);
        // The path with a space is wrapped in double quotes, and -minimized stays outside them.
        QCOMPARE(entry->storedCommand(), QStringLiteral("\"/opt/tavrin/bin/tavrin integration\" -minimized"));
        entry->setCommand(QStringLiteral("/opt/a\"$b"), false);
        // A double quote and a dollar sign in the path each get a backslash inside the quotes.
        QCOMPARE(entry->storedCommand(), QStringLiteral("\"/opt/a\\\"\\$b\""));
        entry->remove();
        // After remove, the stored command reads back as an empty string.
        QCOMPARE(entry->storedCommand(), QString());
    }
};

TAVRIN_TEST_CORE_MAIN(TestLaunchOnStartup)
#include "test_launchonstartup.moc"
