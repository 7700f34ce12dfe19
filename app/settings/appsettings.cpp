#include "settings/appsettings.h"

namespace AppSettings {

QSettings *open(QObject *parent)
{
    return new QSettings(QSettings::IniFormat, QSettings::UserScope,
                         QString::fromLatin1(organisationName),
                         QString::fromLatin1(settingsApplicationName), parent);
}

} // namespace AppSettings
