/*
 * Links the FoxPro-backed Fred integration to the shared ODBC read code. It builds connections
 * from the stored path, runs script polls, synchronous reads and analytics extractions through
 * OdbcPollRead and OdbcExtraction, and serves drug-code lookups through FredDrugTables. Settings
 * live under their own keys: loadSettings either loads them at once or first asks the local
 * installation's tables for the shared directory on a background thread. Each background read gets
 * copies of the connection and path taken when it was queued, and reports a refused statement back
 * to the main thread through a guarded pointer.
 */
#include "fredapi.h"

#include "foxprodrivercheck.h"
#include "freddrugtables.h"
#include "fredrows.h"
#include "fredstatements.h"
#include "odbcbackground.h"
#include "odbcextraction.h"
#include "odbcpollread.h"
#include "odbcstatement.h"

#include "database/msodbcclient.h"
#include "log/log.h"
#include "quit/quitsignal.h"
#include "settings/appsettings.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUrl>

namespace {

// Test overrides: while empty, the constants declared in FredApi are used.
QString g_localTablesFolder;
QString g_defaultDirectory;

// Settings keys, read by loadStoredSettings and written by setPath and the setters that store each
// flag.
const char *const pathKey = "Integration/fredApiPath";
const char *const enabledKey = "Integration/fredApiEnabled";
const char *const prescriptionsKey = "Integration/fredApiPrescriptionsEnabled";
const char *const invoicesKey = "Integration/fredApiInvoicesEnabled";

QString localTables()
{
    return g_localTablesFolder.isEmpty() ? QLatin1String(FredApi::localTablesFolder) : g_localTablesFolder;
}

QString defaultDirectory()
{
    return g_defaultDirectory.isEmpty() ? QLatin1String(FredApi::defaultFredDirectory) : g_defaultDirectory;
}

// The script reads word their lines with four blanks; both name the
// asynchronous read when the statement cannot be prepared.
OdbcRead::Words scriptWords()
{
    OdbcRead::Words w;
    w.lockTimedOut = {QStringLiteral(" TIMED OUT")};
    w.start = {QStringLiteral("    START")};
    w.complete = {QStringLiteral("    COMPLETE")};
    w.unusable = {QStringLiteral("    FAILED: Invalid Fred Directory")};
    w.invalidFrom = {QStringLiteral("    FAILED: Invalid fromDate")};
    w.invalidTo = {QStringLiteral("    FAILED: Invalid toDate")};
    w.openFailed = {QStringLiteral("    FAILED: Database Failed to open - %1")};
    // Unlike the extraction words, this has no %1, so the driver's message is not logged when
    // preparing fails.
    w.prepareFailed = {QStringLiteral("    FAILED: Unable to prepare query: FredApi::getScripts()")};
    w.executeFailed = {QStringLiteral("    FAILED: Failed to execute statement - %1")};
    w.fetchFailed = {QStringLiteral("    FAILED: Failed to read rows - %1")};
    w.rowFailed = {QStringLiteral("    FAILED: %1")};
    return w;
}

// The extractions' prefix ends in six blanks; their first line names the
// statement.
OdbcRead::Words extractionWords(const QString &statement)
{
    OdbcRead::Words w;
    w.lockTimedOut = {QStringLiteral("TIMED OUT")};
    // The statement text itself follows, so the log shows exactly what ran.
    w.start = {QStringLiteral("Executing query ") + statement};
    w.complete = {QStringLiteral("COMPLETE")};
    w.unusable = {QStringLiteral("FAILED: Invalid Fred Directory")};
    w.invalidFrom = {QStringLiteral("FAILED: Invalid fromDate")};
    w.invalidTo = {QStringLiteral("FAILED: Invalid toDate")};
    w.openFailed = {QStringLiteral("FAILED: Database Failed to open - %1")};
    w.prepareFailed = {QStringLiteral("FAILED: Unable to prepare query - %1")};
    w.executeFailed = {QStringLiteral("FAILED: Failed to execute statement - %1")};
    w.fetchFailed = {QStringLiteral("FAILED: Failed to read rows - %1")};
    w.rowFailed = {QStringLiteral("FAILED: %1")};
    return w;
}

} // namespace

void FredApi::setLocalTablesFolderForTesting(const QString &folder)
{
    g_localTablesFolder = folder;
}

void FredApi::setDefaultDirectoryForTesting(const QString &directory)
{
    g_defaultDirectory = directory;
}

