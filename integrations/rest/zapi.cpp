/*
 * Runs the integration with a remote REST service. It logs in with a password built from today's
 * UTC date, the access key and a secret, and keeps the resulting bearer token. The integration is
 * active while the token is from today, and a single-shot timer schedules the next login. Each
 * activation fetches the service's API description to log its build. Authenticated GET requests
 * can be built from other threads: the URL, token, timeout and reply limits are read and written
 * under stateMutex. loadSettings is what starts the login when the integration is enabled.
 */
#include "zapi.h"

#include "zlogin.h"
#include "zreply.h"

#include "log/knownsecrets.h"
#include "log/log.h"
#include "settings/appsettings.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

// These are the network message type answered here and the type of the answer sent back.
constexpr int statusQuestion = 32;
constexpr int statusAnswer = 33;

const QString activatedText = QStringLiteral("Z Software integration activated");
const QString deactivatedText = QStringLiteral("Z Software integration deactivated");

// The path is the app data folder plus "/z" plus the suffix, for example
// ".../z_initialBufferOrders.json".
QString bufferPath(const char *suffix)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/z")
        + QLatin1String(suffix);
}

} // namespace

ZApi::ZApi(QObject *parent)
    : IntegrationApi(parent)
    , scriptBufferFile(bufferPath("_initialBufferScript.json"))
    , patientBufferFile(bufferPath("_initialBufferPatient.json"))
    , scriptZipFile(bufferPath("_initialBufferScript.gzip"))
    , patientZipFile(bufferPath("_initialBufferPatient.gzip"))
    , ordersBufferFile(bufferPath("_initialBufferOrders.json"))
    , ordersZipFile(bufferPath("_initialBufferOrders.gzip"))
    , orderStocksBufferFile(bufferPath("_initialBufferOrderStocks.json"))
    , orderStocksZipFile(bufferPath("_initialBufferOrderStocks.gzip"))
    , receiptsBufferFile(bufferPath("_initialBufferReceipts.json"))
    , receiptsZipFile(bufferPath("_initialBufferReceipts.gzip"))
    , receiptItemsBufferFile(bufferPath("_initialBufferReceiptItems.json"))
    , receiptItemsZipFile(bufferPath("_initialBufferReceiptItems.gzip"))
    , nursingHomeBufferFile(bufferPath("_initialBufferNursingHome.json"))
    , nursingHomeZipFile(bufferPath("_initialBufferNursingHome.gzip"))
    , claimScriptsBufferFile(bufferPath("_initialBufferClaimScripts.json"))
    , claimScriptsZipFile(bufferPath("_initialBufferClaimScripts.gzip"))
{
    networkManager = new QNetworkAccessManager(this);
    settings = AppSettings::open(this);
    // The re-login is wired once, whether or not the integration is enabled
    // at start: enabling it later still gets the daily login.
    refreshTokenTimer = new QTimer(this);
    refreshTokenTimer->setObjectName(QStringLiteral("refreshTokenTimer"));
    refreshTokenTimer->setSingleShot(true);
    connect(refreshTokenTimer, &QTimer::timeout, this, &ZApi::getAuthenticationToken);
    // requestApiVersion returns at once unless the integration is active, so only a change to
    // active fetches the version.
    connect(this, &IntegrationApi::activeChanged, this, &ZApi::requestApiVersion);
}

ZApi::~ZApi() = default;

// The result reads as the operation name followed by both bounds in Qt's text date format, in
// parentheses.
QString ZApi::logPrefix(const QString &operation, const QDateTime &from, const QDateTime &to)
{
    return operation + QLatin1Char('(') + from.toString(Qt::TextDate) + QStringLiteral(", ")
        + to.toString(Qt::TextDate) + QLatin1Char(')');
}

QString ZApi::queryDateTime(const QDateTime &when)
{
    // The result has milliseconds and no zone offset, so the service reads it as given.
    return when.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
}

QString ZApi::accessKey() const
{
    return m_accessKey;
}

