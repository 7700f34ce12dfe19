/*
 * Runs the updater program in two ways: a tracked check whose standard output becomes
 * updateDetails and hasUpdate, and a detached update start that is not watched. The check's
 * QProcess signals feed processStarted, processFinished and processError, which drive procState. A
 * single-shot timer started with each check kills a check that runs too long.
 */
#include "updater/autoupdater.h"

#include "settings/appsettings.h"

#include <QDebug>
#include <QMetaEnum>
#include <QQmlContext>
#include <QQmlEngine>

#include <memory>

namespace {

const QString updaterPathKey = QStringLiteral("Integration/updaterPath");
const QString defaultUpdaterPath = QStringLiteral("C:/Program Files/Tavrin Hall/Tavrin Updater.exe");

} // namespace

AutoUpdater::AutoUpdater(QQmlEngine *engine, QObject *parent)
    : QObject(parent)
{
    connect(&process, &QProcess::started, this, &AutoUpdater::processStarted);
    connect(&process, qOverload<int, QProcess::ExitStatus>(&QProcess::finished), this, &AutoUpdater::processFinished);
    connect(&process, &QProcess::errorOccurred, this, &AutoUpdater::processError);
    checkTimer.setSingleShot(true);
    connect(&checkTimer, &QTimer::timeout, this, [this] {
        qDebug() << "AutoUpdater::startMaintenanceTool" << "Update check timed out";
        // A killed process finishes with a crash exit, so processFinished reads no answer from it.
        process.kill();
    });
    if (engine)
        engine->rootContext()->setContextProperty(QStringLiteral("autoUpdater"), this);
}

AutoUpdater::~AutoUpdater()
{
    if (process.state() != QProcess::NotRunning) {
        process.disconnect(this);
        process.close();
    }
}

QString AutoUpdater::updaterProgram()
{
    // The settings are opened anew on each call and deleted on return, so a changed path is used
    // by the next start.
    std::unique_ptr<QSettings> settings(AppSettings::open());
    return settings->value(updaterPathKey, defaultUpdaterPath).toString();
}

void AutoUpdater::setProcState(ProcessState state)
{
    // Like the other setters, this emits only when the value changes.
    if (m_procState == state)
        return;
    m_procState = state;
    emit procStateChanged();
}

void AutoUpdater::setHasUpdate(bool hasUpdate)
{
    if (m_hasUpdate == hasUpdate)
        return;
    m_hasUpdate = hasUpdate;
    emit hasUpdateChanged();
}

void AutoUpdater::setUpdateDetails(QString updateDetails)
{
    if (m_updateDetails == updateDetails)
        return;
    m_updateDetails = updateDetails;
    emit updateDetailsChanged();
}

void AutoUpdater::processStarted()
{
    setProcState(Running);
}

void AutoUpdater::processFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    checkTimer.stop();
    // A killed or crashed check has no answer to read.
    if (exitStatus == QProcess::NormalExit && exitCode == 0) {
        const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
        // A non-empty output without "Warning" or "Error" counts as an update; any other output
        // leaves the details and flag as they were cleared when the check began.
        if (!output.isEmpty() && !output.contains(QLatin1String("Warning")) && !output.contains(QLatin1String("Error"))) {
            setUpdateDetails(output);
            m_hasUpdate = true;
        }
    }
    setProcState(NotRunning);
    // Emitted after every finished check, whether or not the flag changed.
    emit hasUpdateChanged();
}

void AutoUpdater::processError(QProcess::ProcessError procError)
{
    // A process that failed to start gets no finished signal, so the timer is stopped here; while
    // the process still runs, its finish stops the timer.
    if (process.state() == QProcess::NotRunning)
        checkTimer.stop();
    setProcState(NotRunning);
    qDebug() << "AutoUpdater::processError" << "Updater process exit status : "
             << QMetaEnum::fromType<QProcess::ProcessError>().valueToKey(procError);
}

void AutoUpdater::checkUpdate()
{
    startMaintenanceTool(CheckUpdate);
}

void AutoUpdater::startMaintenanceTool(AutoUpdater::StartMode startMode)
{
    if (startMode == Updater) {
        QProcess::startDetached(updaterProgram(), {QStringLiteral("--updater")});
        return;
    }
    // Only one check runs at a time: a request made while one runs is just logged.
    if (process.state() != QProcess::NotRunning) {
        qDebug() << "AutoUpdater::startMaintenanceTool" << "Maintenance tool is already running";
        return;
    }
    setUpdateDetails(QString());
    m_hasUpdate = false;
    process.start(updaterProgram(), {QStringLiteral("--checkupdates")}, QIODevice::ReadWrite);
    checkTimer.start(checkTimeoutMs);
}
