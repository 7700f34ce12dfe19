/*
 * Holds the ODBC database connection settings and opens two named Qt SQL connections on demand:
 * one for calls made on the caller's thread and one used by jobs on a private single-thread pool.
 * Settings are read from the application settings file, decrypted by the cipher, and kept under a
 * mutex so pool jobs can read them while the GUI thread changes them. Handshake results from
 * either side reach the bound properties only on this object's own thread. The last object
 * constructed is what instance() returns, and it reads null once that object is destroyed.
 */
#include "database/database.h"

#include "cipher/cipher.h"
#include "log/knownsecrets.h"
#include "log/secretmask.h"
#include "settings/appsettings.h"

#include <QDebug>
#include <QPointer>
#include <QScopedPointer>
#include <QSettings>
#include <QSqlError>
#include <QThread>
#include <QThreadPool>

#include <atomic>

namespace {

QPointer<Database> g_instance;

const QString syncName = QStringLiteral("db_sync");
const QString asyncName = QStringLiteral("db_async");
const QString defaultDbName = QStringLiteral("vlmdb");
const QString defaultUid = QStringLiteral("jsxnxney");
const QString defaultPassword = QStringLiteral("Kx7#pLm2$Qv9z");

// An unreachable or silent server must not hold a call (and the GUI thread
// with it) for the driver's own, possibly unlimited, login wait.
std::atomic<int> g_loginTimeoutSeconds{15};
// Only the sync connection is capped by this; _initDB uses the smaller of it and the general login
// timeout.
std::atomic<int> g_syncLoginTimeoutSeconds{Database::syncLoginTimeoutSeconds};

} // namespace

std::atomic<int> Database::s_failedHandshakeRetryMs{Database::defaultFailedHandshakeRetryMs};

Database::Database(QObject *parent)
    : QObject(parent)
    , MSODBCClient()
{
    connectionNames.insert(&syncDb, syncName);
    connectionNames.insert(&asyncDb, asyncName);
    cipher = new Cipher(this);
    pool = new QThreadPool();
    // A QSqlDatabase connection may only be used from the thread that created it. With one thread
    // that never expires, every async job runs on the same thread, so the async connection stays
    // valid and jobs run one after another.
    pool->setMaxThreadCount(1);
    pool->setExpiryTimeout(-1);
    g_instance = this;
    loadConnectionSettings();
}

// Jobs capture this object: none may outlive it. Jobs not yet begun are
// dropped, the running one ends at its next step, and the watchers (with the
// handlers and whatever they hold) go with this object's children.
Database::~Database()
{
    // Set before clearing the pool so that a job already running sees it and ends at its next
    // step; waitForDone then waits only for that job.
    stopping = true;
    pool->clear();
    pool->waitForDone();
    delete pool;
}

void Database::setLoginTimeout(int seconds)
{
    g_loginTimeoutSeconds = seconds;
}

void Database::setSyncLoginTimeoutForTesting(int seconds)
{
    g_syncLoginTimeoutSeconds = seconds;
}

int Database::syncLoginTimeout()
{
    return g_syncLoginTimeoutSeconds.load();
}

void Database::setFailedHandshakeRetry(int milliseconds)
{
    s_failedHandshakeRetryMs = milliseconds;
}

Database *Database::instance()
{
    return g_instance.data();
}

bool Database::wasQueued(const QVariantMap &result)
{
    // A missing key reads as an invalid variant, which converts to false.
    return result.value(QString::fromLatin1(queuedKey)).toBool();
}

bool Database::wasRefused(const QVariantMap &result)
{
    return result.value(QString::fromLatin1(refusedKey)).toBool();
}

bool &Database::callFailed()
{
    // One flag per thread, returned by reference so a call can set it and its caller on the same
    // thread can read it without a lock.
    static thread_local bool failed = false;
    return failed;
}

QString Database::ip() const
{
    QMutexLocker locker(&settingsMutex);
    return m_ip;
}

QString Database::port() const
{
    QMutexLocker locker(&settingsMutex);
    return m_port;
}

void Database::setIp(const QString &ip)
{
    {
        QMutexLocker locker(&settingsMutex);
        m_ip = ip;
    }
    emit ipChanged();
}

void Database::setPort(const QString &port)
{
    {
        QMutexLocker locker(&settingsMutex);
        m_port = port;
    }
    emit portChanged();
}

void Database::setDbVersion(int version)
{
    m_dbVersion = version;
    emit dbVersionChanged();
}

void Database::setDbAuthorized(bool authorized)
{
    m_dbAuthorized = authorized;
    emit dbAuthorizedChanged();
}

void Database::setDbAuthorizationMessage(const QString &message)
{
    m_dbAuthorizationMessage = message;
    emit dbAuthorizationMessagedChanged();
}

Database::ConnectionSettings Database::connectionSettings() const
{
    QMutexLocker locker(&settingsMutex);
    return {m_ip, m_dbName, m_port, m_uid, m_dbpwd};
}