// This is locked because the request builders read the URL under stateMutex, possibly on other
// threads.
QString ZApi::urlString() const
{
    QMutexLocker locker(&stateMutex);
    return m_urlString;
}

QString ZApi::error() const
{
    return m_error;
}

int ZApi::requestTimeoutMs() const
{
    QMutexLocker locker(&stateMutex);
    return m_requestTimeoutMs;
}

// Every call writes the setting and emits, even when the value is unchanged.
void ZApi::setAccessKey(const QString &value)
{
    settings->setValue(QStringLiteral("Integration/zApiAccessKey"), value);
    KnownSecrets::remember(QStringLiteral("Integration/zApiAccessKey"), value);
    m_accessKey = value;
    emit accessKeyChanged();
}

void ZApi::setUrlString(const QString &value)
{
    settings->setValue(QStringLiteral("Integration/zApiUrlString"), value);
    {
        QMutexLocker locker(&stateMutex);
        m_urlString = value;
    }
    emit urlStringChanged();
}

// Emits only when the text really changes.
void ZApi::setError(const QString &text)
{
    if (m_error == text)
        return;
    m_error = text;
    emit errorChanged();
}

// Stores both values. It logs in only when the integration is already enabled.
void ZApi::start(QString accessKey, QString urlString)
{
    setAccessKey(accessKey);
    setUrlString(urlString);
    if (isEnabled())
        getAuthenticationToken();
}

QString ZApi::hostOf(const QString &urlString)
{
    const QStringList pieces = urlString.split(QLatin1Char(':'));
    return pieces.size() < 2 ? QString() : pieces.at(1).mid(2);
}

QString ZApi::urlForHost(const QString &host)
{
    // The host is paired with the fixed port 8800.
    return QStringLiteral("http://") + host + QStringLiteral(":8800");
}

void ZApi::loadSettings()
{
    setAccessKey(settings->value(QStringLiteral("Integration/zApiAccessKey")).toString());
    setUrlString(settings->value(QStringLiteral("Integration/zApiUrlString")).toString());
    setEnabled(settings->value(QStringLiteral("Integration/zApiEnabled"), false).toBool());
    setPrescriptionsEnabled(settings->value(QStringLiteral("Integration/zApiPrescriptionsEnabled"), true).toBool());
    setInvoicesEnabled(settings->value(QStringLiteral("Integration/zApiInvoicesEnabled"), true).toBool());
    // The timeout and the limits are read first, then swapped in together under one lock. Request
    // builders therefore never see one old value and one new.
    const int timeout = RestTimeout::read(*settings, QLatin1String(requestTimeoutKey), defaultRequestTimeoutMs);
    const ReplyLimits limits = ReplyLimits::read(*settings);
    {
        QMutexLocker locker(&stateMutex);
        m_requestTimeoutMs = timeout;
        m_replyLimits = limits;
    }
    if (isEnabled()) {
        startRefreshTokenTimer();
        getAuthenticationToken();
    }
}

void ZApi::activeChanging(bool wasActive, bool value)
{
    if (value && !wasActive)
        log(activatedText);
    else if (!value && wasActive)
        log(deactivatedText);
}

// setActive runs only on the object's thread. From another thread it is queued, so isActive can
// still be true when this returns.
void ZApi::deactivate()
{
    if (QThread::currentThread() == thread())
        setActive(false);
    else
        QMetaObject::invokeMethod(this, [this] { setActive(false); }, Qt::QueuedConnection);
}

// Unlike the other setters, this writes the setting even when the value is unchanged.
void ZApi::setEnabled(bool value)
{
    settings->setValue(QStringLiteral("Integration/zApiEnabled"), value);
    IntegrationApi::setEnabled(value);
}

// Only the pending re-login is stopped. A login already sent still has its reply handled.
void ZApi::switchedOff()
{
    refreshTokenTimer->stop();
}

void ZApi::setPrescriptionsEnabled(bool value)
{
    if (value == isPrescriptionsEnabled())
        return;
    settings->setValue(QStringLiteral("Integration/zApiPrescriptionsEnabled"), value);
    IntegrationApi::setPrescriptionsEnabled(value);
}

