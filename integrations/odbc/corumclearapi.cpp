/*
 * Sets up the ODBC login integration for this dispensing system: its profile of names and texts,
 * the words used in its log lines, and a client folder that tests can replace. The connection test
 * first runs the connection utility with the access id, lets the user, password, server and
 * database it prints override the saved login texts, and tests with the result. The printed
 * details travel back in the outcome, and connectionTestAnswered stores them through the setters.
 * Script reads, polling or blocking, run one statement bound to the time window, resolve the
 * column positions from the first row, and convert each row into an item.
 */
#include "corumclearapi.h"

#include "clearconnectutility.h"
#include "corumclearrows.h"

#include <QDebug>
#include <QSettings>
#include <QSqlRecord>

#include <optional>

namespace {

// Test overrides: the folder is read when an object is built and the time-out when a fetch or test
// is prepared. An empty folder means the built-in Windows folder.
QString g_clientDirectoryForTesting;
int g_utilityTimeoutMs = ClearConnectUtility::defaultFirstOutputTimeoutMs;

OdbcIntegrationProfile corumClearProfile()
{
    OdbcIntegrationProfile p;
    p.dispensingName = QStringLiteral("corumclear");
    p.connectionName = QLatin1String(CorumClearApi::connectionNameText);
    p.keyPrefix = QStringLiteral("CorumClear");
    p.logName = QStringLiteral("CorumClearApi");
    p.activatedText = QStringLiteral("Corum Clear integration activated");
    p.deactivatedText = QStringLiteral("Corum Clear integration deactivated");
    p.statusQueryType = 16;
    p.storesContentFlags = false;
    p.testStatement = QLatin1String(CorumClearApi::testStatement);
    p.testEmptyText = QLatin1String(CorumClearApi::testEmptyText);
    return p;
}

// Corum Clear's reads word their lines with four blanks.
OdbcRead::Words clearWords()
{
    OdbcRead::Words w;
    w.lockTimedOut = {QStringLiteral(" TIMED OUT")};
    w.start = {QStringLiteral("    START")};
    w.complete = {QStringLiteral("    COMPLETE")};
    w.invalidFrom = {QStringLiteral("    FAILED: Invalid fromDate")};
    w.invalidTo = {QStringLiteral("    FAILED: Invalid toDate")};
    w.openFailed = {QStringLiteral("    FAILED: Database Failed to open - %1")};
    w.prepareFailed = {QStringLiteral("    FAILED: Unable to prepare query: ")};
    w.executeFailed = {QStringLiteral("    FAILED: Failed to execute statement - %1")};
    w.fetchFailed = {QStringLiteral("    FAILED: Failed to read rows - %1")};
    w.rowFailed = {QStringLiteral("    FAILED: %1")};
    return w;
}

} // namespace

void CorumClearApi::setClientDirectoryForTesting(const QString &directory)
{
    g_clientDirectoryForTesting = directory;
}

void CorumClearApi::setUtilityTimeoutForTesting(int milliseconds)
{
    // Zero or a negative value restores the default of 30000 ms.
    g_utilityTimeoutMs = milliseconds > 0 ? milliseconds : ClearConnectUtility::defaultFirstOutputTimeoutMs;
}

CorumClearApi::CorumClearApi(QObject *parent)
    : OdbcLoginIntegration(corumClearProfile(), parent)
    , m_clientDirectory(g_clientDirectoryForTesting.isEmpty()
                            ? QString::fromLatin1(windowsClientDirectory)
                            : g_clientDirectoryForTesting)
{
    // Corum Clear is scripts only, and always reads them.
    setPrescriptionsEnabled(true);
}

QMap<QString, QString> CorumClearApi::fetchClearConnectDetails()
{
    // The utility gets a single argument, the access id, which falls back to defaultAccessId when
    // the settings lack it.
    return ClearConnectUtility::fetch(ClearConnectUtility::programPath(m_clientDirectory),
                                      {accessId(*settingsFile())}, g_utilityTimeoutMs);
}

QString CorumClearApi::accessId(const QSettings &settings)
{
    return settings.value(QLatin1String(accessIdSetting), QLatin1String(defaultAccessId)).toString();
}

namespace {

// The four details the test takes, in the order the setters take them.
const char *const userIdDetail = "User ID";
const char *const passwordDetail = "Password";
const char *const serverDetail = "Data Source";
const char *const databaseDetail = "database";

} // namespace

