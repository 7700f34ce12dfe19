#pragma once

#include "core/integrationregistry.h"
#include "core/partner.h"
#include "handler/lastupdatetimes.h"
#include "handler/peeranswers.h"
#include "handler/pollkind.h"
#include "handler/pollrounds.h"
#include "handler/pollsettings.h"
#include "handler/recordqueue.h"
#include "handler/windowinterface.h"
#include "network/networklistener.h"
#include "scheduler/integrationmanager.h"
#include "sixtyday/druginformation.h"
#include "sixtyday/sixtydaycounter.h"
#include "sixtyday/sixtydayrun.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class AnalyticsRoad;
class IntegrationApi;
class IntegrationInvoiceItem;
class IntegrationItem;
class PollTimers;
class QQmlEngine;
class QSettings;

// Owns every partner integration and the exporter, keeps them in the
// registry, and wires them to the pieces that do the work:
//   PollTimers       the two poll timers, at the peers' pace
//   PollRounds       the poll rounds: reads over each partner's window
//   RecordQueue      the hand-off to the database, refusals, set-aside
//   PeerAnswers      the peers' poll and status requests
//   AnalyticsRoad    the cloud's upload requests: extraction, gzip, upload
//   SixtyDayRun      the 60-day dispensing calculation
//   WindowInterface  the window's cloud and poll settings
// Each piece's header states its job, its thread and its failure rule.
// This class is what the window and the root object see: its properties,
// invokables and signals (their names and order are the window's), and the
// C++ calls callers and tests make, passed on to the pieces.
//
// Main thread only, apart from the signals of the analytics road and the
// 60-day run, which may be emitted from a pool thread as the pieces emit
// them.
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
    using PollKind = ::PollKind;

    // The stage of one analytics upload, as the window names it
    // (IntegrationHandlerType.UploadError, ...).
    enum FileTransferStatus {
        None = 0,
        ExtractionProcessing = 1,
        ExtractionError = 2,
        ExtractionComplete = 3,
        UploadProcessing = 4,
        UploadError = 5,
        UploadComplete = 6,
    };
    Q_ENUM(FileTransferStatus)

    static constexpr int defaultAnswerTimeoutMs = PollRounds::defaultAnswerTimeoutMs;
    static constexpr int maxOpenPeerPolls = PeerAnswers::maxOpenPolls;
    static constexpr int refusalsBeforeSetAside = RecordQueue::refusalsBeforeSetAside;

    // Makes the partners of the list in its order, as its children, and
    // publishes each under its name (the list comes from the root object:
    // the engine knows no partner class).
    IntegrationHandler(QObject *parent, QQmlEngine *engine, const PartnerList &partners = {});
    ~IntegrationHandler() override;

    static IntegrationHandler *instance();

    // The registry: dispensingName -> integration, iterated in key order.
    const IntegrationRegistry &integrations() const { return m_integrations; }

    void loadSettings();
    const PollSettings &pollSettings() const { return m_pollSettings; }
    bool hasConnections() const;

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
    void pollPrescriptions(QDateTime from, QDateTime to, bool ignoreRemoved, bool movesLastUpdate = false);
    void pollInvoices(QDateTime from, QDateTime to, bool ignoreRemoved, bool movesLastUpdate = false);

    // Records from no read of the handler's: queued, holding no window.
    void updatePrescriptions(QList<IntegrationItem *> prescriptions, bool ignoreRemoved);
    void updateInvoices(QList<IntegrationInvoiceItem *> invoices, bool ignoreRemoved);
    // Reads the two queue counts on the database's thread and sends them to
    // the peers (message 34) while the database is authorised.
    void sendQueueCounts();

    void setAnswerTimeout(int milliseconds);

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
    static constexpr int defaultCloudUploadFrequencyDays = WindowInterface::defaultCloudUploadFrequencyDays;
    // False until a login started by setCloudParameters with five values
    // answers; then the latest login's result.
    bool isCloudActive() const;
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

    // Analytics: the cloud asks the named integration for the window's data
    // (see AnalyticsRoad).
    void extractAnalyticsData(const QString &dispensingName, const QDateTime &from, const QDateTime &to,
                              bool isInitialUpload, const QString &token);
    // Posts one compressed file; its end is UploadComplete or UploadError.
    void uploadAnalyticsData(const QString &fileName, const QDateTime &dateTime, bool isInitialUpload,
                             const QString &fileType, const QString &dispensingName, const QString &token);

    // The 60-day dispensing calculation, run on the pool (see SixtyDayRun).
    Q_INVOKABLE void sixtyDayDispensingCalculate(QString username, QString password, QString key);
    static DrugInformationMap getDrugInformationMap(const QString &path);
    static TavrinEXCloud::TVXC_GuildTranchStats buildGuildTranchStats(TranchTally tally, QString tranch);
    static constexpr const char *fullListPath = SixtyDayRun::fullListPath;
    static constexpr const char *firstTrancheListPath = SixtyDayRun::firstTrancheListPath;
    static constexpr int defaultSixtyDayWaitMs = SixtyDayRun::defaultWaitMs;
    void setSixtyDayLists(const QString &fullList, const QString &firstTrancheList);
    void setSixtyDayToday(std::function<QDate()> today);
    void setSixtyDayWait(int milliseconds);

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
    void fileTransferStatusUpdate(FileTransferStatus status, QString dispenseName, QString fileType);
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
    // A timer's poll: every partner from its own last update time to now.
    void pollByTimer(PollKind kind);
    // The pieces' signals, passed on as the handler's own.
    void passOnSignals();
    // The partners' connection tests of the start answer off the window's
    // thread, perhaps after a handshake has told the peers the status: once
    // the last has answered, an authorised agent tells them again.
    void sendStatusOnceStartTestsAnswered();

    // First member: destroyed last, after the integrations and uploads.
    TavrinEXCloud::IntegrationManager m_cloud;
    PollSettings m_pollSettings;
    IntegrationRegistry m_integrations;
    QSettings *settings = nullptr;
    // The pieces, made by the constructor and destroyed before the cloud
    // manager; the timers are the handler's child (they are found by name).
    PollTimers *m_timers = nullptr;
    std::unique_ptr<RecordQueue> m_queue;
    std::unique_ptr<PollRounds> m_rounds;
    std::unique_ptr<PeerAnswers> m_peers;
    std::unique_ptr<AnalyticsRoad> m_analytics;
    std::unique_ptr<SixtyDayRun> m_sixtyDay;
    std::unique_ptr<WindowInterface> m_window;
};
