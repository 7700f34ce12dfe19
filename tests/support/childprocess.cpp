/*
 * Wraps a QProcess so a test can start a child in a chosen environment, feed it lines and wait on
 * what it prints. Standard output is buffered in partial until a newline, then each line goes into
 * received and out through lineRead; standard error piles up in errors from its signal and again
 * on each finished wait or errorOutput call. Waits poll with QTest::qWaitFor, so the test thread's
 * events, and with them these reads, keep running while they wait.
 */
#include "childprocess.h"

#include <QDir>
#include <QTest>

// env starts as a copy of the test's own environment and is applied to the process only at start.
ChildProcess::ChildProcess(QObject *parent)
    : QObject(parent)
    , env(QProcessEnvironment::systemEnvironment())
{
    connect(&process, &QProcess::readyReadStandardOutput, this, &ChildProcess::takeLines);
    connect(&process, &QProcess::readyReadStandardError, this,
            [this] { errors += process.readAllStandardError(); });
}

ChildProcess::~ChildProcess()
{
    // A child still running is killed so it never outlives the test, with up to five seconds for
    // it to go.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

// Creates config, data, cache, runtime and tmp under home and points HOME, the XDG variables and
// TMPDIR at them; every other variable in base passes through unchanged.
QProcessEnvironment ChildProcess::privateEnvironment(const QString &home, const QProcessEnvironment &base)
{
    QProcessEnvironment result = base;
    for (const char *sub : {"config", "data", "cache", "runtime", "tmp"})
        QDir(home).mkpath(QString::fromLatin1(sub));
    result.insert(QStringLiteral("HOME"), home);
    result.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    result.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    result.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    result.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
    result.insert(QStringLiteral("TMPDIR"), home + QStringLiteral("/tmp"));
    return result;
}

void ChildProcess::start(const QString &program, const QStringList &arguments)
{
    // Lines and an unfinished tail from a previous run are dropped, so waits see only this run's
    // output.
    partial.clear();
    received.clear();
    process.setProcessEnvironment(env);
    process.start(program, arguments);
}

bool ChildProcess::waitForStarted(int timeoutMs)
{
    return process.waitForStarted(timeoutMs);
}

bool ChildProcess::waitForFinished(int timeoutMs)
{
    // Polls the state while events run, so the read handlers keep taking lines; afterwards it
    // reads whatever arrived after the last signal.
    const bool finished = QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; },
                                          timeoutMs);
    takeLines();
    errors += process.readAllStandardError();
    return finished;
}

void ChildProcess::writeLine(const QString &line)
{
    process.write(line.toUtf8() + '\n');
}

void ChildProcess::stop(const QString &quitLine, int timeoutMs)
{
    if (process.state() == QProcess::NotRunning)
        return;
    if (quitLine.isEmpty())
        process.terminate();
    else
        writeLine(quitLine);
    // SIGKILL is the last resort when the request to end was not obeyed in time.
    if (!waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(timeoutMs);
    }
}

void ChildProcess::terminate()
{
    process.terminate();
}

void ChildProcess::kill()
{
    process.kill();
}

bool ChildProcess::waitForLine(const std::function<bool(const QString &)> &matches, int timeoutMs)
{
    return QTest::qWaitFor(
        [&] {
            // Searches every line received since start, so a line read before the wait began also
            // matches.
            for (const QString &line : qAsConst(received)) {
                if (matches(line))
                    return true;
            }
            return false;
        },
        timeoutMs);
}

bool ChildProcess::waitForLineStartingWith(const QString &prefix, int timeoutMs)
{
    return waitForLine([&prefix](const QString &line) { return line.startsWith(prefix); }, timeoutMs);
}

QByteArray ChildProcess::errorOutput()
{
    errors += process.readAllStandardError();
    return errors;
}

void ChildProcess::takeLines()
{
    partial += process.readAllStandardOutput();
    int end;
    // Bytes after the last newline stay in partial until their newline arrives: "a\nb" yields the
    // line "a" and keeps "b".
    while ((end = partial.indexOf('\n')) >= 0) {
        const QString line = QString::fromUtf8(partial.left(end));
        partial.remove(0, end + 1);
        received.append(line);
        emit lineRead(line);
    }
}
