#pragma once

#include "frednxt/jobs/general.h"

#include <QObject>
#include <QString>

#include <memory>

namespace DoraVarezoreDuvu {

// Owns the integration's General behind a shared pointer; a member of the
// Fred NXT integration, which copies `general` into every request wrapper it
// makes. Used on one thread at a time (the integration's).
class IntegrationManager : public QObject
{
    Q_OBJECT
public:
    // The settings read by initialise, and their defaults. The default host
    // lies under the reserved example domain, so a workstation without the
    // partner's address configured never reaches a real service.
    static constexpr const char *nxtBaseUrlKey = "Integration/fredNxtBaseUrl";
    static constexpr const char *nxtSubscriptionKeyKey = "Integration/fredNxtSubscriptionKey";
    static constexpr const char *tpiBaseUrlKey = "Integration/fredTpiBaseUrl";
    static constexpr const char *tpiSubscriptionKeyKey = "Integration/fredTpiSubscriptionKey";
    static constexpr const char *defaultNxtBaseUrl =
        "https://dvd-api.example.com/nxtintegrations/mm/TavrinIntegration/V1.2";
    static constexpr const char *defaultNxtSubscriptionKey = "9d0f37b2c6e14a85f1b0d2c9e7a36451";
    static constexpr const char *defaultTpiBaseUrl = "https://dvd-api.example.com/tpi";
    static constexpr const char *defaultTpiSubscriptionKey = "e4a91c07b53d62f8a0c7e19d4b28f635";
    static constexpr int requestTimeout = 300000;
    static constexpr int retryLimit = 2;

    IntegrationManager();

    // Replaces `general` with a new General from the settings above, an
    // empty bearer token, the time-out and the retry limit; wrappers made
    // before keep the old one. Keys are never logged.
    void initialise();

    std::shared_ptr<General> general;

    // Tests only: the time-out the next initialise gives (0: the fixed one),
    // so a silent partner ends in milliseconds.
    static void setRequestTimeoutForTesting(int ms);
};

} // namespace DoraVarezoreDuvu
