/*
 * Builds the partner integrations and the exporter into a registry keyed by dispensing name, hands
 * that registry to the pieces that do the work, and forwards most calls to them. The constructor's
 * order matters: settings are loaded before the pieces are made, every integration exists before
 * any of them loads its settings, the timers exist before the window interface that drives them,
 * and the window interface exists before its signals are passed on. Timer timeouts run
 * pollByTimer, peer messages go to PeerAnswers, and property reads and writes go to
 * WindowInterface. The pieces' signals come back out as the handler's own.
 */
#include "handler/integrationhandler.h"

#include "cloudmodels/guild.h"
#include "core/integrationapi.h"
#include "database/database.h"
#include "exporter/tavrinexapi.h"
#include "handler/analyticsroad.h"
#include "handler/polltimers.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"
#include "settings/appsettings.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTimer>

#include <memory>

namespace {

// Set by the constructor. Being a QPointer, it reads as null once the handler is destroyed, so
// instance() then returns null rather than a dangling pointer. A second handler would replace the
// first here.
QPointer<IntegrationHandler> g_handler;

} // namespace

IntegrationHandler::IntegrationHandler(QObject *parent, QQmlEngine *engine, const PartnerList &partners)
    : QObject(parent)
{
    g_handler = this;
    // Settings are opened and read before the pieces below are made, since the pieces are handed
    // m_pollSettings and the settings.
    settings = AppSettings::open(this);
    loadSettings();

    // The pieces are made in dependency order: the queue, then the rounds that are handed the
    // queue, then the peer answers that are handed the rounds, so these lines cannot be swapped.
    m_queue = std::make_unique<RecordQueue>(m_pollSettings);
    m_rounds = std::make_unique<PollRounds>(m_integrations, settings, m_pollSettings, *m_queue);
    m_peers = std::make_unique<PeerAnswers>(*m_rounds, m_integrations);
    m_analytics = std::make_unique<AnalyticsRoad>(m_integrations, m_cloud);
    m_sixtyDay = std::make_unique<SixtyDayRun>(m_integrations, m_cloud);

    // With a null engine nothing is published, but the objects are still made and registered.
    const auto publish = [engine](QObject *object, const QString &name) {
        if (engine)
            engine->rootContext()->setContextProperty(name, object);
    };
    // The made list grows as partners are built and is passed to each factory, so a partner can
    // see the ones made before it but never those made after it.
    QList<IntegrationApi *> made;
    for (const Partner &partner : partners) {
        // A partner entry without a factory is skipped, which leaves no integration and no
        // published name for it.
        if (!partner.make)
            continue;
        IntegrationApi *integration = partner.make(this, made);
        made.append(integration);
        // The integration is registered under its dispensingName. If that name is already taken,
        // the earlier integration stays in the registry (see addIntegration).
        addIntegration(integration);
        publish(integration, partner.publishedName);
    }
    // The exporter of the local database's own analytics comes last.
    auto *exporter = new TavrinEXApi(this);
    addIntegration(exporter);
    publish(exporter, QStringLiteral("TavrinEXApi"));
    // The logger singleton is published here too, so the window reaches it under the name Logger.
    publish(Logger::instance(), QStringLiteral("Logger"));

    // Registers the enum under the unqualified name that the fileTransferStatusUpdate signal uses,
    // which connections that copy its arguments, such as queued ones, need.
    qRegisterMetaType<IntegrationHandler::FileTransferStatus>("FileTransferStatus");

    // Every integration exists before any of them loads its settings.
    for (auto it = m_integrations.cbegin(); it != m_integrations.cend(); ++it) {
        // An entry whose QPointer has gone null, because its integration was destroyed, is
        // skipped.
        if (IntegrationApi *integration = it.value().data()) {
            integration->loadSettings();
            // Each integration is wired to the rounds and the analytics road under its registry
            // key.
            m_rounds->connectIntegration(it.key(), integration);
            m_analytics->connectIntegration(it.key(), integration);
        }
    }

    // The watch checks isTestingConnection at this moment, so it is set up only after every
    // integration has loaded its settings.
    sendStatusOnceStartTestsAnswered();

    // Both timers are connected before their first restart, so no timeout fires unconnected.
    m_timers = new PollTimers(m_pollSettings, this);
    connect(m_timers->timer(PollKind::Prescriptions), &QTimer::timeout, this,
            &IntegrationHandler::pollPrescriptionsSlot);
    connect(m_timers->timer(PollKind::Invoices), &QTimer::timeout, this, &IntegrationHandler::pollInvoicesSlot);
    // Without a network manager the peer count is never updated from here, and the timers keep the
    // pace they start with.
    if (NetworkManager *manager = NetworkManager::instance())
        connect(manager, &NetworkManager::connectionsCountChanged, this, &IntegrationHandler::updatePollingTimersSlot);
    m_timers->restart(PollKind::Prescriptions);
    m_timers->restart(PollKind::Invoices);

    // The window interface is built after the timers because it is handed them, which lets a poll
    // delay write restart its timer.
    m_window = std::make_unique<WindowInterface>(settings, m_pollSettings, *m_timers, m_cloud);
    // Only now does m_window exist to be connected.
    passOnSignals();

    // The cloud client reads its stored parameters, initialises and starts a login, in that order,
    // and last, after every piece sharing m_cloud exists.
    m_cloud.setParameters();
    m_cloud.initialise();
    m_cloud.authorise();
}

