#pragma once

#include "cloudmodels/login.h"
#include "openapi/httprequestworker.h"
#include "session/dispatcher.h"

#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>

#include <memory>

class QTimer;

namespace TavrinEXCloud {

class TVXC_AuthenticationApi;

// The cloud session: the address, time-out, API version and retry limit of
// every cloud request, the last login request given with its name set, and
// the bearer token of the last successful login or refresh (never cleared).
// Login, refresh and logout jump the request queue; the refresh runs on a
// timer of the time-out's period from construction until a logout succeeds.
// Its own requests are never retried.
//
// Made by create() and shared by shared pointer with every wrapper; the jobs
// and handlers it queues hold it too, so a replaced session lives until they
// end. Lives on the main thread: authorise called elsewhere is posted there.
// The worker in a failure signal may be read only while the signal runs.
class General : public QObject, public Client, public std::enable_shared_from_this<General>
{
    Q_OBJECT
public:
    General(const QString &baseAddress, int timeout, const QString &version, int retryLimit);
    ~General() override;

    // The session as the cloud client shares it: released on its own thread.
    static std::shared_ptr<General> create(const QString &baseAddress, int timeout, const QString &version,
                                           int retryLimit);

    const QString &baseAddress() const { return m_baseAddress; }
    int timeout() const { return m_timeout; }
    QString version() const { return m_version; }
    const QString &token() const { return m_token; }
    int retryLimit() const { return m_retryLimit; }
    // The stored credentials (tests, diagnostics).
    const TVXC_LoginRequest &loginRequest() const { return m_loginRequest; }
    bool isRefreshTimerActive() const;

    // Replaces the stored request when the argument's name is set, then
    // queues a login; refused (one information line, nothing queued, no
    // signal) unless name, password and key are all non-empty.
    void authorise(const TVXC_LoginRequest &request) override;
    // The same for a caller that waits for this login's own answer: the
    // number returned (never 0, unique in the process) comes back in
    // loginAnswered with this login's outcome alone, also when it was
    // refused before anything was sent. Any thread.
    quint64 login(const TVXC_LoginRequest &request);
    void refresh();
    void unauthorise() override;

signals:
    void authorisationCompletedOK(QString token);
    // Beside each login's result; login is 0 for a login nobody numbered.
    void loginAnswered(quint64 login, bool ok);
    void authorisationCompletedE(TavrinEXCloud::TVXC_HttpRequestWorker *worker,
                                 QNetworkReply::NetworkError error_type, QString error_str);
    void unauthorisationCompletedOK();
    void unauthorisationCompletedE(TavrinEXCloud::TVXC_HttpRequestWorker *worker,
                                   QNetworkReply::NetworkError error_type, QString error_str);
    void refreshCompletedOK();
    void refreshCompletedE(TavrinEXCloud::TVXC_HttpRequestWorker *worker,
                           QNetworkReply::NetworkError error_type, QString error_str);

private:
    enum class Operation { Login, Refresh, Logout };
    // What a queued job holds of the session: a share of it when it is
    // shared, else a guard (a session a test made on the stack).
    struct Reference
    {
        std::shared_ptr<General> owned;
        QPointer<General> guard;
        General *get() const { return guard.data(); }
    };

    Reference reference();
    void authorise(const TVXC_LoginRequest &request, quint64 login);
    // login numbers a Login's answer (0: none).
    void queue(Operation operation, quint64 login = 0);
    void run(Operation operation, quint64 login, const Reference &self);
    void succeeded(Operation operation, quint64 login, TVXC_HttpRequestWorker *worker);
    void failed(Operation operation, quint64 login, TVXC_HttpRequestWorker *worker,
                QNetworkReply::NetworkError type, const QString &text);
    void tick();

    QString m_baseAddress;
    QString m_version;
    int m_timeout;
    int m_retryLimit;
    TVXC_LoginRequest m_loginRequest;
    QString m_token;
    QTimer *m_refreshTimer;
};

} // namespace TavrinEXCloud
