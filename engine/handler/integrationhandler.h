#pragma once

#include "core/filetransferstatus.h"
#include "core/partner.h"
#include "handler/analyticslanes.h"
#include "handler/lastupdatetimes.h"
#include "handler/pollsettings.h"
#include "handler/readqueue.h"
#include "network/networklistener.h"
#include "scheduler/integrationmanager.h"
#include "sixtyday/druginformation.h"
#include "sixtyday/sixtydaycounter.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMutex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QVariantMap>
#include <QString>

#include <functional>
#include <optional>

class IntegrationApi;
class IntegrationInvoiceItem;
class IntegrationItem;
class PollRound;
class QQmlEngine;
class QSettings;
class QTimer;

// Owns every partner integration, polls them for prescriptions and invoices
// on two timers and hands what they read to the local database's queues.
//
// Each partner is read from a last update time of its own, kept beside the
// shared one (the earliest of them) in the settings file. A partner's window
// is read again until it has been read whole: its time moves to a window's
// end only when it answered without failure and the database took every
// record it delivered. So a partner that fails, or that is enabled but cannot
// be reached, holds only its own window, and the others move on. A record the
// database refused on refusalsBeforeSetAside timer polls in a row is set
// aside whole (SetAsideFile) and no longer holds its window.
//
// Main thread only. Nothing here waits on the database: its handshake, queue
// writes and counts run on the database's thread, and their answers reach
// this object only while it lives (records of a batch are freed either way).
//
// The window's interface (in this order, which the window relies on): the
// cloud settings, read from the settings file at every read and changed only
// through setCloudParameters; whether the last login the user's settings
// started holds; the poll delays, the epoch date and the buffers.
class IntegrationHandler : public QObject, public NetworkListener
{
    Q_OBJECT
    Q_PROPERTY(QString cloudServer READ cloudServer NOTIFY cloudServerChanged)
    Q_PROPERTY(QString cloudLocationKey READ cloudLocationKey NOTIFY cloudLocationKeyChanged)
    Q_PROPERTY(QString cloudUsername READ cloudUsername NOTIFY cloudUsernameChanged)
    Q_PROPERTY(QString cloudPassword READ cloudPassword NOTIFY cloudPasswordChanged)
    Q_PROPERTY(int cloudUploadFrequencyDays READ cloudUploadFrequencyDays NOTIFY cloudUploadFrequencyDaysChanged)
    Q_PROPERTY(bool isCloudActive READ isCloudActive NOTIFY isCloudActiveChanged)
    Q_PROPERTY(int prescriptionPollDelayMillisec READ prescriptionPollDelayMillisec
                   WRITE setPrescriptionPollDelayMillisec NOTIFY prescriptionPollDelayMillisecChanged)
    Q_PROPERTY(int invoicePollDelayMillisec READ invoicePollDelayMillisec WRITE setInvoicePollDelayMillisec
                   NOTIFY invoicePollDelayMillisecChanged)
    Q_PROPERTY(QDateTime epochDate READ epochDate WRITE setEpochDate NOTIFY epochDateChanged)
    Q_PROPERTY(int prescriptionBufferMillisec READ prescriptionBufferMillisec WRITE setPrescriptionBufferMillisec
                   NOTIFY prescriptionBufferMillisecChanged)
    Q_PROPERTY(int invoiceBufferMillisec READ invoiceBufferMillisec WRITE setInvoiceBufferMillisec
                   NOTIFY invoiceBufferMillisecChanged)
public:
    enum class PollKind { Prescriptions, Invoices };

    // Past this an integration that was asked and has not answered counts as
    // failed for the window (its records still get queued when they come).
    static constexpr int defaultAnswerTimeoutMs = 900000;
    // Peers' poll requests of one kind still being read; a request beyond
    // this is dropped, so a flood of them cannot pile up reads and memory.
    static constexpr int maxOpenPeerPolls = 8;
    static constexpr int refusalsBeforeSetAside = 3;

    // Makes the partners of the list in its order, as its children, and
    // publishes each under its name (the list comes from the root object:
    // the engine knows no partner class).
    IntegrationHandler(QObject *parent, QQmlEngine *engine, const PartnerList &partners = {});
    ~IntegrationHandler() override;

    static IntegrationHandler *instance();

    // The registry: dispensingName -> integration, iterated in key order.
    const QMap<QString, QPointer<IntegrationApi>> &integrations() const { return m_integrations; }

