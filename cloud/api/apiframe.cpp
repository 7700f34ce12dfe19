#include "api/apiframe.h"

#include <QDateTime>
#include <QDebug>
#include <QUrl>

namespace TavrinEXCloud {

ApiFrame::ApiFrame(const QString &baseUrl, int timeOut, const QStringList &operationIds)
    : m_baseUrl(baseUrl)
    , m_timeOut(timeOut)
{
    for (const QString &id : operationIds) {
        m_serverIndices.insert(id, 0);
        m_serverConfigurations.insert(
            id, {TVXC_ServerConfiguration(QUrl(baseUrl, QUrl::TolerantMode), QLatin1String(serverDescription),
                                          QMap<QString, TVXC_ServerVariable>())});
    }
}

ApiFrame::~ApiFrame() = default;

void ApiFrame::addHeaders(const QString &key, const QString &value)
{
    m_defaultHeaders.insert(key, value);
}

void ApiFrame::setBearerToken(const QString &token)
{
    m_bearerToken = token;
    m_apiKeys.insert(QStringLiteral("authorization"), QStringLiteral("Bearer ") + token);
}

QString ApiFrame::serverUrl(const QString &operationId) const
{
    const QList<TVXC_ServerConfiguration> servers = m_serverConfigurations.value(operationId);
    const int index = m_serverIndices.value(operationId);
    return index >= 0 && index < servers.size() ? servers.at(index).URL() : QString();
}

TVXC_HttpRequestWorker *ApiFrame::createWorker(QObject *owner) const
{
    auto *worker = new TVXC_HttpRequestWorker(owner, m_manager);
    worker->setTimeOut(m_timeOut);
    worker->setWorkingDirectory(m_workingDirectory);
    worker->setResponseCompressionEnabled(m_responseCompression);
    worker->setRequestCompressionEnabled(m_requestCompression);
    return worker;
}

HttpRequestInput ApiFrame::newInput(const QString &operationId, const QString &path, bool withAuthorization)
{
    const QString authorization = QStringLiteral("authorization");
    // Once added, the key stays among the default headers for the object's
    // later requests too.
    if (withAuthorization && m_apiKeys.contains(authorization))
        addHeaders(authorization, m_apiKeys.value(authorization));
    return HttpRequestInput(serverUrl(operationId) + path, QStringLiteral("POST"));
}

void ApiFrame::send(TVXC_HttpRequestWorker *worker, HttpRequestInput input, bool withAuthorization)
{
    for (auto it = m_defaultHeaders.cbegin(); it != m_defaultHeaders.cend(); ++it)
        input.headers.insert(it.key(), it.value());
    if (!withAuthorization)
        input.headers.remove(QStringLiteral("authorization"));
    m_latestInput = input;
    m_latestWorker = worker;
    worker->execute(&input);
}

QString ApiFrame::errorText(const TVXC_HttpRequestWorker *worker)
{
    if (worker->error_type == QNetworkReply::NoError)
        return worker->error_str;
    return QStringLiteral("%1, %2").arg(worker->error_str, QString::fromUtf8(worker->response));
}

bool ApiFrame::hasOtherWorker(const QObject *owner, const QObject *gone)
{
    for (const QObject *child : owner->children()) {
        if (child != gone && qobject_cast<const TVXC_HttpRequestWorker *>(child))
            return true;
    }
    return false;
}

void ApiFrame::retryWithToken()
{
    OauthBase *flow = nullptr;
    switch (m_oauthMethod) {
    case Implicit:
        flow = &m_implicitFlow;
        break;
    case AuthorisationCode:
        flow = &m_authFlow;
        break;
    case ClientCredentials:
        flow = &m_credentialFlow;
        break;
    case Password:
        flow = &m_passwordFlow;
        break;
    default:
        qDebug() << "No Oauth method set!";
        return;
    }
    const QString scope = m_latestScopes.join(QLatin1Char(' '));
    const OauthToken token = flow->getToken(scope);
    if (token.isValid() && m_latestWorker) {
        m_latestInput.headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token.token);
        m_latestWorker->execute(&m_latestInput);
    } else {
        flow->removeToken(scope);
        qDebug() << "Could not retrieve a valid token";
    }
}

} // namespace TavrinEXCloud
