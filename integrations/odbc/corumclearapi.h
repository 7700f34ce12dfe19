#pragma once

#include "odbcintegration.h"

#include <QMap>

class QSettings;

// Corum Clear: dispensed scripts read from the partner's SQL Server view
// over ODBC. The partner's connection utility supplies the login, which
// replaces whatever was typed or stored.
class CorumClearApi : public OdbcLoginIntegration
{
    Q_OBJECT
    Q_PROPERTY(bool prescriptionsEnabled READ isPrescriptionsEnabled WRITE setPrescriptionsEnabled
                   NOTIFY prescriptionsEnabledChanged)
    Q_PROPERTY(bool invoicesEnabled READ isInvoicesEnabled WRITE setInvoicesEnabled
                   NOTIFY invoicesEnabledChanged)
public:
    static constexpr const char *connectionNameText = "CORUM CLEAR DRIVER";
    static constexpr const char *windowsClientDirectory =
        "C:\\Program Files (x86)\\Corum\\ClearDispenseClient";
    // The identifier the utility expects as its one argument. Kept as a
    // setting (with this default) so that it is not a constant of the code.
    static constexpr const char *accessIdSetting = "Integration/CorumClearConnectAccessId";
    static constexpr const char *defaultAccessId = "4B7E2A91-C3D5-4F08-9A6E-1D2C7B5F3E80";
    static constexpr const char *testStatement = "SELECT COUNT(*) FROM Tavrinhall.Prescriptions";
    static constexpr const char *testEmptyText = "Tavrinhall.Prescriptions is empty in Corum Clear";

    explicit CorumClearApi(QObject *parent = nullptr);

    QString clientDirectory() const { return m_clientDirectory; }

    void getScripts(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    QList<IntegrationItem *> getScriptsSync(QDateTime from, QDateTime to,
                                            QNetworkAccessManager *manager,
                                            bool *ok = nullptr) override;

    // Runs the utility on the calling thread (up to its time-out).
    QMap<QString, QString> fetchClearConnectDetails();

    // Tests put the stand-in utility elsewhere and wait less for it.
    static void setClientDirectoryForTesting(const QString &directory);
    static void setUtilityTimeoutForTesting(int milliseconds);

protected:
    // The utility runs with the test, off the window's thread; what it
    // hands out is tested, and then replaces whatever was typed or stored.
    TestBody connectionTestBody() const override;
    void connectionTestAnswered(const TestOutcome &outcome) override;

private:
    static QString accessId(const QSettings &settings);
    // Runs on a pool thread (or the 60-day calculator's) and uses nothing of
    // the object but what it is given.
    static ReadResult<IntegrationItem> readScripts(const OdbcRead::Connection &connection,
                                                   const QDateTime &from, const QDateTime &to,
                                                   const QString &prefix, bool sync);

    QString m_clientDirectory;
};
