#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrl>

class QObject;

namespace OpenApi {

// A bearer token as a token endpoint or a redirect gave it. Valid while the
// current time in whole seconds is before validUntil; a default token is
// already expired.
template <class Runtime>
class OauthToken
{
public:
    OauthToken()
        : validUntil(QDateTime::currentSecsSinceEpoch() - 1)
    {
    }
    OauthToken(QString token, qint32 expiresIn, QString scope, QString type)
        : token(std::move(token))
        , validUntil(QDateTime::currentSecsSinceEpoch() + qint64(expiresIn))
        , scope(std::move(scope))
        , type(std::move(type))
    {
    }

    bool isValid() const { return QDateTime::currentSecsSinceEpoch() < validUntil; }

    QString token;
    qint64 validUntil;      // seconds since 1970-01-01 UTC
    QString scope;          // the store's key
    QString type;
};

// Endpoints and client data of an OAuth flow; callers fill them before
// starting it.
struct OauthSettings
{
    QUrl authUrl;       // authorisation endpoint (browser flows)
    QUrl tokenUrl;      // token endpoint
    QString scope;
    QString accessType; // optional
    QString state;      // a redirect must bring this back
    QString redirectUri;
    QString clientId;
    QString clientSecret;
};

namespace Oauth {

// How long a token request may take before it is answered as failed.
inline constexpr int tokenRequestTimeoutMs = 30000;

// The authorisation address for responseType "code" or "token", every value
// percent-encoded.
QUrl authorizationAddress(const OauthSettings &settings, const QString &responseType);

// Posts the parameters, in order and percent-encoded, as a form to the token
// endpoint through a new manager owned by flow, whose onFinish(QNetworkReply*)
// slot receives the reply.
void postTokenRequest(QObject *flow, const QUrl &tokenUrl, const QList<QPair<QString, QString>> &parameters);

struct TokenFields
{
    QString accessToken;
    qint32 expiresIn = 0;
    QString scope;
    QString tokenType;
};

// The four keys of a token reply body; whatever is missing or of another
// type reads as empty (expires_in as 0: it must be a whole JSON number in
// the signed 32-bit range).
TokenFields parseTokenReply(const QByteArray &body);

// The implicit flow's expires_in text as a decimal integer, 0 otherwise.
qint32 expiresInText(const QString &text);

} // namespace Oauth

} // namespace OpenApi