bool Database::loadConnectionSettings()
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    bool complete = true;
    // A missing key marks the load incomplete and leaves the member's earlier value in place. Only
    // the assignment is locked, so decrypting does not hold the mutex. Values under secret names
    // are recorded so the log can mask them.
    const auto load = [&](const char *key, QString *member) {
        const QString name = QString::fromLatin1(key);
        if (!settings->contains(name)) {
            complete = false;
            return;
        }
        const QString value = cipher->decrypt(settings->value(name).toString());
        if (SecretMask::isSecretName(name))
            KnownSecrets::remember(name, value);
        QMutexLocker locker(&settingsMutex);
        *member = value;
    };
    load("ip", &m_ip);
    // Emitted even when the key was missing or the value did not change.
    emit ipChanged();
    load("dbName", &m_dbName);
    load("port", &m_port);
    emit portChanged();
    load("uid", &m_uid);
    load("dbpwd", &m_dbpwd);
    if (!complete)
        qDebug() << QStringLiteral("Settings not present");
    return complete;
}

void Database::updateConnectionSettings(QString ip, QString port)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    qDebug() << QStringLiteral("INI FILE:") << settings->fileName();
    const auto configured = [&](const char *key, const QString &fallback) {
        const QString name = QString::fromLatin1(key);
        if (!settings->contains(name))
            return fallback;
        const QString value = cipher->decrypt(settings->value(name).toString());
        return value.isEmpty() ? fallback : value;
    };
    // Missing or empty configured values fall back to the built-in ones.
    const QString uid = configured(defaultUidSetting, defaultUid);
    const QString dbpwd = configured(defaultPasswordSetting, defaultPassword);

    // All five values are written encrypted before the members change. The database name is always
    // reset to the default.
    settings->setValue(QStringLiteral("ip"), cipher->encrypt(ip));
    settings->setValue(QStringLiteral("dbName"), cipher->encrypt(defaultDbName));
    settings->setValue(QStringLiteral("port"), cipher->encrypt(port));
    settings->setValue(QStringLiteral("uid"), cipher->encrypt(uid));
    settings->setValue(QStringLiteral("dbpwd"), cipher->encrypt(dbpwd));

    setIp(ip);
    {
        QMutexLocker locker(&settingsMutex);
        m_dbName = defaultDbName;
    }
    setPort(port);
    {
        QMutexLocker locker(&settingsMutex);
        m_dbpwd = dbpwd;
        m_uid = uid;
    }
    // Recorded even when the password came from the fallback, so the log masks it.
    KnownSecrets::remember(QStringLiteral("dbpwd"), dbpwd);
    qDebug() << QStringLiteral("Connection Settings Updated");
}

void Database::_initDB(QSqlDatabase *handle)
{
    const QString name = connectionNames.value(handle);
    // An existing connection is fetched without opening it (the false argument), so openForCall
    // decides when to open it; each call rebuilds its options and connection string from the
    // current settings.
    if (QSqlDatabase::contains(name)) {
        *handle = QSqlDatabase::database(name, false);
    } else {
        qDebug() << QStringLiteral("Database::_initDB") << QStringLiteral(": Adding") << name << QStringLiteral("connection...");
        *handle = QSqlDatabase::addDatabase(QStringLiteral("QODBC3"), name);
    }
    // For example, with a general timeout of 15 s and a sync cap of 5 s, the sync connection waits
    // 5 s and the async one 15 s.
    const int loginTimeout = handle == &syncDb
        ? qMin(g_loginTimeoutSeconds.load(), g_syncLoginTimeoutSeconds.load())
        : g_loginTimeoutSeconds.load();
    handle->setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(loginTimeout));
    const ConnectionSettings s = connectionSettings();
    // The connection string is built in the order driver, server, port, database, user and
    // password, from one locked snapshot of the settings.
    QString connection = driverPart();
    serverPart(connection, s.ip);
    portPart(connection, s.port);
    databasePart(connection, s.dbName);
    userPart(connection, s.uid);
    passwordPart(connection, s.dbpwd);
    handle->setDatabaseName(connection);
}

bool Database::openForCall(QSqlDatabase *handle, bool async)
{
    if (async)
        qDebug() << QStringLiteral("Database::dbAsyncCall Attempting connection...");
    else
        qDebug() << QStringLiteral("Database::syncCall") << QStringLiteral("Attempting connection...");
    _initDB(handle);
    if (!handle->open()) {
        if (async)
            qDebug() << QStringLiteral("Database::dbAsyncCall") << connectionNames.value(handle) << QStringLiteral("Error:")
                     << handle->lastError().text();
        else
            qDebug() << QStringLiteral("Database::syncCall") << QStringLiteral(": Error = ") << handle->lastError().text();
        // Only the sync path records its open error, for its caller to read afterwards.
        if (!async)
            syncOpenError = handle->lastError().text();
        return false;
    }
    if (async)
        qDebug() << QStringLiteral("Database::dbAsyncCall Connected");
    else
        qDebug() << QStringLiteral("Database::syncCall") << QStringLiteral("Connected");
    return true;
}

void Database::closeAfterCall(QSqlDatabase *handle)
{
    handle->close();
}

void Database::publishHandshake(bool hasVersion, int version, const QString &message,
                                bool authorized)
{
    // Captured by value so the posted copy outlives this call. A null message leaves the current
    // message as it is, while an empty one replaces it. The authorization flag is always set, and
    // it is set last.
    const auto apply = [this, hasVersion, version, message, authorized]() {
        if (hasVersion)
            setDbVersion(version);
        if (!message.isNull())
            setDbAuthorizationMessage(message);
        setDbAuthorized(authorized);
    };
    // What the window binds to changes on its own thread only; a job on the
    // pool thread posts the change, which then lands before the job's
    // completion handler runs.
    if (QThread::currentThread() == thread())
        apply();
    else
        QMetaObject::invokeMethod(this, apply, Qt::QueuedConnection);
}
