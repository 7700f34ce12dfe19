/*
 * Produces a crash report of four files in the log folder, restarts the agent and, when the
 * settings allow, uploads the files to a blob storage container. writeCrashReport runs the steps
 * in order: log copy, dump copy, state JSON, settings copy without secrets, file permissions,
 * restart, then uploads that share one time bound. The report settings sit behind an atomic
 * pointer that refreshSettings replaces with fresh copies, keeping the old ones alive until
 * destruction. One constructor serves the running agent; the other rebuilds the crashed copy's
 * facts in the process that copy started.
 */
#include "crash/crashhandler.h"

#include "crash/crashreportfiles.h"
#include "crash/minidumphandler.h"
#include "log/logger.h"
#include "log/privatefiles.h"
#include "settings/appsettings.h"
#include "startup/commandline.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QProcess>
#include <QSettings>
#include <QTimer>

#include <memory>

#ifdef Q_OS_UNIX
#include <poll.h>
#include <unistd.h>
#endif

namespace {

const QString sendCrashReportsKey = QStringLiteral("Integration/sendCrashReports");
const QString accountNameKey = QStringLiteral("Integration/crashReportAccountName");
const QString accessSignatureKey = QStringLiteral("Integration/crashReportAccessSignature");
const QString serviceUrlKey = QStringLiteral("Integration/crashReportServiceUrl");

// Used when the account setting is absent, and again by blobUrl when it is empty.
const QString defaultAccountName = QStringLiteral("tavrincrashreports");
const QString defaultAccessSignature = QStringLiteral(
    "?si=Upload&sv=2019-12-12&sr=c&sig=Cs5ByV5bPe%4I5kEx3Vi2ZuKm%6O6DcQq8Ym9UoYw4Iy7Bd%9H");
const QString containerPath = QStringLiteral("/tavrin-integration-reports/");

QString ownProgramPath()
{
    // The report may run before any application object exists; the executable is then found
    // through the proc link, resolved to its canonical path.
    if (QCoreApplication::instance())
        return QCoreApplication::applicationFilePath();
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
}

void copyFile(QFile &source, const QString &targetPath)
{
    // The whole source is read into memory; a source that cannot be opened writes nothing and
    // leaves the target untouched.
    if (!source.open(QIODevice::ReadOnly))
        return;
    QFile target(targetPath);
    if (target.open(QIODevice::WriteOnly | QIODevice::Truncate))
        target.write(source.readAll());
    source.close();
}

// Writes without waiting: an error stream that nobody reads must not hold
// up the report.
void toErrorStream(const QByteArray &line)
{
#ifdef Q_OS_UNIX
    // A zero time-out only asks whether a write would block now; when it would, the line is
    // dropped.
    pollfd out = {STDERR_FILENO, POLLOUT, 0};
    if (::poll(&out, 1, 0) == 1 && (out.revents & POLLOUT))
        [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, line.constData(), size_t(line.size()));
#else
    std::fputs(line.constData(), stderr);
#endif
}

void logUploadsGivenUp(int limitMs)
{
    qDebug().noquote() << QStringLiteral("uploads given up: not done within %1 s").arg(limitMs / 1000.0);
}

// The reporting thread's own lines: the error stream, and the report's
// "log.txt" once it exists (lines before that wait for it).
class ReportLog
{
public:
    ReportLog()
    {
        // While the object lives, lines logged on this thread go to add instead of the usual log.
        Logger::divertCurrentThread([this](const QString &message) { add(message); });
    }
    ~ReportLog() { Logger::divertCurrentThread(nullptr); }

    void add(const QString &message)
    {
        const QByteArray line = QStringLiteral("Crash report: %1\n").arg(message).toUtf8();
        toErrorStream(line);
        if (path.isEmpty()) {
            pending += line;
            return;
        }
        append(line);
    }

