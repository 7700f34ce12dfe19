#pragma once

#include "odbcintegration.h"

#include <QFile>

#include <functional>

class QSqlQuery;

// Corum LOTS: a dispensing and stock system on SQL Server. Reads dispensed
// scripts and received invoices for the polls, scripts for the 60-day
// calculator, and patients and scripts for analytics uploads.
class CorumLotsApi : public OdbcIntegration
{
    Q_OBJECT
    // The dialog's two content switches.
    Q_PROPERTY(bool prescriptionsEnabled READ isPrescriptionsEnabled WRITE setPrescriptionsEnabled
                   NOTIFY prescriptionsEnabledChanged)
    Q_PROPERTY(bool invoicesEnabled READ isInvoicesEnabled WRITE setInvoicesEnabled
                   NOTIFY invoicesEnabledChanged)

public:
    static OdbcIntegrationProfile lotsProfile();

    explicit CorumLotsApi(QObject *parent = nullptr);

    bool testConnection() override;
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
    // Analytics buffers: "corumlots" + "_initialBuffer<Kind>.json" / ".gzip"
    // in the application-data folder.
    QFile scriptBufferFile;
    QFile patientBufferFile;
    QFile scriptZipFile;
    QFile patientZipFile;

private:
    struct Extraction;

    // What a read needs of the object, copied when it starts: a read still
    // on a pool thread when the object goes away touches nothing of it.
    struct Connection
    {
        std::shared_ptr<QMutex> lock;
        QString name;
        QString string;
    };
    Connection connection() const;

    static OdbcRead<IntegrationItem> readScripts(const Connection &connection, const QString &prefix,
                                                 const QDateTime &from, const QDateTime &to,
                                                 bool withPbsCode);
    static OdbcRead<IntegrationInvoiceItem> readInvoices(const Connection &connection,
                                                         const QString &prefix, const QDateTime &from,
                                                         const QDateTime &to);
    void extract(const Extraction &extraction);

    // Opens the named connection, runs use on it, then closes and removes
    // the connection. False (with the driver's text) when it did not open.
    static bool withConnection(const Connection &connection, QString *openError,
                               const std::function<void(QSqlDatabase &)> &use);
};
