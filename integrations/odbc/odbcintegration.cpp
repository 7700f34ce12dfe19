#include "odbcintegration.h"

#include "cipher/cipher.h"
#include "database/database.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "settings/appsettings.h"

#include <QMutexLocker>
#include <QSettings>

#include <chrono>

OdbcIntegration::OdbcIntegration(const OdbcIntegrationProfile &profile, QObject *parent)
    : IntegrationApi(parent)
    , m_profile(profile)
{
    cipher = new Cipher(this);
    settings = AppSettings::open(this);
}

OdbcIntegration::~OdbcIntegration() = default;

void OdbcIntegration::log(const QString &line)
{
    if (Logger *logger = Logger::instance())
        logger->write(line);
}

QString OdbcIntegration::settingsKey(const char *name) const
{
    return QStringLiteral("Integration/") + m_profile.keyPrefix + QLatin1String(name);
}

std::unique_lock<QMutex> OdbcIntegration::tryLockConnection(QMutex &lock)
{
    return std::unique_lock<QMutex>(lock, std::chrono::milliseconds(lockTimeoutMs));
}

QString OdbcIntegration::logPrefix(const QString &operation, const QDateTime &from, const QDateTime &to)
{
    return operation + QLatin1Char('(') + from.toString(Qt::TextDate) + QStringLiteral(", ")
        + to.toString(Qt::TextDate) + QLatin1Char(')');
}

QString OdbcIntegration::serverName() const
{
    QMutexLocker locker(&textsMutex);
    return m_serverName;
}

QString OdbcIntegration::databaseName() const
{
    QMutexLocker locker(&textsMutex);
    return m_databaseName;
}

QString OdbcIntegration::username() const
{
    QMutexLocker locker(&textsMutex);
    return m_username;
}

QString OdbcIntegration::password() const
{
    QMutexLocker locker(&textsMutex);
    return m_password;
}

QString OdbcIntegration::error() const
{
    QMutexLocker locker(&textsMutex);
    return m_error;
}

void OdbcIntegration::setError(const QString &text)
{
    QMutexLocker locker(&textsMutex);
    m_error = text;
}

void OdbcIntegration::setText(QString &member, const QString &value, const char *key,
                              void (OdbcIntegration::*changed)())
{
    {
        QMutexLocker locker(&textsMutex);
        if (member == value)
            return;
        member = value;
    }
    settings->setValue(settingsKey(key), value);
    emit(this->*changed)();
}

void OdbcIntegration::setServerName(const QString &value)
{
    setText(m_serverName, value, "ServerName", &OdbcIntegration::serverNameChanged);
}

void OdbcIntegration::setDatabaseName(const QString &value)
{
    setText(m_databaseName, value, "DatabaseName", &OdbcIntegration::databaseNameChanged);
}

void OdbcIntegration::setUsername(const QString &value)
{
    setText(m_username, value, "Username", &OdbcIntegration::usernameChanged);
}

void OdbcIntegration::setPassword(const QString &value)
{
    {
        QMutexLocker locker(&textsMutex);
        if (m_password == value)
            return;
        m_password = value;
    }
    // Only the cipher text reaches the settings file.
    settings->setValue(settingsKey("Password"), cipher->encrypt(value));
    emit passwordChanged();
}

void OdbcIntegration::loadSettings()
{
    setServerName(settings->value(settingsKey("ServerName")).toString());
    setDatabaseName(settings->value(settingsKey("DatabaseName")).toString());
    setUsername(settings->value(settingsKey("Username")).toString());
    setPassword(cipher->decrypt(settings->value(settingsKey("Password")).toString()));
    setEnabled(settings->value(settingsKey("Enabled"), false).toBool());
    if (m_profile.storesContentFlags) {
        setPrescriptionsEnabled(settings->value(settingsKey("PrescriptionsEnabled"), true).toBool());
        setInvoicesEnabled(settings->value(settingsKey("InvoicesEnabled"), true).toBool());
    }
    setActive(isEnabled() && testConnection());
}

bool OdbcIntegration::refreshActive()
{
    setActive(testConnection());
    return isActive();
}

