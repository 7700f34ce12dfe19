#pragma once

#include "core/integrationapi.h"
#include "frednxt/jobs/apiscripts.h"
#include "frednxt/jobs/integrationmanager.h"

#include <QFile>
#include <QMutex>
#include <QString>

class QSettings;

// Fred NXT, the partner's cloud dispensing system, shown as "Dora Varezore
// Duvu". It has no polls: it gives the 60-day calculator a year of the
// partner's dispensed scripts (getScriptsSync) and the analytics uploads
// the partner's own patients and scripts, through the partner's request
// queue (frednxt/jobs). Enabling it makes it active; a failed script
// history makes it inactive.
//
// Threads: the object lives on the main thread, where its settings, the
// dialog's calls and the peer answer run. getScriptsSync runs on a pool
// thread and waits there in a local event loop; the partner's answer is
// handled on the main thread (this object's), which ends the wait, and the
// records are built on the pool thread afterwards. The access keys are read
// from the settings file when needed and never logged.
class FredNxtApi : public IntegrationApi
{
    Q_OBJECT
    Q_PROPERTY(QString fredNxtSixtyDayDispensingAccessKey READ fredNxtSixtyDayDispensingAccessKey
                   NOTIFY fredNxtSixtyDayDispensingAccessKeyChanged)
    Q_PROPERTY(QString fredNxtTavrinProAccessKey READ fredNxtTavrinProAccessKey
                   NOTIFY fredNxtTavrinProAccessKeyChanged)

public:
    static constexpr const char *enabledKey = "Integration/fredNxtApiEnabled";
    static constexpr const char *prescriptionsEnabledKey = "Integration/fredNxtApiPrescriptionsEnabled";
    static constexpr const char *invoicesEnabledKey = "Integration/fredNxtApiInvoicesEnabled";
    static constexpr const char *sixtyDayKeyKey = "Integration/fredNxtApiAccessKey";
    static constexpr const char *tavrinProKeyKey = "Integration/fredNxtApiTavrinProAccessKey";
    static constexpr int statusQuestion = 22;
    static constexpr int statusAnswer = 23;

    explicit FredNxtApi(QObject *parent = nullptr);
    ~FredNxtApi() override;

    QString fredNxtSixtyDayDispensingAccessKey() const;
    QString fredNxtTavrinProAccessKey() const;
    Q_INVOKABLE void setFredNxtApiSixtyDayDispensingAccessKey(QString fredNxtAccessKey);
    Q_INVOKABLE void setFredNxtApiTavrinProAccessKey(QString fredNxtTavrinProAccessKey);

    void loadSettings() override;
    // The partner's NXT history of the window with the sixty-day key. A
    // failed read (after the queue's retries) sets *ok false, makes the
    // integration inactive and returns no records; the manager is not used.
    QList<IntegrationItem *> getScriptsSync(QDateTime from, QDateTime to, QNetworkAccessManager *manager,
                                            bool *ok = nullptr) override;
    bool testConnection() override;
    bool refreshActive() override;
    void setEnabled(bool value) override;
    void setPrescriptionsEnabled(bool value) override;
    void setInvoicesEnabled(bool value) override;
    QString dispensingName() override;
    void onNetworkMessage(int type, QString text) override;

    // The analytics extractions, on a pool thread, one at a time (the
    // extraction mutex): the partner's own patients and scripts as their
    // models write them. A failed read fails the file (nothing uploaded).
    void extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload, QNetworkAccessManager *manager,
                            const QString &token) override;
    void extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload, QNetworkAccessManager *manager,
                           const QString &token) override;

    // The script windows of an extraction: calendar months from from, each
    // start one month after the previous start, each end the earlier of
    // start + 1 month and to (windows share their boundaries). None when
    // either date is invalid or from is after to.
    struct Window
    {
        QDateTime start;
        QDateTime end;
        bool operator==(const Window &other) const { return start == other.start && end == other.end; }
    };
    static QList<Window> monthWindows(const QDateTime &from, const QDateTime &to);

    // The shared endpoint settings every partner request of this object uses.
    std::shared_ptr<DoraVarezoreDuvu::General> general() const;

signals:
    void fredNxtSixtyDayDispensingAccessKeyChanged();
    void fredNxtTavrinProAccessKeyChanged();

protected:
    void activeChanging(bool wasActive, bool value) override;

private:
    using TpiScripts = QList<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script>;
    using ScriptsOperation = void (DoraVarezoreDuvu::ApiScripts::*)(const QString &, const QString &, const QString &,
                                                                    const QString &, int);
    using ScriptsOk = void (DoraVarezoreDuvu::ApiScripts::*)(TpiScripts);
    using ScriptsError = void (DoraVarezoreDuvu::ApiScripts::*)(DoraVarezoreDuvu::DoraVarezoreDuvuHttpRequestWorker *,
                                                                QNetworkReply::NetworkError, QString);
    // The month windows of one script extraction through operation; the
    // caller holds the extraction mutex.
    void extractScripts(const QDateTime &from, const QDateTime &to, bool isInitialUpload, const QString &token,
                        const char *handler, ScriptsOperation operation, ScriptsOk ok, ScriptsError error);

    // A key as stored now, from a settings object of the calling thread.
    static QString storedKey(const char *key);

    DoraVarezoreDuvu::IntegrationManager integrationManager;
    QFile scriptBufferFile;
    QFile patientBufferFile;
    QFile scriptZipFile;
    QFile patientZipFile;
    QSettings *settings = nullptr;
    QMutex extractionMutex;
    mutable QMutex generalMutex;   // the General is replaced on the main thread, read on pool threads
};
