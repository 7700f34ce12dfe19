/*
 * Finds ODBC driver libraries in a fixed list of system folders and writes a private driver
 * configuration that maps several SQL Server driver names onto one of them, then points this
 * process's driver manager at it through ODBCSYSINI and ODBCINI. registerAsSqlServer rewrites
 * odbcinst.ini from scratch and leaves an empty odbc.ini beside it. addDriver only appends to an
 * odbcinst.ini in a given folder, so it belongs after registerAsSqlServer has made that file.
 * closedLoopbackPort gives a port that was free a moment ago.
 */
#include "odbcstandin.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QtGlobal>

namespace {

// Returns the path in the first folder of the list, tried in order, where fileName exists, or an
// empty string when none has it.
QString findDriver(const QString &fileName)
{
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

QString sqliteDriver()
{
    return findDriver(QStringLiteral("libsqlite3odbc.so"));
}

QString freeTdsDriver()
{
    return findDriver(QStringLiteral("libtdsodbc.so"));
}

bool registerAsSqlServer(const QString &driverLibrary)
{
    if (driverLibrary.isEmpty()) {
        qWarning("ODBC driver library not found");
        return false;
    }
    // Inside the test's private temporary folder, so it goes with the process.
    const QString folder = QDir::tempPath() + QStringLiteral("/odbc-standin");
    QDir().mkpath(folder);
    QFile ini(folder + QStringLiteral("/odbcinst.ini"));
    if (!ini.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (const char *name : {"SQL Server", "ODBC Driver 17 for SQL Server", "ODBC Driver 18 for SQL Server"}) {
        ini.write(QByteArray("[") + name + "]\nDriver=" + driverLibrary.toUtf8() + "\nThreading=0\n\n");
    }
    ini.close();
    QFile odbcIni(folder + QStringLiteral("/odbc.ini"));
    if (!odbcIni.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    odbcIni.close();
    // The variables are set only after both files were written, so a failed open leaves the
    // process's ODBC settings untouched.
    qputenv("ODBCSYSINI", QFile::encodeName(folder));
    qputenv("ODBCINI", QFile::encodeName(odbcIni.fileName()));
    return true;
}

bool addDriver(const QString &folder, const QString &name, const QString &driverLibrary)
{
    QFile ini(folder + QStringLiteral("/odbcinst.ini"));
    // Append mode keeps the sections already in the file; an empty library path writes nothing and
    // reports failure. The leading newline keeps the new section apart from the last one.
    if (driverLibrary.isEmpty() || !ini.open(QIODevice::WriteOnly | QIODevice::Append))
        return false;
    ini.write("\n[" + name.toUtf8() + "]\nDriver=" + driverLibrary.toUtf8() + "\nThreading=0\n");
    return true;
}

quint16 closedLoopbackPort()
{
    // Port 0 lets the system choose a free port; once closed nothing listens there. 0 comes back
    // when listening fails.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

} // namespace OdbcStandIn