void ZApi::setInvoicesEnabled(bool value)
{
    if (value == isInvoicesEnabled())
        return;
    settings->setValue(QStringLiteral("Integration/zApiInvoicesEnabled"), value);
    IntegrationApi::setInvoicesEnabled(value);
}

// Makes no request. It is true only after a successful login on today's UTC date, and turns false
// at the next UTC midnight until the next login.
bool ZApi::testConnection()
{
    return m_tokenDate == QDateTime::currentDateTimeUtc().date();
}

// The login is asynchronous, so this setActive still sees the old token date. The reply sets the
// active state again later.
bool ZApi::refreshActive()
{
    getAuthenticationToken();
    setActive(testConnection());
    return isActive();
}

QString ZApi::dispensingName()
{
    return QStringLiteral("z");
}

void ZApi::onNetworkMessage(int type, QString)
{
    if (type == statusQuestion)
        answerStatusQuestion(statusAnswer);
}

void ZApi::getAuthenticationToken()
{
    qDebug() << "ZApi::getAuthenticationToken";
    const QString secret = settings->value(QLatin1String(ZLogin::secretKey), ZLogin::builtInSecret()).toString();
    // The timer is restarted so the login is retried on schedule after the secret is set.
    if (secret.isEmpty()) {
        // Without the service's secret every login would be refused.
        setError(QStringLiteral("No login secret: set ") + QLatin1String(ZLogin::secretKey));
        setActive(false);
        startRefreshTokenTimer();
        return;
    }
    const QDate today = QDateTime::currentDateTimeUtc().date();
    // The password changes with each UTC day, which is why testConnection compares dates.
    const QString password = ZLogin::password(today, m_accessKey, secret);
    KnownSecrets::remember(QLatin1String(ZLogin::secretKey), secret);
    KnownSecrets::remember(QStringLiteral("Z Software login password"), password);
    QUrl url(urlString() + QLatin1String(ZLogin::path), QUrl::TolerantMode);
    url.setQuery(ZLogin::query(password));
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
    request.setRawHeader(QByteArrayLiteral("accept"), QByteArrayLiteral("application/json"));
    // A login reply is bounded by the Short limits.
    bound(request, ReplyLimits::Kind::Short);
    QNetworkReply *reply = networkManager->post(request, QByteArray());
    // The reply belongs to this object's manager: it cannot outlive the object.
    RestReplyReader::collect(reply, [this](const RestReply &answer) { onAuthenticationTokenReply(answer); });
}

// The timeout and the limit are taken under the same lock that loadSettings uses to replace them.
void ZApi::bound(QNetworkRequest &request, ReplyLimits::Kind kind) const
{
    QMutexLocker locker(&stateMutex);
    RestRequest::bound(request, m_requestTimeoutMs, m_replyLimits.of(kind));
}

void ZApi::onAuthenticationTokenReply(const RestReply &reply)
{
    bool loggedIn = false;
    // The checks run in this order: an authentication error means a bad key, any other failure
    // means a bad URL, and a reply without a non-empty "token" string means a bad response. Only
    // success stores a token and clears the error.
    if (reply.error == QNetworkReply::AuthenticationRequiredError) {
        setError(QStringLiteral("Invalid Access Key: ") + reply.errorName());
    } else if (!reply.ok()) {
        setError(QStringLiteral("Invalid Url: ") + reply.errorName());
    } else {
        const QJsonValue token = QJsonDocument::fromJson(reply.body).object().value(QLatin1String("token"));
        if (!token.isString() || token.toString().isEmpty()) {
            // "Bearer " alone would only fail every later request.
            setError(QStringLiteral("Invalid Response: no token"));
        } else {
            const QString authorization = QStringLiteral("Bearer ") + token.toString();
            KnownSecrets::remember(QStringLiteral("Integration/zAuthenticationToken"), token.toString());
            {
                // Locked because sendGetRequest reads the token from other threads.
                QMutexLocker locker(&stateMutex);
                m_authenticationToken = authorization;
            }
            m_tokenDate = QDateTime::currentDateTimeUtc().date();
            // The stored value includes the "Bearer " prefix.
            settings->setValue(QStringLiteral("Integration/zAuthenticationToken"), authorization);
            setError(QString());
            loggedIn = true;
        }
    }
    // A failed login deactivates, and either way the next login is scheduled.
    setActive(loggedIn);
    startRefreshTokenTimer();
}

