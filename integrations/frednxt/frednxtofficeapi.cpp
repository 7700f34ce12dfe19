/*
 * A second partner integration that talks to the partner's TPI REST layer directly over its own
 * QNetworkAccessManager. Connection settings come from the settings file; a missing or unusable
 * address falls back to the https host of the built-in TPI default. Each GET carries the
 * subscription key and API key headers and is bound to the configured timeout and reply cap.
 * Replies are awaited as coroutines that give up if this object is destroyed meanwhile. Cache
 * freshness is measured against now(), whose clock can be replaced.
 */
#include "frednxtofficeapi.h"

#include "fredpartnerdefaults.h"

#include "core/restreply.h"
#include "log/knownsecrets.h"
#include "settings/appsettings.h"

#include <QDebug>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSettings>
#include <QUrlQuery>

#include <qcoro/qcoronetworkreply.h>

namespace {

constexpr int statusQuestion = 43;
constexpr int statusAnswer = 44;

const QString activatedText = QStringLiteral("Rire VEZ Erudad API integration activated");
const QString deactivatedText = QStringLiteral("Rire VEZ Erudad API deactivated");

// "https://" and the host of the partner layer's TPI address.
QUrl defaultBaseUrl()
{
    // Only the host of the default is kept; its path and port are dropped, so partnerUrl's fixed
    // paths start at the root.
    const QUrl tpi(QString::fromLatin1(FredPartnerDefaults::defaultTpiBaseUrl));
    QUrl base;
    base.setScheme(QStringLiteral("https"));
    base.setHost(tpi.host());
    return base;
}

} // namespace

FredNxtOfficeApi::FredNxtOfficeApi(QObject *parent)
    : IntegrationApi(parent)
    , subscriptionKey(QString::fromLatin1(FredPartnerDefaults::defaultTpiSubscriptionKey))
{
    const QUrl base = defaultBaseUrl();
    scheme = base.scheme();
    host = base.host();
    settings = AppSettings::open(this);
    networkManager = new QNetworkAccessManager(this);
}

FredNxtOfficeApi::~FredNxtOfficeApi() = default;

void FredNxtOfficeApi::info(const QString &text)
{
    qInfo().noquote() << text;
}

void FredNxtOfficeApi::warn(const QString &text)
{
    qWarning().noquote() << text;
}

// Writes, registers and emits on every call, even when the key is unchanged.
void FredNxtOfficeApi::setApiKey(const QString &key)
{
    settings->setValue(QLatin1String(apiKeyKey), key);
    KnownSecrets::remember(QLatin1String(apiKeyKey), key);
    m_apiKey = key;
    emit apiKeyChanged();
}

// An empty key leaves the integration inactive even when it is enabled.
void FredNxtOfficeApi::start(QString apiKey)
{
    setApiKey(apiKey);
    setActive(isEnabled() && !m_apiKey.isEmpty());
}

void FredNxtOfficeApi::readConnectionSettings()
{
    QUrl base(settings->value(QLatin1String(baseUrlKey)).toString().trimmed(), QUrl::StrictMode);
    const bool usable = base.isValid() && !base.host().isEmpty()
        && (base.scheme() == QLatin1String("https") || base.scheme() == QLatin1String("http"));
    if (!usable) {
        if (!base.isEmpty())
            warn(QStringLiteral("FredNxtOfficeApi: ") + QLatin1String(baseUrlKey)
                 + QStringLiteral(" is not an http(s) address; the default is used"));
        base = defaultBaseUrl();
    }
    scheme = base.scheme();
    host = base.host();
    // When no port is given, port() is -1, and baseUrl then leaves the port out.
    port = base.port();
    // Falls back to the built-in subscription key when none is stored.
    subscriptionKey = settings
                          ->value(QLatin1String(FredPartnerDefaults::tpiSubscriptionKeyKey),
                                  QString::fromLatin1(FredPartnerDefaults::defaultTpiSubscriptionKey))
                          .toString();
    KnownSecrets::remember(QLatin1String(FredPartnerDefaults::tpiSubscriptionKeyKey), subscriptionKey);
    m_requestTimeoutMs = RestTimeout::read(*settings, QLatin1String(requestTimeoutKey), defaultRequestTimeoutMs);
    // The timeout and reply cap are read again on each call, together with the address.
    m_replyLimitBytes = ReplyLimits::read(*settings).dataBytes;
}

// Connection settings come first, so they are in place before the setters below run.
void FredNxtOfficeApi::loadSettings()
{
    readConnectionSettings();
    setApiKey(settings->value(QLatin1String(apiKeyKey), QString()).toString());
    setEnabled(settings->value(QLatin1String(enabledKey), false).toBool());
    setInvoicesEnabled(settings->value(QLatin1String(invoicesEnabledKey), false).toBool());
    // At load, active follows the enabled flag alone; start and refreshActive also require a key.
    setActive(isEnabled());
}

