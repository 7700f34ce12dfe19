#pragma once

#include "openapi/httprequestworker.h"
#include "openapi/oauth.h"
#include "openapi/serverconfiguration.h"

#include <QList>
#include <QMap>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <optional>

class QNetworkAccessManager;

namespace TavrinEXCloud {

// What every generated cloud API class (TVXC_*Api) shares: the fields, the
// per-operation server configurations, default headers and bearer token,
// and the steps every operation takes. It is no QObject, so each class's
// own meta-object holds exactly its catalogue of signals and its one slot.
//
// An API object lives on one thread, the one that runs its request; nothing
// here is locked. Failures are never thrown: they reach the operation's E
// signals through the worker (see errorText).
class ApiFrame
{
public:
    static constexpr const char *serverDescription = "TavrinEXCloud Rest API";
    enum OauthMethod { NoOauth = 0, Implicit = 1, AuthorisationCode = 2, ClientCredentials = 3, Password = 4 };

    // Adds the header to every later request of this object (a second value
    // for a key replaces the first).
    void addHeaders(const QString &key, const QString &value);
    // "authorization: Bearer <token>" on every later request but a login.
    void setBearerToken(const QString &token);

    const QMap<QString, QString> &defaultHeaders() const { return m_defaultHeaders; }
    const QMap<QString, QString> &apiKeys() const { return m_apiKeys; }
    // The address an operation is sent to before its path.
    QString serverUrl(const QString &operationId) const;
    QStringList operationIds() const { return m_serverConfigurations.keys(); }
    QString baseUrl() const { return m_baseUrl; }
    int timeOut() const { return m_timeOut; }

protected:
    ApiFrame(const QString &baseUrl, int timeOut, const QStringList &operationIds);
    ~ApiFrame();
    ApiFrame(const ApiFrame &) = delete;
    ApiFrame &operator=(const ApiFrame &) = delete;

    // A request worker for owner (its parent) with this object's time-out,
    // working directory, manager and compression switches.
    TVXC_HttpRequestWorker *createWorker(QObject *owner) const;
    // The input of one POST: the operation's server URL and path, the
    // authorization key added to the default headers when it is set and
    // withAuthorization (a login never sends it). Headers are copied in by
    // send(), after the operation has set its body and content type.
    HttpRequestInput newInput(const QString &operationId, const QString &path, bool withAuthorization);
    // Copies the default headers into input (without "authorization" unless
    // withAuthorization) and executes it on worker.
    void send(TVXC_HttpRequestWorker *worker, HttpRequestInput input, bool withAuthorization = true);

    // The error text an operation's E signals carry: the worker's own text,
    // joined with the reply body as "%1, %2" when the worker failed.
    static QString errorText(const TVXC_HttpRequestWorker *worker);
    // The end of every operation's callback: the worker is released
    // (deferred, so receivers may read it while the signals run), then
    // Signal and SignalFull on success, SignalE and SignalEFull on failure.
    template <class Api, class Summary>
    static void report(Api *api, TVXC_HttpRequestWorker *worker, const Summary &summary,
                       void (Api::*ok)(Summary), void (Api::*okFull)(TVXC_HttpRequestWorker *, Summary),
                       void (Api::*failed)(Summary, QNetworkReply::NetworkError, QString),
                       void (Api::*failedFull)(TVXC_HttpRequestWorker *, QNetworkReply::NetworkError, QString))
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
    static void report(Api *api, TVXC_HttpRequestWorker *worker, void (Api::*ok)(),
                       void (Api::*okFull)(TVXC_HttpRequestWorker *),
                       void (Api::*failed)(QNetworkReply::NetworkError, QString),
                       void (Api::*failedFull)(TVXC_HttpRequestWorker *, QNetworkReply::NetworkError, QString))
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
    // Whether owner has a request worker besides gone (which is dying).
    static bool hasOtherWorker(const QObject *owner, const QObject *gone);
    // The tokenAvailable slot of every class.
    void retryWithToken();

private:
    QString m_baseUrl;
    QMap<QString, int> m_serverIndices;
    QMap<QString, QList<TVXC_ServerConfiguration>> m_serverConfigurations;
    QMap<QString, QString> m_apiKeys;
    QString m_bearerToken;
    QString m_username;
    QString m_password;
    int m_timeOut;
    QString m_workingDirectory;
    QNetworkAccessManager *m_manager = nullptr;   // null: every worker makes its own
    QMap<QString, QString> m_defaultHeaders;
    bool m_responseCompression = false;
    bool m_requestCompression = false;
    HttpRequestInput m_latestInput;
    QPointer<TVXC_HttpRequestWorker> m_latestWorker;
    QStringList m_latestScopes;
    OauthCode m_authFlow;
    OauthImplicit m_implicitFlow;
    OauthCredentials m_credentialFlow;
    OauthPassword m_passwordFlow;
    int m_oauthMethod = NoOauth;
};

} // namespace TavrinEXCloud
