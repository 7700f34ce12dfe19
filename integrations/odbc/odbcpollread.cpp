/*
 * Implements the scripts and invoices polls over OdbcRead::readRows. A row handler collects one
 * item per row, or groups invoice rows by id and notes keys. An after-rows step runs on the
 * still-open connection, reads the keys of shared numbers when a statement is given, and builds
 * the invoices. InvoiceGroups carries both the grouped rows and the lowest key of each number,
 * which ownsNumber consults. A failed outcome deletes any items made and returns a failure.
 */
#include "odbcpollread.h"

#include "odbcrow.h"
#include "odbcstatement.h"

#include <QSqlError>
#include <QSqlQuery>

namespace OdbcPollRead {

void InvoiceGroups::add(const QString &id, const QSqlRecord &row)
{
    rows[id].append(row);
}

// Keeps the lowest key under keyBefore: noting "10" and then "9" for number 1001 leaves "9", and a
// later "A1" leaves it at "9". A key equal to the stored one changes nothing.
void InvoiceGroups::noteKey(const QString &number, const QString &key)
{
    const auto lowest = lowestKeys.find(number);
    if (lowest == lowestKeys.end())
        lowestKeys.insert(number, key);
    else if (keyBefore(key, lowest.value()))
        lowest.value() = key;
}

// A key equal to the lowest one owns the number. With "9" stored, key "9" gives keyBefore("9","9")
// false and owns it, while key "10" gives keyBefore("9","10") true and does not.
bool InvoiceGroups::ownsNumber(const QString &number, const QString &key) const
{
    const auto lowest = lowestKeys.constFind(number);
    return lowest == lowestKeys.constEnd() || !keyBefore(lowest.value(), key);
}

// Texts that don't parse as a qlonglong count as not whole: the empty text, "A1", and digits that
// overflow. "9" against "A1" returns aWhole, so true. "07" against "7" has equal values and falls
// to the text comparison, where "07" comes first.
bool keyBefore(const QString &a, const QString &b)
{
    bool aWhole = false;
    bool bWhole = false;
    const qlonglong aValue = a.toLongLong(&aWhole);
    const qlonglong bValue = b.toLongLong(&bWhole);
    if (aWhole != bWhole)
        return aWhole;
    if (aWhole && aValue != bValue)
        return aValue < bValue;
    return a < b;
}

QList<IntegrationInvoiceItem *> buildInvoices(const InvoiceGroups &groups, const InvoiceLineOf &lineOf,
                                              const InvoiceOf &makeInvoice)
{
    QList<IntegrationInvoiceItem *> items;
    // QMap iterates in key text order, so the invoices come out in that order.
    for (auto group = groups.rows.cbegin(); group != groups.rows.cend(); ++group) {
        QList<IntegrationInvoiceLine> lines;
        for (const QSqlRecord &row : group.value())
            lines.append(lineOf(row));
        // Every group is created by add together with a row, so constFirst always has a row to
        // return.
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

// Only the prepare and execute lines carry origin. Prepare stands alone without the prefix, and
// execute goes to the debug stream. With executeAfterFailedPrepare set, runQuery also executes
// after a failed prepare.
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

// Notes the key of every invoice the partner's table holds for the numbers
// of the window; false, with why, when the statement fails.
bool readSharedNumbers(QSqlDatabase &db, const SharedNumbers &shared, InvoiceGroups &groups, QString *why)
{
    QSqlQuery sql(db);
    sql.setForwardOnly(true);
    // The short circuit executes only a statement that prepared.
    const bool ran = OdbcStatement::prepare(sql, shared.statement) && sql.exec();
    if (ran) {
        const QByteArray number = shared.numberColumn.toLatin1();
        const QByteArray key = shared.keyColumn.toLatin1();
        while (sql.next()) {
            const OdbcRow row(sql.record());
            groups.noteKey(row.text(number.constData()), row.text(key.constData()));
        }
    }
    // A valid error after the loop means the fetch broke off part-way, and the keys already noted
    // are incomplete.
    if (ran && !sql.lastError().isValid())
        return true;
    *why = QStringLiteral("Unable to read the invoices that share a number: ") + sql.lastError().text();
    return false;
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
        [&](QSqlDatabase &, QString *) {
            logCount(prefix, words, read.items.size());
            return true;
        });
    // Written before any items are deleted, so a caller can react to the stage even on failure.
    if (ended)
        *ended = outcome;
    if (outcome.complete)
        return read;
    // A read that failed part-way may still hold the items made before it stopped.
    qDeleteAll(read.items);
    return ReadResult<IntegrationItem>::failure(outcome.reason);
}

ReadResult<IntegrationInvoiceItem> invoices(const OdbcRead::Connection &connection, const QString &prefix,
                                            const OdbcRead::Words &words, const OdbcRead::Query &query,
                                            const QString &idColumn, const InvoiceBuilder &build,
                                            const SharedNumbers &shared)
{
    InvoiceGroups groups;
    ReadResult<IntegrationInvoiceItem> read;
    const bool sharing = !shared.statement.isEmpty();
    const QByteArray id = idColumn.toLatin1();
    const QByteArray number = shared.numberColumn.toLatin1();
    const QByteArray key = shared.keyColumn.toLatin1();
    const OdbcRead::Outcome outcome = OdbcRead::readRows(
        connection, prefix, words, query,
        [&](const QSqlRecord &record, QString *) {
            const OdbcRow row(record);
            // The appended copy keeps this row's values, because runQuery's next setValue detaches
            // its own record from it.
            groups.add(row.text(id.constData()), record);
            if (sharing)
                groups.noteKey(row.text(number.constData()), row.text(key.constData()));
            return true;
        },
        [&](QSqlDatabase &db, QString *why) {
            // With no rows there is no number to ask about. A false return from readSharedNumbers
            // fills why, and runQuery then fails the read with rowFailed.
            if (sharing && !groups.rows.isEmpty() && !readSharedNumbers(db, shared, groups, why))
                return false;
            // Building inside afterRows happens before runQuery closes the connection.
            read.items = build(groups);
            logCount(prefix, words, read.items.size());
            return true;
        });
    if (outcome.complete)
        return read;
    qDeleteAll(read.items);
    return ReadResult<IntegrationInvoiceItem>::failure(outcome.reason);
}

} // namespace OdbcPollRead
