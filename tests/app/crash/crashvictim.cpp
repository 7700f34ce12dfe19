// Installs the crash handler as main does and then faults in the way its
// argument names, so the test can watch real faults go through the handler.
//
// "report-while-log-held" and "report-while-settings-held" run the agent's
// own crash report instead, while a second thread is stuck inside the log
// (its error stream is a pipe that nobody reads) or inside Qt's reader of
// the settings file (holding the file's lock) when the main thread faults;
// uploads fail, so the report has lines of its own to write. Restarted with
// "-restartFromCrash", it only leaves "restarted.txt" behind.
//
// The report runs in the process that the crashed one hands its crash to:
// this program again, told its mode by CRASH_VICTIM_MODE.
#include "crash/crashhandler.h"
#include "crash/minidumphandler.h"
#include "log/logger.h"
#include "settings/appsettings.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QThread>

#include <memory>
#include <optional>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QByteArray g_mode;
// Volatile, so the compiler sees neither the null address nor the endless recursion.
int *volatile g_badAddress = reinterpret_cast<int *>(0x10);
volatile int g_depthLimit = -1;

bool onCrash(QFile &dumpFile, void *context)
{
    if (g_mode == "fault-in-report")
        *g_badAddress = 1;
    if (context) {
        static_cast<CrashHandler *>(context)->writeCrashReport(dumpFile);
        std::_Exit(crashExitStatus());
    }
    QFile marker(QStringLiteral("callback.txt"));
    marker.open(QIODevice::WriteOnly);
    marker.write(QFile::encodeName(dumpFile.fileName()));
    marker.close();
    std::_Exit(crashExitStatus());
}

// noinline and the volatile buffer keep the compiler from turning the
// recursion into a loop.
__attribute__((noinline)) int recurse(int depth)
{
    if (depth == g_depthLimit)
        return 0;
    volatile char buffer[4096];
    buffer[0] = char(depth);
    return recurse(depth + 1) + buffer[0];
}

} // namespace

// A settings format whose reader never returns: Qt holds the file's lock
// around it, and this file is the agent's own settings file.
bool neverEndingRead(QIODevice &, QSettings::SettingsMap &)
{
    for (;;)
        QThread::sleep(60);
}

bool noWrite(QIODevice &, const QSettings::SettingsMap &)
{
    return false;
}

int reportWhileHeld(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tavrin Hall Technology"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrin Integration"));
    {
        std::unique_ptr<QSettings> settings(AppSettings::open());
        settings->setValue(QStringLiteral("Integration/sendCrashReports"), true);
        // Nothing listens there: every upload fails at once and says so.
        settings->setValue(QStringLiteral("Integration/crashReportServiceUrl"), QStringLiteral("http://127.0.0.1:9"));
        settings->setValue(QStringLiteral("pharmacyName"), QStringLiteral("Held Log"));
    }
    static CrashHandler handler;
    installCrashHandler(QDir::current().absolutePath(), &onCrash, &handler);

    auto *logger = new Logger(true);
    logger->write(QStringLiteral("before the crash"));
    QThread *holder = nullptr;
    if (g_mode == "report-while-log-held") {
        // Fills the unread error stream, then stays inside the log's write.
        holder = QThread::create([logger] {
            const QString filler(1000, QLatin1Char('x'));
            for (;;)
                logger->write(filler);
        });
    } else {
        const QSettings::Format stuck = QSettings::registerFormat(QStringLiteral("ini"), neverEndingRead, noWrite);
        const QString path = AppSettings::filePath();
        // The reader runs when the file has changed since it was last read.
        QFile changed(path);
        changed.open(QIODevice::Append);
        changed.write("\n");
        changed.close();
        holder = QThread::create([stuck, path] {
            QSettings settings(path, stuck);
            settings.value(QStringLiteral("pharmacyName"));
        });
    }
    holder->start();
    QThread::msleep(1500);
    return *g_badAddress;
}

int reportHandedOverCrash(int argc, char *argv[], const HandedOverCrash &crash)
{
    g_mode = qgetenv("CRASH_VICTIM_MODE");
    QFile dumpFile(crash.dumpPath);
    if (!g_mode.startsWith("report-while-"))
        return onCrash(dumpFile, nullptr);
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tavrin Hall Technology"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrin Integration"));
    CrashHandler handler(crash);
    handler.refreshSettings();
    handler.setRestartProgram(QCoreApplication::applicationFilePath());
    new Logger(false);
    return onCrash(dumpFile, &handler);
}

int main(int argc, char *argv[])
{
    if (const std::optional<HandedOverCrash> crash = handedOverCrash(argc, argv))
        return reportHandedOverCrash(argc, argv, *crash);
    if (argc < 2)
        return 2;
    g_mode = argv[1];
    qputenv("CRASH_VICTIM_MODE", g_mode);
    if (g_mode == "-restartFromCrash") {
        QFile marker(QStringLiteral("restarted.txt"));
        marker.open(QIODevice::WriteOnly);
        return 0;
    }
    if (g_mode.startsWith("report-while-"))
        return reportWhileHeld(argc, argv);
    installCrashHandler(QDir::current().absolutePath(), &onCrash, nullptr);
    if (g_mode == "null" || g_mode == "fault-in-report")
        return *g_badAddress;
    if (g_mode == "abort")
        std::abort();
    if (g_mode == "overflow")
        return recurse(0);
    return 3;
}