// The drug tables get a factory rather than a connection, so each lookup builds one from the path
// that is current when it runs.
FredApi::FredApi(QObject *parent)
    : IntegrationApi(parent)
    , scriptBufferFile(OdbcExtraction::bufferFilePath(QStringLiteral("fred"), "_initialBufferScript.json"))
    , patientBufferFile(OdbcExtraction::bufferFilePath(QStringLiteral("fred"), "_initialBufferPatient.json"))
    , scriptZipFile(OdbcExtraction::bufferFilePath(QStringLiteral("fred"), "_initialBufferScript.gzip"))
    , patientZipFile(OdbcExtraction::bufferFilePath(QStringLiteral("fred"), "_initialBufferPatient.gzip"))
    , tables(std::make_unique<FredDrugTables>([this] { return connection(); }))
{
    settings = AppSettings::open(this);
}

FredApi::~FredApi() = default;

QString FredApi::path() const
{
    QMutexLocker locker(&pathMutex);
    return m_path;
}

void FredApi::setPath(const QString &value)
{
    const QUrl url(value, QUrl::TolerantMode);
    const QString newPath = url.isLocalFile() ? QDir::toNativeSeparators(url.toLocalFile()) : value;
    {
        QMutexLocker locker(&pathMutex);
        m_path = newPath;
    }
    settings->setValue(QLatin1String(pathKey), newPath);
    emit pathChanged();
    emit pathValidChanged();
}

bool FredApi::isFredDirectory(const QString &path)
{
    // A relative path (or none) would name a folder below whatever the
    // working directory happens to be.
    if (!QDir::isAbsolutePath(path))
        return false;
    const QString separator = QDir::separator();
    // Example: C:\FredHealth\Fred checks C:\FredHealth\Fred\DBFS\SCRIPT.DBF. A folder with that
    // name, or a missing file, gives false.
    return QFileInfo(path + separator + QStringLiteral("DBFS") + separator + QStringLiteral("SCRIPT.DBF")).isFile();
}

bool FredApi::isPathValid() const
{
    return isFredDirectory(path());
}

bool FredApi::foxProDriverInstalled()
{
    return FoxProDriverCheck::installed();
}

void FredApi::start()
{
    // A disabled integration keeps its active flag as it was.
    if (isEnabled())
        refreshActive();
}

OdbcRead::Connection FredApi::connectionTo(const std::shared_ptr<QMutex> &lock, const QString &name,
                                           const QString &tablesFolder)
{
    OdbcRead::Connection c;
    c.lock = lock;
    c.name = name;
    // The folder is quoted only when it holds ";", "{" or "}", which would
    // otherwise end the value early or add an attribute.
    c.string = QStringLiteral("Driver={Microsoft Visual FoxPro Driver};SourceType=DBF;SourceDB=")
        + MSODBCClient::quotedValue(tablesFolder)
        + QStringLiteral(";Exclusive=No;Collate=Machine;NULL=No;DELETED=No;BACKGROUNDFETCH=No;");
    c.driverType = QStringLiteral("QODBC");
    // No driver options are set; every setting travels in the connection string.
    c.options.clear();
    return c;
}

QString FredApi::connectionString() const
{
    return connection().string;
}

OdbcRead::Connection FredApi::connection() const
{
    // Every read of FRED DRIVER is given the same shared mutex, so they run one at a time. The
    // trailing slash ends the SourceDB folder, e.g. C:\FredHealth\Fred/DBFS/, with mixed
    // separators passed as they are.
    OdbcRead::Connection c = connectionTo(mutex, QLatin1String(connectionNameText), path() + QStringLiteral("/DBFS/"));
    c.setupNote = QStringLiteral("FredApi::setupDB: Attempting connection...");
    return c;
}

QString FredApi::logPrefix(const QString &operation, const QDateTime &from, const QDateTime &to) const
{
    return OdbcRead::prefix(QStringLiteral("FredApi::") + operation, from, to);
}

QString FredApi::findFredDirectory()
{
    return findFredDirectoryIn(localTables());
}

QString FredApi::findFredDirectoryIn(const QString &localTablesFolder)
{
    // A connection of its own, never the read's: no lock.
    const OdbcRead::Connection local = connectionTo(std::make_shared<QMutex>(),
                                                    QLatin1String(localConnectionNameText), localTablesFolder);
    // Stays empty unless the query runs, and loadSettings then stores the default directory
    // instead.
    QString result;
    OdbcRead::withConnection(local, nullptr, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        // A statement that cannot be prepared or run returns with the result still empty.
        if (!OdbcStatement::prepare(query, FredStatements::terminalConfiguration()) || !query.exec())
            return;
        QString terminal;
        QString dataPath;
        // With no row, terminal stays empty, so the non-terminal default is chosen below.
        if (query.next()) {
            terminal = query.value(QStringLiteral("ctermid")).toString().trimmed();
            dataPath = query.value(QStringLiteral("csysdbpath")).toString().trimmed();
        }
        // Only a terminal points elsewhere: a csysdbpath such as //server/fred/dbfs loses /dbfs
        // and gives //server/fred. The removal is case-sensitive, so /DBFS would stay. Any other
        // ctermid, or no row, gives C:/FredHealth/Fred.
        result = terminal == QLatin1String("TERMINAL") ? dataPath.remove(QStringLiteral("/dbfs"))
                                                       : QStringLiteral("C:/FredHealth/Fred");
    });
    return result;
}

