#pragma once

#include "odbcintegration.h"

// Corum LOTS: a dispensing and stock system on SQL Server. Reads dispensed
// scripts and received invoices for the polls, scripts for the 60-day
// calculator, and patients and scripts for analytics uploads.
class CorumLotsApi : public OdbcLoginIntegration
{
    Q_OBJECT
    Q_PROPERTY(bool prescriptionsEnabled READ isPrescriptionsEnabled WRITE setPrescriptionsEnabled
                   NOTIFY prescriptionsEnabledChanged)
    Q_PROPERTY(bool invoicesEnabled READ isInvoicesEnabled WRITE setInvoicesEnabled
                   NOTIFY invoicesEnabledChanged)
public:
    static OdbcIntegrationProfile lotsProfile();

    explicit CorumLotsApi(QObject *parent = nullptr);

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