IntegrationHandler::~IntegrationHandler()
{
    // The integrations are deleted in the body, before any member is destroyed. An entry whose
    // QPointer is already null yields a null pointer, and deleting that does nothing.
    for (auto it = m_integrations.begin(); it != m_integrations.end(); ++it)
        delete it.value().data();
    delete m_timers;
}

IntegrationHandler *IntegrationHandler::instance()
{
    return g_handler.data();
}

void IntegrationHandler::addIntegration(IntegrationApi *integration)
{
    // On a duplicate key the call only logs and does not register the integration passed in, so
    // that integration is neither polled nor deleted by the destructor's loop.
    const QString key = integration->dispensingName();
    if (m_integrations.contains(key)) {
        qInfo() << "Error setting: " << key;
        return;
    }
    m_integrations.insert(key, integration);
}

void IntegrationHandler::passOnSignals()
{
    // Each WindowInterface setting maps to one NOTIFY signal. The switch has no default, so a new
    // Setting value emits nothing until it gets a case.
    connect(m_window.get(), &WindowInterface::changed, this, [this](WindowInterface::Setting setting) {
        using Setting = WindowInterface::Setting;
        switch (setting) {
        case Setting::PrescriptionPollDelay: emit prescriptionPollDelayMillisecChanged(); break;
        case Setting::InvoicePollDelay: emit invoicePollDelayMillisecChanged(); break;
        case Setting::EpochDate: emit epochDateChanged(); break;
        case Setting::PrescriptionBuffer: emit prescriptionBufferMillisecChanged(); break;
        case Setting::InvoiceBuffer: emit invoiceBufferMillisecChanged(); break;
        case Setting::CloudServer: emit cloudServerChanged(); break;
        case Setting::CloudLocationKey: emit cloudLocationKeyChanged(); break;
        case Setting::CloudUsername: emit cloudUsernameChanged(); break;
        case Setting::CloudPassword: emit cloudPasswordChanged(); break;
        case Setting::CloudUploadFrequencyDays: emit cloudUploadFrequencyDaysChanged(); break;
        case Setting::CloudActive: emit isCloudActiveChanged(); break;
        }
    });

    // Any kind other than Prescriptions is reported as an invoice poll.
    connect(m_rounds.get(), &PollRounds::finished, this, [this](PollKind kind, bool complete) {
        if (kind == PollKind::Prescriptions)
            emit prescriptionPollFinished(complete);
        else
            emit invoicePollFinished(complete);
    });
    // Emitted where the pieces emit them, pool threads included, as before
    // the pieces existed: a direct connection passes them on at once.
    connect(m_analytics.get(), &AnalyticsRoad::fileTransferStatusUpdate, this,
            &IntegrationHandler::fileTransferStatusUpdate, Qt::DirectConnection);
    connect(m_analytics.get(), &AnalyticsRoad::zipCompleted, this, &IntegrationHandler::zipCompleted,
            Qt::DirectConnection);
    connect(m_sixtyDay.get(), &SixtyDayRun::progress, this, &IntegrationHandler::sixtyDayDispensingCalculateProgress,
            Qt::DirectConnection);
    connect(m_sixtyDay.get(), &SixtyDayRun::response, this, &IntegrationHandler::sixtyDayDispensingCalculateResponse,
            Qt::DirectConnection);
}

