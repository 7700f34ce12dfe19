#include "handler/integrationhandler.h"

#include "core/filetransferstatus.h"
#include "core/integrationapi.h"
#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"
#include "database/database.h"
#include "exporter/tavrinexapi.h"
#include "handler/lastupdatetimes.h"
#include "handler/peerrequest.h"
#include "handler/pollround.h"
#include "handler/queuereport.h"
#include "handler/setasidefile.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "settings/appsettings.h"

#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTimer>

namespace {

QPointer<IntegrationHandler> g_handler;

constexpr int changedIdsMessage = 37;
constexpr int queueCountsMessage = 34;
constexpr int prescriptionPollRequest = 14;
constexpr int invoicePollRequest = 15;
constexpr int statusRequest = 35;
constexpr int statusMessage = 36;
const QString eightBlanks = QStringLiteral("        ");
const QString twelveBlanks = QStringLiteral("            ");

void log(const QString &line)
{
    if (Logger *logger = Logger::instance())
        logger->write(line);
}

void sendToPeers(int type, const QString &text)
{
    if (NetworkManager *manager = NetworkManager::instance())
        manager->sendMessage(type, text);
}

int kindIndex(IntegrationHandler::PollKind kind)
{
    return kind == IntegrationHandler::PollKind::Prescriptions ? 0 : 1;
}

// A record dispensed or received before the epoch's calendar day is not
// queued; an unknown date counts as before.
bool beforeEpoch(const QDateTime &when, const QDateTime &epoch)
{
    return epoch.isValid() && (!when.isValid() || when.date() < epoch.date());
}

// Removes and deletes the records of a batch that lie before the epoch date,
// logging each one it drops.
template <typename Item, typename DateOf, typename LogDropped>
void dropBeforeEpoch(QList<Item *> &batch, const QDateTime &epoch, DateOf dateOf, LogDropped logDropped)
{
    for (auto it = batch.begin(); it != batch.end();) {
        if (beforeEpoch(dateOf(**it), epoch)) {
            logDropped(**it);
            delete *it;
            it = batch.erase(it);
        } else {
            ++it;
        }
    }
}

// The records of one batch, owned until the last holder lets go: the
// database's completion, which outlives the job that reads them, or this
// side when there is no database.
template <typename Item>
using SharedBatch = std::shared_ptr<const QList<Item *>>;

template <typename Item>
SharedBatch<Item> ownBatch(QList<Item *> items)
{
    return SharedBatch<Item>(new QList<Item *>(std::move(items)), [](const QList<Item *> *batch) {
        qDeleteAll(*batch);
        delete batch;
    });
}

// Hands a batch to the database's pool; without a database every record
// counts as not queued. The completion runs only while context lives.
template <typename Complete, typename Member, typename Item>
void handToDatabase(QObject *context, const Complete &complete, Member member, const SharedBatch<Item> &batch,
                    bool ignoreRemoved)
{
    Database *database = Database::instance();
    if (!database) {
        complete({});
        return;
    }
    database->dbAsyncCall(context, complete, member, *batch, ignoreRemoved);
}

} // namespace

IntegrationHandler::IntegrationHandler(QObject *parent, QQmlEngine *engine, const PartnerList &partners)
    : QObject(parent)
{
    g_handler = this;
    settings = AppSettings::open(this);
    loadSettings();

    const auto publish = [engine](QObject *object, const QString &name) {
        if (engine)
            engine->rootContext()->setContextProperty(name, object);
    };
    QList<IntegrationApi *> made;
    for (const Partner &partner : partners) {
        if (!partner.make)
            continue;
        IntegrationApi *integration = partner.make(this, made);
        made.append(integration);
        addIntegration(integration);
        publish(integration, partner.publishedName);
    }
    // The exporter of the local database's own analytics comes last.
    auto *exporter = new TavrinEXApi(this);
    addIntegration(exporter);
    publish(exporter, QStringLiteral("TavrinEXApi"));
    publish(Logger::instance(), QStringLiteral("Logger"));

    qRegisterMetaType<FileTransferStatus::Status>("FileTransferStatus");

    // Every integration exists before any of them loads its settings.
    for (auto it = m_integrations.cbegin(); it != m_integrations.cend(); ++it) {
        if (IntegrationApi *integration = it.value().data()) {
            integration->loadSettings();
            connectIntegration(it.key(), integration);
            connectAnalytics(it.key(), integration);
        }
    }

    prescriptionTimer = new QTimer(this);
    prescriptionTimer->setObjectName(QStringLiteral("prescriptionPollTimer"));
    connect(prescriptionTimer, &QTimer::timeout, this, &IntegrationHandler::pollPrescriptionsSlot);
    invoiceTimer = new QTimer(this);
    invoiceTimer->setObjectName(QStringLiteral("invoicePollTimer"));
    connect(invoiceTimer, &QTimer::timeout, this, &IntegrationHandler::pollInvoicesSlot);

    if (NetworkManager *manager = NetworkManager::instance())
        connect(manager, &NetworkManager::connectionsCountChanged, this, &IntegrationHandler::updatePollingTimersSlot);

    restartTimer(PollKind::Prescriptions);
    restartTimer(PollKind::Invoices);

    followCloudLogins();
    startCloud();
}

