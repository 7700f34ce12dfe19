#pragma once

#include "database/msodbcclient.h"

#include <atomic>
#include <QDateTime>
#include <QFutureWatcher>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMutex>
#include <QMutexLocker>
#include <QObject>
#include <QPair>
#include <QSqlDatabase>
#include <QSqlError>
#include <QThread>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <QElapsedTimer>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <type_traits>

class Cipher;
class IntegrationInvoiceItem;
class IntegrationItem;
class QThreadPool;

// The one manager of the local database server. Each operation opens its
// connection, runs and closes it again: synchronous calls on the caller's
// thread over "db_sync", asynchronous calls on a pool of exactly one thread,
// under a mutex, over "db_async", their result handed back on the caller's
// thread.
//
// Synchronous calls are for the checks the window starts: they hold the
// window's thread, so their login waits at most syncLoginTimeout().
// Everything else (the poll road's handshake, queue writes and counts,
// analytics) runs on the pool with the longer background login limit.
//
// Failure is never reported as an empty success: every call path tells its
// caller whether the operation ran (syncCall's ok, a two-argument handler of
// dbAsyncCall), and each queue result map says whether its record was queued
// and, when not, whether the database refused it.
//
// Lifetime: every asynchronous job names a context object; its handler runs
// only while that object lives, and what the handler holds is released once
// the job has ended. Destroying the database stops taking jobs, lets the
// running one end (a queue write stops at its next record) and waits for it.
class Database : public QObject, public MSODBCClient
{
    Q_OBJECT
    Q_PROPERTY(QString ip READ ip WRITE setIp NOTIFY ipChanged)
    Q_PROPERTY(QString port READ port WRITE setPort NOTIFY portChanged)
    Q_PROPERTY(int dbVersion READ dbVersion WRITE setDbVersion NOTIFY dbVersionChanged)
    Q_PROPERTY(bool dbAuthorized READ dbAuthorized WRITE setDbAuthorized NOTIFY dbAuthorizedChanged)
    Q_PROPERTY(QString dbAuthorizationMessage READ dbAuthorizationMessage WRITE
                   setDbAuthorizationMessage NOTIFY dbAuthorizationMessagedChanged)

public:
    // The project's own version, the one the window and the log show.
    static constexpr const char *integrationVersion = TAVRIN_APP_VERSION;

    // Keys of a queue result map. "queued" is true exactly when the
    // procedure ran for the record and answered; a record without a map (the
    // list is empty when the handshake or the connection failed) was not
    // handed over either.
    static constexpr const char *responseIdKey = "responseID";
    static constexpr const char *responseMessageKey = "responseMessage";
    static constexpr const char *queuedKey = "queued";
    static bool wasQueued(const QVariantMap &result);
    // A record the procedure ran for and refused (a value too long, a
    // constraint, an error it raised), as opposed to one that never got an
    // answer because the connection went away. A refused record's map also
    // holds every value bound for it under "fields".
    static constexpr const char *refusedKey = "refused";
    static constexpr const char *fieldsKey = "fields";
    static bool wasRefused(const QVariantMap &result);

    // Settings an installation may set to change the login that the
    // database dialog writes (stored encrypted, as "uid" and "dbpwd" are).
    static constexpr const char *defaultUidSetting = "defaultUid";
    static constexpr const char *defaultPasswordSetting = "defaultDbpwd";

    explicit Database(QObject *parent = nullptr);
    ~Database() override;

    // How long opening a connection may wait for the server (default 15 s);
    // the synchronous calls, which run on the window's thread, wait at most
    // syncLoginTimeoutSeconds.
    static void setLoginTimeout(int seconds);
    static constexpr int syncLoginTimeoutSeconds = 5;
    // The synchronous calls' cap (syncLoginTimeoutSeconds); tests shorten it.
    static void setSyncLoginTimeoutForTesting(int seconds);
    static int syncLoginTimeout();
    // How long a failed background handshake stands before another is tried.
    static constexpr int defaultFailedHandshakeRetryMs = 10000;
    static void setFailedHandshakeRetry(int milliseconds);

    // The global instance (null before the first and after its destruction).
    static Database *instance();

    QString ip() const;
    QString port() const;
    int dbVersion() const { return m_dbVersion; }
    bool dbAuthorized() const { return m_dbAuthorized; }
    QString dbAuthorizationMessage() const { return m_dbAuthorizationMessage; }
    void setIp(const QString &ip);
    void setPort(const QString &port);
    void setDbVersion(int version);
    void setDbAuthorized(bool authorized);
    void setDbAuthorizationMessage(const QString &message);

