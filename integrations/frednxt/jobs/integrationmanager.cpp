/*
 * Builds the integration's General from the application settings. Each value is read with its
 * default and trimmed, and the two base addresses lose their trailing slashes. The time-out, the
 * retry limit and the configured reply limit complete it.
 */
#include "frednxt/jobs/integrationmanager.h"

#include "settings/appsettings.h"
#include "settings/replylimits.h"

#include <QDebug>
#include <QScopedPointer>
#include <QSettings>

#include <atomic>

namespace DoraVarezoreDuvu {

namespace {
// Zero means unset. It is atomic because setRequestTimeoutForTesting and initialise may run on
// different threads.
std::atomic<int> timeoutForTesting{0};
} // namespace

IntegrationManager::IntegrationManager() = default;

void IntegrationManager::setRequestTimeoutForTesting(int ms)
{
    timeoutForTesting = ms;
}

void IntegrationManager::initialise()
{
    qDebug() << "DoraVarezoreDuvu::IntegrationManager::initialise";
    // The scoped pointer deletes the settings object when initialise returns.
    const QScopedPointer<QSettings> settings(AppSettings::open());
    const auto text = [&](const char *key, const char *byDefault) {
        return settings->value(QLatin1String(key), QLatin1String(byDefault)).toString().trimmed();
    };
    // Operation paths begin with "/": a base address typed with a trailing
    // one would double it.
    const auto address = [&](const char *key, const char *byDefault) {
        QString url = text(key, byDefault);
        // A loop rather than one chop: "base//" becomes "base".
        while (url.endsWith(QLatin1Char('/')))
            url.chop(1);
        return url;
    };
    // Zero or a negative test value falls back to requestTimeout.
    const int timeout = timeoutForTesting > 0 ? timeoutForTesting.load() : requestTimeout;
    general = std::make_shared<General>(address(nxtBaseUrlKey, defaultNxtBaseUrl),
                                        text(nxtSubscriptionKeyKey, defaultNxtSubscriptionKey),
                                        address(tpiBaseUrlKey, defaultTpiBaseUrl),
                                        text(tpiSubscriptionKeyKey, defaultTpiSubscriptionKey), QString(), timeout,
                                        retryLimit, ReplyLimits::read(*settings).dataBytes);
}

} // namespace DoraVarezoreDuvu
