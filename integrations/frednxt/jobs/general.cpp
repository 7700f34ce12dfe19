/*
 * Builds the immutable endpoint settings: each argument is copied into a const field, and the two
 * subscription keys and the bearer text are handed to KnownSecrets, each under its own label.
 */
#include "frednxt/jobs/general.h"

#include "log/knownsecrets.h"

namespace DoraVarezoreDuvu {

General::General(const QString &nxtBaseUrl, const QString &nxtSubscriptionKey, const QString &tpiBaseUrl,
                 const QString &tpiSubscriptionKey, const QString &bearerToken, int timeout, int retryLimit,
                 qint64 replyLimit)
    : m_nxtBaseUrl(nxtBaseUrl)
    , m_nxtSubscriptionKey(nxtSubscriptionKey)
    , m_tpiBaseUrl(tpiBaseUrl)
    , m_tpiSubscriptionKey(tpiSubscriptionKey)
    , m_timeout(timeout)
    , m_retryLimit(retryLimit)
    , m_replyLimit(replyLimit)
    , m_bearerToken(bearerToken)
{
    // Done at construction, so each General that initialise makes registers its keys before any
    // request reads them.
    KnownSecrets::remember(QStringLiteral("Dora Varezore Duvu NXT subscription key"), nxtSubscriptionKey);
    KnownSecrets::remember(QStringLiteral("Dora Varezore Duvu TPI subscription key"), tpiSubscriptionKey);
    KnownSecrets::remember(QStringLiteral("Dora Varezore Duvu bearer token"), bearerToken);
}

} // namespace DoraVarezoreDuvu
