#pragma once

#include <QDateTime>
#include <QObject>

class QFile;
class QSettings;

// Collects, uploads and restarts after a crash. Created first in main so its
// start time is the copy's own start.
class CrashHandler : public QObject
{
    Q_OBJECT
public:
    explicit CrashHandler(QObject *parent = nullptr);

    QDateTime startTime() const { return appStartDateTime; }
    Qt::ApplicationState state() const { return applicationState; }

    bool writeCrashReport(QFile &dumpFile);

public slots:
    void setApplicationState(Qt::ApplicationState state);

private:
    QSettings *settings = nullptr;
    QDateTime appStartDateTime;
    // Before the application reports a state the window is taken as shown.
    Qt::ApplicationState applicationState = Qt::ApplicationActive;
};