void FredApi::loadSettings()
{
    // Any stored path, even an empty one, skips the search.
    if (settings->contains(QLatin1String(pathKey))) {
        loadStoredSettings();
        return;
    }
    // First start: the local installation's tables say where the shared
    // directory is. Their login (on a share, perhaps) runs off the window's
    // thread; the other settings follow its answer.
    findingDirectory = true;
    OdbcBackground::run<QString>(
        this, QStringLiteral("FredApi finding the Fred directory"),
        [folder = localTables()] { return findFredDirectoryIn(folder); },
        [this](const QString &found) {
            // Given up at the quit: the next start looks again.
            if (QuitSignal::isRaised())
                return;
            findingDirectory = false;
            // The dialog may have named one meanwhile.
            if (!settings->contains(QLatin1String(pathKey)))
                settings->setValue(QLatin1String(pathKey), found.isEmpty() ? defaultDirectory() : found);
            loadStoredSettings();
        });
}

void FredApi::loadStoredSettings()
{
    // setPath and setEnabled write their keys back. The two flag setters write only when the value
    // changes.
    setPath(settings->value(QLatin1String(pathKey)).toString());
    // Without stored values, the integration starts disabled with both kinds of read enabled.
    setEnabled(settings->value(QLatin1String(enabledKey), false).toBool());
    setPrescriptionsEnabled(settings->value(QLatin1String(prescriptionsKey), true).toBool());
    setInvoicesEnabled(settings->value(QLatin1String(invoicesKey), true).toBool());
    if (isEnabled())
        refreshActive();
}

bool FredApi::testConnection()
{
    log(QStringLiteral("------------------------"));
    log(QStringLiteral("TESTING FRED INTEGRATION"));
    // Only the presence of the file is tested; no ODBC connection is opened here.
    const bool ok = isPathValid();
    log(QStringLiteral("Database file script.dbf exists: ") + (ok ? QStringLiteral("true") : QStringLiteral("false")));
    if (ok) {
        const QString separator = QDir::separator();
        const QFileInfo script(path() + separator + QStringLiteral("DBFS") + separator + QStringLiteral("SCRIPT.DBF"));
        log(QStringLiteral("  script.dbf last modified on: ") + script.lastModified().toString(Qt::TextDate));
        log(QStringLiteral("  script.dbf last read on: ") + script.lastRead().toString(Qt::TextDate));
    }
    log(QStringLiteral("    TESTING COMPLETE    "));
    log(QStringLiteral("------------------------"));
    return ok;
}

bool FredApi::refreshActive()
{
    setActive(testConnection());
    return isActive();
}

void FredApi::activeChanging(bool wasActive, bool value)
{
    // An unchanged value logs nothing.
    if (value && !wasActive)
        log(QStringLiteral("FRED integration activated"));
    else if (!value && wasActive)
        log(QStringLiteral("FRED integration deactivated"));
}

void FredApi::setEnabled(bool value)
{
    // Written before the base call and with no equality check, so the key is refreshed on every
    // call.
    settings->setValue(QLatin1String(enabledKey), value);
    IntegrationApi::setEnabled(value);
}

void FredApi::setPrescriptionsEnabled(bool value)
{
    // For the same value, neither the key nor the base class changes.
    if (value == isPrescriptionsEnabled())
        return;
    settings->setValue(QLatin1String(prescriptionsKey), value);
    IntegrationApi::setPrescriptionsEnabled(value);
}

void FredApi::setInvoicesEnabled(bool value)
{
    if (value == isInvoicesEnabled())
        return;
    settings->setValue(QLatin1String(invoicesKey), value);
    IntegrationApi::setInvoicesEnabled(value);
}

QString FredApi::dispensingName()
{
    return QStringLiteral("fred");
}

void FredApi::onNetworkMessage(int type, QString)
{
    // Type 20 is answered with 21; every other type is ignored.
    if (type == 20)
        answerStatusQuestion(21);
}

void FredApi::getScripts(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    const QString prefix = logPrefix(QStringLiteral("getScripts"), from, to);
    ReadRun::scripts(this, from, to, ignoreRemoved,
                     [c = connection(), p = path(), prefix, from, to, target = QPointer<FredApi>(this)] {
                         return readScripts(c, p, prefix, from, to, false, target);
                     });
}

