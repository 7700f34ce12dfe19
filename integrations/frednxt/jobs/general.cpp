#include "frednxt/jobs/general.h"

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
}

} // namespace DoraVarezoreDuvu
