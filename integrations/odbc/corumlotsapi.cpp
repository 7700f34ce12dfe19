/*
 * Connects the Corum LOTS integration to the shared ODBC read machinery. Each read call fills a
 * description (connection, log prefix, statement with its window, log wording and a row converter)
 * and hands it to a runner of the base class. The polling script read and the 60-day calculator's
 * script read differ only in the statement, the operation named in the log prefix and whether the
 * PBS code is read. Invoices are grouped and built by CorumLotsRows::invoiceItems, and analytics
 * extractions take their statements from CorumLotsStatements.
 */
#include "corumlotsapi.h"

#include "corumlotsrows.h"
#include "corumlotsstatements.h"

#include <QSqlRecord>

namespace {

// The script reads and the extractions word their lines with five blanks.
OdbcRead::Words scriptWords(const QString &operation)
{
    // Only the prepare-failure line is set here. Callers add the rest, as scriptsRead does with
    // the counted line.
    OdbcRead::Words w;
    w.prepareFailed = {QStringLiteral("     FAILED: Unable to prepare query: ") + operation + QStringLiteral("()")};
    return w;
}

// The invoice read words its lines its own way, with four blanks.
OdbcRead::Words invoiceWords()
{
    // Starts from OdbcPollRead's shared invoice wording, with executeAfterFailedPrepare switched
    // off for this integration's invoice read.
    OdbcRead::Words w = OdbcPollRead::invoiceWords(QStringLiteral("CorumLotsApi::readInvoices"));
    w.executeAfterFailedPrepare = false;
    return w;
}

} // namespace

// Static, so that it can be built in the constructor's initialiser list for the base class.
// statusQueryType is passed through as given.
OdbcIntegrationProfile CorumLotsApi::lotsProfile()
{
    OdbcIntegrationProfile profile;
    profile.dispensingName = QStringLiteral("corumlots");
    profile.connectionName = QStringLiteral("CORUM LOTS DRIVER");
    profile.keyPrefix = QStringLiteral("CorumLots");
    profile.logName = QStringLiteral("CorumLotsApi");
    profile.activatedText = QStringLiteral("Corum Lots integration activated");
    profile.deactivatedText = QStringLiteral("Corum Lots integration deactivated");
    profile.statusQueryType = 18;
    profile.testStatement = CorumLotsStatements::testConnection();
    profile.testEmptyText = QStringLiteral("AMTData is empty in Corum Lots");
    return profile;
}

CorumLotsApi::CorumLotsApi(QObject *parent)
    : OdbcLoginIntegration(lotsProfile(), parent)
{
}

void CorumLotsApi::getScripts(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    // The polling read uses the plain statement and no PBS code. ignoreRemoved goes to the runner
    // unchanged.
    runScriptsRead(scriptsRead(QStringLiteral("getScripts"), from, to, false), ignoreRemoved);
}

QList<IntegrationItem *> CorumLotsApi::getScriptsSync(QDateTime from, QDateTime to,
                                                      QNetworkAccessManager *manager, bool *ok)
{
    // An ODBC read has no use for the network manager. ok is passed on to the sync runner.
    Q_UNUSED(manager)
    return runScriptsReadSync(scriptsRead(QStringLiteral("getScriptsSync"), from, to, true), ok);
}

OdbcIntegration::ScriptsRead CorumLotsApi::scriptsRead(const QString &operation, const QDateTime &from,
                                                       const QDateTime &to, bool withPbsCode) const
{
    ScriptsRead read;
    read.connection = connection();
    read.prefix = logPrefix(operation, from, to);
    // The statement is chosen by the same withPbsCode flag the converter gets, so
    // SNHSCodeDispensed is only read when the statement selects it.
    read.query = OdbcRead::windowQuery(
        withPbsCode ? CorumLotsStatements::scriptsWithPbsCode() : CorumLotsStatements::scripts(), from, to);
    // Both script reads log a prepare failure under the getScripts name, while the prefix names
    // the actual operation.
    read.words = scriptWords(QStringLiteral("CorumLotsApi::getScripts"));
    read.words.counted = {QStringLiteral("     Adding %1 script(s) to the database")};
    // withPbsCode is captured by value, so the converter stays usable after this call returns.
    read.toItem = [withPbsCode](const QSqlRecord &row) { return CorumLotsRows::scriptItem(row, withPbsCode); };
    return read;
}

void CorumLotsApi::getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    InvoicesRead read;
    read.connection = connection();
    read.prefix = logPrefix(QStringLiteral("getInvoices"), from, to);
    read.query = OdbcRead::windowQuery(CorumLotsStatements::invoices(), from, to);
    read.words = invoiceWords();
    // build receives the grouped rows and returns one invoice per group.
    read.build = CorumLotsRows::invoiceItems;
    runInvoicesRead(read, ignoreRemoved);
}

void CorumLotsApi::extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload,
                                      QNetworkAccessManager *manager, const QString &token)
{
    Q_UNUSED(manager)
    Extraction patients = analyticsExtraction(Analytics::Patients, isInitialUpload, token);
    // Every patient, whatever the window: the prefix carries no window.
    patients.prefix = QStringLiteral("CorumLotsApi::extractPatientData");
    // from and to are still stored on the query, though extractPatients contains no %1 or %2 to
    // take them.
    patients.query.statement = CorumLotsStatements::extractPatients();
    patients.query.from = from;
    patients.query.to = to;
    extract(patients, scriptWords(patients.prefix));
}

void CorumLotsApi::extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload,
                                     QNetworkAccessManager *manager, const QString &token)
{
    Q_UNUSED(manager)
    Extraction scripts = analyticsExtraction(Analytics::Scripts, isInitialUpload, token);
    scripts.prefix = logPrefix(QStringLiteral("extractScriptData"), from, to);
    scripts.query = OdbcRead::windowQuery(CorumLotsStatements::extractScripts(), from, to);
    // The log prefix carries the window, while the wording names only the operation.
    extract(scripts, scriptWords(QStringLiteral("CorumLotsApi::extractScriptData")));
}
