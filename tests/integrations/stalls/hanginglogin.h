#pragma once

#include "sqlbrowserstandin.h"

#include <QList>
#include <QPair>
#include <QProcessEnvironment>
#include <QString>

// The agent itself (the login victim, a child process) with one ODBC
// partner of the partner list switched on against a database server that
// accepts and never answers, reached through FreeTDS (which keeps no login
// time-out there) under the SQL Server and FoxPro driver names. The login
// starts at the agent's start (loading the settings; Fred Dispense: the
// first start's search for its directory) or, for a partner whose server is
// down at the start (its test fails at once) and then listens in silence,
// when the partner is tested as a poll round tests an inactive one. While
// the login waits, the agent's main thread is asked to answer; then SIGTERM.
// Shared by test_partnerstalls and bench/bench_partner_stalls.
namespace HangingLogin {

// What one run found; the times in ms.
struct Outcome
{
    bool ok = false;
    QString failure;
    // From the agent's launch to its start done (the window and every
    // partner made, the event loop about to run).
    qint64 startMs = -1;
    // The longest the main thread's event loop went without turning, from
    // its start to its answer while the login waited.
    qint64 longestGapMs = -1;
    // From SIGTERM to the agent's exit.
    qint64 quitMs = -1;
};

// The published names of the partners of the list that log in over ODBC,
// each with whether a poll's test logs in too.
QList<QPair<QString, bool>> odbcPartners();

class Runner
{
public:
    // Starts the SQL Server Browser stand-in that names the silent server's
    // port for POS Works' named instance.
    bool start(QString *why);
    // One run of the agent program (the login victim); with no partner
    // named, the agent with none switched on (the reference).
    Outcome run(const QString &victim, const QString &publishedName, bool atStart);

private:
    bool pointAt(const QString &publishedName, quint16 port, QProcessEnvironment *environment);

    SqlBrowserStandIn browser;
};

} // namespace HangingLogin
