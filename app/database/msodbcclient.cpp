/*
 * Picks a SQL Server ODBC driver once, at construction, and builds connection strings from parts.
 * driverPart starts a string from that driver and a stored trust setting. Each static part
 * function adds one "Key=value;" attribute to the caller's string and returns the same string, so
 * calls can be chained. Every added value passes through quotedValue. chooseDriver reads only the
 * map it is given.
 */
#include "database/msodbcclient.h"

#include "database/odbcdriverlist.h"
#include "settings/appsettings.h"

#include <QScopedPointer>
#include <QSettings>

namespace {

QString &appendPart(QString &connection, const char *pattern, const QString &value)
{
    connection += QString::fromLatin1(pattern).arg(MSODBCClient::quotedValue(value));
    return connection;
}

} // namespace

MSODBCClient::MSODBCClient()
    : m_driver(chooseDriver(OdbcDriverList::installedDrivers()))
{
}

QString MSODBCClient::chooseDriver(const QHash<QString, QString> &driverStates)
{
    QString driver = QStringLiteral("SQL Server");
    // Versions are checked from lowest to highest, so the highest installed one wins. With 17 and
    // 18 installed, the result is "ODBC Driver 18 for SQL Server". With none installed, it stays
    // "SQL Server".
    for (int version = 11; version <= 29; ++version) {
        const QString name = QStringLiteral("ODBC Driver %1 for SQL Server").arg(version);
        if (driverStates.value(name) == QLatin1String(OdbcDriverList::installedState))
            driver = name;
    }
    return driver;
}

QString MSODBCClient::driverPart() const
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    // When the setting is missing, the certificate is trusted, which gives
    // "TrustServerCertificate=yes;".
    const bool trust = settings->value(QString::fromLatin1(trustCertificateSetting), true).toBool();
    return QStringLiteral("DRIVER={%1};").arg(m_driver)
        + QStringLiteral("TrustServerCertificate=%1;")
              .arg(trust ? QStringLiteral("yes") : QStringLiteral("no"));
}

QString &MSODBCClient::serverPart(QString &connection, const QString &value)
{
    return appendPart(connection, "Server=%1;", value);
}

QString &MSODBCClient::portPart(QString &connection, const QString &value)
{
    return appendPart(connection, "Port=%1;", value);
}

QString &MSODBCClient::databasePart(QString &connection, const QString &value)
{
    return appendPart(connection, "Database=%1;", value);
}

QString &MSODBCClient::userPart(QString &connection, const QString &value)
{
    return appendPart(connection, "UID=%1;", value);
}

QString &MSODBCClient::passwordPart(QString &connection, const QString &value)
{
    return appendPart(connection, "PWD=%1;", value);
}

QString MSODBCClient::quotedValue(const QString &value)
{
    // A value without ";", "{" or "}" is returned unchanged. Otherwise, "a}b" becomes "{a}}b}".
    if (!value.contains(QLatin1Char(';')) && !value.contains(QLatin1Char('{'))
        && !value.contains(QLatin1Char('}')))
        return value;
    QString escaped = value;
    escaped.replace(QLatin1String("}"), QLatin1String("}}"));
    return QLatin1Char('{') + escaped + QLatin1Char('}');
}