QList<IntegrationItem *> FredApi::getScriptsSync(QDateTime from, QDateTime to, QNetworkAccessManager *, bool *ok)
{
    const ReadResult<IntegrationItem> read = readScripts(connection(), path(),
                                                         logPrefix(QStringLiteral("getScriptsSync"), from, to),
                                                         from, to, true, QPointer<FredApi>(this));
    // ok is optional; the collected items are returned either way.
    if (ok)
        *ok = !read.failed;
    return read.items;
}

ReadResult<IntegrationItem> FredApi::readScripts(const OdbcRead::Connection &connection, const QString &path,
                                                 const QString &prefix, const QDateTime &from,
                                                 const QDateTime &to, bool sync, QPointer<FredApi> target)
{
    OdbcRead::Query query;
    // sync chooses both the statement and how FredRows builds each item.
    query.statement = sync ? FredStatements::scriptsSync(from, to) : FredStatements::scripts(from, to);
    query.hasWindow = true;
    query.from = from;
    query.to = to;
    // Checked when the read runs, against the copied path, so a directory gone since queuing is
    // reported through the unusable words.
    query.usable = [path] { return isFredDirectory(path); };

    OdbcRead::Outcome outcome;
    const ReadResult<IntegrationItem> read = OdbcPollRead::scripts(
        connection, prefix, scriptWords(), query, [sync](const QSqlRecord &row) { return FredRows::scriptItem(row, sync); },
        &outcome);
    if (outcome.statementFailed()) {
        // The flag belongs to the main thread, where the window reads it.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [target] {
                // Checked on the main thread, because the object may have been deleted since the
                // read began.
                if (target)
                    target->setActive(false);
            },
            Qt::QueuedConnection);
    }
    return read;
}

void FredApi::extract(const QString &operation, const QString &fileType, const QString &statement,
                      const QDateTime &from, const QDateTime &to, bool isInitialUpload, QFile *file,
                      QFile *zipFile, const QString &token)
{
    OdbcExtraction::Extraction x;
    // Produces, for example, "FredApi::extractScriptData(yyyy-MM-dd, patient data)" followed by
    // six blanks. The third field reads patient data whatever the operation.
    x.prefix = QStringLiteral("%1(%2, %3)      ")
                   .arg(QStringLiteral("FredApi::") + operation, to.toString(QStringLiteral("yyyy-MM-dd")),
                        QStringLiteral("patient data"));
    x.fileType = fileType;
    x.query.statement = statement;
    // Both ends are checked, also for the initial upload that reads every
    // patient: the file is dated by the window's end.
    x.query.hasWindow = true;
    x.query.from = from;
    x.query.to = to;
    // The path is copied now, as in readScripts, so the check uses the directory as it was when
    // the extraction was queued.
    x.query.usable = [p = path()] { return isFredDirectory(p); };
    x.file = file;
    x.zipFile = zipFile;
    x.isInitialUpload = isInitialUpload;
    x.token = token;
    OdbcExtraction::run(*this, connection(), x, extractionWords(statement));
}

void FredApi::extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload, QNetworkAccessManager *,
                                 const QString &token)
{
    const QString statement =
        isInitialUpload ? FredStatements::extractAllPatients() : FredStatements::extractPatients(from, to);
    extract(QStringLiteral("extractPatientData"), QStringLiteral("patient"), statement, from, to, isInitialUpload,
            &patientBufferFile, &patientZipFile, token);
}

void FredApi::extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload, QNetworkAccessManager *,
                                const QString &token)
{
    // Scripts use the windowed statement in both cases; isInitialUpload is only passed on to the
    // extraction.
    extract(QStringLiteral("extractScriptData"), QStringLiteral("script"), FredStatements::extractScripts(from, to),
            from, to, isInitialUpload, &scriptBufferFile, &scriptZipFile, token);
}

QString FredApi::getFredDrugCodeForBarcode(const QString &barcode, bool *ok)
{
    // The third argument is the default value handed to lookup, and ok is passed through
    // unchanged.
    return tables->lookup(FredDrugTables::BarcodeToDrugCode, barcode, QString(), ok).toString();
}

QString FredApi::getTPP(const QString &fredDrugCode, bool *ok)
{
    return tables->lookup(FredDrugTables::DrugCodeToTpp, fredDrugCode, QString(), ok).toString();
}

QString FredApi::getDrugSchedule(const QString &fredDrugCode, bool *ok)
{
    return tables->lookup(FredDrugTables::DrugCodeToSchedule, fredDrugCode, QString(), ok).toString();
}

int FredApi::getPackSize(const QString &fredDrugCode, bool *ok)
{
    // Pack size is given 1 as its default rather than 0.
    return tables->lookup(FredDrugTables::DrugCodeToPackSize, fredDrugCode, 1, ok).toInt();
}
