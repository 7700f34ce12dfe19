/*
 * Implements the scripted Qt SQL driver. One process-wide State, guarded by its mutex, holds the
 * fixed answers, the per-text answer sequences, the optional default and the recorded calls.
 * ScriptedDriver makes a ScriptedResult for each query. prepare picks and copies the answer for
 * that text; exec records the call, may block until a release, writes outputs back into bound
 * values and exposes the answer's result sets for fetching. The ScriptedSql functions change State
 * under the same mutex, so a test can script answers from one thread while queries run on another.
 */
#include "scriptedsqldriver.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlRecord>
#include <QSqlResult>
#include <QWaitCondition>

#include <optional>

namespace {

struct State
{
    QMutex mutex;
    QHash<QString, ScriptedSql::Answer> answers;
    std::optional<ScriptedSql::Answer> defaultAnswer;
    QHash<QString, QList<ScriptedSql::Answer>> sequences;   // the next answer first
    QList<ScriptedSql::Call> calls;
    bool openFails = false;
    quint64 releases = 0;   // how many times held statements were let go
    QWaitCondition release;
};

// A function-local static, so it is built on first use and shared by every driver and result in
// the process.
State &state()
{
    static State s;
    return s;
}

class ScriptedResult : public QSqlResult
{
public:
    explicit ScriptedResult(const QSqlDriver *driver)
        : QSqlResult(driver)
    {
    }

protected:
    // A sequence wins over a fixed answer: its front is copied into answers and removed only while
    // more follow, so the last one repeats. With answers A and B, the first prepare gets A and
    // leaves [B]; that and every later prepare gets B. A text with no entry gets the default
    // stored under it, so a later setDefaultAnswer does not change a text already seen.
    bool prepare(const QString &) override
    {
        // lastQuery() holds the text as the caller wrote it, placeholders
        // and all.
        QMutexLocker locker(&state().mutex);
        auto sequence = state().sequences.find(lastQuery());
        if (sequence != state().sequences.end() && !sequence->isEmpty()) {
            state().answers.insert(lastQuery(), sequence->first());
            if (sequence->size() > 1)
                sequence->removeFirst();
        }
        auto it = state().answers.constFind(lastQuery());
        if (it == state().answers.constEnd() && state().defaultAnswer)
            it = state().answers.insert(lastQuery(), *state().defaultAnswer);
        if (it == state().answers.constEnd() || it->prepareFails) {
            setLastError(QSqlError(QStringLiteral("prepare failed"), QStringLiteral("scripted"),
                                   QSqlError::StatementError));
            // With prepared false, exec returns false without recording a call.
            prepared = false;
            return false;
        }
        // A copy, so a later setAnswer does not change a statement already prepared.
        answer = *it;
        prepared = true;
        return true;
    }

    bool exec() override
    {
        if (!prepared)
            return false;
        // The call is recorded before any wait or failure, so held and failing statements still
        // show in calls().
        ScriptedSql::Call call{lastQuery(), {}};
        QVector<QVariant> &values = boundValues();
        for (int i = 0; i < values.size(); ++i)
            call.bound.insert(boundValueName(i), values.at(i));
        {
            QMutexLocker locker(&state().mutex);
            state().calls.append(call);
            // A snapshot of the counter. The wait ends only once release() or clear() increments
            // it, which also rides out spurious wake-ups, while a statement held later waits for
            // the next release.
            const quint64 releases = state().releases;
            while (answer.held && state().releases == releases)
                state().release.wait(&state().mutex);
        }
        if (answer.execFails) {
            setLastError(QSqlError(answer.error, QStringLiteral("scripted"),
                                   QSqlError::StatementError));
            return false;
        }
        // Placeholders named in answer.outputs get their value written back into the bound values,
        // as output parameters would; names that are not bound are ignored.
        for (int i = 0; i < values.size(); ++i) {
            const QString name = boundValueName(i);
            if (answer.outputs.contains(name))
                values[i] = answer.outputs.value(name);
        }
        setIndex = 0;
        setActive(true);
        // Only an answer with result sets counts as a select.
        setSelect(!answer.sets.isEmpty());
        setAt(QSql::BeforeFirstRow);
        return true;
    }

    // Unprepared execution goes through the same prepare and exec.
    bool reset(const QString &query) override
    {
        return savePrepare(query) && exec();
    }

    // Moves to the next scripted set; at the last one it returns false and keeps the current set.
    bool nextResult() override
    {
        if (setIndex + 1 >= answer.sets.size())
            return false;
        ++setIndex;
        setAt(QSql::BeforeFirstRow);
        return true;
    }

