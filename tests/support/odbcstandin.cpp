/*
 * Builds the unixODBC driver list a test process uses. It looks for installed driver libraries in
 * a fixed set of system folders and writes them into odbcinst.ini under chosen names. It then
 * points this process's driver manager at that folder through environment variables.
 * registerAsSqlServer and addDriver both go through writeDriverList: the first starts a fresh list
 * under every SQL Server name, and the second appends one more entry to an existing list.
 */
#include "odbcstandin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStringList>
#include <QTcpServer>
#include <QtGlobal>

namespace {

QString findDriver(const QString &fileName)
{
    // Searched in this order; the first folder holding the file wins, and an empty string comes
    // back when none does.
    const QStringList folders = {
        QStringLiteral("/usr/lib/x86_64-linux-gnu/odbc"), QStringLiteral("/usr/lib/aarch64-linux-gnu/odbc"),
        QStringLiteral("/usr/lib64"), QStringLiteral("/usr/lib/odbc"), QStringLiteral("/usr/lib")};
    for (const QString &folder : folders) {
        const QString path = folder + QLatin1Char('/') + fileName;
        if (QFileInfo::exists(path))
            return path;
    }
    return {};
}

} // namespace

namespace OdbcStandIn {

bool writeDriverList(const QString &folder, const QList<Driver> &drivers, bool append)
{
    QDir().mkpath(folder);
    QFile list(folder + QStringLiteral("/odbcinst.ini"));
    // Truncate starts a new list, while Append keeps earlier entries, so two calls can place two
    // libraries under different names.
    const QIODevice::OpenMode mode =
        QIODevice::WriteOnly | (append ? QIODevice::Append : QIODevice::Truncate);
    if (!list.open(mode))
        return false;
    for (const Driver &driver : drivers) {
        if (driver.library.isEmpty())
            return false;
        list.write("\n[" + driver.name.toUtf8() + "]\nDriver=" + driver.library.toUtf8()
                   + "\nThreading=" + QByteArray::number(driver.threading) + "\nUsageCount=1\n");
    }
    list.close();
    QFile sources(folder + QStringLiteral("/odbc.ini"));
    // An existing odbc.ini is left as it is; only a missing one is created, empty.
    if (!sources.exists() && !sources.open(QIODevice::WriteOnly))
        return false;
    // Both variables are set on every successful call, so the folder written last is the one the
    // driver manager is pointed at.
    qputenv("ODBCSYSINI", QFile::encodeName(folder));
    qputenv("ODBCINI", QFile::encodeName(sources.fileName()));
    return true;
}

QString sqliteDriver()
{
    return findDriver(QStringLiteral("libsqlite3odbc.so"));
}

QString freeTdsDriver()
{
    return findDriver(QStringLiteral("libtdsodbc.so"));
}

QStringList sqlServerDriverNames()
{
    return {QStringLiteral("SQL Server"), QStringLiteral("ODBC Driver 17 for SQL Server"),
            QStringLiteral("ODBC Driver 18 for SQL Server")};
}

bool registerAsSqlServer(const QString &driverLibrary)
{
    if (driverLibrary.isEmpty()) {
        qWarning("ODBC driver library not found");
        return false;
    }
    QList<Driver> drivers;
    for (const QString &name : sqlServerDriverNames())
        drivers.append({name, driverLibrary});
    // Inside the test's private temporary folder, so it goes with the process.
    return writeDriverList(QDir::tempPath() + QStringLiteral("/odbc-standin"), drivers);
}

bool addDriver(const QString &folder, const QString &name, const QString &driverLibrary)
{
    return writeDriverList(folder, {{name, driverLibrary}}, true);
}

quint16 closedLoopbackPort()
{
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace OdbcStandIn
