#include "corumlotsapi.h"

#include "corumlotsrows.h"
#include "corumlotsstatements.h"

#include <QSqlRecord>

namespace {

// The script reads and the extractions word their lines with five blanks.
OdbcRead::Words scriptWords(const QString &operation)
{
    OdbcRead::Words w;
    w.prepareFailed = {QStringLiteral("     FAILED: Unable to prepare query: ") + operation + QStringLiteral("()")};
    return w;
}

// The invoice read words its lines its own way, with four blanks.
OdbcRead::Words invoiceWords()
{
    OdbcRead::Words w;
    w.lockTimedOut = {QStringLiteral(" TIMED OUT")};
    w.complete = {QStringLiteral("    COMPLETE")};
    w.invalidFrom = {QStringLiteral("    FAILED: Invalid fromDate")};
    w.invalidTo = {QStringLiteral("    FAILED: Invalid toDate")};
    w.openFailed = {QStringLiteral("    FAILED: Database Failed to open - %1")};
    w.prepareFailed = {QStringLiteral("CorumLotsApi::readInvoices: Unable to prepare query"), OdbcRead::Line::Alone};
    w.executeFailed = {QStringLiteral("CorumLotsApi::readInvoices Failed to execute statement, error: \"%1\""),
                       OdbcRead::Line::DebugStream};
    w.fetchFailed = {QStringLiteral("    Failed to execute statement, error: %1")};
    w.rowFailed = {QStringLiteral("    FAILED: %1")};
    return w;
}

OdbcRead::Query windowQuery(const QString &statement, const QDateTime &from, const QDateTime &to)
{
    OdbcRead::Query query;
    query.statement = OdbcRead::withWindow(statement, from, to);
    query.hasWindow = true;
    query.from = from;
    query.to = to;
    return query;
}

} // namespace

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
    const QString prefix = logPrefix(QStringLiteral("getScripts"), from, to);
    ReadRun::scripts(this, from, to, ignoreRemoved,
                     [c = connection(), prefix, from, to] { return readScripts(c, prefix, from, to, false); });
}

QList<IntegrationItem *> CorumLotsApi::getScriptsSync(QDateTime from, QDateTime to,
                                                      QNetworkAccessManager *manager, bool *ok)
{
    Q_UNUSED(manager)
    const QString prefix = logPrefix(QStringLiteral("getScriptsSync"), from, to);
    const ReadResult<IntegrationItem> read = readScripts(connection(), prefix, from, to, true);
    if (ok)
        *ok = !read.failed;
    return read.items;
}

ReadResult<IntegrationItem> CorumLotsApi::readScripts(const OdbcRead::Connection &c, const QString &prefix,
                                                      const QDateTime &from, const QDateTime &to,
                                                      bool withPbsCode)
{
    const QString statement =
        withPbsCode ? CorumLotsStatements::scriptsWithPbsCode() : CorumLotsStatements::scripts();
    ReadResult<IntegrationItem> read;
    const OdbcRead::Outcome outcome = OdbcRead::readRows(
        c, prefix, scriptWords(QStringLiteral("CorumLotsApi::getScripts")), windowQuery(statement, from, to),
        [&](const QSqlRecord &row, QString *) {
            read.items.append(CorumLotsRows::scriptItem(row, withPbsCode));
            return true;
        },
        [&] {
            OdbcRead::log(prefix, {QStringLiteral("     Adding ") + QString::number(read.items.size())
                                   + QStringLiteral(" script(s) to the database")});
        });
    if (outcome.complete)
        return read;
    qDeleteAll(read.items);
    return ReadResult<IntegrationItem>::failure(outcome.reason);
}

void CorumLotsApi::getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    const QString prefix = logPrefix(QStringLiteral("getInvoices"), from, to);
    ReadRun::invoices(this, from, to, ignoreRemoved,
                      [c = connection(), prefix, from, to] { return readInvoices(c, prefix, from, to); });
}

ReadResult<IntegrationInvoiceItem> CorumLotsApi::readInvoices(const OdbcRead::Connection &c,
                                                              const QString &prefix, const QDateTime &from,
                                                              const QDateTime &to)
{
    CorumLotsRows::InvoiceGroups groups;
    const OdbcRead::Outcome outcome = OdbcRead::readRows(
        c, prefix, invoiceWords(), windowQuery(CorumLotsStatements::invoices(), from, to),
        [&](const QSqlRecord &row, QString *) {
            groups[row.value(QStringLiteral("InvoiceID")).toString()].append(row);
            return true;
        },
        [&] {
            OdbcRead::log(prefix, {QStringLiteral("    Found ") + QString::number(groups.size())
                                   + QStringLiteral(" invoice(s)")});
        });
    if (!outcome.complete)
        return ReadResult<IntegrationInvoiceItem>::failure(outcome.reason);
    ReadResult<IntegrationInvoiceItem> read;
    read.items = CorumLotsRows::invoiceItems(groups);
    return read;
}

void CorumLotsApi::extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload,
                                      QNetworkAccessManager *manager, const QString &token)
{
    Q_UNUSED(manager)
    Extraction patients;
    // Every patient, whatever the window: the prefix carries no window.
    patients.prefix = QStringLiteral("CorumLotsApi::extractPatientData");
    patients.fileType = QStringLiteral("patient");
    patients.query.statement = CorumLotsStatements::extractPatients();
    patients.query.from = from;
    patients.query.to = to;
    patients.file = &patientBufferFile;
    patients.zipFile = &patientZipFile;
    patients.isInitialUpload = isInitialUpload;
    patients.token = token;
    extract(patients, scriptWords(patients.prefix));
}

void CorumLotsApi::extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload,
                                     QNetworkAccessManager *manager, const QString &token)
{
    Q_UNUSED(manager)
    Extraction scripts;
    scripts.prefix = logPrefix(QStringLiteral("extractScriptData"), from, to);
    scripts.fileType = QStringLiteral("script");
    scripts.query = windowQuery(CorumLotsStatements::extractScripts(), from, to);
    scripts.file = &scriptBufferFile;
    scripts.zipFile = &scriptZipFile;
    scripts.isInitialUpload = isInitialUpload;
    scripts.token = token;
    extract(scripts, scriptWords(QStringLiteral("CorumLotsApi::extractScriptData")));
}
