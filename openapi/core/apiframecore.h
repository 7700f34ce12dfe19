#pragma once

#include "log/logbody.h"

#include <QDebug>
#include <QList>
#include <QMap>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QUrl>

class QNetworkAccessManager;

namespace OpenApi {

// What every generated API class of one client shares: the per-operation
// server configurations, the fields a request worker is set up from, the
// OAuth re-send (tokenAvailable) and the end of a reply (report). Each
// client's frame derives from it and adds how its requests are built. It is
// no QObject, so each API class's own meta-object holds exactly its
// catalogue of signals and its one slot.
//
// Types names the client's types: Worker (its request worker), Input (its
// HttpRequestInput), ServerConfiguration, ServerVariable, OauthToken and the
// four flows OauthCode, OauthImplicit, OauthCredentials, OauthPassword with
// their base OauthBase.
//
// An API object lives on one thread, the one that runs its requests;
// nothing here is locked. Failures are never thrown: they reach the
// operation's E signals through the worker (see errorText).
template <class Types>
class ApiFrameCore
{
public:
    using Worker = typename Types::Worker;
    using Input = typename Types::Input;
    using ServerConfiguration = typename Types::ServerConfiguration;

    enum OauthMethod { NoOauth = 0, Implicit = 1, AuthorisationCode = 2, ClientCredentials = 3, Password = 4 };

    // Adds the header to every later request of this object (a second value
    // for a key replaces the first).
    void addHeaders(const QString &key, const QString &value) { m_defaultHeaders.insert(key, value); }

    const QMap<QString, QString> &defaultHeaders() const { return m_defaultHeaders; }
    const QMap<QString, QString> &apiKeys() const { return m_apiKeys; }
    // The address an operation is sent to before its path; empty for an
    // operation without a server configuration.
    QString serverUrl(const QString &operationId) const
    {
        const QList<ServerConfiguration> servers = m_serverConfigurations.value(operationId);
        const int index = m_serverIndices.value(operationId);
        return index >= 0 && index < servers.size() ? servers.at(index).URL() : QString();
    }
    QStringList operationIds() const { return m_serverConfigurations.keys(); }
    QString baseUrl() const { return m_baseUrl; }
    int timeOut() const { return m_timeOut; }
    // The most bytes a reply body of this object's requests may bring.
    void setReplyLimit(qint64 bytes) { m_replyLimit = bytes; }
    qint64 replyLimit() const { return m_replyLimit; }
    const QString &bearerToken() const { return m_bearerToken; }

protected:
    // One configuration (the base address, description, no variables) and
    // index 0 for each operation named.
    ApiFrameCore(const QString &baseUrl, int timeOut, const QString &serverDescription,
                 const QStringList &operationIds)
        : m_baseUrl(baseUrl)
        , m_timeOut(timeOut)
    {
        const QList<ServerConfiguration> servers{ServerConfiguration(
            QUrl(baseUrl, QUrl::TolerantMode), serverDescription, QMap<QString, typename Types::ServerVariable>())};
        for (const QString &id : operationIds) {
            m_serverIndices.insert(id, 0);
            m_serverConfigurations.insert(id, servers);
        }
    }
    ~ApiFrameCore() = default;
    ApiFrameCore(const ApiFrameCore &) = delete;
    ApiFrameCore &operator=(const ApiFrameCore &) = delete;

    // A request worker for owner (its parent) with this object's time-out,
    // reply limit, working directory, manager and compression switches.
    Worker *createWorker(QObject *owner) const
    {
        auto *worker = new Worker(owner, m_manager);
        worker->setTimeOut(m_timeOut);
        worker->setReplyLimit(m_replyLimit);
        worker->setWorkingDirectory(m_workingDirectory);
        worker->setResponseCompressionEnabled(m_responseCompression);
        worker->setRequestCompressionEnabled(m_requestCompression);
        return worker;
    }

    // The error text an operation's E signals carry: the worker's own text,
    // joined with the reply body as "%1, %2" when the worker failed. The text
    // ends in log lines: a large body is shown by its head and its size (the
    // worker still holds all of it).
    static QString errorText(const Worker *worker)
    {
        if (worker->error_type == QNetworkReply::NoError)
            return worker->error_str;
        return QStringLiteral("%1, %2").arg(worker->error_str, LogBody::text(worker->response));
    }

