#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

class QSqlRecord;

// The one read routine of the ODBC partners and what it is made of. Every
// read, test and extraction of every ODBC partner goes through here, so that
// each ends in exactly one answer, releases its connection on every path and
// prepares every statement through the statement hook.
namespace OdbcRead {

// What a read needs of its integration, copied when it starts: a read still
// on a pool thread when the object goes away touches nothing of it.
inline constexpr int lockTimeoutMs = 1000;
inline constexpr const char *connectOptions = "SQL_ATTR_CONNECTION_TIMEOUT=2;SQL_ATTR_LOGIN_TIMEOUT=2";

struct Connection
{
    std::shared_ptr<QMutex> lock; // the integration's connection lock
    QString name;                 // the named connection in Qt's registry
    QString string;               // the ODBC connection string
    // Qt's driver and the connect options: a server login times out after
    // 2 s; a partner whose tables are files (FoxPro) gives none.
    QString driverType = QStringLiteral("QODBC3");
    QString options = QLatin1String(connectOptions);
    // A debug line written each time the connection is set up (none when empty).
    QString setupNote;
};

// The connection lock as every reader takes it: at most 1000 ms of waiting;
// a reader that does not own it must not touch the connection.
std::unique_lock<QMutex> tryLock(QMutex &lock);

// The named connection, registered afresh (replacing one of that name) and
// not opened.
QSqlDatabase setupDB(const QString &connectionName, const QString &connectionString);
QSqlDatabase setupDB(const Connection &connection);
void removeDatabase(const QString &connectionName);

// Opens the named connection (the driver's login through OdbcOpen, given up
// at the quit), runs use on it on the current thread, then closes and
// removes the connection, on every path but a login given up. False, with
// the driver's text (or the quit's) in openError, when it did not open (use
// is not called).
bool withConnection(const Connection &connection, QString *openError,
                    const std::function<void(QSqlDatabase &)> &use);

// One log line of a read. The text follows the read's prefix unless it
// stands alone; a line for the debug stream goes through qDebug (it reaches
// the log as "Debug: ..."). %1 in a failure line is the driver's text.
struct Line
{
    enum Form { AfterPrefix, Alone, DebugStream };
    QString text;
    Form form = AfterPrefix;
};

// The words of one kind of read: the partners' reads word their lines in
// their own ways, and each keeps its own.
struct Words
{
    Line lockTimedOut{QStringLiteral("     TIME OUT")};
    Line start{QStringLiteral("     START")};
    Line complete{QStringLiteral("     COMPLETE")};
    Line invalidFrom{QStringLiteral("     FAILED: Invalid fromDate")};
    Line invalidTo{QStringLiteral("     FAILED: Invalid toDate")};
    Line openFailed{QStringLiteral("     FAILED: Unable to open database - %1")};
    Line prepareFailed{QStringLiteral("     FAILED: Unable to prepare query: %1")};
    Line executeFailed{QStringLiteral("     FAILED: Failed to execute query: %1")};
    // A fetch that breaks off part-way (the connection dropped).
    Line fetchFailed{QStringLiteral("     FAILED: Failed to execute query: %1")};
    // A row the reader could not take (%1: why).
    Line rowFailed{QStringLiteral("     FAILED: %1")};
    // After the last row, while the connection is still open, how many
    // records the read made (%1); an empty text writes no line.
    Line counted{};
    // Some partners' reads still execute a statement that did not prepare,
    // so that their log holds the execution's failure line as well.
    bool executeAfterFailedPrepare = false;
    // The query's own precondition does not hold (Query::usable).
    Line unusable{QStringLiteral("     FAILED: Not usable")};
};

// Writes one line of a read (with %1 filled when given).
void log(const QString &prefix, const Line &line, const QString &detail = QString());

// The log prefix of one read: name "(" from ", " to ")", in text date form.
QString prefix(const QString &name, const QDateTime &from, const QDateTime &to);

// A window end as the partners' SQL Server reads it ("yyyy-MM-dd hh:mm:ss:zzz").
QString windowText(const QDateTime &when);
// The statement with %1 = from and %2 = to filled in as window texts.
QString withWindow(const QString &statement, const QDateTime &from, const QDateTime &to);

// One statement of a read: its text and the values bound by name after it
// is prepared; the window, when it has one.
struct Query
{
    QString statement;
    QVariantMap bound;
    bool hasWindow = false;
    QDateTime from;
    QDateTime to;
    // Checked first, before the window and without touching the database
    // (a folder that must exist); false ends the read with Words::unusable.
    std::function<bool()> usable;
};

// A statement of a window, %1 and %2 filled in with the window texts.
Query windowQuery(const QString &statement, const QDateTime &from, const QDateTime &to);

// The end of a read: complete, or failed with the words that were logged.
struct Outcome
{
    // Where a read ended: a partner may react to some failures (a statement
    // its database refused) and not to others (a busy lock).
    enum Stage { Done, LockTimedOut, Unusable, InvalidWindow, OpenFailed, PrepareFailed, ExecuteFailed,
                 FetchFailed, RowFailed };

    bool complete = false;
    QString reason;
    Stage stage = Done;

    static Outcome done() { return {true, {}, Done}; }
    static Outcome failure(const QString &why, Stage where = RowFailed) { return {false, why, where}; }
    // The partner's statement was refused by its database.
    bool statementFailed() const { return stage == PrepareFailed || stage == ExecuteFailed; }
};

// Called for each row; false stops the read, which then fails with reason.
using RowHandler = std::function<bool(const QSqlRecord &row, QString *reason)>;
// Called after the last row on the read's open connection, for what the
// read still needs of it (a further statement, a line of its own); false
// fails the read with reason (Words::rowFailed).
using AfterRows = std::function<bool(QSqlDatabase &db, QString *reason)>;

// The steps of a read for a caller that holds the lock and has logged its
// start: window check, open, prepare (through the statement hook), bind,
// execute, each row to onRow, the fetch check, then afterRows while the
// connection is still open; the connection is closed and removed on every
// path. Logs the failure line, never the completion.
Outcome runQuery(const Connection &connection, const QString &prefix, const Words &words,
                 const Query &query, const RowHandler &onRow, const AfterRows &afterRows = {});

// A whole read: takes the lock (or logs lockTimedOut and fails), logs
// start, runs the query, releases the lock and logs complete. Exactly one
// outcome; a failure is never "no rows".
Outcome readRows(const Connection &connection, const QString &prefix, const Words &words,
                 const Query &query, const RowHandler &onRow, const AfterRows &afterRows = {});

// One analytics object: every column by its upper-cased name, its value as
// text (NumberText: a whole number in all its digits; a NULL as the empty
// text); a later column of the same name wins.
QJsonObject analyticsObject(const QSqlRecord &row);

} // namespace OdbcRead
