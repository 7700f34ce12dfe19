#include "corumlotsapi.h"

#include "corumlotsrows.h"
#include "corumlotsstatements.h"
#include "odbcstatement.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>

namespace {

const QString namePrefix = QStringLiteral("corumlots");

QString bufferPath(const char *suffix)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/')
        + namePrefix + QLatin1String(suffix);
}

// The window a read is asked for, or why it cannot be read.
QString windowFault(const QDateTime &from, const QDateTime &to)
{
    if (!from.isValid())
        return QStringLiteral("FAILED: Invalid fromDate");
    if (!to.isValid())
        return QStringLiteral("FAILED: Invalid toDate");
    return {};
}

} // namespace

struct CorumLotsApi::Extraction
{
    QString prefix;
    QString operation;
    QString fileType;
    QString statement;
    QFile *file;
    QFile *zipFile;
    QDateTime from;
    QDateTime to;
    bool isInitialUpload;
    QString token;
    bool hasWindow;
};

OdbcIntegrationProfile CorumLotsApi::lotsProfile()
{
    OdbcIntegrationProfile profile;
    profile.dispensingName = namePrefix;
    profile.connectionName = QStringLiteral("CORUM LOTS DRIVER");
    profile.keyPrefix = QStringLiteral("CorumLots");
    profile.activatedText = QStringLiteral("Corum Lots integration activated");
    profile.deactivatedText = QStringLiteral("Corum Lots integration deactivated");
    profile.statusQueryType = 18;
    return profile;
}

CorumLotsApi::CorumLotsApi(QObject *parent)
    : OdbcIntegration(lotsProfile(), parent)
    , scriptBufferFile(bufferPath("_initialBufferScript.json"))
    , patientBufferFile(bufferPath("_initialBufferPatient.json"))
    , scriptZipFile(bufferPath("_initialBufferScript.gzip"))
    , patientZipFile(bufferPath("_initialBufferPatient.gzip"))
{
}

CorumLotsApi::Connection CorumLotsApi::connection() const
{
    return {mutex, profile().connectionName, connectionString()};
}

bool CorumLotsApi::withConnection(const Connection &connection, QString *openError,
                                  const std::function<void(QSqlDatabase &)> &use)
{
    bool opened = false;
    {
        QSqlDatabase db = setupDB(connection.name, connection.string);
        opened = db.open();
        if (opened)
            use(db);
        else
            *openError = db.lastError().text();
        db.close();
    }
    removeDatabase(connection.name);
    return opened;
}

bool CorumLotsApi::testConnection()
{
    // The test shares the named connection with the reads. A read holding it
    // says nothing about the settings either way, and re-creating the
    // connection under it would break that read: the state stays as it is.
    std::unique_lock<QMutex> lock = tryLockConnection(*mutex);
    if (!lock.owns_lock())
        return isActive();

    bool passed = false;
    QString failure;
    const bool opened = withConnection(connection(), &failure, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        const QString statement = CorumLotsStatements::testConnection();
        if (!OdbcStatement::prepare(query, statement))
            failure = QStringLiteral("Unable to prepare query: ") + statement;
        else if (!query.exec())
            failure = QStringLiteral("Test query failed, error: ") + query.lastError().text();
        else if (query.next() && query.value(0).toInt() > 0)
            passed = true;
        else
            failure = QStringLiteral("AMTData is empty in Corum Lots");
    });
    lock.unlock();
    if (!opened)
        failure = QStringLiteral("Database failed to open, error: ") + failure;
    setError(passed ? QString() : failure);
    emit errorChanged();
    return passed;
}

void CorumLotsApi::getScripts(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    const QString prefix = logPrefix(QStringLiteral("CorumLotsApi::getScripts"), from, to);
    runScriptsRead(from, to, ignoreRemoved, [c = connection(), prefix, from, to] {
        return readScripts(c, prefix, from, to, false);
    });
}

QList<IntegrationItem *> CorumLotsApi::getScriptsSync(QDateTime from, QDateTime to,
                                                      QNetworkAccessManager *manager, bool *ok)
{
    Q_UNUSED(manager)
    const QString prefix = logPrefix(QStringLiteral("CorumLotsApi::getScriptsSync"), from, to);
    const OdbcRead<IntegrationItem> read = readScripts(connection(), prefix, from, to, true);
    if (ok)
        *ok = !read.failed;
    return read.items;
}

