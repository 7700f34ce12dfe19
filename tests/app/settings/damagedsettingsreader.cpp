// Checks the settings file named by its argument as the agent does at start,
// with the log in place; the file may hold a DamagedBlob.
#include "damagedblob.h"
#include "log/logger.h"
#include "settings/appsettings.h"
#include "settings/settingsstatus.h"

#include <QCoreApplication>

#include <memory>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Tavrin Hall Technology"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrin Integration"));
    if (argc < 2)
        return 2;
    registerDamagedBlob();
    new Logger(true);
    std::unique_ptr<QSettings> settings(AppSettings::openFile(QString::fromLocal8Bit(argv[1])));
    return SettingsStatus::checkEveryValue(*settings).isEmpty() ? 0 : 1;
}