void OdbcIntegration::setActive(bool value)
{
    if (value && !isActive())
        log(m_profile.activatedText);
    else if (!value && isActive())
        log(m_profile.deactivatedText);
    IntegrationApi::setActive(value);
}

void OdbcIntegration::setEnabled(bool value)
{
    if (value == isEnabled())
        return;
    settings->setValue(settingsKey("Enabled"), value);
    IntegrationApi::setEnabled(value);
    if (!value)
        setActive(false);
}

void OdbcIntegration::setPrescriptionsEnabled(bool value)
{
    if (!m_profile.storesContentFlags) {
        IntegrationApi::setPrescriptionsEnabled(value);
        return;
    }
    if (value == isPrescriptionsEnabled())
        return;
    settings->setValue(settingsKey("PrescriptionsEnabled"), value);
    IntegrationApi::setPrescriptionsEnabled(value);
}

void OdbcIntegration::setInvoicesEnabled(bool value)
{
    if (!m_profile.storesContentFlags) {
        IntegrationApi::setInvoicesEnabled(value);
        return;
    }
    if (value == isInvoicesEnabled())
        return;
    settings->setValue(settingsKey("InvoicesEnabled"), value);
    IntegrationApi::setInvoicesEnabled(value);
}

QString OdbcIntegration::dispensingName()
{
    return m_profile.dispensingName;
}

void OdbcIntegration::onNetworkMessage(int type, QString)
{
    if (type != m_profile.statusQueryType)
        return;
    NetworkManager *manager = NetworkManager::instance();
    if (!manager)
        return;
    const Database *database = Database::instance();
    const bool answer = isActive() && database && database->dbAuthorized();
    manager->sendMessage(type + 1, answer ? QStringLiteral("true") : QStringLiteral("false"));
}

void OdbcIntegration::start(QString serverName, QString databaseName, QString username,
                            QString password)
{
    setServerName(serverName);
    setDatabaseName(databaseName);
    setUsername(username);
    setPassword(password);
    if (isEnabled())
        setActive(testConnection());
}

QString OdbcIntegration::connectionString() const
{
    QMutexLocker locker(&textsMutex);
    QString connection = driverPart();
    serverPart(connection, m_serverName);
    databasePart(connection, m_databaseName);
    userPart(connection, m_username);
    passwordPart(connection, m_password);
    return connection;
}

QSqlDatabase OdbcIntegration::setupDB()
{
    return setupDB(m_profile.connectionName, connectionString());
}

QSqlDatabase OdbcIntegration::setupDB(const QString &connectionName, const QString &connectionString)
{
    removeDatabase(connectionName);
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC3"), connectionName);
    db.setDatabaseName(connectionString);
    db.setConnectOptions(QLatin1String(connectOptions));
    return db;
}

void OdbcIntegration::removeDatabase()
{
    removeDatabase(m_profile.connectionName);
}

void OdbcIntegration::removeDatabase(const QString &connectionName)
{
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
}

void OdbcIntegration::runScriptsRead(const QDateTime &from, const QDateTime &to, bool ignoreRemoved,
                                     std::function<OdbcRead<IntegrationItem>()> body)
{
    runRead<IntegrationItem>(
        std::move(body),
        [this, ignoreRemoved](const QList<IntegrationItem *> &items) {
            emit getScriptsComplete(items, ignoreRemoved);
        },
        [this, from, to, ignoreRemoved](const QString &reason) {
            emit getScriptsFailed(from, to, ignoreRemoved, reason);
        });
}

void OdbcIntegration::runInvoicesRead(const QDateTime &from, const QDateTime &to, bool ignoreRemoved,
                                      std::function<OdbcRead<IntegrationInvoiceItem>()> body)
{
    runRead<IntegrationInvoiceItem>(
        std::move(body),
        [this, ignoreRemoved](const QList<IntegrationInvoiceItem *> &items) {
            emit getInvoicesComplete(items, ignoreRemoved);
        },
        [this, from, to, ignoreRemoved](const QString &reason) {
            emit getInvoicesFailed(from, to, ignoreRemoved, reason);
        });
}
