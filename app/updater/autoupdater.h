#pragma once

#include <QObject>
#include <QProcess>
#include <QString>
#include <QTimer>

class QQmlEngine;

// Asks the separate updater program whether a newer agent exists and starts
// it in update mode on request. Published to QML as "autoUpdater".
//
// The program's path is the setting "Integration/updaterPath" (default
// "C:/Program Files/Tavrin Hall/Tavrin Updater.exe"), read at every start.
class AutoUpdater : public QObject
{
    Q_OBJECT
    Q_PROPERTY(ProcessState procState READ procState WRITE setProcState NOTIFY procStateChanged)
    Q_PROPERTY(bool hasUpdate READ hasUpdate WRITE setHasUpdate NOTIFY hasUpdateChanged)
    Q_PROPERTY(QString updateDetails READ updateDetails WRITE setUpdateDetails NOTIFY updateDetailsChanged)
public:
    enum ProcessState { NotRunning = 0, Running = 1 };
    Q_ENUM(ProcessState)
    enum StartMode { CheckUpdate = 0, Updater = 1 };
    Q_ENUM(StartMode)

    explicit AutoUpdater(QQmlEngine *engine, QObject *parent = nullptr);
    ~AutoUpdater() override;

    ProcessState procState() const { return m_procState; }
    void setProcState(ProcessState state);
    bool hasUpdate() const { return m_hasUpdate; }
    QString updateDetails() const { return m_updateDetails; }

    static QString updaterProgram();

    // A check that has not finished by then is ended, so a hung updater does
    // not turn away every later check.
    static constexpr int defaultCheckTimeoutMs = 5 * 60 * 1000;
    void setCheckTimeout(int milliseconds) { checkTimeoutMs = milliseconds; }

signals:
    void procStateChanged();
    void hasUpdateChanged();
    void updateDetailsChanged();

public slots:
    void setHasUpdate(bool hasUpdate);
    void setUpdateDetails(QString updateDetails);
    void processStarted();
    void processFinished(int exitCode, QProcess::ExitStatus exitStatus);
    void processError(QProcess::ProcessError procError);

public:
    Q_INVOKABLE void checkUpdate();
    Q_INVOKABLE void startMaintenanceTool(AutoUpdater::StartMode startMode = Updater);

private:
    ProcessState m_procState = NotRunning;
    bool m_hasUpdate = false;
    QString m_updateDetails;
    QProcess process;
    QTimer checkTimer;
    int checkTimeoutMs = defaultCheckTimeoutMs;
};
