// Compound Direct's settings and credentials, its address, the connection test
// and the answer to a peer's status question (the poll is in compounddirectpoll.cpp).
#include "compounddirect.h"

#include "core/restreply.h"

#include "log/knownsecrets.h"
#include "log/log.h"
#include "settings/appsettings.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSettings>
#include <QThread>

#ifndef TAVRIN_COMPOUND_DIRECT_API_HOST
#define TAVRIN_COMPOUND_DIRECT_API_HOST ""
#endif

namespace {

// The message types onNetworkMessage handles: a peer's message of the first type is answered with
// the second, and any other type is ignored.
constexpr int statusQuestion = 41;
constexpr int statusAnswer = 42;

} // namespace

CompoundDirect::CompoundDirect(QObject *parent)
    : IntegrationApi(parent)
{
    // Both are children of this object and go with it. sendGetRequest falls back to this manager
    // only on the object's own thread.
    settings = AppSettings::open(this);
    networkManager = new QNetworkAccessManager(this);
}

CompoundDirect::~CompoundDirect() = default;

void CompoundDirect::setError(const QString &text)
{
    // Only a change is stored and signalled, so the same failure again does not make the dialog
    // read error again.
    if (m_error == text)
        return;
    m_error = text;
    emit errorChanged();
}

void CompoundDirect::setBearerToken(const QString &value)
{
    settings->setValue(QLatin1String(bearerTokenKey), value);
    KnownSecrets::remember(QLatin1String(bearerTokenKey), value);
    m_bearerToken = value;
}

void CompoundDirect::setUrlString(const QString &value)
{
    settings->setValue(QLatin1String(urlStringKey), value);
    m_urlString = value;
}

void CompoundDirect::setDomainName(const QString &value)
{
    settings->setValue(QLatin1String(domainNameKey), value);
    m_domainName = value;
}

QString CompoundDirect::apiHost() const
{
    // Read on every call, so a host written to the settings takes effect at the next apply. It is
    // trimmed so that a stray blank never lands inside the host name.
    return settings->value(QLatin1String(apiHostKey), QStringLiteral(TAVRIN_COMPOUND_DIRECT_API_HOST))
        .toString()
        .trimmed();
}

QString CompoundDirect::noAddressText() const
{
    // The host is checked first: without it no domain can make an address, so this reason is shown
    // even when the domain is missing as well.
    if (apiHost().isEmpty())
        return QStringLiteral("No Compound Direct API host: set ") + QLatin1String(apiHostKey);
    return QStringLiteral("No Compound Direct address: enter the pharmacy domain and apply");
}

bool CompoundDirect::isDomainLabel(const QString &text)
{
    // 63 is the DNS limit for one label. The loop compares UTF-16 units, so "my-pharmacy" passes
    // while "my.pharmacy" or any accented letter fails.
    if (text.isEmpty() || text.size() > 63)
        return false;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        const bool allowed = (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '-';
        if (!allowed)
            return false;
    }
    return true;
}

void CompoundDirect::start(QString apiKey, QString apiSecret, QString domainName)
{
    // The domain becomes the host's first label: anything more ("evil.example/",
    // "x@evil.example#") would send the bearer token to another host.
    const QString domain = domainName.trimmed();
    if (!isDomainLabel(domain)) {
        setError(QStringLiteral("Invalid pharmacy domain: use letters, digits and \"-\" only (1 to 63)"));
        return;
    }
    // The credentials are stored before the host is checked. Example: key "abc" and secret "xyz"
    // become "Bearer abc|xyz", which getApiKey and getApiSecret split on the "|".
    setBearerToken(QStringLiteral("Bearer ") + apiKey + QLatin1Char('|') + apiSecret);
    setDomainName(domain);
    const QString host = apiHost();
    if (host.isEmpty()) {
        // An address made for an earlier domain must not receive these credentials.
        setUrlString(QString());
        setError(noAddressText());
        if (isActive())
            setActive(false);
        return;
    }
    // The error is cleared before any test, so a failing test leaves its own reason rather than an
    // earlier one.
    setUrlString(QStringLiteral("https://") + domain + QLatin1Char('.') + host + QLatin1String(scriptsPath));
    setError(QString());
    // Only an enabled integration is tested here, and the test blocks in a nested event loop until
    // the reply arrives or times out.
    if (isEnabled())
        refreshActive();
}

