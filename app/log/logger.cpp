#include "log/logger.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextStream>
#include <QThread>

#include <atomic>
#include <cstdio>

namespace {

// Written once by the constructor, read by every thread that logs.
std::atomic<Logger *> g_logger{nullptr};
std::function<QDateTime()> g_clock;

constexpr int retentionDays = 14;
const QString stampFormat = QStringLiteral("dd.MM.yyyy hh::mm::ss");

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

bool Logger::hasOpenFile() const
{
    return file && file->isOpen();
}

void Logger::write(QString s)
{
    const QString line = formatLine(now(), reinterpret_cast<quintptr>(QThread::currentThreadId()), s);

    QMutexLocker lock(&mutex);
    const QString path = logFolder() + QLatin1Char('/') + logFileName();
    // A folder that cannot be written leaves no file open; every write tries
    // again, so the file resumes as soon as the folder can be written.
    if (!file || !file->isOpen() || file->fileName() != path)
        openLogFile();

    if (file && file->isOpen()) {
        QTextStream stream(file);
        stream.setCodec("UTF-8");
        stream << line;
        stream.flush();
    }

    if (echoToStderr) {
        std::fprintf(stderr, "%s", s.toLocal8Bit().constData());
        std::fflush(stderr);
    }

    emit newMessageLogged(line);
}

void Logger::quit()
{
    write(QStringLiteral("Application Exit"));
}

bool Logger::openLogFile()
{
    if (file)
        file->close();

    const QString folder = logFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return false;

    delete file;
    file = new QFile(folder + QLatin1Char('/') + logFileName());
    if (!file->open(QIODevice::Append | QIODevice::Text))
        return false;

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
    if (Logger *logger = g_logger.load())
        logger->write(prefix + message);
    else
        std::fprintf(stderr, "%s\n", (prefix + message).toLocal8Bit().constData());
}