IntegrationHandler::~IntegrationHandler()
{
    for (auto it = m_integrations.begin(); it != m_integrations.end(); ++it)
        delete it.value().data();
    delete prescriptionTimer;
    delete invoiceTimer;
}

IntegrationHandler *IntegrationHandler::instance()
{
    return g_handler.data();
}

void IntegrationHandler::addIntegration(IntegrationApi *integration)
{
    const QString key = integration->dispensingName();
    if (m_integrations.contains(key)) {
        qInfo() << "Error setting: " << key;
        return;
    }
    m_integrations.insert(key, integration);
}

void IntegrationHandler::connectIntegration(const QString &key, IntegrationApi *integration)
{
    connectReads(key, integration, PollKind::Prescriptions, &IntegrationApi::getScriptsComplete,
                 &IntegrationApi::getScriptsFailed, &IntegrationHandler::queuePrescriptions,
                 QStringLiteral("IntegrationHandler::pollPrescriptions    "));
    connectReads(key, integration, PollKind::Invoices, &IntegrationApi::getInvoicesComplete,
                 &IntegrationApi::getInvoicesFailed, &IntegrationHandler::queueInvoices,
                 QStringLiteral("IntegrationHandler::pollInvoices    "));
}

template <typename Item>
void IntegrationHandler::connectReads(const QString &key, IntegrationApi *integration, PollKind kind,
                                      void (IntegrationApi::*complete)(QList<Item *>, bool),
                                      void (IntegrationApi::*failed)(QDateTime, QDateTime, bool, QString),
                                      QueueMember<Item> queue, const QString &logLabel)
{
    // An empty list queues nothing, but still answers for its window.
    connect(integration, complete, this, [this, key, kind, queue](QList<Item *> items, bool ignoreRemoved) {
        const QPointer<PollRound> round = takeAnswer(kind, key, std::nullopt);
        if (!items.isEmpty())
            (this->*queue)(items, ignoreRemoved, round, key);
        if (round)
            round->answered(key, false);
        startNextRead(kind, key);
    });
    connect(integration, failed, this,
            [this, key, kind, logLabel](QDateTime from, QDateTime to, bool, QString reason) {
                log(logLabel + key + QStringLiteral(" could not read the window (") + reason
                    + QStringLiteral("); it will be asked again"));
                if (const QPointer<PollRound> round = takeAnswer(kind, key, ReadQueue::Window{from, to}))
                    round->answered(key, true);
                startNextRead(kind, key);
            });
}

void IntegrationHandler::loadSettings()
{
    m_pollSettings = PollSettings::load(*settings);
}

QDateTime IntegrationHandler::prescriptionLastUpdate() const
{
    return LastUpdateTimes::prescriptions(settings).shared();
}

QDateTime IntegrationHandler::invoiceLastUpdate() const
{
    return LastUpdateTimes::invoices(settings).shared();
}

void IntegrationHandler::setPrescriptionLastUpdate(const QDateTime &when)
{
    LastUpdateTimes::prescriptions(settings).setShared(when);
}

void IntegrationHandler::setInvoiceLastUpdate(const QDateTime &when)
{
    LastUpdateTimes::invoices(settings).setShared(when);
}

