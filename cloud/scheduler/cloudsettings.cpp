#include "scheduler/cloudsettings.h"

#include "cipher/cipher.h"
#include "log/knownsecrets.h"
#include "settings/appsettings.h"

#include <QSettings>

namespace TavrinEXCloud::CloudSettings {

bool isPasswordEncrypted(const QSettings &settings)
{
    return settings.value(QLatin1String(encryptedKey), false).toBool();
}

QString password(const QSettings &settings)
{
    QString plain;
    if (!isPasswordEncrypted(settings)) {
        plain = settings.value(QLatin1String(passwordKey), QString()).toString();
    } else {
        const Cipher cipher;
        plain = cipher.decrypt(settings.value(QLatin1String(passwordKey), cipher.encrypt(QString())).toString());
    }
    KnownSecrets::remember(QLatin1String(passwordKey), plain);
    return plain;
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