    void loadSettings();
    const PollSettings &pollSettings() const { return m_pollSettings; }
    bool hasConnections() const { return m_hasConnections; }

    // The shared last update times; setting one makes every partner start from it.
    QDateTime prescriptionLastUpdate() const;
    QDateTime invoiceLastUpdate() const;
    void setPrescriptionLastUpdate(const QDateTime &when);
    void setInvoiceLastUpdate(const QDateTime &when);
    // Where the partner's next window of that kind starts.
    QDateTime partnerLastUpdate(PollKind kind, const QString &partner) const;

    // One poll over a window. Only the timer's polls move the stored last
    // update times, and they read each partner from its own (from is not
    // used); a window a peer asks for leaves them where they are.
    void pollPrescriptions(QDateTime from, QDateTime to, bool ignoreRemoved,
                           bool movesLastUpdate = false);
    void pollInvoices(QDateTime from, QDateTime to, bool ignoreRemoved,
                      bool movesLastUpdate = false);

    void updatePrescriptions(QList<IntegrationItem *> prescriptions, bool ignoreRemoved);
    void updateInvoices(QList<IntegrationInvoiceItem *> invoices, bool ignoreRemoved);
    // Reads the two queue counts on the database's thread and sends them to
    // the peers (message 34) while the database is authorised.
    void sendQueueCounts();

    void setAnswerTimeout(int milliseconds) { answerTimeoutMs = milliseconds; }

    // Peer requests: 14 and 15 poll a window the peer chooses, 35 asks for
    // the status; every other type belongs to someone else.
    void onNetworkMessage(int type, QString text) override;

    // The cloud client's upload scheduler, held for the handler's life.
    TavrinEXCloud::IntegrationManager &cloudManager() { return m_cloud; }

    // The cloud settings as stored ("TavrinEXCloud/..."); an interval that
    // is missing or not a whole number from 1 reads as 7.
    QString cloudServer() const;
    QString cloudLocationKey() const;
    QString cloudUsername() const;
    QString cloudPassword() const;
    int cloudUploadFrequencyDays() const;
    static constexpr int defaultCloudUploadFrequencyDays = 7;
    // False until a login started by setCloudParameters with five values
    // answers; then the latest login's result.
    bool isCloudActive() const { return m_cloudActive; }
    // Each stores its value and signals; the password as cipher text.
    void setCloudLocationKey(const QString &key);
    void setCloudUsername(const QString &username);
    void setCloudPassword(const QString &password);

    // Stores the five settings, has the cloud client read them, and logs in;
    // isCloudActive follows the answer. Nothing is checked here: the window
    // checks its fields.
    Q_INVOKABLE void setCloudParameters(QString cloudServer, QString cloudLocationKey, QString cloudUsername,
                                        QString cloudPassword, int cloudUploadFrequencyDays);
    // Key, user name and password only, without a login.
    Q_INVOKABLE void setCloudParameters(QString cloudLocationKey, QString cloudUsername, QString cloudPassword);
    // Asks the cloud now which uploads it wants, as the upload-check timer does.
    Q_INVOKABLE void initiateManualUpload();

    int prescriptionPollDelayMillisec() const { return int(m_pollSettings.prescriptionPollDelayMillisec); }
    int invoicePollDelayMillisec() const { return int(m_pollSettings.invoicePollDelayMillisec); }
    QDateTime epochDate() const { return m_pollSettings.epochDate; }
    int prescriptionBufferMillisec() const { return int(m_pollSettings.prescriptionBufferMillisec); }
    int invoiceBufferMillisec() const { return int(m_pollSettings.invoiceBufferMillisec); }
    // A delay is stored and signalled on every write and restarts its timer
    // at once with that delay, peers or not; one below the minimum is raised
    // to it, as the next start's loading would.
    void setPrescriptionPollDelayMillisec(int milliseconds);
    void setInvoicePollDelayMillisec(int milliseconds);
    // Stored and signalled on every write.
    void setEpochDate(const QDateTime &epochDate);
    // A buffer is stored and signalled only when it changes; a negative one
    // (it would move every window ahead and skip records) is refused.
    void setPrescriptionBufferMillisec(int milliseconds);
    void setInvoiceBufferMillisec(int milliseconds);

