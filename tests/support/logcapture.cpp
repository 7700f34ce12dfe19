#include "logcapture.h"

#include "log/logger.h"

LogCapture::LogCapture(QObject *parent)
    : QObject(parent)
{
    if (!Logger::instance())
        ownLogger = new Logger(false);
    connect(Logger::instance(), &Logger::newMessageLogged, this, &LogCapture::take, Qt::DirectConnection);
}

LogCapture::~LogCapture()
{
    delete ownLogger;
}

void LogCapture::take(const QString &stampedLine)
{
    // "<stamp> (<thread>) <text>\n"
    const int start = stampedLine.indexOf(QLatin1String(") "));
    QString text = start < 0 ? stampedLine : stampedLine.mid(start + 2);
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    // The file's count of a flooding text's repeats quotes a text this
    // capture already holds each time it came; kept, it would bring an old
    // line's text back after a clear(), whenever the text's minute ends.
    if (Logger::isRepeatCount(text))
        return;
    QMutexLocker lock(&mutex);
    captured.append(text);
}

QStringList LogCapture::lines() const
{
    QMutexLocker lock(&mutex);
    return captured;
}

bool LogCapture::contains(const QString &text) const
{
    QMutexLocker lock(&mutex);
    for (const QString &line : captured) {
        if (line.contains(text))
            return true;
    }
    return false;
}

int LogCapture::count(const QString &text) const
{
    return int(lines().filter(text).size());
}

QString LogCapture::text() const
{
    return lines().join(QLatin1Char('\n'));
}

QStringList LogCapture::linesAfter(const QString &prefix) const
{
    QStringList out;
    for (const QString &line : lines()) {
        if (line.startsWith(prefix))
            out.append(line.mid(prefix.size()));
    }
    return out;
}

void LogCapture::clear()
{
    QMutexLocker lock(&mutex);
    captured.clear();
}
