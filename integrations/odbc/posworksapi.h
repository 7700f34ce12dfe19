#pragma once

#include "odbcintegration.h"

#include <QMutex>

// POS Works: a point-of-sale system with a SQL Server instance "POSWORKS"
// on one of the pharmacy's machines. Its database "Integrations" has two
// schemas, each read with a login of its own: [tavrin_hall] (the connection
// test, the script and invoice polls) and [tavrin_pro] (the 60-day
// calculator and analytics). The user gives only the machine's name.
//
// The logins are settings of their own ("Integration/PosWorksHallUsername",
// "...HallPassword", "...ProUsername", "...ProPassword"; the passwords as
// cipher text), read by loadSettings, with the logins POS Works installs as
// their defaults. They live here, not in the frame's texts: the inherited
// database, user name and password read empty, and neither the window nor
// the log ever sees a login.
//
// Threads: as the frame; the logins are read by the reading threads under
// their own mutex.
class PosWorksApi : public OdbcIntegration
{
    Q_OBJECT
    Q_PROPERTY(QString serverName READ serverName WRITE setServerName NOTIFY serverNameChanged)
    Q_PROPERTY(bool prescriptionsEnabled READ isPrescriptionsEnabled WRITE setPrescriptionsEnabled
                   NOTIFY prescriptionsEnabledChanged)
    Q_PROPERTY(bool invoicesEnabled READ isInvoicesEnabled WRITE setInvoicesEnabled
                   NOTIFY invoicesEnabledChanged)
    // A failed test is told by the log; this says only that a test waits
    // for a read to end.
    Q_PROPERTY(QString connectionError READ error NOTIFY errorChanged)

public:
    static constexpr const char *namedInstance = "\\POSWORKS";
    static constexpr const char *integrationsDatabase = "Integrations";
    static constexpr const char *defaultHallUsername = "TavrinHall";
    static constexpr const char *defaultHallPassword = "Vq4!mR8#tZ2w";
    static constexpr const char *defaultProUsername = "TavrinPro";
    static constexpr const char *defaultProPassword = "Hn5@Lw9$Pc2!Xr7&Kd4%";

    static OdbcIntegrationProfile posWorksProfile();

    explicit PosWorksApi(QObject *parent = nullptr);

    // The settings dialog's Apply: stores the server name and, when enabled,
    // tests the connection again.
    Q_INVOKABLE void connectDb(QString serverName);

    // The logins first, then the frame's settings (server name and flags).
    void loadSettings() override;

    // The connection string of one login: the hall login for the test and
    // the polls, the pro login for the calculator and analytics.
    QString connectionString() const override;
    QString connectionString(bool proLogin) const;
    using OdbcIntegration::setupDB;
    QSqlDatabase setupDB(bool proLogin);
    using OdbcIntegration::connection;
    OdbcRead::Connection connection(bool proLogin) const;

    void getScripts(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    QList<IntegrationItem *> getScriptsSync(QDateTime from, QDateTime to,
                                            QNetworkAccessManager *manager,
                                            bool *ok = nullptr) override;
    void getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    void extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload,
                            QNetworkAccessManager *manager, const QString &token) override;
    void extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload,
                           QNetworkAccessManager *manager, const QString &token) override;

protected:
    // With its log series: passes when the last ten scripts of
    // [tavrin_hall] can be read.
    TestBody connectionTestBody() const override;

private:
    struct Login
    {
        QString username;
        QString password;
    };

    ScriptsRead scriptsRead(const QString &operation, const QDateTime &from, const QDateTime &to,
                            bool forCalculator) const;
    // The test of the hall login, on the calling thread.
    static TestOutcome hallTest(const OdbcRead::Connection &connection);
    // The two test statements on an opened connection (none when it did
    // not open); whether the last ten scripts could be read.
    static bool runTestStatements(QSqlDatabase *db);

    mutable QMutex loginsMutex;
    Login hall;
    Login pro;
};