    // Analytics: the cloud asks the named integration for the window's data.
    // Each finished buffer file is compressed on the pool and uploaded; every
    // stage is reported by fileTransferStatusUpdate. One request per
    // integration runs at a time (see AnalyticsLanes); a window that is not
    // a valid, ordered pair of date-times is refused with ExtractionError.
    void extractAnalyticsData(const QString &dispensingName, const QDateTime &from, const QDateTime &to,
                              bool isInitialUpload, const QString &token);
    // The 60-day dispensing calculation, run on the pool; one run at a time.
    // It ends in sixtyDayDispensingCalculateResponse (-1, "Invalid
    // credentials") when the login fails or is refused, else in a last
    // progress at 1.0: sent, not sent, or "Could not read scripts from ...".
    // The login and upload waits are bounded (waits below).
    Q_INVOKABLE void sixtyDayDispensingCalculate(QString username, QString password, QString key);
    static DrugInformationMap getDrugInformationMap(const QString &path);
    static TavrinEXCloud::TVXC_GuildTranchStats buildGuildTranchStats(TranchTally tally, QString tranch);
    // The medicine lists (resource paths), the date a run takes as today and
    // its waits for the cloud: fixed in the product, set by tests.
    static constexpr const char *fullListPath = ":/Integration/60days_drugs.json";
    static constexpr const char *firstTrancheListPath = ":/Integration/60days_drugs_tranch_1.json";
    static constexpr int defaultSixtyDayWaitMs = 600000;
    void setSixtyDayLists(const QString &fullList, const QString &firstTrancheList)
    {
        m_sixtyDayLists[0] = fullList;
        m_sixtyDayLists[1] = firstTrancheList;
    }
    void setSixtyDayToday(std::function<QDate()> today) { m_sixtyDayToday = std::move(today); }
    void setSixtyDayWait(int milliseconds) { m_sixtyDayWaitMs = milliseconds; }

    // Posts one compressed file; its end is UploadComplete or UploadError.
    void uploadAnalyticsData(const QString &fileName, const QDateTime &dateTime, bool isInitialUpload,
                             const QString &fileType, const QString &dispensingName, const QString &token);

signals:
    void prescriptionPollDelayMillisecChanged();
    void invoicePollDelayMillisecChanged();
    void epochDateChanged();
    void prescriptionBufferMillisecChanged();
    void invoiceBufferMillisecChanged();
    void cloudServerChanged();
    void cloudLocationKeyChanged();
    void cloudUsernameChanged();
    void cloudPasswordChanged();
    void cloudUploadFrequencyDaysChanged();
    void isCloudActiveChanged();
    void sixtyDayDispensingCalculateProgress(double percentage, QString text);
    void sixtyDayDispensingCalculateResponse(int responseID, QString responseMessage);
    void fileTransferStatusUpdate(FileTransferStatus::Status status, QString dispenseName, QString fileType);
    // A buffer file compressed; fileName is the compressed file's path.
    void zipCompleted(QString fileName, QDateTime dateTime, bool isInitialUpload, QString fileType,
                      QString dispensingName, QString token);
    // The end of one poll round: complete when its whole window was read
    // and queued (a timer poll then moved the last update time).
    void prescriptionPollFinished(bool complete);
    void invoicePollFinished(bool complete);

public slots:
    void pollPrescriptionsSlot();
    void pollInvoicesSlot();
    void updatePollingTimersSlot(int connectionsCount);
    // Tells every peer whether this agent can deliver (message 36).
    void sendStatus();

private:
    void addIntegration(IntegrationApi *integration);
    void connectAnalytics(const QString &key, IntegrationApi *integration);
    void startAnalytics(const AnalyticsRequest &request);
    void analyticsFileEnded(const QString &key);
    void analyticsExtractionEnded(const QString &key);
    void zipFile(QString fileName, QString fileNameZip, QDateTime dateTime, bool isInitialUpload,
                 QString fileType, QString dispensingName, QString token);
    void startCloud();
    // isCloudActive follows every login result once the user applied the
    // cloud settings (one connection each, made at construction).
    void followCloudLogins();
    void setPollDelay(PollKind kind, int milliseconds);
    void setBuffer(PollKind kind, int milliseconds);
    void storeSetting(const QString &key, const QVariant &value);
    void runSixtyDay(const QString &username, const QString &password, const QString &key);
    void connectIntegration(const QString &key, IntegrationApi *integration);
    template <typename Item>
    using QueueMember = void (IntegrationHandler::*)(QList<Item *>, bool, QPointer<PollRound>, const QString &);
    template <typename Item>
    void connectReads(const QString &key, IntegrationApi *integration, PollKind kind,
                      void (IntegrationApi::*complete)(QList<Item *>, bool),
                      void (IntegrationApi::*failed)(QDateTime, QDateTime, bool, QString),
                      QueueMember<Item> queue, const QString &logLabel);
    // Starts a round once the database is authorised (a handshake first when
    // it is not); started then receives the round, or null when the poll
    // was skipped. Never calls started inside a handshake on this thread.
    void poll(PollKind kind, QDateTime from, QDateTime to, bool ignoreRemoved, bool movesLastUpdate,
              const std::function<void(PollRound *)> &started = {});
    PollRound *startRound(PollKind kind, QDateTime from, QDateTime to, bool ignoreRemoved, bool movesLastUpdate);
    LastUpdateTimes lastUpdateTimes(PollKind kind) const;
    static bool wants(PollKind kind, const IntegrationApi &integration);
    // The partners whose own times make up the shared one: enabled (or
    // active) with that kind switched on.
    QStringList countedPartners(PollKind kind) const;
    // Logs once when a counted partner starts or stops being held back.
    void noteHeld(PollKind kind, const QString &partner, bool held, const LastUpdateTimes &times);
    void partnerWindowFinished(PollKind kind, const QString &partner, const QDateTime &windowEnd, bool complete);
    void pollForPeer(PollKind kind, const QString &text);
    void requestRead(PollKind kind, const QString &key, IntegrationApi *integration,
                     const ReadQueue::Read &read);
    void startRead(PollKind kind, IntegrationApi *integration, const ReadQueue::Read &read);
    // The round an answer of the partner counts for: null for a late answer
    // or one whose round no longer waits for it.
    QPointer<PollRound> takeAnswer(PollKind kind, const QString &key,
                                   const std::optional<ReadQueue::Window> &failedWindow);
    void startNextRead(PollKind kind, const QString &key);
    // partner is empty for records that came from no read of this handler.
    void queuePrescriptions(QList<IntegrationItem *> batch, bool ignoreRemoved, QPointer<PollRound> round,
                            const QString &partner);
    void queueInvoices(QList<IntegrationInvoiceItem *> batch, bool ignoreRemoved, QPointer<PollRound> round,
                       const QString &partner);
    // Whether a record no longer holds its window: the database took it, or
    // refused it once too often and it is now set aside.
    bool recordLeavesWindow(PollKind kind, const QString &partner, bool countsRefusals, const QString &sourceId,
                            const QVariantMap *result, const QString &header);
    void forgetRefusals(PollKind kind, const QString &partner);
    void roundFinished(PollRound *round, PollKind kind, bool complete);
    // 34 and the batch's COMPLETE line once the counts are in, then the round.
    void finishBatch(const QString &header, QPointer<PollRound> round, const QString &partner,
                     bool everyRecordTaken);
    void sendQueueCounts(const std::function<void()> &then);
    void restartTimer(PollKind kind);
    int intervalFor(PollKind kind) const;

