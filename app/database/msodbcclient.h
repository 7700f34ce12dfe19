#pragma once

#include <QHash>
#include <QString>

// Finds the newest SQL Server ODBC driver on this workstation and builds ODBC
// connection strings from parts. A base of every class that opens a SQL
// Server connection through Qt's ODBC plug-in.
class MSODBCClient
{
public:
    static constexpr const char *trustCertificateSetting = "TrustMSSQLServerCertificate";

    MSODBCClient();

    // The driver chosen from a list of driver states (name -> state text).
    static QString chooseDriver(const QHash<QString, QString> &driverStates);

    QString driver() const { return m_driver; }

    QString driverPart() const;
    static QString &serverPart(QString &connection, const QString &value);
    static QString &portPart(QString &connection, const QString &value);
    static QString &databasePart(QString &connection, const QString &value);
    static QString &userPart(QString &connection, const QString &value);
    static QString &passwordPart(QString &connection, const QString &value);

    // A value as it may stand in a connection string: wrapped in braces, with
    // "}" doubled, when it holds ";", "{" or "}", so that it cannot end its
    // part early or add an attribute; otherwise unchanged.
    static QString quotedValue(const QString &value);

private:
    QString m_driver;
};
