/*
 * Catches Qt's messages until the log takes over. Each message is echoed to the error stream, and
 * every one that is not debug or info is kept as recent history. A fatal message instead writes a
 * headline, the kept warnings and the fatal text to the error stream and the day log, then ends
 * the process with ExitStatus::cannotOpenDisplay.
 */
#include "startup/earlymessages.h"

#include "log/logger.h"
#include "log/privatefiles.h"
#include "startup/exitstatus.h"

#include <QFile>
#include <QStringList>
#include <QThread>

#include <cstdio>
#include <cstdlib>

namespace {

// The warnings just before a fatal message usually hold its reason.
QStringList g_recent;
constexpr int recentKept = 8;

void writeToDayLog(const QStringList &lines)
{
    const QString folder = Logger::logFolder();
    if (!PrivateFiles::makeFolder(folder))
        return;
    QFile file(folder + QLatin1Char('/') + Logger::logFileName());
    if (!file.open(QIODevice::Append | QIODevice::Text))
        return;
    PrivateFiles::restrictFile(file.fileName());
    const quintptr thread = reinterpret_cast<quintptr>(QThread::currentThreadId());
    for (const QString &line : lines)
        file.write(Logger::formatLine(Logger::now(), thread, line).toUtf8());
}

void earlyMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    if (type != QtFatalMsg) {
        if (type != QtDebugMsg && type != QtInfoMsg) {
            g_recent.append(message);
            // At most recentKept messages stay, so the ninth drops the oldest.
            if (g_recent.size() > recentKept)
                g_recent.removeFirst();
        }
        return;
    }
    QStringList lines;
    lines << QStringLiteral("Tavrin Integration cannot start: the window system could not be opened");
    for (const QString &recent : qAsConst(g_recent))
        lines << QStringLiteral("Warning: ") + recent;
    lines << QStringLiteral("Fatal: ") + message;
    std::fprintf(stderr, "%s\n", qPrintable(lines.first()));
    std::fflush(stderr);
    // If the folder cannot be made or the file cannot be opened, nothing is written and nothing is
    // reported; the error stream already has the headline.
    writeToDayLog(lines);
    // std::_Exit ends at once: it runs no exit handlers or destructors and raises no abort signal.
    std::_Exit(ExitStatus::cannotOpenDisplay);
}

} // namespace

void installEarlyMessageHandler()
{
    qInstallMessageHandler(&earlyMessageHandler);
}
