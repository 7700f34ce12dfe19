/*
 * Runs the session's login, refresh and logout through the shared request queue, each put at its
 * front. authorise and login check and store the credentials, then queue a job. When the job's
 * turn comes, run builds a fresh authentication API object, wires its results to succeeded or
 * failed, and sends the request. Every job and handler holds a Reference, so a session dropped
 * meanwhile is skipped but the queue is still released. A successful login or refresh stores the
 * reply's token, and a timer refreshes once per time-out period until a logout succeeds or quit is
 * raised.
 */
#include "session/general.h"

#include "cloudapi/authenticationapi.h"
#include "log/knownsecrets.h"
#include "openapi/core/requestlog.h"
#include "quit/quitsignal.h"

#include "settings/replylimits.h"

#include <QDebug>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>

#include <atomic>

namespace TavrinEXCloud {

namespace {

const char *functionText(int operation)
{
    // The texts follow the order in which Operation declares Login, Refresh and Logout, because
    // callers index this table by int(operation).
    static const char *const texts[] = {"TavrinEXCloud::General::authorise", "TavrinEXCloud::General::refresh",
                                        "TavrinEXCloud::General::unauthorise"};
    return texts[operation];
}

// The token of a login or refresh reply: a non-empty JSON text under
// "access_token", else nothing (a reply of another shape is no token).
QString accessTokenOf(const QByteArray &reply)
{
    // Invalid JSON or a non-object reply gives an empty object, so value is undefined and the
    // function returns an empty string.
    const QJsonValue token = QJsonDocument::fromJson(reply).object().value(QLatin1String("access_token"));
    return token.isString() ? token.toString() : QString();
}

} // namespace

General::General(const QString &baseAddress, int timeout, const QString &version, int retryLimit)
    : m_baseAddress(baseAddress)
    , m_version(version)
    , m_timeout(timeout)
    , m_retryLimit(retryLimit)
    , m_refreshTimer(new QTimer(this))
{
    connect(m_refreshTimer, &QTimer::timeout, this, &General::tick);
    // The timer repeats at the time-out period; with 60000 ms, the first refresh comes a minute
    // after construction.
    m_refreshTimer->start(m_timeout);
    QuitAware::onRaised(this, [this] { m_refreshTimer->stop(); });
}

General::~General() = default;

std::shared_ptr<General> General::create(const QString &baseAddress, int timeout, const QString &version,
                                         int retryLimit)
{
    // The deleter runs on whichever thread drops the last share. Off the session's own thread, it
    // leaves the deletion to that thread's event loop.
    return std::shared_ptr<General>(new General(baseAddress, timeout, version, retryLimit), [](General *session) {
        if (QThread::currentThread() == session->thread())
            delete session;
        else
            session->deleteLater();
    });
}

bool General::isRefreshTimerActive() const
{
    return m_refreshTimer->isActive();
}

General::Reference General::reference()
{
    // lock() gives an empty pointer for a session that no shared_ptr owns; the QPointer still
    // turns null once that session is deleted.
    return Reference{weak_from_this().lock(), QPointer<General>(this)};
}

void General::authorise(const TVXC_LoginRequest &request)
{
    authorise(request, 0);
}

quint64 General::login(const TVXC_LoginRequest &request)
{
    // The counter is shared by every session and pre-incremented, so the first number is 1 and 0
    // stays free for unnumbered logins.
    static std::atomic<quint64> lastLogin{0};
    const quint64 login = ++lastLogin;
    authorise(request, login);
    return login;
}

void General::authorise(const TVXC_LoginRequest &request, quint64 login)
{
    if (QThread::currentThread() != thread()) {
        // The posted call holds a Reference, so a session deleted before the call arrives is
        // skipped rather than touched.
        const Reference self = reference();
        QMetaObject::invokeMethod(
            this, [self, request, login] { if (General *session = self.get()) session->authorise(request, login); },
            Qt::QueuedConnection);
        return;
    }
    qDebug() << "TavrinEXCloud::General::authorise";
    // A request without a name keeps the stored one, and the validity check below is made on the
    // stored request, so a nameless request re-logs in with the credentials stored earlier.
    if (request.isNameSet()) {
        m_loginRequest = request;
        KnownSecrets::remember(QStringLiteral("TavrinEXCloud login password"), request.getPassword());
        KnownSecrets::remember(QStringLiteral("TavrinEXCloud login key"), request.getKey());
    }
    if (!m_loginRequest.isValid()) {
        qInfo() << "TavrinEXCloud::General::authorise" << ": Username, Password or key is not set";
        // Whoever waits for this login's answer gets one, once it waits.
        if (login != 0)
            QMetaObject::invokeMethod(this, [this, login] { emit loginAnswered(login, false); }, Qt::QueuedConnection);
        return;
    }
    // The login number travels with the job, so the answer names the login it belongs to.
    queue(Operation::Login, login);
}

void General::refresh()
{
    queue(Operation::Refresh);
}

void General::unauthorise()
{
    qDebug() << "TavrinEXCloud::General::unauthorise";
    queue(Operation::Logout);
}

void General::tick()
{
    if (QuitSignal::isRaised())
        return;
    qDebug() << "TavrinEXCloud::General::refresh";
    refresh();
    // Restarting measures the next period from this tick.
    m_refreshTimer->start(m_timeout);
}

void General::queue(Operation operation, quint64 login)
{
    const Reference self = reference();
    // Front of the queue: a login, refresh or logout runs before any request already waiting, and
    // several of them queued while one runs go in reverse order. Each job must call
    // requestCompleted exactly once, which the else branch does for a vanished session.
    Client::enqueueFront([self, operation, login] {
        if (General *session = self.get())
            session->run(operation, login, self);
        else
            Client::requestCompleted();   // the session went before its turn came
    });
}

void General::run(Operation operation, quint64 login, const Reference &self)
{
    // Headers and credentials as the session holds them now, not when queued.
    auto *api = new TVXC_AuthenticationApi(m_baseAddress, m_timeout);
    // A login's answer is a token: a body without end must not fill memory.
    api->setReplyLimit(ReplyLimits::read().shortBytes);
    // A login sends credentials and no token; refresh and logout send the stored token, and every
    // operation except refresh sends the version header.
    if (operation != Operation::Login)
        api->setBearerToken(m_token);
    if (operation != Operation::Refresh)
        api->addHeaders(QStringLiteral("version"), m_version);

    // The handlers look the session up again when the reply comes, so a session deleted in the
    // meantime gets no call.
    const auto onSuccess = [self, operation, login](TVXC_HttpRequestWorker *worker) {
        if (General *session = self.get())
            session->succeeded(operation, login, worker);
    };
    const auto onFailure = [self, operation, login](TVXC_HttpRequestWorker *worker,
                                                    QNetworkReply::NetworkError type, const QString &text) {
        if (General *session = self.get())
            session->failed(operation, login, worker, type, text);
    };
    switch (operation) {
    case Operation::Login:
        // Direct connections with the API object as context: the handlers run while the signal is
        // emitted, while the worker can still be read.
        connect(api, &TVXC_AuthenticationApi::loginSignalFull, api,
                [onSuccess](TVXC_HttpRequestWorker *worker, const TVXC_LoginResponse &) { onSuccess(worker); },
                Qt::DirectConnection);
        connect(api, &TVXC_AuthenticationApi::loginSignalEFull, api, onFailure, Qt::DirectConnection);
        break;
    case Operation::Refresh:
        connect(api, &TVXC_AuthenticationApi::refreshSignalFull, api,
                [onSuccess](TVXC_HttpRequestWorker *worker, const TVXC_LoginResponse &) { onSuccess(worker); },
                Qt::DirectConnection);
        connect(api, &TVXC_AuthenticationApi::refreshSignalEFull, api, onFailure, Qt::DirectConnection);
        break;
    case Operation::Logout:
        connect(api, &TVXC_AuthenticationApi::logoutSignalFull, api,
                [onSuccess](TVXC_HttpRequestWorker *worker, const QString &) { onSuccess(worker); },
                Qt::DirectConnection);
        connect(api, &TVXC_AuthenticationApi::logoutSignalEFull, api, onFailure, Qt::DirectConnection);
        break;
    }
    // The API object is the context, so the queue is released whatever
    // became of the session.
    connect(api, &TVXC_AuthenticationApi::allPendingRequestsCompleted, api,
            [api, operation] {
                qDebug() << functionText(int(operation)) << "-> Completed";
                Client::requestCompleted();
                // Deletion is deferred because this runs inside the API object's own signal.
                api->deleteLater();
            },
            Qt::DirectConnection);

    switch (operation) {
    case Operation::Login:
        api->login(m_loginRequest);
        break;
    case Operation::Refresh:
        api->refresh();
        break;
    case Operation::Logout:
        api->logout();
        break;
    }
}

void General::succeeded(Operation operation, quint64 login, TVXC_HttpRequestWorker *worker)
{
    const char *function = functionText(int(operation));
    if (operation == Operation::Logout) {
        // The periodic refresh stops here, and nothing in this session starts it again, not even a
        // later login.
        m_refreshTimer->stop();
        qDebug() << function << "-> OK";
        emit unauthorisationCompletedOK();
        return;
    }
    // A reply without a real token is no login: the token stays.
    const QString token = accessTokenOf(worker->response);
    // The empty-token case goes through failed, so a login still emits authorisationCompletedE and
    // loginAnswered with false, while m_token keeps its previous value.
    if (token.isEmpty()) {
        failed(operation, login, worker, QNetworkReply::ProtocolFailure, QStringLiteral("No access token in the reply"));
        return;
    }
    m_token = token;
    KnownSecrets::remember(QStringLiteral("TavrinEXCloud token"), m_token);
    qDebug() << function << "-> OK";
    if (operation == Operation::Login) {
        // authorisationCompletedOK is emitted before loginAnswered, so relays of the result run
        // before the waiting caller gets its answer.
        emit authorisationCompletedOK(m_token);
        emit loginAnswered(login, true);
    } else {
        emit refreshCompletedOK();
    }
}

void General::failed(Operation operation, quint64 login, TVXC_HttpRequestWorker *worker,
                     QNetworkReply::NetworkError type, const QString &text)
{
    // Logs first, while the worker is still valid.
    OpenApi::logRequestError(functionText(int(operation)), worker, type, text);
    switch (operation) {
    case Operation::Login:
        emit authorisationCompletedE(worker, type, text);
        // A login nobody numbered emits loginAnswered with 0.
        emit loginAnswered(login, false);
        break;
    case Operation::Refresh:
        emit refreshCompletedE(worker, type, text);
        break;
    case Operation::Logout:
        emit unauthorisationCompletedE(worker, type, text);
        break;
    }
}

} // namespace TavrinEXCloud