    void setFile(const QString &logPath)
    {
        // The held lines are written once, ahead of anything added later.
        path = logPath;
        append(pending);
        pending.clear();
    }

private:
    void append(const QByteArray &bytes)
    {
        // The file is opened for each line in append mode, so each line is on disk before the next
        // step.
        QFile file(path);
        if (!bytes.isEmpty() && file.open(QIODevice::Append))
            file.write(bytes);
    }

    QString path;
    QByteArray pending;
};

} // namespace

// Until refreshSettings runs, the defaults leave uploads off and the pharmacy name empty, so a
// crash this early gives a local report only.
CrashHandler::CrashHandler(QObject *parent)
    : QObject(parent)
    , appStartDateTime(QDateTime::currentDateTime())
{
    // Nothing is read yet: main first checks that the settings file can be
    // read at all, then calls refreshSettings().
    currentSettings = new ReportSettings{AppSettings::filePath(), QString(), false, defaultAccountName,
                                         defaultAccessSignature, QString()};
    CrashFacts::setStartTime(appStartDateTime);
    CrashFacts::setApplicationState(applicationState);
}

// Nothing goes to CrashFacts here: every fact comes from the crashed copy, and a valid
// crashDateTime is what tells stateObject to use them.
CrashHandler::CrashHandler(const HandedOverCrash &crash, QObject *parent)
    : QObject(parent)
    , appStartDateTime(crash.startTime)
    , applicationState(Qt::ApplicationState(crash.applicationState))
    , crashDateTime(crash.crashTime)
    , crashedDatabaseVersion(crash.databaseVersion)
{
    currentSettings = new ReportSettings{AppSettings::filePath(), QString(), false, defaultAccountName,
                                         defaultAccessSignature, QString()};
}

CrashHandler::~CrashHandler()
{
    // The current copy is taken out before it is deleted, and every replaced copy goes with it.
    delete currentSettings.exchange(nullptr);
    qDeleteAll(retiredSettings);
}

CrashHandler::ReportSettings CrashHandler::reportSettings() const
{
    // One atomic load gives one whole set, so a refresh running at the same time cannot mix its
    // fields with older ones.
    return *currentSettings.load();
}

void CrashHandler::refreshSettings()
{
    // Starting from the current copy keeps the previous values when the file cannot be read; only
    // the file path is always renewed.
    auto *fresh = new ReportSettings(*currentSettings.load());
    fresh->settingsFilePath = AppSettings::filePath();
    std::unique_ptr<QSettings> settings(AppSettings::open());
    if (settings->status() == QSettings::NoError) {
        fresh->pharmacyName = settings->value(QStringLiteral("pharmacyName")).toString();
        fresh->sendCrashReports = settings->value(sendCrashReportsKey, false).toBool();
        fresh->accountName = settings->value(accountNameKey, defaultAccountName).toString();
        fresh->accessSignature = settings->value(accessSignatureKey, defaultAccessSignature).toString();
        fresh->serviceUrl = settings->value(serviceUrlKey).toString();
    }
    // The replaced copy is kept, not freed, because a report on another thread may still hold it;
    // each refresh adds one copy to the list.
    retiredSettings.append(currentSettings.exchange(fresh));
}

void CrashHandler::setDatabaseVersionProvider(int (*provider)())
{
    CrashFacts::setDatabaseVersionSource(provider);
}

void CrashHandler::setApplicationState(Qt::ApplicationState state)
{
    applicationState = state;
    CrashFacts::setApplicationState(state);
}

QJsonObject CrashHandler::stateObject() const
{
    QJsonObject state;
    // In the running agent the crash is happening now; in the reporting process the handed-over
    // time is used.
    const QDateTime crashTime = crashDateTime.isValid() ? crashDateTime : QDateTime::currentDateTime();
    state.insert(QStringLiteral("crashDateTime"), crashTime.toString(Qt::TextDate));
    state.insert(QStringLiteral("appStartDateTime"), appStartDateTime.toString(Qt::TextDate));
    state.insert(QStringLiteral("appVersion"), QStringLiteral(TAVRIN_APP_VERSION));
    state.insert(QStringLiteral("dbVersion"),
                 crashDateTime.isValid() ? crashedDatabaseVersion : CrashFacts::databaseVersion());
    return state;
}