OdbcRead<IntegrationItem> CorumLotsApi::readScripts(const Connection &c, const QString &prefix,
                                                    const QDateTime &from, const QDateTime &to,
                                                    bool withPbsCode)
{
    using Read = OdbcRead<IntegrationItem>;
    std::unique_lock<QMutex> lock = tryLockConnection(*c.lock);
    if (!lock.owns_lock()) {
        log(prefix + QStringLiteral("     TIME OUT"));
        return Read::failure(QStringLiteral("TIME OUT"));
    }
    log(prefix + QStringLiteral("     START"));
    QString failure = windowFault(from, to);
    Read read;
    if (failure.isEmpty()) {
        QString openError;
        const QString statement = CorumLotsStatements::withWindow(
            withPbsCode ? CorumLotsStatements::scriptsWithPbsCode() : CorumLotsStatements::scripts(), from, to);
        const bool opened = withConnection(c, &openError, [&](QSqlDatabase &db) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!OdbcStatement::prepare(query, statement)) {
                failure = QStringLiteral("FAILED: Unable to prepare query: CorumLotsApi::getScripts()");
                return;
            }
            if (!query.exec()) {
                failure = QStringLiteral("FAILED: Failed to execute query: ") + query.lastError().text();
                return;
            }
            while (query.next())
                read.items.append(CorumLotsRows::scriptItem(query.record(), withPbsCode));
            // A read that stopped early (the connection dropped) is not the whole window.
            if (query.lastError().isValid()) {
                failure = QStringLiteral("FAILED: Failed to execute query: ") + query.lastError().text();
                return;
            }
            log(prefix + QStringLiteral("     Adding ") + QString::number(read.items.size())
                + QStringLiteral(" script(s) to the database"));
        });
        if (!opened)
            failure = QStringLiteral("FAILED: Unable to open database - ") + openError;
    }
    lock.unlock();
    if (!failure.isEmpty()) {
        log(prefix + QStringLiteral("     ") + failure);
        qDeleteAll(read.items);
        return Read::failure(failure);
    }
    log(prefix + QStringLiteral("     COMPLETE"));
    return read;
}

void CorumLotsApi::getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    const QString prefix = logPrefix(QStringLiteral("CorumLotsApi::getInvoices"), from, to);
    runInvoicesRead(from, to, ignoreRemoved,
                    [c = connection(), prefix, from, to] { return readInvoices(c, prefix, from, to); });
}

OdbcRead<IntegrationInvoiceItem> CorumLotsApi::readInvoices(const Connection &c, const QString &prefix,
                                                            const QDateTime &from, const QDateTime &to)
{
    using Read = OdbcRead<IntegrationInvoiceItem>;
    std::unique_lock<QMutex> lock = tryLockConnection(*c.lock);
    if (!lock.owns_lock()) {
        log(prefix + QStringLiteral(" TIMED OUT"));
        return Read::failure(QStringLiteral("TIMED OUT"));
    }
    log(prefix + QStringLiteral("     START"));
    // This read's lines are indented by four blanks, the script read's by five.
    QString failure = windowFault(from, to);
    bool failureLogged = false;
    Read read;
    if (failure.isEmpty()) {
        QString openError;
        const QString statement = CorumLotsStatements::withWindow(CorumLotsStatements::invoices(), from, to);
        const bool opened = withConnection(c, &openError, [&](QSqlDatabase &db) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!OdbcStatement::prepare(query, statement)) {
                log(QStringLiteral("CorumLotsApi::readInvoices: Unable to prepare query"));
                failure = QStringLiteral("Unable to prepare query");
                failureLogged = true;
                return;
            }
            if (!query.exec()) {
                qDebug() << "CorumLotsApi::readInvoices" << "Failed to execute statement, error:"
                         << query.lastError().text();
                failure = QStringLiteral("Failed to execute statement, error: ") + query.lastError().text();
                failureLogged = true;
                return;
            }
            CorumLotsRows::InvoiceGroups groups;
            while (query.next()) {
                const QSqlRecord row = query.record();
                groups[row.value(QStringLiteral("InvoiceID")).toString()].append(row);
            }
            if (query.lastError().isValid()) {
                failure = QStringLiteral("Failed to execute statement, error: ") + query.lastError().text();
                return;
            }
            log(prefix + QStringLiteral("    Found ") + QString::number(groups.size())
                + QStringLiteral(" invoice(s)"));
            read.items = CorumLotsRows::invoiceItems(groups);
        });
        if (!opened)
            failure = QStringLiteral("FAILED: Database Failed to open - ") + openError;
    }
    lock.unlock();
    if (!failure.isEmpty()) {
        if (!failureLogged)
            log(prefix + QStringLiteral("    ") + failure);
        qDeleteAll(read.items);
        return Read::failure(failure);
    }
    log(prefix + QStringLiteral("    COMPLETE"));
    return read;
}

