#pragma once

#include "odbcread.h"

#include "core/readrun.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QSqlRecord>
#include <QString>
#include <QStringList>

#include <functional>

// The two polling reads every ODBC partner has, over OdbcRead::readRows:
// scripts, one record a row, and invoices, rows grouped by the text of their
// invoice id. Each ends in all its records or in a failure: the records of
// a read that failed part-way are deleted, never handed out.
//
// Threads: run on whatever thread calls them (a pool thread for the polls,
// the calculator's for the synchronous read); the mapping functions must
// use nothing but the row they are given.
namespace OdbcPollRead {

// Invoice rows grouped by the text of their id, each group's rows in the
// order they arrived; the groups in text order of their ids ("10" before
// "9").
//
// Invoices can share a number (two suppliers' invoice 1001). The queue knows
// an invoice by its source id, which names its number, so all but one of
// them add a key of their own (their id, or their supplier's) to it. Which
// one keeps the plain id must not depend on the window: the lowest key of
// the number among all the invoices of the partner's table (SharedNumbers)
// does, and this read's rows count too.
struct InvoiceGroups
{
    QMap<QString, QList<QSqlRecord>> rows;
    // The lowest key of each invoice number met (keyBefore's order).
    QHash<QString, QString> lowestKeys;

    void add(const QString &id, const QSqlRecord &row);
    void noteKey(const QString &number, const QString &key);
    // Whether the invoice of key keeps the plain source id of its number:
    // no lower key of that number was noted (true for a number never noted).
    bool ownsNumber(const QString &number, const QString &key) const;
};

// The order of invoice keys: whole numbers by value and before any other
// text, texts by their characters ("9" before "10" before "A1"); equal
// values ("07", "7") by their characters.
bool keyBefore(const QString &a, const QString &b);

// The further statement of an invoice read whose invoices can share a
// number: after the rows, on the same connection, it lists the number and
// key of every invoice of the partner's table whose number this window's
// rows hold (more rows do no harm). No statement: nothing is asked, and
// every invoice keeps the plain id.
struct SharedNumbers
{
    QString statement;   // the window filled in
    QString numberColumn = QStringLiteral("InvoiceNumber");
    QString keyColumn;   // also in the rows of the read's own statement
};

// A new record of one row, owned by the caller.
using ScriptRow = std::function<IntegrationItem *(const QSqlRecord &row)>;
// New invoices of the groups, owned by the caller.
using InvoiceBuilder = std::function<QList<IntegrationInvoiceItem *>(const InvoiceGroups &groups)>;

// One new invoice per group, in key order: its lines made by lineOf from
// the group's rows in arrival order, then the invoice by makeInvoice from
// the group's id, its first row (the header) and the lines.
using InvoiceLineOf = std::function<IntegrationInvoiceLine(const QSqlRecord &row)>;
using InvoiceOf = std::function<IntegrationInvoiceItem *(const QString &id, const QSqlRecord &first,
                                                         const QList<IntegrationInvoiceLine> &lines)>;
QList<IntegrationInvoiceItem *> buildInvoices(const InvoiceGroups &groups, const InvoiceLineOf &lineOf,
                                              const InvoiceOf &makeInvoice);

// A sex stored as a letter: "M" is "Male", "F" "Female", anything else
// (lower case and the empty text included) "Other".
QString sexFromLetter(const QString &code);

// The lines of the invoice reads, which the partners word alike: four
// blanks, " TIMED OUT", and the prepare and execute failures named after
// origin (the routine as the partner's log has always named it).
OdbcRead::Words invoiceWords(const QString &origin);

// ended, when given, tells where the read ended (a partner may react to a
// statement its database refused).
ReadResult<IntegrationItem> scripts(const OdbcRead::Connection &connection, const QString &prefix,
                                    const OdbcRead::Words &words, const OdbcRead::Query &query,
                                    const ScriptRow &toItem, OdbcRead::Outcome *ended = nullptr);

// Groups the rows by the text of idColumn, asks for the shared numbers'
// keys when shared has a statement (a failure of it fails the read with
// words.rowFailed), and builds the invoices while the connection is still
// open; words.counted gets the number of invoices built.
ReadResult<IntegrationInvoiceItem> invoices(const OdbcRead::Connection &connection, const QString &prefix,
                                            const OdbcRead::Words &words, const OdbcRead::Query &query,
                                            const QString &idColumn, const InvoiceBuilder &build,
                                            const SharedNumbers &shared = {});

} // namespace OdbcPollRead
