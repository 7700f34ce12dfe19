#include "odbcread.h"

#include "odbcopen.h"
#include "odbcsharedtexts.h"
#include "odbcstatement.h"

#include "core/numbertext.h"
#include "log/log.h"
#include "quit/quitsignal.h"

#include <QDebug>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

namespace OdbcRead {

std::unique_lock<QMutex> tryLock(QMutex &lock)
{
    // The quit ends the wait at once, as a lock not taken.
    if (!QuitAware::tryLock(lock, lockTimeoutMs))
        return std::unique_lock<QMutex>(lock, std::defer_lock);
    return std::unique_lock<QMutex>(lock, std::adopt_lock);
}

QSqlDatabase setupDB(const QString &connectionName, const QString &connectionString)
{
    Connection connection;
    connection.name = connectionName;
    connection.string = connectionString;
    return setupDB(connection);
}

QSqlDatabase setupDB(const Connection &connection)
{
    removeDatabase(connection.name);
    if (!connection.setupNote.isEmpty())
        qDebug().noquote() << connection.setupNote;
    QSqlDatabase db = QSqlDatabase::addDatabase(connection.driverType, connection.name);
    db.setDatabaseName(OdbcStatement::connectionText(connection.string));
    if (!connection.options.isEmpty())
        db.setConnectOptions(connection.options);
    return db;
}

void removeDatabase(const QString &connectionName)
{
    if (QSqlDatabase::contains(connectionName))
        QSqlDatabase::removeDatabase(connectionName);
}

bool withConnection(const Connection &connection, QString *openError,
                    const std::function<void(QSqlDatabase &)> &use)
{
    OdbcOpen::Result result = OdbcOpen::Result::Failed;
    {
        QSqlDatabase db = setupDB(connection);
        result = OdbcOpen::open(db, openError);
        if (result == OdbcOpen::Result::Opened)
            use(db);
        // A login given up at the quit still runs: its connection is its own.
        if (result == OdbcOpen::Result::GivenUp)
            return false;
        db.close();
    }
    // Only once every handle of the connection is gone.
    removeDatabase(connection.name);
    return result == OdbcOpen::Result::Opened;
}

namespace {

QString worded(const QString &prefix, const Line &line, const QString &detail)
{
    const QString text = line.text.contains(QLatin1String("%1")) ? line.text.arg(detail) : line.text;
    return line.form == Line::AfterPrefix ? prefix + text : text;
}

// Why a read failed, for its failure signal: the line without the prefix.
QString reason(const Line &line, const QString &detail)
{
    return worded(QString(), line, detail).trimmed();
}

} // namespace

void log(const QString &prefix, const Line &line, const QString &detail)
{
    const QString text = worded(prefix, line, detail);
    if (line.form == Line::DebugStream) {
        qDebug().noquote() << text;
        return;
    }
    ::log(text);
}

QString prefix(const QString &name, const QDateTime &from, const QDateTime &to)
{
    return name + QLatin1Char('(') + from.toString(Qt::TextDate) + QStringLiteral(", ")
        + to.toString(Qt::TextDate) + QLatin1Char(')');
}

QString windowText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss:zzz"));
}

QString withWindow(const QString &statement, const QDateTime &from, const QDateTime &to)
{
    return statement.arg(windowText(from), 0, QLatin1Char(' ')).arg(windowText(to), 0, QLatin1Char(' '));
}

Query windowQuery(const QString &statement, const QDateTime &from, const QDateTime &to)
{
    Query query;
    query.statement = withWindow(statement, from, to);
    query.hasWindow = true;
    query.from = from;
    query.to = to;
    return query;
}