    bool loadConnectionSettings();

    // Runs member on the calling thread over "db_sync". Returns its result,
    // or the failure value (false; (-1, -1) for the counts) when the
    // connection does not open. *ok tells whether the operation ran through.
    template <typename R>
    R syncCall(R (Database::*member)(QSqlQuery), bool *ok = nullptr);

    // Runs member with args on the database's thread and then calls handler
    // on this object's thread with the result: handler(R) or handler(R, bool
    // ok). The handler is not called once context is destroyed; it (and what
    // it holds) is released after the job has ended either way. Called on
    // this object's thread. Returns the job's number in asyncJobBegun.
    template <typename Handler, typename R, typename... P, typename... A>
    quint64 dbAsyncCall(QObject *context, Handler handler, R (Database::*member)(P...), A... args);

    // The handshake for work that must not hold the window's thread (the
    // poll road): it runs on the database's thread with the background login
    // limit and calls done(authorised) later, on this thread, while context
    // lives. At most one runs at a time: callers while it runs, and for the
    // retry time after it failed, get its outcome instead of a new one.
    void checkVersionInBackground(QObject *context, std::function<void(bool)> done);

    // True once destruction has begun; long operations stop at their next step.
    bool isStopping() const { return stopping; }

    // Database operations; the query is the call path's forward-only query.
    bool authorizeIntegration(QSqlQuery query);
    QPair<int, int> getQueueCounts(QSqlQuery query);
    QList<QVariantMap> addIntegrationItem(QList<IntegrationItem *> items, bool ignoreRemoved,
                                          QSqlQuery query);
    QList<QVariantMap> addIntegrationInvoiceItem(QList<IntegrationInvoiceItem *> items,
                                                 bool ignoreRemoved, QSqlQuery query);
    QJsonArray extractDrugRegisterEntries(QDateTime from, QDateTime to, QSqlQuery query);
    QJsonArray extractProducts(QSqlQuery query);
    QJsonObject extractStats(QSqlQuery query);

    static QJsonObject recordToJson(const QSqlQuery &query);

    // The five joined line texts of an invoice, in the order ProductTPPs,
    // IncomingProductNames, MatchNames, Quantities, S8.
    static QStringList invoiceLineTexts(const IntegrationInvoiceItem &invoice);
    // What a "|" inside a line value becomes, so that lines stay aligned.
    static constexpr char16_t lineSeparatorReplacement = u'\u00A6';

signals:
    void ipChanged();
    void portChanged();
    void dbVersionChanged();
    void dbAuthorizedChanged();
    void dbAuthorizationMessagedChanged();
    // The job numbered job (as dbAsyncCall returned it) has begun on the
    // database's thread, after the jobs queued before it; emitted there.
    void asyncJobBegun(quint64 job);

public:
    Q_INVOKABLE void updateConnectionSettings(QString ip, QString port);
    Q_INVOKABLE bool checkVersion();

private:
    template <typename R>
    struct Outcome
    {
        R value{};
        bool ok = false;
        QString openError; // why the connection did not open, if it did not
    };

    // Starts member on the pool, numbered ++lastJobNumber; the future tells
    // its outcome.
    template <typename R, typename... P, typename... A>
    QFuture<Outcome<R>> startJob(R (Database::*member)(P...), A... args);
    // Calls handler with the job's outcome on this thread while context lives.
    template <typename R>
    void watchJob(QObject *context, const QFuture<Outcome<R>> &job,
                  std::function<void(const Outcome<R> &)> handler);

    template <typename R>
    static R failureValue() { return R(); }

    struct ConnectionSettings
    {
        QString ip, dbName, port, uid, dbpwd;
    };
    ConnectionSettings connectionSettings() const;

    void _initDB(QSqlDatabase *handle);
    // Opens the handle for one call and reports the outcome in the log; the
    // origin decides the wording of the lines.
    bool openForCall(QSqlDatabase *handle, bool async);
    void closeAfterCall(QSqlDatabase *handle);

    // Operations mark a failed read or statement here; one flag per thread,
    // so the sync and async paths never see each other's.
    static bool &callFailed();

