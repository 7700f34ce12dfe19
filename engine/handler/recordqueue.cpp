/*
 * Hands batches of polled prescriptions and invoices to the database, logs each record's answer,
 * and reports results to peers and to the round that asked. A batch first loses its records from
 * before the epoch day, and then the round is told that the batch was queued. The database's
 * completion logs each result, counts repeated refusals towards setting a record aside and sends
 * the changed source IDs. Through finishBatch it then sends the queue counts and tells the round
 * whether every record left the window. Refusal counts are kept per kind, keyed by integration and
 * source ID, and persist across batches until the record is queued or set aside, or its
 * integration's counts are forgotten.
 */
#include "handler/recordqueue.h"

#include "database/database.h"
#include "handler/pollround.h"
#include "handler/pollsettings.h"
#include "handler/queuereport.h"
#include "handler/setasidefile.h"
#include "log/log.h"
#include "network/networkmanager.h"
#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"

#include <QJsonObject>

namespace {

// Message type numbers passed with each text to NetworkManager::sendMessage: one for the changed
// source IDs, one for the queue counts.
constexpr int changedIdsMessage = 37;
constexpr int queueCountsMessage = 34;
const QString eightBlanks = QStringLiteral("        ");
const QString twelveBlanks = QStringLiteral("            ");

void sendToPeers(int type, const QString &text)
{
    if (NetworkManager *manager = NetworkManager::instance())
        manager->sendMessage(type, text);
}

// A record dispensed or received before the epoch's calendar day is not
// queued; an unknown date counts as before.
bool beforeEpoch(const QDateTime &when, const QDateTime &epoch)
{
    // With no valid epoch nothing is dropped; only calendar days are compared, so a record from
    // the epoch's own day is kept even if its time is earlier than the epoch's.
    return epoch.isValid() && (!when.isValid() || when.date() < epoch.date());
}

// Removes and deletes the records of a batch that lie before the epoch date,
// logging each one it drops.
template <typename Item, typename DateOf, typename LogDropped>
void dropBeforeEpoch(QList<Item *> &batch, const QDateTime &epoch, DateOf dateOf, LogDropped logDropped)
{
    // erase returns the element after the removed one, so the iterator advances only when nothing
    // was removed.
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
    // The deleter frees each record and then the list, so the records live as long as the last
    // copy of the shared pointer.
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
        // An empty result list makes every record in the completion read as unanswered, so the
        // batch reports that not every record was taken.
        complete({});
        return;
    }
    // The records themselves stay alive through the shared pointer that the completion captured.
    database->dbAsyncCall(context, complete, member, *batch, ignoreRemoved);
}

} // namespace

RecordQueue::RecordQueue(const PollSettings &pollSettings, QObject *parent)
    : QObject(parent)
    , pollSettings(pollSettings)
{
}

