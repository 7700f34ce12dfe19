#include "log/logger.h"

#include "log/knownsecrets.h"
#include "log/log.h"
#include "log/privatefiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <limits>
#include <cstdio>

namespace {

// Written once by the constructor, read by every thread that logs.
std::atomic<Logger *> g_logger{nullptr};
std::function<QDateTime()> g_clock;
thread_local std::function<void(const QString &)> t_diverted;

constexpr int retentionDays = 14;
const QString stampFormat = QStringLiteral("dd.MM.yyyy hh::mm::ss");
const QString repeatCountStart = QStringLiteral("Log: the line \"");

} // namespace

Logger::Logger(bool echo, QObject *parent)
    : QObject(parent)
{
    g_logger = this;
    openLogFile();
    echoToStderr = echo;
    qInstallMessageHandler(&Logger::loggerMessageHandler);
}

Logger::~Logger()
{
    Logger *self = this;
    if (g_logger.compare_exchange_strong(self, nullptr))
        qInstallMessageHandler(nullptr);
    if (file) {
        file->close();
        delete file;
    }
}

Logger *Logger::instance()
{
    return g_logger.load();
}

void log(const QString &line)
{
    if (Logger *logger = g_logger.load())
        logger->write(line);
}

void Logger::setClockForTesting(std::function<QDateTime()> clock)
{
    g_clock = std::move(clock);
}

QDateTime Logger::now()
{
    return g_clock ? g_clock() : QDateTime::currentDateTime();
}

QString Logger::logFileName()
{
    return QStringLiteral("Log-") + now().date().toString(QStringLiteral("dd-MM-yyyy"))
        + QStringLiteral(".txt");
}

QString Logger::logFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString Logger::formatLine(const QDateTime &when, quintptr threadId, const QString &message)
{
    return QStringLiteral("%1 (%2) %3\n")
        .arg(when.toString(stampFormat), QString::number(threadId), message);
}

bool Logger::isRepeatCount(const QString &message)
{
    return message.startsWith(repeatCountStart);
}

bool Logger::hasOpenFile() const
{
    return file && file->isOpen();
}

void Logger::divertCurrentThread(std::function<void(const QString &)> sink)
{
    t_diverted = std::move(sink);
}

void Logger::write(QString s)
{
    s = KnownSecrets::masked(s);
    if (t_diverted) {
        t_diverted(s);
        return;
    }
    const QString line = formatLine(now(), reinterpret_cast<quintptr>(QThread::currentThreadId()), s);

    QStringList notices;
    {
        QMutexLocker lock(&mutex);
        notices = writeToFile(s, line);
        if (echoToStderr) {
            std::fprintf(stderr, "%s", s.toLocal8Bit().constData());
            std::fflush(stderr);
        }
    }

    emit newMessageLogged(line);
    for (const QString &notice : qAsConst(notices))
        emit newMessageLogged(notice);
}

QStringList Logger::writeToFile(const QString &text, const QString &line)
{
    const QString path = logFolder() + QLatin1Char('/') + logFileName();
    QStringList notices;
    // A folder that cannot be written leaves no file open; every write tries
    // again, so the file resumes as soon as the folder can be written.
    if (!file || !file->isOpen() || file->fileName() != path) {
        // Yesterday's counts close yesterday's file.
        if (file && file->isOpen())
            notices += summariseRepeats(true);
        repeats.clear();
        openLogFile();
    }

    if (!file || !file->isOpen()) {
        const QString notice = folderNotice();
        return notice.isEmpty() ? QStringList() : QStringList{notice};
    }
    if (folderProblemSaid) {
        folderProblemSaid = false;
        std::fprintf(stderr, "\nThe log folder can be written again\n");
    }

    const qint64 atMs = now().toMSecsSinceEpoch();
    if (atMs >= nextSummaryDueMs)
        notices += summariseRepeats(false);
    const auto repeat = repeats.find(text);
    if (repeat != repeats.end()) {
        if (repeat->written >= repeatBurst) {
            ++repeat->counted;
            return notices;
        }
        ++repeat->written;
    } else {
        if (repeats.size() >= maxRepeatsFollowed)
            notices += makeRoomForRepeat();
        if (repeats.isEmpty())
            nextSummaryDueMs = atMs + repeatWindowMs;
        repeats.insert(text, Repeat{atMs, 1, 0});
    }
    const QString notice = appendToFile(line);
    if (!notice.isEmpty())
        notices += notice;
    return notices;
}

QStringList Logger::summariseRepeats(bool all)
{
    QStringList notices;
    const QDateTime at = now();
    const qint64 atMs = at.toMSecsSinceEpoch();
    nextSummaryDueMs = std::numeric_limits<qint64>::max();
    for (auto it = repeats.begin(); it != repeats.end();) {
        const qint64 dueMs = it->firstWrittenMs + repeatWindowMs;
        if (!all && dueMs > atMs) {
            nextSummaryDueMs = std::min(nextSummaryDueMs, dueMs);
            ++it;
            continue;
        }
        if (it->counted > 0) {
            const QString summary = formatLine(
                at, reinterpret_cast<quintptr>(QThread::currentThreadId()),
                repeatCountStart
                    + QStringLiteral("%1\" came %2 more time%3 in the minute from %4")
                          .arg(it.key().left(200), QString::number(it->counted),
                               it->counted == 1 ? QString() : QStringLiteral("s"),
                               QDateTime::fromMSecsSinceEpoch(it->firstWrittenMs).toString(stampFormat)));
            const QString notice = appendToFile(summary);
            notices += notice.isEmpty() ? summary : notice;
        }
        it = repeats.erase(it);
    }
    return notices;
}

