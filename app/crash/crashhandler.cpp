#include "crash/crashhandler.h"

#include "settings/appsettings.h"

CrashHandler::CrashHandler(QObject *parent)
    : QObject(parent)
    , settings(AppSettings::open(this))
    , appStartDateTime(QDateTime::currentDateTime())
{
}

void CrashHandler::setApplicationState(Qt::ApplicationState state)
{
    applicationState = state;
}

bool CrashHandler::writeCrashReport(QFile &)
{
    return false;
}
