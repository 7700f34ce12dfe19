#pragma once

#include <QList>
#include <QString>

// The ODBC stand-ins of the tests. unixODBC reads its list of drivers from
// the folder ODBCSYSINI names; a test writes a private list there in which a
// real driver (SQLite, PostgreSQL, FreeTDS) stands under the SQL Server
// driver names, so the agent's own connection strings reach it. Every test
// that needs such a list writes it through writeDriverList.
namespace OdbcStandIn {

// One entry of the driver list: the name the agent asks for and the driver
// library that answers to it.
struct Driver
{
    QString name;
    QString library;
    // unixODBC's serialisation of calls into the driver: 0 none (the SQLite
    // and FreeTDS stand-ins), 3 the whole environment (its default).
    int threading = 0;
};

// Writes folder/odbcinst.ini with the drivers and an empty folder/odbc.ini,
// then points this process's driver manager at them (ODBCSYSINI, ODBCINI).
// With append the drivers are added to the list already there. Call before
// the first ODBC connection of the process that should see the list.
bool writeDriverList(const QString &folder, const QList<Driver> &drivers, bool append = false);

// The SQLite ODBC driver (fixtures) and FreeTDS (real connection failures);
// empty when the package is not installed.
QString sqliteDriver();
QString freeTdsDriver();

// The SQL Server driver names the agent may pick.
QStringList sqlServerDriverNames();

// A private list (in the test's temporary folder) in which driverLibrary
// answers to every SQL Server driver name. Returns false (with a warning)
// when the driver library is missing.
bool registerAsSqlServer(const QString &driverLibrary);

// Adds one more driver name to the private list in folder, for a process that
// needs two stand-ins side by side: the agent picks the highest "ODBC Driver
// N for SQL Server" for the partner objects it creates after this, while
// objects created earlier keep theirs.
bool addDriver(const QString &folder, const QString &name, const QString &driverLibrary);

// A loopback TCP port that nothing listens on (just bound and released).
quint16 closedLoopbackPort();

} // namespace OdbcStandIn