LastUpdateTimes IntegrationHandler::lastUpdateTimes(PollKind kind) const
{
    return kind == PollKind::Prescriptions ? LastUpdateTimes::prescriptions(settings)
                                           : LastUpdateTimes::invoices(settings);
}

QDateTime IntegrationHandler::partnerLastUpdate(PollKind kind, const QString &partner) const
{
    return lastUpdateTimes(kind).of(partner);
}

bool IntegrationHandler::wants(PollKind kind, const IntegrationApi &integration)
{
    return kind == PollKind::Prescriptions ? integration.isPrescriptionsEnabled() : integration.isInvoicesEnabled();
}

QStringList IntegrationHandler::countedPartners(PollKind kind) const
{
    QStringList counted;
    for (auto it = m_integrations.cbegin(); it != m_integrations.cend(); ++it) {
        const IntegrationApi *integration = it.value().data();
        if (integration && (integration->isEnabled() || integration->isActive()) && wants(kind, *integration))
            counted << it.key();
    }
    return counted;
}

int IntegrationHandler::intervalFor(PollKind kind) const
{
    if (kind == PollKind::Prescriptions) {
        return m_hasConnections ? int(m_pollSettings.prescriptionPollDelayMillisec)
                                : PollSettings::prescriptionIntervalWithoutPeersMs;
    }
    return m_hasConnections ? int(m_pollSettings.invoicePollDelayMillisec)
                            : PollSettings::invoiceIntervalWithoutPeersMs;
}

void IntegrationHandler::restartTimer(PollKind kind)
{
    (kind == PollKind::Prescriptions ? prescriptionTimer : invoiceTimer)->start(intervalFor(kind));
}

void IntegrationHandler::pollPrescriptionsSlot()
{
    prescriptionTimer->stop();
    pollPrescriptions(prescriptionLastUpdate(), QDateTime::currentDateTime(), false, true);
    restartTimer(PollKind::Prescriptions);
}

void IntegrationHandler::pollInvoicesSlot()
{
    invoiceTimer->stop();
    pollInvoices(invoiceLastUpdate(), QDateTime::currentDateTime(), false, true);
    restartTimer(PollKind::Invoices);
}

void IntegrationHandler::updatePollingTimersSlot(int connectionsCount)
{
    m_hasConnections = connectionsCount > 0;
    // Only a new interval restarts a timer: peers coming and going while the
    // interval stays would otherwise put the next poll off again and again.
    for (PollKind kind : {PollKind::Prescriptions, PollKind::Invoices}) {
        QTimer *timer = kind == PollKind::Prescriptions ? prescriptionTimer : invoiceTimer;
        if (timer->interval() != intervalFor(kind))
            timer->setInterval(intervalFor(kind));
    }
}

void IntegrationHandler::onNetworkMessage(int type, QString text)
{
    switch (type) {
    case prescriptionPollRequest:
        pollForPeer(PollKind::Prescriptions, text);
        break;
    case invoicePollRequest:
        pollForPeer(PollKind::Invoices, text);
        break;
    case statusRequest:
        sendStatus();
        break;
    default:
        break;
    }
}

void IntegrationHandler::pollForPeer(PollKind kind, const QString &text)
{
    QList<QPointer<PollRound>> &open = peerRounds[kindIndex(kind)];
    open.erase(std::remove_if(open.begin(), open.end(),
                              [](const QPointer<PollRound> &r) { return !r || r->isFinished(); }),
               open.end());
    // Requests still waiting for the database's handshake count as well.
    const int running = int(open.size()) + peerPollsAwaitingDatabase[kindIndex(kind)];
    if (running >= maxOpenPeerPolls) {
        if (!peerDropLogged[kindIndex(kind)]) {
            log(QStringLiteral("IntegrationHandler::onNetworkMessage    ") + QString::number(running)
                + QStringLiteral(" peer polls still running; further requests are dropped until one ends"));
            peerDropLogged[kindIndex(kind)] = true;
        }
        return;
    }
    peerDropLogged[kindIndex(kind)] = false;

    const bool prescriptions = kind == PollKind::Prescriptions;
    PeerPollRequest request = PeerPollRequest::parse(text);
    if (!request.to.isValid())
        request.to = QDateTime::currentDateTime();
    if (!request.from.isValid())
        request.from = prescriptions ? prescriptionLastUpdate() : invoiceLastUpdate();
    // A peer's window may end before now: the stored last update time stays,
    // or the records between its end and now would be skipped.
    ++peerPollsAwaitingDatabase[kindIndex(kind)];
    poll(kind, request.from, request.to, request.ignoreRemoved, false, [this, kind](PollRound *round) {
        --peerPollsAwaitingDatabase[kindIndex(kind)];
        if (round)
            peerRounds[kindIndex(kind)].append(round);
    });
}