    // The end of every operation's callback: the worker is released
    // (deferred, so receivers may read it while the signals run), then
    // Signal and SignalFull on success, SignalE and SignalEFull on failure.
    template <class Api, class Summary>
    static void report(Api *api, Worker *worker, const Summary &summary, void (Api::*ok)(Summary),
                       void (Api::*okFull)(Worker *, Summary),
                       void (Api::*failed)(Summary, QNetworkReply::NetworkError, QString),
                       void (Api::*failedFull)(Worker *, QNetworkReply::NetworkError, QString))
    {
        const QString error = errorText(worker);
        worker->deleteLater();
        if (worker->error_type == QNetworkReply::NoError) {
            (api->*ok)(summary);
            (api->*okFull)(worker, summary);
        } else {
            (api->*failed)(summary, worker->error_type, error);
            (api->*failedFull)(worker, worker->error_type, error);
        }
    }
    // The same for an operation without a result.
    template <class Api>
    static void report(Api *api, Worker *worker, void (Api::*ok)(), void (Api::*okFull)(Worker *),
                       void (Api::*failed)(QNetworkReply::NetworkError, QString),
                       void (Api::*failedFull)(Worker *, QNetworkReply::NetworkError, QString))
    {
        const QString error = errorText(worker);
        worker->deleteLater();
        if (worker->error_type == QNetworkReply::NoError) {
            (api->*ok)();
            (api->*okFull)(worker);
        } else {
            (api->*failed)(worker->error_type, error);
            (api->*failedFull)(worker, worker->error_type, error);
        }
    }

    // Whether owner still has a request worker, at any depth, besides gone
    // (which is dying).
    static bool hasOtherWorker(const QObject *owner, const QObject *gone)
    {
        const QList<Worker *> workers = owner->findChildren<Worker *>();
        for (const Worker *worker : workers) {
            if (worker != gone)
                return true;
        }
        return false;
    }

    // The tokenAvailable slot of every class: the latest request again with
    // a valid token of the selected flow, else the token dropped.
    void retryWithToken()
    {
        typename Types::OauthBase *flow = nullptr;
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
        const typename Types::OauthToken token = flow->getToken(scope);
        if (token.isValid() && m_latestWorker) {
            m_latestInput.headers.insert(QStringLiteral("Authorization"), QStringLiteral("Bearer ") + token.token);
            m_latestWorker->execute(&m_latestInput);
        } else {
            flow->removeToken(scope);
            qDebug() << "Could not retrieve a valid token";
        }
    }

    // The request a tokenAvailable re-sends.
    void keepLatest(const Input &input, Worker *worker)
    {
        m_latestInput = input;
        m_latestWorker = worker;
    }

    QMap<QString, QString> &mutableDefaultHeaders() { return m_defaultHeaders; }
    QMap<QString, QString> &mutableApiKeys() { return m_apiKeys; }
    void storeBearerToken(const QString &token) { m_bearerToken = token; }

private:
    QString m_baseUrl;
    QMap<QString, int> m_serverIndices;
    QMap<QString, QList<ServerConfiguration>> m_serverConfigurations;
    QMap<QString, QString> m_apiKeys;
    QString m_bearerToken;
    QString m_username;
    QString m_password;
    int m_timeOut;
    qint64 m_replyLimit = Worker::defaultReplyLimitBytes;
    QString m_workingDirectory;
    QNetworkAccessManager *m_manager = nullptr;   // null: every worker makes its own
    QMap<QString, QString> m_defaultHeaders;
    bool m_responseCompression = false;
    bool m_requestCompression = false;
    Input m_latestInput;
    QPointer<Worker> m_latestWorker;
    QStringList m_latestScopes;
    typename Types::OauthCode m_authFlow;
    typename Types::OauthImplicit m_implicitFlow;
    typename Types::OauthCredentials m_credentialFlow;
    typename Types::OauthPassword m_passwordFlow;
    int m_oauthMethod = NoOauth;
};

} // namespace OpenApi
