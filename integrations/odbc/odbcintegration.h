#pragma once

#include "core/integrationapi.h"
#include "database/msodbcclient.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>
#include <memory>
#include <mutex>

class Cipher;
class QSettings;

// What sets one ODBC integration apart from the others in the shared frame.
struct OdbcIntegrationProfile
{
    QString dispensingName;   // registry key, e.g. "corumclear"
    QString connectionName;   // Qt connection name, e.g. "CORUM CLEAR DRIVER"
    QString keyPrefix;        // after "Integration/", e.g. "CorumClear"
    QString activatedText;    // logged when active turns true
    QString deactivatedText;  // logged when active turns false
    int statusQueryType = 0;  // peer question; the answer goes out as type + 1
    // Whether the prescriptions and invoices switches are kept in the
    // settings file (most partners) or live only for the run.
    bool storesContentFlags = true;
};

// The outcome of one read on a worker: the records (owned by whoever takes
// them) or a failure, which must never look like an empty window.
template <typename T>
struct OdbcRead
{
    QList<T *> items;
    bool failed = false;
    QString reason;

    static OdbcRead failure(const QString &why)
    {
        OdbcRead read;
        read.failed = true;
        read.reason = why;
        return read;
    }
};

// The frame every partner integration over ODBC is built on: the connection
// settings and their properties (the password kept encrypted in the
// settings file), the active/enabled flags with their log lines, one named
// ODBC connection opened afresh per operation, the connection lock, the
// asynchronous run of the polling reads and the answer to a peer's status
// question. A partner class supplies its profile, testConnection and its
// reads.
class OdbcIntegration : public IntegrationApi, public MSODBCClient
{
    Q_OBJECT
    Q_PROPERTY(QString serverName READ serverName WRITE setServerName NOTIFY serverNameChanged)
    Q_PROPERTY(QString databaseName READ databaseName WRITE setDatabaseName NOTIFY databaseNameChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    static constexpr int lockTimeoutMs = 1000;
    static constexpr const char *connectOptions =
        "SQL_ATTR_CONNECTION_TIMEOUT=2;SQL_ATTR_LOGIN_TIMEOUT=2";

    OdbcIntegration(const OdbcIntegrationProfile &profile, QObject *parent = nullptr);
    ~OdbcIntegration() override;

    const OdbcIntegrationProfile &profile() const { return m_profile; }

    QString serverName() const;
    QString databaseName() const;
    QString username() const;
    QString password() const;
    QString error() const;

    void setServerName(const QString &value);
    void setDatabaseName(const QString &value);
    void setUsername(const QString &value);
    void setPassword(const QString &value);

    // Frame defaults: server, database, user, password, enabled, (content
    // switches), then active = enabled && testConnection().
    void loadSettings() override;
    bool refreshActive() override;
    void setActive(bool value) override;
    void setEnabled(bool value) override;
    void setPrescriptionsEnabled(bool value) override;
    void setInvoicesEnabled(bool value) override;
    QString dispensingName() override;
    void onNetworkMessage(int type, QString text) override;

    // The settings dialog's Apply: stores the four texts, and when enabled
    // tests the connection again.
    Q_INVOKABLE void start(QString serverName, QString databaseName, QString username,
                           QString password);

    // The ODBC connection string of the current settings.
    QString connectionString() const;
    // The named connection, registered afresh and not opened.
    QSqlDatabase setupDB();
    static QSqlDatabase setupDB(const QString &connectionName, const QString &connectionString);
    void removeDatabase();
    static void removeDatabase(const QString &connectionName);

    // The connection lock as every reader takes it: at most 1000 ms of
    // waiting; a reader that does not own it must not touch the connection.
    static std::unique_lock<QMutex> tryLockConnection(QMutex &lock);

    // Log prefix of one read: name "(" from ", " to ")", dates in text form.
    static QString logPrefix(const QString &operation, const QDateTime &from, const QDateTime &to);

signals:
    void serverNameChanged();
    void databaseNameChanged();
    void usernameChanged();
    void passwordChanged();
    void errorChanged();

protected:
    static void log(const QString &line);
    void setError(const QString &text); // stores only; callers emit errorChanged
    QSettings *settingsFile() const { return settings; }
    QString settingsKey(const char *name) const;

    // Runs body on the global pool and reports on this object's thread with
    // getScriptsComplete or getScriptsFailed (invoices alike). Exactly one
    // of the two signals is emitted per call.
    void runScriptsRead(const QDateTime &from, const QDateTime &to, bool ignoreRemoved,
                        std::function<OdbcRead<IntegrationItem>()> body);
    void runInvoicesRead(const QDateTime &from, const QDateTime &to, bool ignoreRemoved,
                         std::function<OdbcRead<IntegrationInvoiceItem>()> body);

    // Guards the named connection; readers take it with a 1000 ms try-lock.
    // Shared with the running reads, so that a read still on a pool thread
    // when the object goes away (at exit) touches nothing of the object.
    const std::shared_ptr<QMutex> mutex = std::make_shared<QMutex>();

private:
    template <typename T, typename Complete, typename Failed>
    void runRead(std::function<OdbcRead<T>()> body, Complete complete, Failed failed);
    void setText(QString &member, const QString &value, const char *key,
                 void (OdbcIntegration::*changed)());

    OdbcIntegrationProfile m_profile;
    mutable QMutex textsMutex; // the texts are read by worker threads too
    QString m_serverName;
    QString m_databaseName;
    QString m_username;
    QString m_password;
    QString m_error;
    QSettings *settings = nullptr;
    Cipher *cipher = nullptr;
};

template <typename T, typename Complete, typename Failed>
void OdbcIntegration::runRead(std::function<OdbcRead<T>()> body, Complete complete, Failed failed)
{
    auto *watcher = new QFutureWatcher<OdbcRead<T>>();
    // The watcher is its own context: a read that outlives this object still
    // frees the watcher and the records nobody will take.
    const QPointer<OdbcIntegration> self(this);
    connect(watcher, &QFutureWatcherBase::finished, watcher, [self, watcher, complete, failed]() {
        const OdbcRead<T> read = watcher->result();
        watcher->deleteLater();
        if (!self) {
            qDeleteAll(read.items);
            return;
        }
        if (read.failed)
            failed(read.reason);
        else
            complete(read.items);
    });
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(body)));
}