void IntegrationHandler::sendStatus()
{
    const Database *database = Database::instance();
    if (!database)
        return;
    bool anyActive = false;
    for (auto it = m_integrations.cbegin(); it != m_integrations.cend() && !anyActive; ++it)
        anyActive = it.value() && it.value()->isActive();
    sendToPeers(statusMessage, PeerStatus::text(database->dbAuthorized(),
                                                database->dbAuthorizationMessage(), anyActive));
}

void IntegrationHandler::pollPrescriptions(QDateTime from, QDateTime to, bool ignoreRemoved,
                                           bool movesLastUpdate)
{
    poll(PollKind::Prescriptions, from, to, ignoreRemoved, movesLastUpdate);
}

void IntegrationHandler::pollInvoices(QDateTime from, QDateTime to, bool ignoreRemoved,
                                      bool movesLastUpdate)
{
    poll(PollKind::Invoices, from, to, ignoreRemoved, movesLastUpdate);
}

void IntegrationHandler::poll(PollKind kind, QDateTime from, QDateTime to, bool ignoreRemoved,
                              bool movesLastUpdate, const std::function<void(PollRound *)> &started)
{
    Database *database = Database::instance();
    if (!database || database->dbAuthorized()) {
        PollRound *round = database ? startRound(kind, from, to, ignoreRemoved, movesLastUpdate) : nullptr;
        if (started)
            started(round);
        return;
    }
    // One handshake, off the window's thread; when it fails nothing is asked
    // and the window stays. Polls asked for meanwhile share its outcome.
    database->checkVersionInBackground(this, [=, this](bool authorised) {
        PollRound *round = authorised ? startRound(kind, from, to, ignoreRemoved, movesLastUpdate) : nullptr;
        if (started)
            started(round);
    });
}

PollRound *IntegrationHandler::startRound(PollKind kind, QDateTime from, QDateTime to, bool ignoreRemoved,
                                          bool movesLastUpdate)
{
    const bool prescriptions = kind == PollKind::Prescriptions;
    const qint64 buffer = prescriptions ? m_pollSettings.prescriptionBufferMillisec
                                        : m_pollSettings.invoiceBufferMillisec;
    const auto windowStart = [buffer](const QDateTime &start) { return start.addMSecs(-qint64(qint32(buffer))); };

    auto *round = new PollRound(to, movesLastUpdate, answerTimeoutMs, this);
    connect(round, &PollRound::timedOut, this, [this, round, kind](const QStringList &partners) {
        for (const QString &partner : partners) {
            if (readQueues[kindIndex(kind)][partner].abandon(round))
                startNextRead(kind, partner);
        }
    });
    connect(round, &PollRound::partnerFinished, this, [this, round, kind](const QString &partner, bool complete) {
        if (round->movesBookmark())
            partnerWindowFinished(kind, partner, round->windowEnd(), complete);
    });
    connect(round, &PollRound::finished, this,
            [this, round, kind](bool complete) { roundFinished(round, kind, complete); });

    LastUpdateTimes times = lastUpdateTimes(kind);
    for (auto it = m_integrations.cbegin(); it != m_integrations.cend(); ++it) {
        IntegrationApi *integration = it.value().data();
        if (!integration)
            continue;
        const QString &partner = it.key();
        const bool usable = integration->isActive()
            || (integration->isEnabled() && integration->refreshActive());
        const bool wanted = wants(kind, *integration);
        // A partner the user switched off stops counting; one switched on
        // keeps its own window, read or not.
        const bool counts = wanted && (integration->isEnabled() || integration->isActive());
        if (movesLastUpdate) {
            if (counts)
                times.hold(partner);
            else
                times.forget(partner);
            noteHeld(kind, partner, counts && !usable, times);
        }
        if (usable && wanted) {
            const QDateTime start = windowStart(movesLastUpdate ? times.of(partner) : from);
            requestRead(kind, partner, integration, {round, start, to, ignoreRemoved});
        } else if (counts) {
            // Not read: the round does not count as complete.
            round->expectAnswerFrom(partner);
            round->giveUp(partner);
        }
    }
    if (movesLastUpdate)
        times.settleShared(countedPartners(kind), to);
    round->requestsSent();
    return round;
}