bool CrashHandler::writeCrashReport(QFile &dumpFile)
{
    // Where the report runs inside the crashed process, the crashed thread
    // may have stopped inside the log or the settings reader: neither is used.
    ReportLog reportLog;
    const ReportSettings settings = reportSettings();
    const QJsonObject state = stateObject();

    // The time is read back from its text form, which has no milliseconds, so the report name and
    // the restart check use the same whole-second time as state.json.
    const QDateTime crashTime = QDateTime::fromString(state.value(QStringLiteral("crashDateTime")).toString(), Qt::TextDate);
    const QString name = CrashReportFiles::reportName(crashTime, settings.pharmacyName,
                                                      state.value(QStringLiteral("appVersion")).toString());

    const QString folder = Logger::logFolder();
    PrivateFiles::makeFolder(folder);
    const QString base = folder + QLatin1Char('/') + name;
    const QString dumpPath = base + QStringLiteral("dump.dmp");
    const QString statePath = base + QStringLiteral("state.json");
    const QString logPath = base + QStringLiteral("log.txt");
    const QString settingsPath = base + QStringLiteral("settings.ini");

    QFile todaysLog(folder + QLatin1Char('/') + Logger::logFileName());
    QFile logCopy(logPath);
    Logger::readLogSince(todaysLog, logCopy, appStartDateTime);
    // The report's own lines are attached only after the log copy is written, so they follow it in
    // log.txt.
    reportLog.setFile(logPath);

    copyFile(dumpFile, dumpPath);
    dumpFile.remove();

    QFile stateFile(statePath);
    if (stateFile.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        stateFile.write(QJsonDocument(state).toJson(QJsonDocument::Indented));
        stateFile.close();
    }

    // The settings leave the machine without their passwords, keys and tokens.
    if (!CrashReportFiles::copySettingsWithoutSecrets(settings.settingsFilePath, settingsPath))
        reportLog.add(QStringLiteral("the settings file \"%1\" could not be copied").arg(settings.settingsFilePath));
    for (const QString &path : {dumpPath, statePath, logPath, settingsPath})
        PrivateFiles::restrictFile(path);

    // Nothing waits for the uploads: the crashed copy ends and the new one
    // starts as soon as the report is on disk. A slow report service would
    // otherwise keep the agent down, and start the new copy so late that it
    // no longer ends at once after a crash in the first seconds.
    if (!restart(crashTime))
        reportLog.add(QStringLiteral("not restarted: the agent crashed within 10 s of its start"));

    // A report kept local returns false: the result says whether the uploads succeeded, not
    // whether the report was written.
    if (!settings.sendCrashReports)
        return false;
    // The last character of the report name, which joins it to each file name, is dropped to form
    // the upload folder name.
    return uploadReport(settings, name.left(name.size() - 1), {dumpPath, statePath, logPath, settingsPath});
}

bool CrashHandler::uploadReport(const ReportSettings &settings, const QString &folderName, const QStringList &paths)
{
    const QStringList blobs{QStringLiteral("/dump.dmp"), QStringLiteral("/state.json"), QStringLiteral("/log.txt"),
                            QStringLiteral("/settings.ini")};
    // One deadline covers all four uploads, so time spent on the dump leaves less for the rest.
    const QDeadlineTimer deadline(uploadLimitMs);
    // The blob names pair with the paths by index, so paths must come in the same order; the first
    // failure stops the rest.
    for (int i = 0; i < blobs.size(); ++i) {
        QFile file(paths.at(i));
        if (!upload(settings, file, folderName + blobs.at(i), deadline))
            return false;
    }
    return true;
}

QUrl CrashHandler::blobUrl(const QString &blobName) const
{
    return blobUrl(reportSettings(), blobName);
}

