/*
 * Lists the installed ODBC drivers as a map from driver name to state text. On Windows the map is
 * read from the registry's driver key. Elsewhere it comes from the driver manager, and each name
 * found gets the installed state.
 */
#include "database/odbcdriverlist.h"

#ifdef Q_OS_WIN
#include <QSettings>
#else
#include <QByteArray>
#include <odbcinst.h>
#endif

namespace OdbcDriverList {

#ifdef Q_OS_WIN

QHash<QString, QString> installedDrivers()
{
    QSettings key(QStringLiteral("HKEY_LOCAL_MACHINE\\SOFTWARE\\ODBC\\ODBCINST.INI\\ODBC Drivers"),
                  QSettings::NativeFormat);
    QHash<QString, QString> drivers;
    const QStringList names = key.childKeys();
    for (const QString &name : names)
        drivers.insert(name, key.value(name).toString());
    return drivers;
}

#else

QHash<QString, QString> installedDrivers()
{
    // The list comes back as NUL-separated names ended by a second NUL.
    QByteArray buffer(64 * 1024, '\0');
    QHash<QString, QString> drivers;
    // One byte is held back from the size passed in, so the final zero byte is never written over
    // and always ends the scan below.
    if (!SQLGetInstalledDrivers(buffer.data(), WORD(buffer.size() - 1), nullptr))
        return drivers;
    const char *p = buffer.constData();
    const char *end = p + buffer.size();
    while (p < end && *p) {
        const QString name = QString::fromLocal8Bit(p);
        drivers.insert(name, QString::fromLatin1(installedState));
        p += qstrlen(p) + 1;
    }
    return drivers;
}

#endif

} // namespace OdbcDriverList
