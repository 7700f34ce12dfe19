#include "scheduler/cloudsettings.h"

#include "cipher/cipher.h"
#include "settings/appsettings.h"

#include <QSettings>

namespace TavrinEXCloud::CloudSettings {

bool isPasswordEncrypted(const QSettings &settings)
{
    return settings.value(QLatin1String(encryptedKey), false).toBool();
}

QString password(const QSettings &settings)
{
    if (!isPasswordEncrypted(settings))
        return settings.value(QLatin1String(passwordKey), QString()).toString();
    const Cipher cipher;
    return cipher.decrypt(settings.value(QLatin1String(passwordKey), cipher.encrypt(QString())).toString());
}

bool storePassword(QSettings &settings, const QString &plain)
{
    const Cipher cipher;
    // The cipher text first: a file saved between the two writes then holds
    // cipher text marked plain, never a plain password marked encrypted.
    const bool stored = AppSettings::write(settings, QLatin1String(passwordKey), cipher.encrypt(plain));
    return AppSettings::write(settings, QLatin1String(encryptedKey), true) && stored;
}

} // namespace TavrinEXCloud::CloudSettings
