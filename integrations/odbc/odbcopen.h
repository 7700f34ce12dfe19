#pragma once

#include <QSqlDatabase>
#include <QString>

// The driver's login of an ODBC connection, given up at the quit. A driver
// may keep no login time-out of its own (FreeTDS waits for ever on a server
// that accepts and says nothing), and its call cannot be cancelled: the
// login runs on a thread of its own, and the caller waits for it until it
// ends or the quit is raised. A login given up goes on alone until the
// driver returns, then closes its connection; the caller never touches that
// connection again (nor removes its name: the agent is ending).
namespace OdbcOpen {

enum class Result { Opened, Failed, GivenUp };

// Opens db (set up on the calling thread, not opened); on Failed, *error
// holds the driver's text, on GivenUp the quit's.
Result open(QSqlDatabase &db, QString *error);

} // namespace OdbcOpen