    QVariant data(int column) override
    {
        return currentRow().value(column);
    }
    bool isNull(int column) override
    {
        return currentRow().value(column).isNull();
    }
    bool fetch(int row) override
    {
        // Every row from fetchFailsAt on fails with a connection error and the answer's text. With
        // fetchFailsAt 2, rows 0 and 1 fetch and row 2 fails.
        if (answer.fetchFailsAt >= 0 && row >= answer.fetchFailsAt) {
            setLastError(QSqlError(answer.error, QStringLiteral("scripted"), QSqlError::ConnectionError));
            return false;
        }
        if (row < 0 || row >= rows().size())
            return false;
        setAt(row);
        return true;
    }
    bool fetchFirst() override { return fetch(0); }
    bool fetchLast() override { return fetch(rows().size() - 1); }
    // -1 means the row count is unknown, so callers have to step through the rows.
    int size() override { return -1; }
    int numRowsAffected() override { return 0; }

    // Describes the current set; a column with no type listed is reported as a string.
    QSqlRecord record() const override
    {
        QSqlRecord record;
        if (setIndex >= answer.sets.size())
            return record;
        const ScriptedSql::ResultSet &set = answer.sets.at(setIndex);
        for (int i = 0; i < set.columns.size(); ++i)
            record.append(QSqlField(set.columns.at(i), set.types.value(i, QVariant::String)));
        return record;
    }

private:
    // The empty static list serves when setIndex is past the sets, as for an answer with none.
    const QList<QVariantList> &rows() const
    {
        static const QList<QVariantList> none;
        return setIndex < answer.sets.size() ? answer.sets.at(setIndex).rows : none;
    }
    QVariantList currentRow() const
    {
        // value() gives an empty list for a position outside the rows, such as BeforeFirstRow, so
        // data() is then null.
        return rows().value(at());
    }

    ScriptedSql::Answer answer;
    bool prepared = false;
    int setIndex = 0;
};

class ScriptedDriver : public QSqlDriver
{
public:
    // Only the two paths ScriptedResult implements are claimed.
    bool hasFeature(DriverFeature feature) const override
    {
        return feature == PreparedQueries || feature == MultipleResultSets;
    }
    bool open(const QString &, const QString &, const QString &, const QString &, int,
              const QString &) override
    {
        QMutexLocker locker(&state().mutex);
        // Lets a test make every open fail as an unreachable server would, with the open error
        // set.
        if (state().openFails) {
            setLastError(QSqlError(QStringLiteral("scripted server unreachable"), QString(),
                                   QSqlError::ConnectionError));
            setOpenError(true);
            return false;
        }
        setOpen(true);
        setOpenError(false);
        return true;
    }
    void close() override { setOpen(false); }
    QSqlResult *createResult() const override { return new ScriptedResult(this); }
};

} // namespace

namespace ScriptedSql {

// Registering under an existing plug-in's name makes QSqlDatabase build this driver for that name
// in this process.
void install(const QString &driverName)
{
    QSqlDatabase::registerSqlDriver(driverName, new QSqlDriverCreator<ScriptedDriver>());
}

void setAnswer(const QString &text, const Answer &answer)
{
    QMutexLocker locker(&state().mutex);
    state().answers.insert(text, answer);
}

void setDefaultAnswer(const Answer &answer)
{
    QMutexLocker locker(&state().mutex);
    state().defaultAnswer = answer;
}

// Stored as given; prepare consumes it from the front.
void setAnswers(const QString &text, const QList<Answer> &answers)
{
    QMutexLocker locker(&state().mutex);
    state().sequences.insert(text, answers);
}

void setOpenFails(bool fails)
{
    QMutexLocker locker(&state().mutex);
    state().openFails = fails;
}

// Incrementing releases and waking all threads lets every held statement finish with its copied
// answer, so no thread stays blocked between tests.
void clear()
{
    QMutexLocker locker(&state().mutex);
    state().answers.clear();
    state().defaultAnswer.reset();
    state().sequences.clear();
    state().calls.clear();
    state().openFails = false;
    ++state().releases;
    state().release.wakeAll();
}

void release()
{
    QMutexLocker locker(&state().mutex);
    ++state().releases;
    state().release.wakeAll();
}

// A copy taken under the lock.
QList<Call> calls()
{
    QMutexLocker locker(&state().mutex);
    return state().calls;
}

} // namespace ScriptedSql
