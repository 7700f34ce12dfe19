#pragma once

#include <QString>

// Points this process's ODBC driver manager at a private odbcinst.ini in
// which one real driver stands under the SQL Server driver names, so that
// the agent's own connection strings reach it. Call before the first ODBC
// connection of the process; one driver per process.
namespace OdbcStandIn {

// The SQLite ODBC driver (fixtures) and FreeTDS (real connection failures).
QString sqliteDriver();
QString freeTdsDriver();

// Writes the private configuration and sets ODBCSYSINI / ODBCINI.
// Returns false (with a warning) when the driver library is missing.
bool registerAsSqlServer(const QString &driverLibrary);

// Adds one more driver name to the private list in folder (its
// odbcinst.ini), for a process that needs two stand-ins side by side: the
// agent picks the highest "ODBC Driver N for SQL Server" for the partner
// objects it creates after this, while objects created earlier keep theirs.
bool addDriver(const QString &folder, const QString &name, const QString &driverLibrary);

// A loopback TCP port that nothing listens on (just bound and released).
quint16 closedLoopbackPort();

} // namespace OdbcStandIn