void IntegrationHandler::sendStatusOnceStartTestsAnswered()
{
    // The connection list sits in a shared pointer, so every copy of the lambda, one per connected
    // integration, sees and clears the same list.
    auto waiting = std::make_shared<QList<QMetaObject::Connection>>();
    // Runs on each activeChanged. It returns while any integration is still testing its
    // connection, so only the last answer goes on.
    const auto answered = [this, waiting] {
        for (auto it = m_integrations.cbegin(); it != m_integrations.cend(); ++it) {
            if (it.value() && it.value()->isTestingConnection())
                return;
        }
        // All watches are disconnected, not only the sender's, so later activeChanged signals
        // cannot send the status again.
        for (const QMetaObject::Connection &connection : qAsConst(*waiting))
            disconnect(connection);
        waiting->clear();
        const Database *database = Database::instance();
        // An absent or unauthorised database ends the watch without a status.
        if (database && database->dbAuthorized())
            sendStatus();
    };
    // If no test is running at this point, nothing is connected and no status is sent from here.
    for (auto it = m_integrations.cbegin(); it != m_integrations.cend(); ++it) {
        if (it.value() && it.value()->isTestingConnection())
            *waiting << connect(it.value().data(), &IntegrationApi::activeChanged, this, answered);
    }
}

void IntegrationHandler::loadSettings()
{
    m_pollSettings = PollSettings::load(*settings);
}

bool IntegrationHandler::hasConnections() const
{
    return m_timers->hasPeers();
}

QDateTime IntegrationHandler::prescriptionLastUpdate() const
{
    // A fresh LastUpdateTimes is made on each call and holds only the settings pointer and keys.
    // Reading the shared time may therefore store now when no time is stored yet.
    return LastUpdateTimes::prescriptions(settings).shared();
}

QDateTime IntegrationHandler::invoiceLastUpdate() const
{
    return LastUpdateTimes::invoices(settings).shared();
}

void IntegrationHandler::setPrescriptionLastUpdate(const QDateTime &when)
{
    // Setting the shared time also removes every partner's own time, so each partner's next timer
    // poll starts from it.
    LastUpdateTimes::prescriptions(settings).setShared(when);
}

void IntegrationHandler::setInvoiceLastUpdate(const QDateTime &when)
{
    LastUpdateTimes::invoices(settings).setShared(when);
}

QDateTime IntegrationHandler::partnerLastUpdate(PollKind kind, const QString &partner) const
{
    // Reads the partner's own time, or the shared time when the partner has none of its own.
    return m_rounds->lastUpdateTimes(kind).of(partner);
}

void IntegrationHandler::pollPrescriptions(QDateTime from, QDateTime to, bool ignoreRemoved, bool movesLastUpdate)
{
    m_rounds->poll(PollKind::Prescriptions, from, to, ignoreRemoved, movesLastUpdate);
}

void IntegrationHandler::pollInvoices(QDateTime from, QDateTime to, bool ignoreRemoved, bool movesLastUpdate)
{
    m_rounds->poll(PollKind::Invoices, from, to, ignoreRemoved, movesLastUpdate);
}

void IntegrationHandler::pollByTimer(PollKind kind)
{
    // The timer is stopped for the poll and restarted afterwards, so the next interval counts from
    // when this call returns.
    m_timers->stop(kind);
    // Example: with the shared time at 09:00 and now at 09:05, the round is asked for 09:00 to
    // 09:05, with ignoreRemoved false and movesLastUpdate true.
    m_rounds->poll(kind, m_rounds->lastUpdateTimes(kind).shared(), QDateTime::currentDateTime(), false, true);
    m_timers->restart(kind);
}

void IntegrationHandler::pollPrescriptionsSlot()
{
    pollByTimer(PollKind::Prescriptions);
}

void IntegrationHandler::pollInvoicesSlot()
{
    pollByTimer(PollKind::Invoices);
}

void IntegrationHandler::updatePollingTimersSlot(int connectionsCount)
{
    // The peer count from the network manager sets the pace of the timers.
    m_timers->setPeerCount(connectionsCount);
}

void IntegrationHandler::setAnswerTimeout(int milliseconds)
{
    m_rounds->setAnswerTimeout(milliseconds);
}

void IntegrationHandler::updatePrescriptions(QList<IntegrationItem *> prescriptions, bool ignoreRemoved)
{
    m_queue->queuePrescriptions(prescriptions, ignoreRemoved, nullptr, QString());
}

void IntegrationHandler::updateInvoices(QList<IntegrationInvoiceItem *> invoices, bool ignoreRemoved)
{
    m_queue->queueInvoices(invoices, ignoreRemoved, nullptr, QString());
}