OdbcIntegration::TestBody CorumClearApi::connectionTestBody() const
{
    // The program path, access id, time-out, driver part, login texts and connection are taken by
    // value as they are when the body is made.
    return [program = ClearConnectUtility::programPath(m_clientDirectory), id = accessId(*settingsFile()),
            timeoutMs = g_utilityTimeoutMs, driver = driverPart(), login = loginTexts(), c = connection()]() mutable {
        const QMap<QString, QString> details = ClearConnectUtility::fetch(program, {id}, timeoutMs);
        // Each detail overrides the saved text only when the utility printed it; an empty map,
        // when the utility gave no output, leaves the saved login as it was.
        login.username = details.value(QLatin1String(userIdDetail), login.username);
        login.password = details.value(QLatin1String(passwordDetail), login.password);
        login.server = details.value(QLatin1String(serverDetail), login.server);
        login.database = details.value(QLatin1String(databaseDetail), login.database);
        // The connection string is rebuilt from the merged texts on the captured connection before
        // the locked count test runs.
        c.string = loginString(driver, login);
        TestOutcome outcome = lockedTest(*c.lock, [&] {
            return countTest(c, QLatin1String(testStatement), QLatin1String(testEmptyText));
        });
        // The details go back with the outcome so that connectionTestAnswered can store them on
        // this object.
        outcome.fetched = details;
        return outcome;
    };
}

void CorumClearApi::connectionTestAnswered(const TestOutcome &outcome)
{
    const QMap<QString, QString> &details = outcome.fetched;
    // Every printed detail is stored even when the test failed; details the utility did not print
    // leave their setting unchanged.
    if (details.contains(QLatin1String(userIdDetail)))
        setUsername(details.value(QLatin1String(userIdDetail)));
    if (details.contains(QLatin1String(passwordDetail)))
        setPassword(details.value(QLatin1String(passwordDetail)));
    if (details.contains(QLatin1String(serverDetail)))
        setServerName(details.value(QLatin1String(serverDetail)));
    if (details.contains(QLatin1String(databaseDetail)))
        setDatabaseName(details.value(QLatin1String(databaseDetail)));
    // A failure is logged unless it came only from the lock being busy.
    if (!outcome.passed && !outcome.lockBusy)
        qDebug() << "CorumClearApi::testConnection" << outcome.failure;
}

void CorumClearApi::getScripts(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    const QString prefix = logPrefix(QStringLiteral("getScripts"), from, to);
    ReadRun::scripts(this, from, to, ignoreRemoved,
                     [c = connection(), from, to, prefix] { return readScripts(c, from, to, prefix, false); });
}

QList<IntegrationItem *> CorumClearApi::getScriptsSync(QDateTime from, QDateTime to,
                                                       QNetworkAccessManager *, bool *ok)
{
    const ReadResult<IntegrationItem> read =
        readScripts(connection(), from, to, logPrefix(QStringLiteral("getScriptsSync"), from, to), true);
    // ok may be null when the caller does not need the flag.
    if (ok)
        *ok = !read.failed;
    return read.items;
}

ReadResult<IntegrationItem> CorumClearApi::readScripts(const OdbcRead::Connection &connection,
                                                       const QDateTime &from, const QDateTime &to,
                                                       const QString &prefix, bool sync)
{
    // The variant selects both the statement and the column layout it yields.
    const auto variant = sync ? CorumClearRows::Variant::Sync : CorumClearRows::Variant::Polling;
    OdbcRead::Query query;
    query.statement = CorumClearRows::statement(variant);
    // The bound values are converted to UTC, while the window keeps from and to as they were
    // passed.
    query.bound = {{QStringLiteral(":fromDate"), from.toUTC()}, {QStringLiteral(":toDate"), to.toUTC()}};
    query.hasWindow = true;
    query.from = from;
    query.to = to;

    ReadResult<IntegrationItem> read;
    std::optional<CorumClearRows::Columns> columns;
    const OdbcRead::Outcome outcome =
        OdbcRead::readRows(connection, prefix, clearWords(), query, [&](const QSqlRecord &row, QString *) {
            // Column positions are resolved once from the first row and reused for every later row
            // of the same statement.
            if (!columns)
                columns = CorumClearRows::Columns::resolve(row, variant);
            read.items.append(CorumClearRows::toItem(row, *columns, variant));
            return true;
        });
    if (outcome.complete)
        return read;
    // An incomplete read deletes the items it already made and returns only the failure reason,
    // never a partial list.
    qDeleteAll(read.items);
    return ReadResult<IntegrationItem>::failure(outcome.reason);
}