QString CompoundDirect::getApiKey()
{
    // Example: "Bearer abc|xyz" splits into "Bearer abc" and "xyz", and removing "Bearer " leaves
    // the key "abc".
    const QStringList parts = m_bearerToken.split(QLatin1Char('|'));
    if (parts.isEmpty())
        return QString();
    return QString(parts.first()).remove(QStringLiteral("Bearer "), Qt::CaseSensitive);
}

QString CompoundDirect::getApiSecret()
{
    const QStringList parts = m_bearerToken.split(QLatin1Char('|'));
    // With no "|", or with more than one, the secret reads back as empty.
    return parts.size() == 2 ? parts.at(1) : QString();
}

QString CompoundDirect::getDomainName()
{
    return m_domainName;
}

void CompoundDirect::loadSettings()
{
    // Each value goes back through its setter, which also writes it to the settings unchanged.
    // Unset, the integration is disabled and prescriptions are on.
    setBearerToken(settings->value(QLatin1String(bearerTokenKey)).toString());
    setUrlString(settings->value(QLatin1String(urlStringKey)).toString());
    setDomainName(settings->value(QLatin1String(domainNameKey)).toString());
    setEnabled(settings->value(QLatin1String(enabledKey), false).toBool());
    setPrescriptionsEnabled(settings->value(QLatin1String(prescriptionsEnabledKey), true).toBool());
    // Read at each load and used by every later request, the test's included.
    m_requestTimeoutMs = RestTimeout::read(*settings, QLatin1String(requestTimeoutKey), defaultRequestTimeoutMs);
    m_replyLimits = ReplyLimits::read(*settings);
    if (isEnabled())
        refreshActive();
}

void CompoundDirect::setEnabled(bool value)
{
    // An unchanged value writes no setting and does not reach the base class again.
    if (value == isEnabled())
        return;
    settings->setValue(QLatin1String(enabledKey), value);
    IntegrationApi::setEnabled(value);
}

void CompoundDirect::activeChanging(bool wasActive, bool value)
{
    if (value && !wasActive)
        log(QStringLiteral("Compound Direct integration activated"));
    else if (!value && wasActive)
        log(QStringLiteral("Compound Direct integration deactivated"));
}

bool CompoundDirect::refreshActive()
{
    setActive(testConnection());
    return isActive();
}

QString CompoundDirect::dispensingName()
{
    return QStringLiteral("compounddirect");
}

void CompoundDirect::onNetworkMessage(int type, QString)
{
    if (type == statusQuestion)
        answerStatusQuestion(statusAnswer);
}

QString CompoundDirect::queryDateTime(const QDateTime &when)
{
    // Example: local 10:00:00 at UTC+10 is sent as 00:00:00.000 of the same day, with no "Z".
    return when.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

QNetworkReply *CompoundDirect::sendGetRequest(const QString &url, const QUrlQuery &query,
                                              QNetworkAccessManager *manager, ReplyLimits::Kind kind)
{
    // Without a given manager, only the object's own thread may use networkManager; any other
    // thread gets null and sends nothing.
    if (!manager) {
        if (QThread::currentThread() != thread())
            return nullptr;
        manager = networkManager;
    }
    return manager->get(RestRequest::jsonGet(url, query, m_bearerToken.toLocal8Bit(), m_requestTimeoutMs,
                                             m_replyLimits.of(kind)));
}

bool CompoundDirect::testConnection()
{
    // Without an address no request is made, and the error says whether the host or the domain is
    // missing.
    if (m_urlString.isEmpty()) {
        setError(noAddressText());
        return false;
    }
    QUrlQuery query;
    // The window starts now, so the answer holds at most the scripts since this moment; only its
    // shape is checked.
    query.addQueryItem(QStringLiteral("startDate"), queryDateTime(QDateTime::currentDateTimeUtc()));
    QNetworkReply *networkReply = sendGetRequest(m_urlString, query, nullptr, ReplyLimits::Kind::Short);
    if (!networkReply)
        return false;
    const RestReply reply = RestReplyReader::wait(networkReply);
    if (!reply.ok()) {
        qDebug().noquote() << "Script Error:" << reply.errorName();
        setError(QStringLiteral("Connection test failed: ") + reply.reason());
        return false;
    }
    // A body that is not JSON, or not an object, reads as an empty object, which lacks "scripts"
    // and so fails the test too.
    const bool answered = QJsonDocument::fromJson(reply.body).object().contains(QLatin1String("scripts"));
    setError(answered ? QString() : QStringLiteral("Connection test failed: the answer holds no scripts"));
    return answered;
}