QUrl CrashHandler::blobUrl(const ReportSettings &settings, const QString &blobName) const
{
    // An empty account, like a missing one, means the default account.
    const QString account = settings.accountName.isEmpty() ? defaultAccountName : settings.accountName;
    QString service = settings.serviceUrl;
    if (service.isEmpty())
        service = QStringLiteral("https://%1.blob.core.windows.net").arg(account);
    // Trailing slashes are removed so that the URL never doubles the slash before the container
    // path.
    while (service.endsWith(QLatin1Char('/')))
        service.chop(1);
    // The access signature is appended as it stands, so it must carry its own leading question
    // mark.
    return QUrl(service + containerPath + blobName + settings.accessSignature);
}

bool CrashHandler::uploadReportFile(QFile &file, const QString &blobName)
{
    // Each call here gets its own full time bound, unlike the files of one report.
    return upload(reportSettings(), file, blobName, QDeadlineTimer(uploadLimitMs));
}

bool CrashHandler::upload(const ReportSettings &settings, QFile &file, const QString &blobName,
                          const QDeadlineTimer &deadline)
{
    // The bound is checked before the file is read, so later files are not read once it has
    // passed.
    if (deadline.hasExpired()) {
        logUploadsGivenUp(uploadLimitMs);
        return false;
    }
    QByteArray content;
    if (file.open(QIODevice::ReadOnly)) {
        content = file.readAll();
        file.close();
    }

    QNetworkRequest request(blobUrl(settings, blobName));
    request.setHeader(QNetworkRequest::ContentLengthHeader, content.size());
    request.setRawHeader("x-ms-version", "2019-02-02");
    // The blob service's Put Blob needs the blob type header; the version header names the REST
    // API version used.
    request.setRawHeader("x-ms-blob-type", "BlockBlob");
    request.setTransferTimeout(uploadTimeoutMs);

    QNetworkAccessManager manager;
    QNetworkReply *reply = manager.put(request, content);
    // The transfer time-out ends only silence: a service that answers a byte
    // now and then is ended by the bound on all the uploads together.
    bool givenUp = false;
    QTimer limit;
    limit.setSingleShot(true);
    QObject::connect(&limit, &QTimer::timeout, reply, [reply, &givenUp] {
        givenUp = true;
        reply->abort();
    });
    // The remaining time is clamped at zero, so a bound that has already passed fires the timer at
    // once.
    limit.start(int(qMax<qint64>(0, deadline.remainingTime())));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    // A reply that failed at once has already emitted finished, so waiting for it again would
    // never return.
    if (!reply->isFinished())
        loop.exec();
    if (givenUp)
        logUploadsGivenUp(uploadLimitMs);

    bool result = false;
    // An aborted reply also ends finished, with a cancellation error, and is logged as a failed
    // send.
    if (reply->isFinished()) {
        if (reply->error() == QNetworkReply::NoError) {
            result = true;
        } else {
            qDebug().noquote() << QStringLiteral("Failed to send file: ") + file.fileName();
            qDebug().noquote() << QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        }
    }
    delete reply;
    return result;
}

QStringList CrashHandler::restartArguments() const
{
    QStringList arguments{QStringLiteral("-restartFromCrash"), appStartDateTime.toString(Qt::TextDate)};
    // An agent that was not in the foreground restarts minimised.
    if (applicationState == Qt::ApplicationInactive)
        arguments << QStringLiteral("-minimized");
    return arguments;
}

bool CrashHandler::restart(const QDateTime &crashTime) const
{
    // By absolute path: a bare name would run whatever the search path finds first.
    const QString program = restartProgram.isEmpty() ? ownProgramPath() : restartProgram;
    releaseCrashedProcess();
    // The new copy ends at once when it starts within 10 s of this copy's
    // start (as its argument gives it, to the second). Should the report
    // have taken longer than that, a copy that crashed within those 10 s
    // would run again: it is not started at all.
    const QDateTime start = appStartDateTime.addMSecs(-appStartDateTime.time().msec());
    if (crashTime.isValid() && tooSoonAfterCrashedStart(start, crashTime)
        && !tooSoonAfterCrashedStart(start, QDateTime::currentDateTime()))
        return false;
    QProcess::startDetached(program, restartArguments());
    return true;
}