bool RecordQueue::recordLeavesWindow(PollKind kind, const QString &partner, bool countsRefusals,
                                     const QString &sourceId, const QVariantMap *result, const QString &header)
{
    if (!result)
        return false;
    // The newline joins integration and source ID into one key; forgetRefusals matches on the
    // integration part as a prefix.
    const QString refusalKey = partner + QLatin1Char('\n') + sourceId;
    QHash<QString, int> &counts = refusals[kindIndex(kind)];
    // A queued record clears its count, so only refusals in a row add up.
    if (Database::wasQueued(*result)) {
        counts.remove(refusalKey);
        return true;
    }
    // A result that is neither queued nor refused, or any result on a round that does not move the
    // bookmark, keeps the record in the window without being counted.
    if (!countsRefusals || !Database::wasRefused(*result))
        return false;
    const int times = ++counts[refusalKey];
    // Once the count reaches refusalsBeforeSetAside, the record is written to the set-aside file
    // and leaves the window; fewer refusals keep it holding the window.
    if (times < refusalsBeforeSetAside)
        return false;

    // The reason and the record fields come from keys the database puts in its result; a missing
    // key gives an empty text or an empty object.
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
    // If the write fails, the count stays, so the next refusal of the same record tries the file
    // again.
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

void RecordQueue::forgetRefusals(PollKind kind, const QString &partner)
{
    QHash<QString, int> &counts = refusals[kindIndex(kind)];
    const QString prefix = partner + QLatin1Char('\n');
    // Drops every count this integration has for this kind, whatever the source ID.
    for (auto it = counts.begin(); it != counts.end();)
        it = it.key().startsWith(prefix) ? counts.erase(it) : std::next(it);
}

void RecordQueue::queuePrescriptions(QList<IntegrationItem *> records, bool ignoreRemoved, QPointer<PollRound> round,
                                     const QString &partner)
{
    const QString header = QueueReport::prescriptionHeader(int(records.size()));
    log(header + QStringLiteral("START"));

    dropBeforeEpoch(records, pollSettings.epochDate,
                    [](const IntegrationItem &item) { return item.dispensedDate(); },
                    [](const IntegrationItem &item) {
                        log(QStringLiteral("IntegrationHandler::updatePrescriptions") + eightBlanks
                            + QStringLiteral("Before Epoch Date") + QueueReport::scriptDetails(item));
                    });

    // The round is told before the database call, so batchQueued always comes before batchAnswered
    // for this batch.
    if (round)
        round->batchQueued(partner);
    // Refusals count towards setting a record aside on the polls that hold its window.
    const bool countsRefusals = round && round->movesBookmark();
    const SharedBatch<IntegrationItem> batch = ownBatch(std::move(records));
    // The records go when the last copy of this completion does.
    const auto complete = [this, batch, header, round, partner, countsRefusals](QList<QVariantMap> results) {
        QStringList added, modified, deleted;
        bool everyRecordTaken = true;
        // Results pair with records by position: result i belongs to record i.
        for (int i = 0; i < batch->size(); ++i) {
            const IntegrationItem &item = *batch->at(i);
            // A result list shorter than the batch is read only as far as it goes.
            const QVariantMap *result = i < results.size() ? &results.at(i) : nullptr;
            // A missing result is logged and counted as not taken, but it adds no refusal.
            if (!result) {
                everyRecordTaken = false;
                log(header + eightBlanks + QStringLiteral("Not queued, no answer from the database")
                    + QueueReport::scriptDetails(item));
                continue;
            }
            log(header + eightBlanks + result->value(QStringLiteral("responseMessage")).toString()
                + QueueReport::scriptDetails(item));
            // Any record still in the window makes everyRecordTaken false; the round receives this
            // through batchAnswered.
            if (!recordLeavesWindow(PollKind::Prescriptions, partner, countsRefusals,
                                    item.integrationQueueSourceID(), result, header))
                everyRecordTaken = false;
            // responseID decides which peer list the source ID joins; any other ID joins none.
            switch (result->value(QStringLiteral("responseID")).toInt()) {
            case QueueReport::responseNew: added << item.integrationQueueSourceID(); break;
            case QueueReport::responseModified: modified << item.integrationQueueSourceID(); break;
            case QueueReport::responseDeleted: deleted << item.integrationQueueSourceID(); break;
            default: break;
            }
        }
        // Sent even when all three lists are empty.
        sendToPeers(changedIdsMessage, QueueReport::changedSourceIds(added, modified, deleted));
        finishBatch(header, round, partner, everyRecordTaken);
    };

    handToDatabase(this, complete, &Database::addIntegrationItem, batch, ignoreRemoved);
}

void RecordQueue::queueInvoices(QList<IntegrationInvoiceItem *> records, bool ignoreRemoved,
                                QPointer<PollRound> round, const QString &partner)
{
    const QString header = QueueReport::invoiceHeader(int(records.size()));
    log(header + QStringLiteral("START"));

    dropBeforeEpoch(records, pollSettings.epochDate,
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
            // Unlike a script, an unanswered invoice still has its product lines logged, and
            // recordLeavesWindow gets a null result and returns false.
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
            // Only new invoices are reported to peers; the modified and deleted lists stay empty.
            if (result && result->value(QStringLiteral("responseID")).toInt() == QueueReport::responseNew)
                added << invoice.invoiceSourceID();
        }
        sendToPeers(changedIdsMessage, QueueReport::changedSourceIds(added, {}, {}));
        finishBatch(header, round, partner, everyRecordTaken);
    };

    handToDatabase(this, complete, &Database::addIntegrationInvoiceItem, batch, ignoreRemoved);
}

void RecordQueue::finishBatch(const QString &header, QPointer<PollRound> round, const QString &partner,
                              bool everyRecordTaken)
{
    // The round hears about the batch only after the queue counts have been read, or at once when
    // there is no database, so COMPLETE is logged after the counts are sent.
    sendQueueCounts([header, round, partner, everyRecordTaken] {
        log(header + QStringLiteral("COMPLETE"));
        // The QPointer skips a round that was deleted meanwhile.
        if (round)
            round->batchAnswered(partner, everyRecordTaken);
    });
}

void RecordQueue::sendQueueCounts(const std::function<void()> &then)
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
            // Counts go to peers only while the database is authorized; the callback runs either
            // way.
            if (db && db->dbAuthorized())
                sendToPeers(queueCountsMessage,
                            QString::number(counts.first) + QLatin1Char('|') + QString::number(counts.second));
            if (then)
                then();
        },
        &Database::getQueueCounts);
}