    // Publishes a handshake outcome on this object's thread, in the order the
    // window and the peers expect: version, message, authorisation.
    void publishHandshake(bool hasVersion, int version, const QString &message, bool authorized);

    QSqlDatabase syncDb;
    QSqlDatabase asyncDb;
    Cipher *cipher = nullptr;
    mutable QMutex settingsMutex; // guards the five connection texts
    QString m_ip;
    QString m_dbName;
    QString m_port;
    QString m_uid;
    QString m_dbpwd;
    QThreadPool *pool = nullptr;
    QMutex mutex;
    // Atomic: the crash reporter reads it from its own thread.
    std::atomic<int> m_dbVersion{-1};
    bool m_dbAuthorized = false;
    QString m_dbAuthorizationMessage;
    QHash<const QSqlDatabase *, QString> connectionNames;
    // Why the last synchronous call could not open its connection (empty
    // when it opened); read by checkVersion on the same thread.
    QString syncOpenError;
    // Set when the object is being destroyed: jobs not yet begun do nothing
    // and a queue write stops at its next record.
    std::atomic<bool> stopping{false};
    // The number of the last job started (this object's thread only).
    quint64 lastJobNumber = 0;

    // The background handshake in flight, whoever waits for it, and when the
    // last one failed (invalid after a success).
    struct HandshakeWaiter
    {
        QPointer<QObject> context;
        std::function<void(bool)> done;
    };
    static std::atomic<int> s_failedHandshakeRetryMs;
    bool backgroundHandshakeRunning = false;
    QList<HandshakeWaiter> handshakeWaiters;
    QElapsedTimer lastFailedHandshake;
    void finishBackgroundHandshake(const Outcome<bool> &outcome);
};

template <>
inline QPair<int, int> Database::failureValue<QPair<int, int>>()
{
    return {-1, -1};
}

template <typename R>
R Database::syncCall(R (Database::*member)(QSqlQuery), bool *ok)
{
    if (ok)
        *ok = false;
    if (!openForCall(&syncDb, false))
        return failureValue<R>();
    callFailed() = false;
    R result;
    {
        QSqlQuery query(syncDb);
        query.setForwardOnly(true);
        result = (this->*member)(query);
    }
    closeAfterCall(&syncDb);
    if (ok)
        *ok = !callFailed();
    return result;
}

template <typename R, typename... P, typename... A>
QFuture<Database::Outcome<R>> Database::startJob(R (Database::*member)(P...), A... args)
{
    const quint64 job = ++lastJobNumber;
    return QtConcurrent::run(pool, [this, job, member, args...]() {
        QMutexLocker locker(&mutex);
        Outcome<R> outcome;
        outcome.value = failureValue<R>();
        if (stopping) {
            outcome.openError = QStringLiteral("the agent is shutting down");
            return outcome;
        }
        emit asyncJobBegun(job);
        if (!openForCall(&asyncDb, true)) {
            outcome.openError = asyncDb.lastError().text();
            return outcome;
        }
        callFailed() = false;
        {
            QSqlQuery query(asyncDb);
            query.setForwardOnly(true);
            outcome.value = (this->*member)(args..., query);
        }
        closeAfterCall(&asyncDb);
        outcome.ok = !callFailed();
        return outcome;
    });
}

template <typename R>
void Database::watchJob(QObject *context, const QFuture<Outcome<R>> &job,
                        std::function<void(const Outcome<R> &)> handler)
{
    // A child of this object, so that a job this object outlives no longer
    // holds its handler once the object (which waits for the job) is gone.
    auto *watcher = new QFutureWatcher<Outcome<R>>(QThread::currentThread() == thread() ? this : nullptr);
    const QPointer<QObject> guard(context);
    QObject::connect(
        watcher, &QFutureWatcherBase::finished, watcher,
        [watcher, guard, handler]() {
            if (guard)
                handler(watcher->result());
            watcher->deleteLater();
        },
        Qt::DirectConnection);
    watcher->setFuture(job);
}

template <typename Handler, typename R, typename... P, typename... A>
quint64 Database::dbAsyncCall(QObject *context, Handler handler, R (Database::*member)(P...), A... args)
{
    watchJob<R>(context, startJob(member, args...), [handler](const Outcome<R> &outcome) mutable {
        if constexpr (std::is_invocable_v<Handler &, R, bool>)
            handler(outcome.value, outcome.ok);
        else
            handler(outcome.value);
    });
    return lastJobNumber;
}