QStringList Logger::makeRoomForRepeat()
{
    // Most texts come once; dropping them keeps a flood followed among many
    // other lines, where starting afresh would let it write a new burst.
    for (auto it = repeats.begin(); it != repeats.end();) {
        if (it->written == 1 && it->counted == 0)
            it = repeats.erase(it);
        else
            ++it;
    }
    if (repeats.size() < maxRepeatsFollowed / 2)
        return {};
    return summariseRepeats(true);
}

QString Logger::appendToFile(const QString &line)
{
    const QByteArray bytes = line.toUtf8();
    if (fileBytes + bytes.size() > dayFileCap) {
        if (capNoticeWritten)
            return {};
        capNoticeWritten = true;
        const QString notice = formatLine(now(), reinterpret_cast<quintptr>(QThread::currentThreadId()),
                                          QStringLiteral("Log: today's file has reached %1; further lines are "
                                                         "dropped from it until midnight")
                                              .arg(QLocale::c().formattedDataSize(dayFileCap)));
        const QByteArray noticeBytes = notice.toUtf8();
        file->write(noticeBytes);
        file->flush();
        fileBytes += noticeBytes.size();
        return notice;
    }
    // Text mode turns line feeds into the platform's line ends on disk.
    QTextStream stream(file);
    stream.setCodec("UTF-8");
    stream << line;
    stream.flush();
    fileBytes = file->size();
    return {};
}

QString Logger::folderNotice()
{
    if (folderProblemSaid)
        return {};
    folderProblemSaid = true;
    const QString folder = logFolder();
    QString reason = QStringLiteral("it cannot be created");
    const QFileInfo info(folder);
    if (info.exists() && !info.isDir())
        reason = QStringLiteral("a file stands in its place");
    else if (info.isDir())
        reason = QStringLiteral("its files cannot be opened for writing");
    const QString message = QStringLiteral("Log: the log folder \"%1\" cannot be written (%2); lines reach only the "
                                           "error stream and this window until it can")
                                .arg(QDir::toNativeSeparators(folder), reason);
    std::fprintf(stderr, "\n%s\n", message.toLocal8Bit().constData());
    std::fflush(stderr);
    return formatLine(now(), reinterpret_cast<quintptr>(QThread::currentThreadId()), message);
}

void Logger::quit()
{
    QStringList notices;
    {
        QMutexLocker lock(&mutex);
        if (file && file->isOpen())
            notices = summariseRepeats(true);
    }
    for (const QString &notice : qAsConst(notices))
        emit newMessageLogged(notice);
    write(QStringLiteral("Application Exit"));
}

bool Logger::openLogFile()
{
    if (file)
        file->close();

    const QString folder = logFolder();
    if (folder.isEmpty() || !PrivateFiles::makeFolder(folder))
        return false;

    delete file;
    file = new QFile(folder + QLatin1Char('/') + logFileName());
    if (!file->open(QIODevice::Append | QIODevice::Text))
        return false;
    PrivateFiles::restrictFile(file->fileName());
    fileBytes = file->size();
    capNoticeWritten = fileBytes >= dayFileCap;

    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files);
    for (const QFileInfo &entry : entries) {
        if (isOldLogFile(entry.fileName()))
            QFile::remove(entry.absoluteFilePath());
    }
    return true;
}

bool Logger::isOldLogFile(const QString &name)
{
    if (name == logFileName())
        return false;
    // Only our own day files: "Log-" + a real dd-MM-yyyy date + ".txt". A file
    // whose name merely starts with "Log" belongs to someone else.
    static const QRegularExpression pattern(QStringLiteral("^Log-(\\d{2}-\\d{2}-\\d{4})\\.txt$"));
    const QRegularExpressionMatch match = pattern.match(name);
    if (!match.hasMatch())
        return false;
    const QDate date = QDate::fromString(match.captured(1), QStringLiteral("dd-MM-yyyy"));
    if (!date.isValid())
        return false;
    return QDateTime(date, QTime(0, 0)) <= now().addDays(-retentionDays);
}

bool Logger::readLogSince(QFile &source, QFile &target, QDateTime since)
{
    if (!source.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    if (!target.open(QIODevice::Append)) {
        source.close();
        return false;
    }
    since = since.addSecs(-1);
    while (!source.atEnd()) {
        QByteArray line = source.readLine();
        if (line.endsWith('\n'))
            line.chop(1);
        const QDateTime stamp = QDateTime::fromString(QString::fromUtf8(line.left(21)), stampFormat);
        if (!(stamp < since)) {
            target.write(line);
            target.write("\n");
        }
    }
    source.close();
    target.close();
    return true;
}

void Logger::loggerMessageHandler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    QString prefix;
    switch (type) {
    case QtDebugMsg: prefix = QStringLiteral("Debug: "); break;
    case QtWarningMsg: prefix = QStringLiteral("Warning: "); break;
    case QtCriticalMsg: prefix = QStringLiteral("Critical: "); break;
    case QtFatalMsg: prefix = QStringLiteral("Fatal: "); break;
    case QtInfoMsg: prefix = QStringLiteral("Info: "); break;
    }
    if (t_diverted)
        t_diverted(KnownSecrets::masked(prefix + message));
    else if (Logger *logger = g_logger.load())
        logger->write(prefix + message);
    else
        std::fprintf(stderr, "%s\n", KnownSecrets::masked(prefix + message).toLocal8Bit().constData());
}