void IntegrationHandler::noteHeld(PollKind kind, const QString &partner, bool held, const LastUpdateTimes &times)
{
    QSet<QString> &heldNow = heldPartners[kindIndex(kind)];
    if (held == heldNow.contains(partner))
        return;
    const QString label = kind == PollKind::Prescriptions ? QStringLiteral("IntegrationHandler::pollPrescriptions    ")
                                                          : QStringLiteral("IntegrationHandler::pollInvoices    ");
    const QString since = times.of(partner).toString(Qt::ISODate);
    if (held) {
        heldNow.insert(partner);
        log(label + partner + QStringLiteral(" is enabled but cannot be reached; its window is kept from ") + since);
    } else {
        heldNow.remove(partner);
        log(label + partner + QStringLiteral(" is asked again from ") + since);
    }
}

void IntegrationHandler::partnerWindowFinished(PollKind kind, const QString &partner, const QDateTime &windowEnd,
                                               bool complete)
{
    LastUpdateTimes times = lastUpdateTimes(kind);
    if (complete) {
        times.advance(partner, windowEnd);
        // Every record of the window was taken or set aside: no refusal is still running.
        forgetRefusals(kind, partner);
    }
    times.settleShared(countedPartners(kind), windowEnd);
}

void IntegrationHandler::requestRead(PollKind kind, const QString &key, IntegrationApi *integration,
                                     const ReadQueue::Read &read)
{
    read.round->expectAnswerFrom(key);
    std::optional<ReadQueue::Read> replaced;
    if (readQueues[kindIndex(kind)][key].enqueue(read, &replaced))
        startRead(kind, integration, read);
    if (replaced && replaced->round)
        replaced->round->giveUp(key);
}

void IntegrationHandler::startRead(PollKind kind, IntegrationApi *integration, const ReadQueue::Read &read)
{
    if (kind == PollKind::Prescriptions)
        integration->getScripts(read.from, read.to, read.ignoreRemoved);
    else
        integration->getInvoices(read.from, read.to, read.ignoreRemoved);
}

QPointer<PollRound> IntegrationHandler::takeAnswer(PollKind kind, const QString &key,
                                                   const std::optional<ReadQueue::Window> &failedWindow)
{
    const std::optional<ReadQueue::Read> read = readQueues[kindIndex(kind)][key].takeAnswer(failedWindow);
    if (!read)
        return nullptr;
    PollRound *round = read->round.data();
    return round && round->isWaitingFor(key) ? round : nullptr;
}

void IntegrationHandler::startNextRead(PollKind kind, const QString &key)
{
    IntegrationApi *integration = m_integrations.value(key).data();
    const std::optional<ReadQueue::Read> next = readQueues[kindIndex(kind)][key].startNext();
    if (next && integration)
        startRead(kind, integration, *next);
}

void IntegrationHandler::roundFinished(PollRound *round, PollKind kind, bool complete)
{
    // Without a partner that counts the shared time moves on to the window's end.
    if (round->movesBookmark())
        lastUpdateTimes(kind).settleShared(countedPartners(kind), round->windowEnd());
    round->deleteLater();
    if (kind == PollKind::Prescriptions)
        emit prescriptionPollFinished(complete);
    else
        emit invoicePollFinished(complete);
}

void IntegrationHandler::updatePrescriptions(QList<IntegrationItem *> prescriptions, bool ignoreRemoved)
{
    queuePrescriptions(prescriptions, ignoreRemoved, nullptr, QString());
}

void IntegrationHandler::updateInvoices(QList<IntegrationInvoiceItem *> invoices, bool ignoreRemoved)
{
    queueInvoices(invoices, ignoreRemoved, nullptr, QString());
}