void IntegrationHandler::sendQueueCounts()
{
    m_queue->sendQueueCounts();
}

void IntegrationHandler::onNetworkMessage(int type, QString text)
{
    // Every message type reaches PeerAnswers, which decides which types it answers.
    m_peers->answer(type, text);
}

void IntegrationHandler::sendStatus()
{
    m_peers->sendStatus();
}

QString IntegrationHandler::cloudServer() const
{
    return m_window->cloudServer();
}

QString IntegrationHandler::cloudLocationKey() const
{
    return m_window->cloudLocationKey();
}

QString IntegrationHandler::cloudUsername() const
{
    return m_window->cloudUsername();
}

QString IntegrationHandler::cloudPassword() const
{
    return m_window->cloudPassword();
}

int IntegrationHandler::cloudUploadFrequencyDays() const
{
    return m_window->cloudUploadFrequencyDays();
}

bool IntegrationHandler::isCloudActive() const
{
    return m_window->isCloudActive();
}

void IntegrationHandler::setCloudLocationKey(const QString &key)
{
    m_window->setCloudLocationKey(key);
}

void IntegrationHandler::setCloudUsername(const QString &username)
{
    m_window->setCloudUsername(username);
}

void IntegrationHandler::setCloudPassword(const QString &password)
{
    m_window->setCloudPassword(password);
}

void IntegrationHandler::setCloudParameters(QString cloudServer, QString cloudLocationKey, QString cloudUsername,
                                            QString cloudPassword, int cloudUploadFrequencyDays)
{
    m_window->applyCloudSettings(cloudServer, cloudLocationKey, cloudUsername, cloudPassword,
                                 cloudUploadFrequencyDays);
}

void IntegrationHandler::setCloudParameters(QString cloudLocationKey, QString cloudUsername, QString cloudPassword)
{
    m_window->applyCloudLogin(cloudLocationKey, cloudUsername, cloudPassword);
}

void IntegrationHandler::initiateManualUpload()
{
    m_window->initiateManualUpload();
}

void IntegrationHandler::setPrescriptionPollDelayMillisec(int milliseconds)
{
    m_window->setPollDelay(PollKind::Prescriptions, milliseconds);
}

void IntegrationHandler::setInvoicePollDelayMillisec(int milliseconds)
{
    m_window->setPollDelay(PollKind::Invoices, milliseconds);
}

void IntegrationHandler::setEpochDate(const QDateTime &epochDate)
{
    m_window->setEpochDate(epochDate);
}

void IntegrationHandler::setPrescriptionBufferMillisec(int milliseconds)
{
    m_window->setBuffer(PollKind::Prescriptions, milliseconds);
}

void IntegrationHandler::setInvoiceBufferMillisec(int milliseconds)
{
    m_window->setBuffer(PollKind::Invoices, milliseconds);
}

void IntegrationHandler::extractAnalyticsData(const QString &dispensingName, const QDateTime &from,
                                              const QDateTime &to, bool isInitialUpload, const QString &token)
{
    m_analytics->extract(dispensingName, from, to, isInitialUpload, token);
}

void IntegrationHandler::uploadAnalyticsData(const QString &fileName, const QDateTime &dateTime, bool isInitialUpload,
                                             const QString &fileType, const QString &dispensingName,
                                             const QString &token)
{
    m_analytics->upload(fileName, dateTime, isInitialUpload, fileType, dispensingName, token);
}

void IntegrationHandler::sixtyDayDispensingCalculate(QString username, QString password, QString key)
{
    m_sixtyDay->start(username, password, key);
}

DrugInformationMap IntegrationHandler::getDrugInformationMap(const QString &path)
{
    // Static: it reads the file at path and uses no handler state.
    return readDrugInformationMap(path);
}

TavrinEXCloud::TVXC_GuildTranchStats IntegrationHandler::buildGuildTranchStats(TranchTally tally, QString tranch)
{
    // The leading :: calls the free function of the same name. Without it, the call would name
    // this static member and recurse.
    return ::buildGuildTranchStats(tally, tranch);
}

void IntegrationHandler::setSixtyDayLists(const QString &fullList, const QString &firstTrancheList)
{
    m_sixtyDay->setLists(fullList, firstTrancheList);
}

void IntegrationHandler::setSixtyDayToday(std::function<QDate()> today)
{
    m_sixtyDay->setToday(std::move(today));
}

void IntegrationHandler::setSixtyDayWait(int milliseconds)
{
    m_sixtyDay->setWait(milliseconds);
}