void CorumLotsApi::extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload,
                                      QNetworkAccessManager *manager, const QString &token)
{
    Q_UNUSED(manager)
    extract({QStringLiteral("CorumLotsApi::extractPatientData"), QStringLiteral("CorumLotsApi::extractPatientData"),
             QStringLiteral("patient"), CorumLotsStatements::extractPatients(), &patientBufferFile,
             &patientZipFile, from, to, isInitialUpload, token, false});
}

void CorumLotsApi::extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload,
                                     QNetworkAccessManager *manager, const QString &token)
{
    Q_UNUSED(manager)
    extract({logPrefix(QStringLiteral("CorumLotsApi::extractScriptData"), from, to),
             QStringLiteral("CorumLotsApi::extractScriptData"), QStringLiteral("script"),
             CorumLotsStatements::extractScripts(), &scriptBufferFile, &scriptZipFile, from, to,
             isInitialUpload, token, true});
}

void CorumLotsApi::extract(const Extraction &x)
{
    // The lock comes before the reset: the file may be one that the holder
    // of the lock is still writing.
    std::unique_lock<QMutex> lock = tryLockConnection(*mutex);
    if (!lock.owns_lock()) {
        log(x.prefix + QStringLiteral("     TIME OUT"));
        emit writeToFileFailed(x.file->fileName(), x.zipFile->fileName(), x.to, x.isInitialUpload,
                               x.fileType, dispensingName(), x.token, QStringLiteral("TIME OUT"));
        return;
    }
    // The data folder may not exist yet on a fresh installation.
    QDir().mkpath(QFileInfo(*x.file).absolutePath());
    resetBufferFile(x.file);
    log(x.prefix + QStringLiteral("     START"));
    QString failure = x.hasWindow ? windowFault(x.from, x.to) : QString();
    if (failure.isEmpty()) {
        const QString statement =
            x.hasWindow ? CorumLotsStatements::withWindow(x.statement, x.from, x.to) : x.statement;
        QString openError;
        const bool opened = withConnection(connection(), &openError, [&](QSqlDatabase &db) {
            QSqlQuery query(db);
            query.setForwardOnly(true);
            if (!OdbcStatement::prepare(query, statement)) {
                failure = QStringLiteral("FAILED: Unable to prepare query: ") + x.operation + QStringLiteral("()");
                return;
            }
            if (!query.exec()) {
                failure = QStringLiteral("FAILED: Failed to execute query: ") + query.lastError().text();
                return;
            }
            // Row by row into the file: the result is never held whole.
            while (query.next()) {
                if (!appendJsonObjectToBufferFile(CorumLotsRows::analyticsObject(query.record()), x.file))
                    break;
            }
            // A read that stopped early (the connection dropped) is not the whole data.
            if (query.lastError().isValid())
                failure = QStringLiteral("FAILED: Failed to execute query: ") + query.lastError().text();
        });
        if (!opened)
            failure = QStringLiteral("FAILED: Unable to open database - ") + openError;
    }
    lock.unlock();
    if (!failure.isEmpty()) {
        log(x.prefix + QStringLiteral("     ") + failure);
        abandonBufferFile(x.fileType, x.to, x.isInitialUpload, x.file, x.zipFile, x.token, failure);
        return;
    }
    log(x.prefix + QStringLiteral("     COMPLETE"));
    // Reports a file that could not be written whole as failed, not complete.
    finishBufferFile(x.fileType, x.to, x.isInitialUpload, x.file, x.zipFile, x.token);
}