bool IntegrationHandler::recordLeavesWindow(PollKind kind, const QString &partner, bool countsRefusals,
                                            const QString &sourceId, const QVariantMap *result,
                                            const QString &header)
{
    if (!result)
        return false;
    const QString refusalKey = partner + QLatin1Char('\n') + sourceId;
    QHash<QString, int> &counts = refusals[kindIndex(kind)];
    if (Database::wasQueued(*result)) {
        counts.remove(refusalKey);
        return true;
    }
    if (!countsRefusals || !Database::wasRefused(*result))
        return false;
    const int times = ++counts[refusalKey];
    if (times < refusalsBeforeSetAside)
        return false;

    const QString reason = result->value(QString::fromLatin1(Database::responseMessageKey)).toString();
    const QJsonObject entry{
        {QStringLiteral("setAsideAt"), QDateTime::currentDateTime().toString(Qt::ISODateWithMs)},
        {QStringLiteral("kind"), kind == PollKind::Prescriptions ? QStringLiteral("prescription")
                                                                 : QStringLiteral("invoice")},
        {QStringLiteral("integration"), partner},
        {QStringLiteral("sourceID"), sourceId},
        {QStringLiteral("reason"), reason},
        {QStringLiteral("refusals"), times},
        {QStringLiteral("record"),
         QJsonObject::fromVariantMap(result->value(QString::fromLatin1(Database::fieldsKey)).toMap())}};
    QString error;
    if (!SetAsideFile::append(entry, &error)) {
        log(header + eightBlanks + QStringLiteral("Could not set aside sourceID: ") + sourceId + QStringLiteral(" in ")
            + SetAsideFile::path() + QStringLiteral(" (") + error + QStringLiteral("); it still holds its window"));
        return false;
    }
    counts.remove(refusalKey);
    log(header + eightBlanks + QStringLiteral("Set aside after %1 refusals in a row, sourceID: ").arg(times)
        + sourceId + QStringLiteral(", reason: ") + reason + QStringLiteral(", in ") + SetAsideFile::path());
    return true;
}

void IntegrationHandler::forgetRefusals(PollKind kind, const QString &partner)
{
    QHash<QString, int> &counts = refusals[kindIndex(kind)];
    const QString prefix = partner + QLatin1Char('\n');
    for (auto it = counts.begin(); it != counts.end();)
        it = it.key().startsWith(prefix) ? counts.erase(it) : std::next(it);
}

void IntegrationHandler::queuePrescriptions(QList<IntegrationItem *> records, bool ignoreRemoved,
                                            QPointer<PollRound> round, const QString &partner)
{
    const QString header = QueueReport::prescriptionHeader(int(records.size()));
    log(header + QStringLiteral("START"));

    dropBeforeEpoch(records, m_pollSettings.epochDate,
                    [](const IntegrationItem &item) { return item.dispensedDate(); },
                    [](const IntegrationItem &item) {
                        log(QStringLiteral("IntegrationHandler::updatePrescriptions") + eightBlanks
                            + QStringLiteral("Before Epoch Date") + QueueReport::scriptDetails(item));
                    });

    if (round)
        round->batchQueued(partner);
    // Refusals count towards setting a record aside on the polls that hold its window.
    const bool countsRefusals = round && round->movesBookmark();
    const SharedBatch<IntegrationItem> batch = ownBatch(std::move(records));
    // The records go when the last copy of this completion does.
    const auto complete = [this, batch, header, round, partner, countsRefusals](QList<QVariantMap> results) {
        QStringList added, modified, deleted;
        bool everyRecordTaken = true;
        for (int i = 0; i < batch->size(); ++i) {
            const IntegrationItem &item = *batch->at(i);
            // A result list shorter than the batch is read only as far as it goes.
            const QVariantMap *result = i < results.size() ? &results.at(i) : nullptr;
            if (!result) {
                everyRecordTaken = false;
                log(header + eightBlanks + QStringLiteral("Not queued, no answer from the database")
                    + QueueReport::scriptDetails(item));
                continue;
            }
            log(header + eightBlanks + result->value(QStringLiteral("responseMessage")).toString()
                + QueueReport::scriptDetails(item));
            if (!recordLeavesWindow(PollKind::Prescriptions, partner, countsRefusals,
                                    item.integrationQueueSourceID(), result, header))
                everyRecordTaken = false;
            switch (result->value(QStringLiteral("responseID")).toInt()) {
            case QueueReport::responseNew: added << item.integrationQueueSourceID(); break;
            case QueueReport::responseModified: modified << item.integrationQueueSourceID(); break;
            case QueueReport::responseDeleted: deleted << item.integrationQueueSourceID(); break;
            default: break;
            }
        }
        sendToPeers(changedIdsMessage, QueueReport::changedSourceIds(added, modified, deleted));
        finishBatch(header, round, partner, everyRecordTaken);
    };

    handToDatabase(this, complete, &Database::addIntegrationItem, batch, ignoreRemoved);
}

