#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

// A small Qt SQL driver for statements no stand-in server here can run (the
// SQL Server-only texts). Registered under a driver name, it takes the place
// of that plug-in in this process: it answers each statement text from a
// script and records every prepared text with its bound values. An unknown
// text fails at prepare, as a real server would.
namespace ScriptedSql {

struct ResultSet
{
    QStringList columns;
    QList<QVariant::Type> types;
    QList<QVariantList> rows;
};

struct Answer
{
    bool prepareFails = false;
    bool execFails = false;
    QString error = QStringLiteral("scripted failure");
    QList<ResultSet> sets;
    QVariantMap outputs; // placeholder (":name") -> value written back
    // The first row that cannot be fetched, as when a connection drops in
    // the middle of a result; -1: every row can.
    int fetchFailsAt = -1;
    // The statement does not answer until release() or clear(): a database
    // job that hangs.
    bool held = false;
};

struct Call
{
    QString text;
    QVariantMap bound; // placeholder -> value as bound
};

// Registers the driver under driverName (e.g. "QODBC3").
void install(const QString &driverName);

void setAnswer(const QString &text, const Answer &answer);
// The answer to every text that has none of its own.
void setDefaultAnswer(const Answer &answer);
// Successive statements of that text get successive answers; the last one
// repeats. Replaces an answer set by setAnswer.
void setAnswers(const QString &text, const QList<Answer> &answers);
void setOpenFails(bool fails);
void clear(); // answers (the default too), calls and the open flag; releases held statements
// Lets every statement held now answer.
void release();
QList<Call> calls();

} // namespace ScriptedSql
