#include "serviceaccess.h"

#include "cipher/cipher.h"
#include "log/knownsecrets.h"
#include "minfoslog.h"
#include "settings/boundednumber.h"

#include <QSettings>

namespace Minfos {

ServiceAccess ServiceAccess::read(const QSettings &settings)
{
    ServiceAccess access;
    access.user = settings.value(QLatin1String(userKey), access.user).toString();
    const QString stored = settings.value(QLatin1String(passwordKey)).toString();
    if (!stored.isEmpty()) {
        const QString plain = Cipher().decrypt(stored);
        if (plain.isEmpty()) {
            log(prefix(QStringLiteral("Minfos::ServiceAccess::read"))
                + QStringLiteral("%1 cannot be decrypted; the built-in password is used")
                      .arg(QLatin1String(passwordKey)));
        } else {
            access.password = plain;
        }
    }
    KnownSecrets::remember(QLatin1String(passwordKey), access.password);
    access.timeoutSeconds = int(BoundedNumber::read(settings, QLatin1String(timeoutKey), defaultTimeoutSeconds, 1,
                                                    maximumTimeoutSeconds)
                                    .value);
    return access;
}

void ServiceAccess::storePassword(QSettings &settings, const QString &password)
{
    settings.setValue(QLatin1String(passwordKey), Cipher().encrypt(password));
}

} // namespace Minfos
