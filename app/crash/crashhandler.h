#pragma once

#include <QDateTime>
#include <QDeadlineTimer>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <atomic>

class QFile;
class QJsonObject;
struct HandedOverCrash;

// Collects, uploads and restarts after a crash. Created first in main so its
// start time is the copy's own start.
//
// The report never opens the settings file with Qt's reader and never waits
// for the log: the crashed thread may have stopped inside either, holding
// its lock (a damaged value makes the reader throw). What the report needs
// of the settings is taken by refreshSettings(), once the file is known to
// be readable and whenever a setting it uses changes; the settings file itself is copied as
// plain text; until the first refreshSettings() nothing is uploaded. The
// report's own lines (upload failures, Qt's warnings on the
// reporting thread) go to the error stream and to the report's "log.txt".
//
// The blob storage account comes from these settings:
//   "Integration/crashReportAccountName"      the storage account (first label of the host)
//   "Integration/crashReportAccessSignature"  the access query appended to every upload URL
//   "Integration/crashReportServiceUrl"       scheme, host and port of the blob service;
//                                             empty: https://<account>.blob.core.windows.net
class CrashHandler : public QObject
{
    Q_OBJECT
public:
    // What the report uses of the settings file.
    struct ReportSettings
    {
        QString settingsFilePath;
        QString pharmacyName;
        bool sendCrashReports = false;
        QString accountName;
        QString accessSignature;
        QString serviceUrl;
    };

    explicit CrashHandler(QObject *parent = nullptr);
    // The report of a crash that the crashed process handed over: its start,
    // its window's state, the time of the crash and its database version.
    explicit CrashHandler(const HandedOverCrash &crash, QObject *parent = nullptr);
    ~CrashHandler() override;

    QDateTime startTime() const { return appStartDateTime; }
    Qt::ApplicationState state() const { return applicationState; }

    // Writes the report, lets the crashed process end and starts a new copy,
    // then uploads the report when crash reports are on. True when all four
    // uploads succeeded.
    bool writeCrashReport(QFile &dumpFile);
    bool uploadReportFile(QFile &file, const QString &blobName);

    // The arguments the new copy is started with.
    QStringList restartArguments() const;
    // The upload URL of one blob (access signature included).
    QUrl blobUrl(const QString &blobName) const;

    // The local database's version for "state.json". It is called inside
    // the crash's signal handler, so it must only read a stored number.
    // Unset: -1.
    static void setDatabaseVersionProvider(int (*provider)());

    // The program started after the report; default: this program, by its
    // absolute path.
    void setRestartProgram(const QString &program) { restartProgram = program; }
    // Time-out of silence of each upload.
    void setUploadTimeout(int milliseconds) { uploadTimeoutMs = milliseconds; }
    // Bound on the four uploads together.
    void setUploadLimit(int milliseconds) { uploadLimitMs = milliseconds; }

    ReportSettings reportSettings() const;

public slots:
    void setApplicationState(Qt::ApplicationState state);
    // Reads the settings the report uses. A file that cannot be read leaves
    // the last values (at first: no upload).
    void refreshSettings();

private:
    QJsonObject stateObject() const;
    // False when the new copy is not started (a crash early in its start).
    bool restart(const QDateTime &crashTime) const;
    QUrl blobUrl(const ReportSettings &settings, const QString &blobName) const;
    // paths: the dump, state, log and settings files, sent in that order.
    bool uploadReport(const ReportSettings &settings, const QString &folderName, const QStringList &paths);
    bool upload(const ReportSettings &settings, QFile &file, const QString &blobName, const QDeadlineTimer &deadline);

    QDateTime appStartDateTime;
    // Qt starts every application inactive and reports changes only: a copy
    // whose window never showed (started in the tray) never reports one, and
    // its restart must stay in the tray too.
    Qt::ApplicationState applicationState = Qt::ApplicationInactive;
    // A handed-over crash: when it happened and the crashed process's database
    // version (otherwise: now, and this process's).
    QDateTime crashDateTime;
    int crashedDatabaseVersion = -1;
    QString restartProgram;
    int uploadTimeoutMs = 30000;
    // Nothing waits for the uploads, so this only bounds how long the
    // report's process stays: room for a day's log over a slow line.
    int uploadLimitMs = 300000;
    // Swapped whole, never changed in place, so the reporting thread reads
    // it without a lock; earlier copies are kept until the handler goes.
    std::atomic<const ReportSettings *> currentSettings{nullptr};
    QList<const ReportSettings *> retiredSettings;
};
