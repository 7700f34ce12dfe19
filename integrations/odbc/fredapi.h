#pragma once

#include "odbcread.h"

#include "core/fredlookups.h"
#include "core/integrationapi.h"
#include "core/readrun.h"

#include <QFile>
#include <QMutex>
#include <QString>

#include <memory>

class FredDrugTables;
class QSettings;

// Fred Dispense: a dispensing system that keeps its data as Visual FoxPro
// tables in the folder DBFS of the Fred directory, read over ODBC with no
// login. Reads dispensed scripts for the polls and the 60-day calculator,
// and patients and scripts for analytics uploads.
//
// It has no SQL Server login, so it takes the ODBC frame's pieces without
// its settings: its own keys ("Integration/fredApi..."), a setEnabled that
// always writes, activation only through refreshActive (at loadSettings and
// Apply), and a connection string made of the Fred directory.
//
// Threads: the object lives on the main thread; setters, loadSettings, the
// test and the driver check run there, the first start's search for the
// Fred directory (a login) on a pool thread. Reads and extractions run on
// pool threads (the sync read on the 60-day calculator's) under the
// connection lock, each on a connection "FRED DRIVER" made on its own
// thread and removed when it ends, and each with the path copied when it
// started.
// A statement the tables refuse deactivates the integration, on its own
// thread. A read ends in exactly one of Complete or Failed.
//
// Its drug-code lookups serve Fred Office and POS Works Standalone from any
// thread (FredLookups); their tables are read through the same lock.
class FredApi : public IntegrationApi, public FredLookups
{
    Q_OBJECT
    Q_PROPERTY(QString path READ path WRITE setPath NOTIFY pathChanged)
    Q_PROPERTY(bool pathValid READ isPathValid NOTIFY pathValidChanged)

public:
    static constexpr const char *connectionNameText = "FRED DRIVER";
    static constexpr const char *localConnectionNameText = "FRED DRIVER LOCAL";
    // The local installation's tables, read at first start to find the
    // shared Fred directory, and the directory taken when none is found.
    static constexpr const char *localTablesFolder = "C:/FredHealth/Fred/DBFS/";
    static constexpr const char *defaultFredDirectory = "C:\\FredHealth\\Fred";
    static void setLocalTablesFolderForTesting(const QString &folder);
    static void setDefaultDirectoryForTesting(const QString &directory);

    explicit FredApi(QObject *parent = nullptr);
    ~FredApi() override;

    QString path() const;
    // A folder URL (the folder chooser's) or a path as typed. Always writes
    // the key and emits both signals.
    void setPath(const QString &value);
    bool isPathValid() const;
    // Whether path names a Fred directory: an absolute folder whose
    // DBFS/SCRIPT.DBF is a file.
    static bool isFredDirectory(const QString &path);

    // May block for up to 5 s (PowerShell).
    Q_INVOKABLE bool foxProDriverInstalled();
    // The dialog's Apply: when enabled, tests again.
    Q_INVOKABLE void start();

    // The shared directory the local installation's configuration names
    // ("C:/FredHealth/Fred" when it is not a terminal), or empty when its
    // tables cannot be read. On the calling thread, for the whole login.
    QString findFredDirectory();
    static QString findFredDirectoryIn(const QString &localTablesFolder);

    // The FoxPro connection string of the current path.
    QString connectionString() const;
    OdbcRead::Connection connection() const;
    QString logPrefix(const QString &operation, const QDateTime &from, const QDateTime &to) const;

    // At the first start (no path stored) the directory is found first,
    // off the window's thread, and the settings load when it answers.
    void loadSettings() override;
    void getScripts(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    QList<IntegrationItem *> getScriptsSync(QDateTime from, QDateTime to, QNetworkAccessManager *manager,
                                            bool *ok = nullptr) override;
    bool testConnection() override;
    bool refreshActive() override;
    // While the first start's search for the directory runs.
    bool isTestingConnection() const override { return findingDirectory; }
    void setEnabled(bool value) override;
    void setPrescriptionsEnabled(bool value) override;
    void setInvoicesEnabled(bool value) override;
    QString dispensingName() override;
    void extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload, QNetworkAccessManager *manager,
                            const QString &token) override;
    void extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload, QNetworkAccessManager *manager,
                           const QString &token) override;
    void onNetworkMessage(int type, QString text) override;

    bool isActive() const override { return IntegrationApi::isActive(); }
    QString getFredDrugCodeForBarcode(const QString &barcode, bool *ok = nullptr) override;
    QString getTPP(const QString &fredDrugCode, bool *ok = nullptr) override;
    QString getDrugSchedule(const QString &fredDrugCode, bool *ok = nullptr) override;
    int getPackSize(const QString &fredDrugCode, bool *ok = nullptr) override;
    const FredDrugTables &drugTables() const { return *tables; }

signals:
    void pathChanged();
    void pathValidChanged();

protected:
    // Guards the connection "FRED DRIVER"; readers take it with a 1000 ms
    // try-lock. Shared with running reads (see OdbcRead::Connection).
    const std::shared_ptr<QMutex> mutex = std::make_shared<QMutex>();

    QFile scriptBufferFile;
    QFile patientBufferFile;
    QFile scriptZipFile;
    QFile patientZipFile;

protected:
    void activeChanging(bool wasActive, bool value) override;

private:
    static OdbcRead::Connection connectionTo(const std::shared_ptr<QMutex> &lock, const QString &name,
                                             const QString &tablesFolder);
    // Runs on a pool thread (or the 60-day calculator's) with what it was
    // given only; a refused statement deactivates target on its thread.
    static ReadResult<IntegrationItem> readScripts(const OdbcRead::Connection &connection, const QString &path,
                                                   const QString &prefix, const QDateTime &from,
                                                   const QDateTime &to, bool sync, QPointer<FredApi> target);
    // The stored path and flags, then the test when enabled.
    void loadStoredSettings();
    void extract(const QString &operation, const QString &fileType, const QString &statement,
                 const QDateTime &from, const QDateTime &to, bool isInitialUpload, QFile *file,
                 QFile *zipFile, const QString &token);

    std::unique_ptr<FredDrugTables> tables;
    bool findingDirectory = false;
    mutable QMutex pathMutex; // path is read by worker threads too
    QString m_path;
    QSettings *settings = nullptr;
};