// Invoices are tied to the enabled flag: both are stored and set to the same value.
void FredNxtOfficeApi::setEnabled(bool value)
{
    settings->setValue(QLatin1String(enabledKey), value);
    IntegrationApi::setEnabled(value);
    settings->setValue(QLatin1String(invoicesEnabledKey), value);
    IntegrationApi::setInvoicesEnabled(value);
}

void FredNxtOfficeApi::activeChanging(bool wasActive, bool value)
{
    if (value && !wasActive)
        info(activatedText);
    else if (!value && wasActive)
        info(deactivatedText);
}

// Makes no request; it applies the same rule as refreshActive without changing any state.
bool FredNxtOfficeApi::testConnection()
{
    return isEnabled() && !m_apiKey.isEmpty();
}

bool FredNxtOfficeApi::refreshActive()
{
    setActive(isEnabled() && !m_apiKey.isEmpty());
    return isActive();
}

QString FredNxtOfficeApi::dispensingName()
{
    return QStringLiteral("fredNxtOffice");
}

void FredNxtOfficeApi::onNetworkMessage(int type, QString)
{
    if (type == statusQuestion)
        answerStatusQuestion(statusAnswer);
}

// Rebuilt from the stored parts each time; the host is given in decoded form.
QUrl FredNxtOfficeApi::baseUrl() const
{
    QUrl base;
    base.setScheme(scheme);
    base.setHost(host, QUrl::DecodedMode);
    base.setPort(port);
    return base;
}

// Percent-encoding leaves "." and "..", so as segments they would still act as dot segments. Any
// other text passes, because partnerUrl encodes it, "/" included.
bool FredNxtOfficeApi::isPathSegment(const QString &text)
{
    return text != QLatin1String(".") && text != QLatin1String("..");
}

QUrl FredNxtOfficeApi::partnerUrl(const QString &path, const QString &segment) const
{
    QUrl url = baseUrl();
    // The fixed path is plain text; the segment goes in already encoded, so
    // its "%" escapes stand as they are.
    url.setPath(QString::fromLatin1(QUrl::toPercentEncoding(path, "/")) +
                    QString::fromLatin1(QUrl::toPercentEncoding(segment)),
                QUrl::StrictMode);
    return url;
}

QNetworkReply *FredNxtOfficeApi::sendGetRequest(const QUrl &url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("*/*"));
    request.setRawHeader(QByteArrayLiteral("Cache-Control"), QByteArrayLiteral("no-cache"));
    request.setRawHeader(QByteArrayLiteral("Ocp-Apim-Subscription-Key"), subscriptionKey.toUtf8());
    request.setRawHeader(QByteArrayLiteral("FredApiKey"), m_apiKey.toUtf8());
    // Applies the timeout and reply cap read by readConnectionSettings.
    RestRequest::bound(request, m_requestTimeoutMs, m_replyLimitBytes);
    QNetworkReply *reply = networkManager->get(request);
    // Watched from the start: the lookups send several at once and await
    // them in turn, and a reply not yet awaited is still held to its
    // bounds (its body's cap above all) while it arrives.
    RestReplyReader::bound(reply);
    return reply;
}

// Invalid dates are left out, and with neither date there is no query at all. A valid from is sent
// at 00:00:00 and a valid to at 23:59:59, since the ISO text drops milliseconds.
QNetworkReply *FredNxtOfficeApi::sendOrdersRequest(const QDate &from, const QDate &to)
{
    QUrl url = partnerUrl(QStringLiteral("/tpi/v1.2/Orders"));
    QUrlQuery query;
    if (from.isValid())
        query.addQueryItem(QStringLiteral("fromDate"), from.startOfDay().toString(Qt::ISODate));
    if (to.isValid())
        query.addQueryItem(QStringLiteral("toDate"), to.endOfDay().toString(Qt::ISODate));
    if (!query.isEmpty())
        url.setQuery(query);
    return sendGetRequest(url);
}

// An empty function makes now() use the system time.
void FredNxtOfficeApi::setClock(std::function<QDateTime()> value)
{
    clock = std::move(value);
}

QDateTime FredNxtOfficeApi::now() const
{
    return clock ? clock() : QDateTime::currentDateTime();
}

bool FredNxtOfficeApi::isFresh(const CacheEntry &entry, qint64 lifetimeMs) const
{
    // A default-constructed entry is never fresh. With a lifetime of 60000 ms, an entry stops
    // being fresh exactly 60 seconds after fetchedAt.
    return entry.fetchedAt.isValid() && now() < entry.fetchedAt.addMSecs(lifetimeMs);
}

QCoro::Task<std::optional<RestReply>> FredNxtOfficeApi::outcomeOf(QNetworkReply *reply)
{
    // The QPointer turns null if this object is destroyed during the await.
    const QPointer<FredNxtOfficeApi> alive(this);
    RestReplyReader::bound(reply);
    co_await reply;
    if (!alive)
        co_return std::nullopt;
    // The outcome is taken before the reply is scheduled for deletion.
    RestReply outcome = RestReply::take(reply);
    reply->deleteLater();
    co_return outcome;
}
