#pragma once

#include <QByteArray>
#include <QString>

// Every test process runs in a home of its own, so settings, logs, sockets
// and lock files never touch the real ones, and with a pinned time zone.
namespace TestEnvironment {

inline constexpr const char *pinnedTimeZone = "Australia/Sydney";

// Creates the private home and sets HOME, XDG_*, TMPDIR and TZ. Must run
// before the application object exists. Idempotent. The home is removed when
// the process ends normally (after main returns or exit), pass or fail;
// a process that crashes or is killed leaves it.
void prepare();

// The private home (empty before prepare()).
QString home();

// Sets organisation and application names as the agent does, so that
// QStandardPaths and QSettings resolve to the agent's own folders.
void setAgentIdentity();

// The agent's application-data folder (logs) and settings file.
QString appDataFolder();
QString settingsFilePath();

} // namespace TestEnvironment

// QTEST_MAIN with the private environment prepared first.
#define TAVRIN_TEST_MAIN(TestObject)                                         \
    int main(int argc, char *argv[])                                         \
    {                                                                        \
        TestEnvironment::prepare();                                          \
        QApplication app(argc, argv);                                        \
        TestEnvironment::setAgentIdentity();                                 \
        app.setAttribute(Qt::AA_Use96Dpi, true);                             \
        TestObject tc;                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                           \
        return QTest::qExec(&tc, argc, argv);                                \
    }

// The same for tests that need no GUI classes.
#define TAVRIN_TEST_CORE_MAIN(TestObject)                                    \
    int main(int argc, char *argv[])                                         \
    {                                                                        \
        TestEnvironment::prepare();                                          \
        QCoreApplication app(argc, argv);                                    \
        TestEnvironment::setAgentIdentity();                                 \
        TestObject tc;                                                       \
        QTEST_SET_MAIN_SOURCE_PATH                                           \
        return QTest::qExec(&tc, argc, argv);                                \
    }
