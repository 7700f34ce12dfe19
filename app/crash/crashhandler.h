#pragma once

#include <QDateTime>
#include <QObject>
#include <QStringList>
#include <QUrl>

#include <functional>

class QFile;
class QJsonObject;

// Collects, uploads and restarts after a crash. Created first in main so its
// start time is the copy's own start.
//
// The blob storage account is read from the settings at crash time:
//   "Integration/crashReportAccountName"      the storage account (first label of the host)
//   "Integration/crashReportAccessSignature"  the access query appended to every upload URL
//   "Integration/crashReportServiceUrl"       scheme, host and port of the blob service;
//                                             empty: https://<account>.blob.core.windows.net
class CrashHandler : public QObject
{
    Q_OBJECT
public:
    explicit CrashHandler(QObject *parent = nullptr);

    QDateTime startTime() const { return appStartDateTime; }
    Qt::ApplicationState state() const { return applicationState; }

    // Writes the report, uploads it when crash reports are on, starts a new
    // copy. True when all four uploads succeeded.
    bool writeCrashReport(QFile &dumpFile);
    bool uploadReportFile(QFile &file, const QString &blobName);

    // The arguments the new copy is started with.
    QStringList restartArguments() const;
    // The upload URL of one blob (access signature included).
    QUrl blobUrl(const QString &blobName) const;

    // The local database's version for "state.json". It is called on the
    // reporting thread while the crashed thread is stopped, so it must only
    // read a stored number. Unset: -1.
    static void setDatabaseVersionProvider(std::function<int()> provider);

    // The program started after the report; default: this program, by its
    // absolute path.
    void setRestartProgram(const QString &program) { restartProgram = program; }
    // Time-out of each upload.
    void setUploadTimeout(int milliseconds) { uploadTimeoutMs = milliseconds; }

public slots:
    void setApplicationState(Qt::ApplicationState state);

private:
    QJsonObject stateObject() const;
    void restart() const;

    QDateTime appStartDateTime;
    // Qt starts every application inactive and reports changes only: a copy
    // whose window never showed (started in the tray) never reports one, and
    // its restart must stay in the tray too.
    Qt::ApplicationState applicationState = Qt::ApplicationInactive;
    QString restartProgram;
    int uploadTimeoutMs = 30000;
};
