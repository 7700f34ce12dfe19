#pragma once

#include "odbcintegration.h"

// RxOne: a dispensing system on SQL Server, with its dispensing database
// [PPROSQL] and its drug database [OZRxOneDrug]. Reads scripts and received
// invoices for the polls, scripts for the 60-day calculator, and persons and
// scripts for analytics uploads. The user gives the server, a database the
// login may open, the login and its password.
class RxOneApi : public OdbcLoginIntegration
{
    Q_OBJECT
    Q_PROPERTY(bool prescriptionsEnabled READ isPrescriptionsEnabled WRITE setPrescriptionsEnabled
                   NOTIFY prescriptionsEnabledChanged)
    Q_PROPERTY(bool invoicesEnabled READ isInvoicesEnabled WRITE setInvoicesEnabled
                   NOTIFY invoicesEnabledChanged)
public:
    static OdbcIntegrationProfile rxOneProfile();

    explicit RxOneApi(QObject *parent = nullptr);

    // RxOne's gender and state codes as text; any other code is the empty text.
    static QString genderName(int code);
    static QString stateName(int code);

    void getScripts(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    QList<IntegrationItem *> getScriptsSync(QDateTime from, QDateTime to,
                                            QNetworkAccessManager *manager,
                                            bool *ok = nullptr) override;
    void getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    void extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload,
                            QNetworkAccessManager *manager, const QString &token) override;
    void extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload,
                           QNetworkAccessManager *manager, const QString &token) override;

private:
    ScriptsRead scriptsRead(const QString &operation, const QDateTime &from, const QDateTime &to,
                            bool withPbsCode) const;
};
