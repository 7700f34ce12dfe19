#include "odbcpollread.h"

namespace OdbcPollRead {

void InvoiceGroups::add(const QString &id, const QSqlRecord &row)
{
    QList<QSqlRecord> &group = rows[id];
    if (group.isEmpty())
        arrival.append(id);
    group.append(row);
}

QList<IntegrationInvoiceItem *> buildInvoices(const InvoiceGroups &groups, const InvoiceLineOf &lineOf,
                                              const InvoiceOf &makeInvoice)
{
    QList<IntegrationInvoiceItem *> items;
    for (auto group = groups.rows.cbegin(); group != groups.rows.cend(); ++group) {
        QList<IntegrationInvoiceLine> lines;
        for (const QSqlRecord &row : group.value())
            lines.append(lineOf(row));
        items.append(makeInvoice(group.key(), group.value().constFirst(), lines));
    }
    return items;
}

QString sexFromLetter(const QString &code)
{
    if (code == QLatin1String("M"))
        return QStringLiteral("Male");
    if (code == QLatin1String("F"))
        return QStringLiteral("Female");
    return QStringLiteral("Other");
}

OdbcRead::Words invoiceWords(const QString &origin)
{
    OdbcRead::Words w;
    w.lockTimedOut = {QStringLiteral(" TIMED OUT")};
    w.complete = {QStringLiteral("    COMPLETE")};
    w.invalidFrom = {QStringLiteral("    FAILED: Invalid fromDate")};
    w.invalidTo = {QStringLiteral("    FAILED: Invalid toDate")};
    w.openFailed = {QStringLiteral("    FAILED: Database Failed to open - %1")};
    w.prepareFailed = {origin + QStringLiteral(": Unable to prepare query"), OdbcRead::Line::Alone};
    w.executeFailed = {origin + QStringLiteral(" Failed to execute statement, error: \"%1\""),
                       OdbcRead::Line::DebugStream};
    w.fetchFailed = {QStringLiteral("    Failed to execute statement, error: %1")};
    w.rowFailed = {QStringLiteral("    FAILED: %1")};
    w.counted = {QStringLiteral("    Found %1 invoice(s)")};
    w.executeAfterFailedPrepare = true;
    return w;
}

namespace {

void logCount(const QString &prefix, const OdbcRead::Words &words, int count)
{
    if (!words.counted.text.isEmpty())
        OdbcRead::log(prefix, words.counted, QString::number(count));
}

} // namespace

ReadResult<IntegrationItem> scripts(const OdbcRead::Connection &connection, const QString &prefix,
                                    const OdbcRead::Words &words, const OdbcRead::Query &query,
                                    const ScriptRow &toItem, OdbcRead::Outcome *ended)
{
    ReadResult<IntegrationItem> read;
    const OdbcRead::Outcome outcome = OdbcRead::readRows(
        connection, prefix, words, query,
        [&](const QSqlRecord &row, QString *) {
            read.items.append(toItem(row));
            return true;
        },
        [&] { logCount(prefix, words, read.items.size()); });
    if (ended)
        *ended = outcome;
    if (outcome.complete)
        return read;
    qDeleteAll(read.items);
    return ReadResult<IntegrationItem>::failure(outcome.reason);
}

ReadResult<IntegrationInvoiceItem> invoices(const OdbcRead::Connection &connection, const QString &prefix,
                                            const OdbcRead::Words &words, const OdbcRead::Query &query,
                                            const QString &idColumn, const InvoiceBuilder &build)
{
    InvoiceGroups groups;
    const OdbcRead::Outcome outcome = OdbcRead::readRows(
        connection, prefix, words, query,
        [&](const QSqlRecord &row, QString *) {
            groups.add(row.value(idColumn).toString(), row);
            return true;
        },
        [&] { logCount(prefix, words, groups.rows.size()); });
    if (!outcome.complete)
        return ReadResult<IntegrationInvoiceItem>::failure(outcome.reason);
    ReadResult<IntegrationInvoiceItem> read;
    read.items = build(groups);
    return read;
}

} // namespace OdbcPollRead
