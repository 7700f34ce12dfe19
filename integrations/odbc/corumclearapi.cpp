#include "corumclearapi.h"

#include "clearconnectutility.h"
#include "corumclearrows.h"

#include <QDebug>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace {

QString g_clientDirectoryForTesting;
int g_utilityTimeoutMs = ClearConnectUtility::defaultFirstOutputTimeoutMs;

OdbcIntegrationProfile corumClearProfile()
{
    OdbcIntegrationProfile p;
    p.dispensingName = QStringLiteral("corumclear");
    p.connectionName = QLatin1String(CorumClearApi::connectionNameText);
    p.keyPrefix = QStringLiteral("CorumClear");
    p.activatedText = QStringLiteral("Corum Clear integration activated");
    p.deactivatedText = QStringLiteral("Corum Clear integration deactivated");
    p.statusQueryType = 16;
    p.storesContentFlags = false;
    return p;
}

// The connection test runs on the GUI thread while a read may hold the
// read's connection on a pool thread, so it uses a name of its own.
QString testConnectionName()
{
    return QLatin1String(CorumClearApi::connectionNameText) + QStringLiteral(" (test)");
}

} // namespace

void CorumClearApi::setClientDirectoryForTesting(const QString &directory)
{
    g_clientDirectoryForTesting = directory;
}

void CorumClearApi::setUtilityTimeoutForTesting(int milliseconds)
{
    g_utilityTimeoutMs = milliseconds > 0 ? milliseconds : ClearConnectUtility::defaultFirstOutputTimeoutMs;
}

CorumClearApi::CorumClearApi(QObject *parent)
    : OdbcIntegration(corumClearProfile(), parent)
    , m_clientDirectory(g_clientDirectoryForTesting.isEmpty()
                            ? QString::fromLatin1(windowsClientDirectory)
                            : g_clientDirectoryForTesting)
{
    // Corum Clear is scripts only, and always reads them.
    setPrescriptionsEnabled(true);
}

QMap<QString, QString> CorumClearApi::fetchClearConnectDetails()
{
    const QString accessId =
        settingsFile()->value(QLatin1String(accessIdSetting), QLatin1String(defaultAccessId)).toString();
    return ClearConnectUtility::fetch(ClearConnectUtility::programPath(m_clientDirectory),
                                      {accessId}, g_utilityTimeoutMs);
}

bool CorumClearApi::testConnection()
{
    const QMap<QString, QString> details = fetchClearConnectDetails();
    if (details.contains(QStringLiteral("User ID")))
        setUsername(details.value(QStringLiteral("User ID")));
    if (details.contains(QStringLiteral("Password")))
        setPassword(details.value(QStringLiteral("Password")));
    if (details.contains(QStringLiteral("Data Source")))
        setServerName(details.value(QStringLiteral("Data Source")));
    if (details.contains(QStringLiteral("database")))
        setDatabaseName(details.value(QStringLiteral("database")));

    bool passed = false;
    QString failure;
    {
        QSqlDatabase db = setupDB(testConnectionName(), connectionString());
        if (!db.open()) {
            failure = QStringLiteral("Database failed to open, error: ") + db.lastError().text();
        } else {
            QSqlQuery query(db);
            if (!query.prepare(QLatin1String(testStatement))) {
                failure = QStringLiteral("Unable to prepare query: ") + QLatin1String(testStatement);
            } else if (!query.exec()) {
                failure = QStringLiteral("Test query failed, error: ") + query.lastError().text();
            } else if (query.next() && query.value(0).toInt() > 0) {
                passed = true;
            } else {
                failure = QStringLiteral("Tavrinhall.Prescriptions is empty in Corum Clear");
            }
        }
        db.close();
    }
    setError(failure);
    if (!failure.isEmpty())
        qDebug() << "CorumClearApi::testConnection" << failure;
    removeDatabase(testConnectionName());
    emit errorChanged();
    return passed;
}

void CorumClearApi::getScripts(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    const QString prefix = logPrefix(QStringLiteral("CorumClearApi::getScripts"), from, to);
    const QString connection = connectionString();
    runScriptsRead(from, to, ignoreRemoved,
                   [lock = mutex, name = profile().connectionName, from, to, prefix, connection] {
                       return readScripts(lock, name, from, to, prefix, connection, false);
                   });
}

QList<IntegrationItem *> CorumClearApi::getScriptsSync(QDateTime from, QDateTime to,
                                                       QNetworkAccessManager *, bool *ok)
{
    const QString prefix = logPrefix(QStringLiteral("CorumClearApi::getScriptsSync"), from, to);
    const OdbcRead<IntegrationItem> read =
        readScripts(mutex, profile().connectionName, from, to, prefix, connectionString(), true);
    if (ok)
        *ok = !read.failed;
    return read.items;
}

OdbcRead<IntegrationItem> CorumClearApi::readScripts(const std::shared_ptr<QMutex> &connectionLock,
                                                     const QString &name, const QDateTime &from,
                                                     const QDateTime &to, const QString &prefix,
                                                     const QString &connection, bool sync)
{
    const std::unique_lock<QMutex> lock = tryLockConnection(*connectionLock);
    if (!lock.owns_lock()) {
        log(prefix + QStringLiteral(" TIMED OUT"));
        return OdbcRead<IntegrationItem>::failure(QStringLiteral("connection busy"));
    }
    log(prefix + QStringLiteral("    START"));
    if (!from.isValid()) {
        log(prefix + QStringLiteral("    FAILED: Invalid fromDate"));
        return OdbcRead<IntegrationItem>::failure(QStringLiteral("invalid fromDate"));
    }

    const auto variant = sync ? CorumClearRows::Variant::Sync : CorumClearRows::Variant::Polling;
    OdbcRead<IntegrationItem> read;
    {
        QSqlDatabase db = setupDB(name, connection);
        if (!db.open()) {
            log(prefix + QStringLiteral("    FAILED: Database Failed to open - ") + db.lastError().text());
            read = OdbcRead<IntegrationItem>::failure(QStringLiteral("database failed to open"));
        } else {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!query.prepare(CorumClearRows::statement(variant))) {
                log(prefix + QStringLiteral("    FAILED: Unable to prepare query: "));
                read = OdbcRead<IntegrationItem>::failure(QStringLiteral("unable to prepare query"));
            } else {
                query.bindValue(QStringLiteral(":fromDate"), from.toUTC());
                query.bindValue(QStringLiteral(":toDate"), to.toUTC());
                if (!query.exec()) {
                    log(prefix + QStringLiteral("    FAILED: Failed to execute statement - ")
                        + query.lastError().text());
                    read = OdbcRead<IntegrationItem>::failure(QStringLiteral("failed to execute statement"));
                } else {
                    const auto columns = CorumClearRows::Columns::resolve(query.record(), variant);
                    while (query.next())
                        read.items.append(CorumClearRows::toItem(query, columns, variant));
                    // A fetch that breaks off part-way is a failed read, not a short window.
                    if (query.lastError().isValid()) {
                        log(prefix + QStringLiteral("    FAILED: Failed to read rows - ")
                            + query.lastError().text());
                        qDeleteAll(read.items);
                        read = OdbcRead<IntegrationItem>::failure(QStringLiteral("failed to read rows"));
                    }
                }
            }
        }
        db.close();
    }
    removeDatabase(name);
    if (!read.failed)
        log(prefix + QStringLiteral("    COMPLETE"));
    return read;
}
