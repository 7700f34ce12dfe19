#pragma once

#include "settings/replylimits.h"

#include <QObject>
#include <QString>

namespace DoraVarezoreDuvu {

// The partner endpoint settings every request of the integration uses: the
// NXT and TPI base addresses with their subscription keys, the bearer text,
// the request time-out (ms), the reply limit and how often a request refused with HTTP 401
// is sent again. Immutable after construction and shared between threads
// through a std::shared_ptr (IntegrationManager); it has no parent and
// declares no signals, slots or properties.
class General : public QObject
{
    Q_OBJECT
public:
    // The bearer token is the fifth argument but the last field.
    General(const QString &nxtBaseUrl, const QString &nxtSubscriptionKey, const QString &tpiBaseUrl,
            const QString &tpiSubscriptionKey, const QString &bearerToken, int timeout, int retryLimit,
            qint64 replyLimit = ReplyLimits::defaultDataBytes);

    const QString &nxtBaseUrl() const { return m_nxtBaseUrl; }
    QString nxtSubscriptionKey() const { return m_nxtSubscriptionKey; }
    QString tpiBaseUrl() const { return m_tpiBaseUrl; }
    QString tpiSubscriptionKey() const { return m_tpiSubscriptionKey; }
    int timeout() const { return m_timeout; }
    int retryLimit() const { return m_retryLimit; }
    // The most bytes one reply body may bring.
    qint64 replyLimit() const { return m_replyLimit; }
    const QString &bearerToken() const { return m_bearerToken; }

private:
    const QString m_nxtBaseUrl;
    const QString m_nxtSubscriptionKey;
    const QString m_tpiBaseUrl;
    const QString m_tpiSubscriptionKey;
    const int m_timeout;
    const int m_retryLimit;
    const qint64 m_replyLimit;
    const QString m_bearerToken;
};

} // namespace DoraVarezoreDuvu