void ZApi::startRefreshTokenTimer()
{
    // A login reply that arrives after the switch-off schedules nothing: the
    // daily re-login waits until the integration is switched on and logs in.
    if (!isEnabled())
        return;
    const qint64 interval = ZLogin::refreshIntervalMs(QDateTime::currentDateTime());
    qDebug().noquote() << "ZApi::startRefreshTokenTimer" << ZLogin::refreshText(interval);
    // The interval comes from local time, unlike the UTC date of the token.
    refreshTokenTimer->start(int(interval));
}

void ZApi::requestApiVersion()
{
    if (!isActive())
        return;
    QNetworkRequest request(QUrl(urlString() + QStringLiteral("/swagger/v1/swagger.json"), QUrl::TolerantMode));
    // The document describes every operation of the service, so it passes
    // a login's cap as the service grows; its build is all that is kept.
    bound(request, ReplyLimits::Kind::Data);
    QNetworkReply *reply = networkManager->get(request);
    RestReplyReader::collect(reply, [this](const RestReply &answer) { onApiVersionReply(answer); });
}

void ZApi::onApiVersionReply(const RestReply &reply)
{
    // The build is the first digit followed by digits and dots: for example, "Build 4.12.1 (beta)"
    // gives 4.12.1. A failed reply or one without a description gives an empty version, which is
    // logged as an empty build.
    static const QRegularExpression buildNumber(QStringLiteral("[0-9][0-9.]*"));
    const QString description = QJsonDocument::fromJson(reply.body)
                                    .object()
                                    .value(QLatin1String("info"))
                                    .toObject()
                                    .value(QLatin1String("description"))
                                    .toString();
    const QRegularExpressionMatch match = buildNumber.match(description);
    m_apiVersion = match.hasMatch() ? QVersionNumber::fromString(match.captured()) : QVersionNumber();
    log(QStringLiteral("Z Software API version - Build: ") + m_apiVersion.toString());
}

QNetworkReply *ZApi::sendGetRequest(const QString &url, const QUrlQuery &query,
                                    QNetworkAccessManager *manager)
{
    // A null manager means this object's own manager, usable only on its thread. Elsewhere the
    // result is nullptr and no request is sent.
    if (!manager) {
        if (QThread::currentThread() != thread())
            return nullptr;
        manager = networkManager;
    }
    QByteArray authorization;
    int timeout = 0;
    qint64 maxBytes = 0;
    {
        QMutexLocker locker(&stateMutex);
        // Before any login the token is empty, and the request goes out with an empty
        // authorization.
        authorization = m_authenticationToken.toLocal8Bit();
        timeout = m_requestTimeoutMs;
        maxBytes = m_replyLimits.dataBytes;
    }
    return manager->get(RestRequest::jsonGet(url, query, authorization, timeout, maxBytes));
}

void ZApi::requestArray(const QString &path, const QUrlQuery &query, QNetworkAccessManager *manager,
                        std::function<void(const ZArrayReply &)> done)
{
    QNetworkReply *reply = sendGetRequest(urlString() + path, query, manager);
    // With no reply, done is called at once, before this returns, with a "NoReply" answer naming
    // the path.
    if (!reply) {
        ZArrayReply none;
        none.errorName = QStringLiteral("NoReply");
        none.reason = path + QStringLiteral(": no network manager on this thread");
        done(none);
        return;
    }
    RestReplyReader::collect(reply, [path, done](const RestReply &answer) { done(ZArrayReply::from(path, answer)); });
}