void IntegrationHandler::queueInvoices(QList<IntegrationInvoiceItem *> records, bool ignoreRemoved,
                                       QPointer<PollRound> round, const QString &partner)
{
    const QString header = QueueReport::invoiceHeader(int(records.size()));
    log(header + QStringLiteral("START"));

    dropBeforeEpoch(records, m_pollSettings.epochDate,
                    [](const IntegrationInvoiceItem &invoice) { return invoice.dateReceived(); },
                    [&header](const IntegrationInvoiceItem &invoice) {
                        log(header + eightBlanks + QStringLiteral("Before Epoch Date")
                            + QStringLiteral(": sourceID: ") + invoice.invoiceSourceID()
                            + QStringLiteral(", invoiceNumber: ") + invoice.invoiceNumber());
                    });

    if (round)
        round->batchQueued(partner);
    const bool countsRefusals = round && round->movesBookmark();
    const SharedBatch<IntegrationInvoiceItem> batch = ownBatch(std::move(records));
    const auto complete = [this, batch, header, round, partner, countsRefusals](QList<QVariantMap> results) {
        QStringList added;
        bool everyRecordTaken = true;
        for (int i = 0; i < batch->size(); ++i) {
            const IntegrationInvoiceItem &invoice = *batch->at(i);
            const QVariantMap *result = i < results.size() ? &results.at(i) : nullptr;
            QString response = QStringLiteral("Not queued, no answer from the database");
            if (result)
                response = result->value(QStringLiteral("responseMessage")).toString();
            log(header + eightBlanks + response + QueueReport::invoiceDetails(invoice));
            const QStringList lines = QueueReport::invoiceLineDetails(invoice);
            for (const QString &line : lines)
                log(header + twelveBlanks + line);
            if (!recordLeavesWindow(PollKind::Invoices, partner, countsRefusals, invoice.invoiceSourceID(), result,
                                    header))
                everyRecordTaken = false;
            if (result && result->value(QStringLiteral("responseID")).toInt() == QueueReport::responseNew)
                added << invoice.invoiceSourceID();
        }
        sendToPeers(changedIdsMessage, QueueReport::changedSourceIds(added, {}, {}));
        finishBatch(header, round, partner, everyRecordTaken);
    };

    handToDatabase(this, complete, &Database::addIntegrationInvoiceItem, batch, ignoreRemoved);
}

void IntegrationHandler::finishBatch(const QString &header, QPointer<PollRound> round, const QString &partner,
                                     bool everyRecordTaken)
{
    sendQueueCounts([header, round, partner, everyRecordTaken] {
        log(header + QStringLiteral("COMPLETE"));
        if (round)
            round->batchAnswered(partner, everyRecordTaken);
    });
}

void IntegrationHandler::sendQueueCounts()
{
    sendQueueCounts({});
}

void IntegrationHandler::sendQueueCounts(const std::function<void()> &then)
{
    Database *database = Database::instance();
    if (!database) {
        if (then)
            then();
        return;
    }
    // Read on the database's thread: a slow login must not hold the window.
    database->dbAsyncCall(
        this,
        [then](QPair<int, int> counts) {
            Database *db = Database::instance();
            if (db && db->dbAuthorized())
                sendToPeers(queueCountsMessage,
                            QString::number(counts.first) + QLatin1Char('|') + QString::number(counts.second));
            if (then)
                then();
        },
        &Database::getQueueCounts);
}
