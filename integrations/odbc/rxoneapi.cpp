/*
 * Plugs RxOne into the shared ODBC integration. A profile fixes its names, status query type and
 * test statement. Each read builds a request (connection, log prefix, statement with its window,
 * log wording, row converter) and hands it to runScriptsRead, runScriptsReadSync, runInvoicesRead
 * or extract. The poll read and the calculator's sync read share scriptsRead and differ only in
 * whether the PBS-code statement and column are used. Row conversion and the code-to-text lookups
 * are done by RxOneRows.
 */
#include "rxoneapi.h"

#include "rxonerows.h"
#include "rxonestatements.h"

#include <QSqlRecord>

#include <memory>

namespace {

// The script reads and the extractions word their lines with five blanks,
// and name one routine when a statement does not prepare.
OdbcRead::Words scriptWords()
{
    OdbcRead::Words w;
    // Only the prepare-failure line is set here. scriptsRead adds its counted line, while both
    // extractions pass this set unchanged, so their failures also name getScripts.
    w.prepareFailed = {QStringLiteral("     FAILED: Unable to prepare query: RxOne::getScripts()")};
    return w;
}

} // namespace

OdbcIntegrationProfile RxOneApi::rxOneProfile()
{
    OdbcIntegrationProfile profile;
    profile.dispensingName = QStringLiteral("rxone");
    profile.connectionName = QStringLiteral("RXONE DRIVER");
    profile.keyPrefix = QStringLiteral("RxOne");
    profile.logName = QStringLiteral("RxOneApi");
    profile.activatedText = QStringLiteral("RxOne integration activated");
    profile.deactivatedText = QStringLiteral("RxOne integration deactivated");
    profile.statusQueryType = 30;
    profile.testStatement = RxOneStatements::testConnection();
    profile.testEmptyText = QStringLiteral("TPP is empty in RxOne");
    return profile;
}

RxOneApi::RxOneApi(QObject *parent)
    : OdbcLoginIntegration(rxOneProfile(), parent)
{
}

QString RxOneApi::genderName(int code)
{
    return RxOneRows::genderName(code);
}

QString RxOneApi::stateName(int code)
{
    return RxOneRows::stateName(code);
}

void RxOneApi::getScripts(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    // false picks RxOneStatements::scripts() and leaves the PBS item code unset on every item;
    // ignoreRemoved goes to the runner, not into the read.
    runScriptsRead(scriptsRead(QStringLiteral("getScripts"), from, to, false), ignoreRemoved);
}

QList<IntegrationItem *> RxOneApi::getScriptsSync(QDateTime from, QDateTime to, QNetworkAccessManager *manager,
                                                  bool *ok)
{
    Q_UNUSED(manager)
    return runScriptsReadSync(scriptsRead(QStringLiteral("getScriptsSync"), from, to, true), ok);
}

OdbcIntegration::ScriptsRead RxOneApi::scriptsRead(const QString &operation, const QDateTime &from,
                                                   const QDateTime &to, bool withPbsCode) const
{
    ScriptsRead read;
    read.connection = connection();
    read.prefix = logPrefix(operation, from, to);
    read.query = OdbcRead::windowQuery(
        withPbsCode ? RxOneStatements::scriptsWithPbsCode() : RxOneStatements::scripts(), from, to);
    read.words = scriptWords();
    read.words.counted = {QStringLiteral("     Adding %1 script(s) to the database")};
    // make_shared runs once, when the lambda is built, so every row of this read shares one
    // OdbcColumns. The shared_ptr keeps it alive in every copy of toItem after scriptsRead
    // returns, and each call of scriptsRead starts a fresh one.
    read.toItem = [withPbsCode, columns = std::make_shared<OdbcColumns>()](const QSqlRecord &row) {
        return RxOneRows::scriptItem(row, withPbsCode, columns.get());
    };
    return read;
}

void RxOneApi::getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    InvoicesRead read;
    read.connection = connection();
    read.prefix = logPrefix(QStringLiteral("getInvoices"), from, to);
    read.query = OdbcRead::windowQuery(RxOneStatements::invoices(), from, to);
    read.words = OdbcPollRead::invoiceWords(QStringLiteral("RxOneApi::getInvoices::<lambda_2>::operator ()"));
    read.build = RxOneRows::invoiceItems;
    runInvoicesRead(read, ignoreRemoved);
}

void RxOneApi::extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload,
                                  QNetworkAccessManager *manager, const QString &token)
{
    Q_UNUSED(manager)
    Extraction patients = analyticsExtraction(Analytics::Patients, isInitialUpload, token);
    // Every person, whatever the window: the prefix carries no window.
    patients.prefix = QStringLiteral("RxOneApi::extractPatientData");
    // The statement is set directly, not through OdbcRead::windowQuery as the other reads do, and
    // the window is stored beside it.
    patients.query.statement = RxOneStatements::extractPatients();
    patients.query.from = from;
    patients.query.to = to;
    extract(patients, scriptWords());
}

void RxOneApi::extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload,
                                 QNetworkAccessManager *manager, const QString &token)
{
    Q_UNUSED(manager)
    Extraction scripts = analyticsExtraction(Analytics::Scripts, isInitialUpload, token);
    scripts.prefix = logPrefix(QStringLiteral("extractScriptData"), from, to);
    scripts.query = OdbcRead::windowQuery(RxOneStatements::extractScripts(), from, to);
    extract(scripts, scriptWords());
}
