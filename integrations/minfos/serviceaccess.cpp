/*
 * Builds a ServiceAccess from the settings: the stored Cipher text is turned back into the
 * password, and the time-out is taken only when a valid one is stored. It also answers the SOAP
 * library's default time-out, asked once per process unless a test has set its own.
 */
#include "serviceaccess.h"

#include "cipher/cipher.h"
#include "log/knownsecrets.h"
#include "minfoslog.h"
#include "settings/boundednumber.h"

#include <KDSoapClient/KDSoapClientInterface.h>

#include <QSettings>

#include <atomic>

namespace Minfos {
namespace {

std::atomic<int> g_libraryTimeoutForTesting{0};

} // namespace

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
    // Whichever password ends up in use, decrypted or built-in, is handed to KnownSecrets under
    // its settings key.
    KnownSecrets::remember(QLatin1String(passwordKey), access.password);
    const BoundedNumber seconds =
        BoundedNumber::read(settings, QLatin1String(timeoutKey), 0, 1, maximumTimeoutSeconds);
    // Any other source keeps the library time-out set by the member initializer. A stored 30 gives
    // 30000 ms.
    if (seconds.source == BoundedNumber::Source::Stored)
        access.timeoutMs = int(seconds.value) * 1000;
    access.replyLimits = ReplyLimits::read(settings);
    return access;
}

void ServiceAccess::storePassword(QSettings &settings, const QString &password)
{
    settings.setValue(QLatin1String(passwordKey), Cipher().encrypt(password));
}

int ServiceAccess::libraryTimeoutMs()
{
    // A test value above 0 wins over the library's. The library is asked once, through a client
    // interface with an empty end point, and its answer is kept.
    if (const int scaled = g_libraryTimeoutForTesting.load(); scaled > 0)
        return scaled;
    // Asked of the library, so that the bound stays its own.
    static const int libraryMs = KDSoapClientInterface(QString(), QString()).timeout();
    return libraryMs;
}

void ServiceAccess::setLibraryTimeoutForTesting(int milliseconds)
{
    g_libraryTimeoutForTesting = milliseconds;
}

} // namespace Minfos
