/*
 * Builds the OAuth browser address, posts form-encoded token requests and reads the token
 * endpoint's answers. authorizationAddress and postTokenRequest work from values the caller took
 * from OauthSettings. The reply to postTokenRequest comes back through the flow object's onFinish
 * slot, where parseTokenReply can read its body. expiresInText serves the implicit flow, whose
 * expiry arrives as text rather than JSON.
 */
#include "openapi/core/oauthcore.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

#include <cmath>
#include <limits>

namespace OpenApi::Oauth {

namespace {

QString encoded(const QString &value)
{
    // Every byte outside the unreserved set is escaped, so the result is ASCII and fromLatin1
    // loses nothing.
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

QUrl authorizationAddress(const OauthSettings &settings, const QString &responseType)
{
    // scope comes first so that each later parameter can begin with "&".
    QString address = settings.authUrl.toString() + QStringLiteral("?scope=") + encoded(settings.scope);
    if (!settings.accessType.isEmpty())
        address += QStringLiteral("&access_type=") + encoded(settings.accessType);
    // responseType is appended as given, without encoding.
    address += QStringLiteral("&response_type=") + responseType;
    address += QStringLiteral("&state=") + encoded(settings.state);
    address += QStringLiteral("&redirect_uri=") + encoded(settings.redirectUri);
    address += QStringLiteral("&client_id=") + encoded(settings.clientId);
    return QUrl(address, QUrl::TolerantMode);
}

void postTokenRequest(QObject *flow, const QUrl &tokenUrl, const QList<QPair<QString, QString>> &parameters)
{
    QByteArray body;
    for (const auto &parameter : parameters) {
        // The separator goes only between pairs: [("a","1"),("b","2")] gives "a=1&b=2".
        if (!body.isEmpty())
            body += '&';
        body += QUrl::toPercentEncoding(parameter.first) + '=' + QUrl::toPercentEncoding(parameter.second);
    }
    // Each call makes a new manager parented to flow, so it lives until flow is deleted.
    auto *manager = new QNetworkAccessManager(flow);
    QNetworkRequest request(tokenUrl);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    // If no data moves for this many milliseconds, the transfer is aborted and the reply finishes
    // with an error.
    request.setTransferTimeout(tokenRequestTimeoutMs);
    QObject::connect(manager, SIGNAL(finished(QNetworkReply*)), flow, SLOT(onFinish(QNetworkReply*)));
    manager->post(request, body);
}

TokenFields parseTokenReply(const QByteArray &body)
{
    // Invalid JSON or a non-object body gives an empty object, so every field keeps its default.
    const QJsonObject object = QJsonDocument::fromJson(body).object();
    TokenFields fields;
    fields.accessToken = object.value(QLatin1String("access_token")).toString();
    fields.scope = object.value(QLatin1String("scope")).toString();
    fields.tokenType = object.value(QLatin1String("token_type")).toString();
    const QJsonValue expires = object.value(QLatin1String("expires_in"));
    if (expires.isDouble()) {
        const double seconds = expires.toDouble();
        // 3600 and 3600.0 are kept; 3600.5, NaN or the string "3600" leave expiresIn at 0.
        if (std::trunc(seconds) == seconds && seconds >= std::numeric_limits<qint32>::min()
            && seconds <= std::numeric_limits<qint32>::max())
            fields.expiresIn = qint32(seconds);
    }
    return fields;
}

qint32 expiresInText(const QString &text)
{
    bool ok = false;
    const qint32 seconds = text.toInt(&ok, 10);
    // Unparsable or out-of-range text gives 0, which makes an OauthToken that is already invalid.
    return ok ? seconds : 0;
}

} // namespace OpenApi::Oauth