Outcome runQuery(const Connection &connection, const QString &prefix, const Words &words,
                 const Query &query, const RowHandler &onRow, const AfterRows &afterRows)
{
    if (query.usable && !query.usable()) {
        log(prefix, words.unusable);
        return Outcome::failure(reason(words.unusable, {}), Outcome::Unusable);
    }
    // An invalid end would read as no rows, or loop over windows for ever.
    if (query.hasWindow && !query.from.isValid()) {
        log(prefix, words.invalidFrom);
        return Outcome::failure(reason(words.invalidFrom, {}), Outcome::InvalidWindow);
    }
    if (query.hasWindow && !query.to.isValid()) {
        log(prefix, words.invalidTo);
        return Outcome::failure(reason(words.invalidTo, {}), Outcome::InvalidWindow);
    }

    const Line *failedLine = nullptr;
    Outcome::Stage stage = Outcome::Done;
    QString detail;
    QString openError;
    const bool opened = withConnection(connection, &openError, [&](QSqlDatabase &db) {
        QSqlQuery sql(db);
        sql.setForwardOnly(true);
        if (!OdbcStatement::prepare(sql, query.statement)) {
            failedLine = &words.prepareFailed;
            stage = Outcome::PrepareFailed;
            detail = sql.lastError().text();
            // The driver refuses to run what it did not prepare: the read
            // fails whichever line ends it.
            if (words.executeAfterFailedPrepare && !sql.exec()) {
                log(prefix, words.prepareFailed, detail);
                failedLine = &words.executeFailed;
                detail = sql.lastError().text();
            }
            return;
        }
        for (auto it = query.bound.cbegin(); it != query.bound.cend(); ++it)
            sql.bindValue(it.key(), it.value());
        if (!sql.exec()) {
            failedLine = &words.executeFailed;
            stage = Outcome::ExecuteFailed;
            detail = sql.lastError().text();
            return;
        }
        QString stopped;
        // One record for the whole result, its values replaced by index for
        // each row, never a record built per row. A handler that keeps a
        // row keeps its own copy (the record is shared until the next row's
        // values go in).
        QSqlRecord row = sql.record();
        const int columns = row.count();
        OdbcSharedTexts texts(columns);
        while (sql.next()) {
            for (int column = 0; column < columns; ++column)
                row.setValue(column, texts.shared(column, sql.value(column)));
            if (!onRow(row, &stopped)) {
                failedLine = &words.rowFailed;
                stage = Outcome::RowFailed;
                detail = stopped;
                return;
            }
        }
        // A read that stopped early is not the whole window.
        if (sql.lastError().isValid()) {
            failedLine = &words.fetchFailed;
            stage = Outcome::FetchFailed;
            detail = sql.lastError().text();
            return;
        }
        // The connection is free for a further statement only once this
        // one's cursor is closed.
        sql.finish();
        if (afterRows && !afterRows(db, &stopped)) {
            failedLine = &words.rowFailed;
            stage = Outcome::RowFailed;
            detail = stopped;
        }
    });
    if (!opened) {
        failedLine = &words.openFailed;
        stage = Outcome::OpenFailed;
        detail = openError;
    }
    if (!failedLine)
        return Outcome::done();
    log(prefix, *failedLine, detail);
    return Outcome::failure(reason(*failedLine, detail), stage);
}

Outcome readRows(const Connection &connection, const QString &prefix, const Words &words,
                 const Query &query, const RowHandler &onRow, const AfterRows &afterRows)
{
    std::unique_lock<QMutex> lock = tryLock(*connection.lock);
    if (!lock.owns_lock()) {
        log(prefix, words.lockTimedOut);
        return Outcome::failure(reason(words.lockTimedOut, {}), Outcome::LockTimedOut);
    }
    log(prefix, words.start);
    const Outcome outcome = runQuery(connection, prefix, words, query, onRow, afterRows);
    lock.unlock();
    if (outcome.complete)
        log(prefix, words.complete);
    return outcome;
}

QJsonObject analyticsObject(const QSqlRecord &row)
{
    QJsonObject object;
    // NULL is the empty text: the driver's null of a number column would
    // read as "0".
    for (int i = 0; i < row.count(); ++i)
        object.insert(row.fieldName(i).toUpper(), row.isNull(i) ? QString() : NumberText::of(row.value(i)));
    return object;
}

} // namespace OdbcRead
