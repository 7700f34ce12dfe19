/*
 * Locates the connection utility in the client folder and runs it with a time budget. It waits for
 * the first output in short slices so that a quit is noticed, then parses the "key=value;" text
 * the utility prints into a map.
 */
#include "clearconnectutility.h"

#include "log/log.h"
#include "quit/quitsignal.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>

namespace ClearConnectUtility {

namespace {

constexpr int quitSliceMs = 100;

} // namespace

QString programPath(const QString &clientDirectory)
{
    // The folder is joined with '/' and then converted back, so "C:\Client" with or without a
    // trailing separator gives "C:\Client\" followed by the program name.
    return QDir::toNativeSeparators(QDir::fromNativeSeparators(clientDirectory) + QLatin1Char('/')
                                    + QLatin1String(programName));
}

QMap<QString, QString> parseDetails(const QByteArray &output)
{
    QMap<QString, QString> details;
    const QStringList parts = QString::fromUtf8(output).split(QLatin1Char(';'));
    for (const QString &part : parts) {
        if (!part.contains(QLatin1Char('=')))
            continue;
        // Example: "Password=a=b" splits into "Password", "a" and "b", so the value kept is "a".
        const QStringList pieces = part.split(QLatin1Char('='), Qt::KeepEmptyParts);
        if (pieces.size() >= 2)
            details.insert(pieces.at(0), pieces.at(1));
    }
    return details;
}

QMap<QString, QString> fetch(const QString &program, const QStringList &arguments,
                             int firstOutputTimeoutMs)
{
    log(QStringLiteral("Fetching Corum Clear details from ") + program);

    QElapsedTimer clock;
    clock.start();
    QProcess process;
    process.start(program, arguments, QIODevice::ReadWrite);
    // The time left from one budget that covers both the start and the wait for output.
    const auto left = [&] { return qMax(0, firstOutputTimeoutMs - int(clock.elapsed())); };
    const bool started = process.waitForStarted(firstOutputTimeoutMs);
    bool hasOutput = false;
    // In slices, so that the quit does not wait for a silent utility.
    while (started && !hasOutput && left() > 0 && !QuitSignal::isRaised()) {
        // Each wait is at most 100 ms, so the quit flag is checked at least that often.
        hasOutput = process.waitForReadyRead(qMin(left(), quitSliceMs));
        // If the utility ended without printing anything, the loop stops instead of spending the
        // rest of the budget.
        if (!hasOutput && process.state() == QProcess::NotRunning)
            break;
    }
    if (!hasOutput) {
        process.close();
        log(QStringLiteral("Could not fetch details from ") + program);
        return {};
    }
    // Parses only the output readable at this moment; output printed later is not read.
    const QMap<QString, QString> details = parseDetails(process.readAllStandardOutput());
    process.close();
    return details;
}

} // namespace ClearConnectUtility
