#pragma once

#include "core/integrationapi.h"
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
    void setActive(bool value) override;
    void setEnabled(bool value) override;
    void setPrescriptionsEnabled(bool value) override;
    void setInvoicesEnabled(bool value) override;
    QString dispensingName() override;
    void onNetworkMessage(int type, QString text) override;

    // The shared endpoint settings every partner request of this object uses.
    std::shared_ptr<DoraVarezoreDuvu::General> general() const;

signals:
    void fredNxtSixtyDayDispensingAccessKeyChanged();
    void fredNxtTavrinProAccessKeyChanged();

private:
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