    // First member: destroyed last, after the integrations and uploads.
    TavrinEXCloud::IntegrationManager m_cloud;
    bool m_cloudActive = false;
    bool m_cloudSettingsApplied = false;
    PollSettings m_pollSettings;
    bool m_hasConnections = false;
    QTimer *prescriptionTimer = nullptr;
    QTimer *invoiceTimer = nullptr;
    QMap<QString, QPointer<IntegrationApi>> m_integrations;
    QSettings *settings = nullptr;
    int answerTimeoutMs = defaultAnswerTimeoutMs;
    // Per kind, per integration key: its reads, one in flight at a time.
    QHash<QString, ReadQueue> readQueues[2];
    // Per kind: the rounds peers asked for, and whether a dropped request
    // was logged since the last one taken.
    QList<QPointer<PollRound>> peerRounds[2];
    int peerPollsAwaitingDatabase[2] = {0, 0};
    bool peerDropLogged[2] = {false, false};
    // Per kind: how many timer polls in a row refused a record, by partner
    // and source ID ("partner\nsourceID"); the counted partners held back.
    QHash<QString, int> refusals[2];
    QSet<QString> heldPartners[2];
    QMutex m_sixtyDayMutex;
    QString m_sixtyDayLists[2] = {QLatin1String(fullListPath), QLatin1String(firstTrancheListPath)};
    std::function<QDate()> m_sixtyDayToday;
    int m_sixtyDayWaitMs = defaultSixtyDayWaitMs;
    QMutex m_extractionMutex;
    AnalyticsLanes m_analytics;
    // Per integration key: files announced by the exporter's request so far.
    QHash<QString, int> m_exporterAnnouncements;
};
