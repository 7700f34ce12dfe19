/*
 * Runs the rounds for both kinds. startRound decides per partner whether to read it now, wait for
 * its connection test or give it up, registers it with the new round and queues its read. The
 * integrations' answers come back through the handlers set in connectIntegration, which hand
 * records to the record queue and report to the round. When a round that moves the last update
 * time finishes a partner's part, that partner's time advances on success and the shared time is
 * settled again. Read queues, held partners and connection-test waits are kept per kind and per
 * partner key.
 */
#include "handler/pollrounds.h"

#include "core/integrationapi.h"
#include "database/database.h"
#include "handler/pollround.h"
#include "handler/pollsettings.h"
#include "handler/recordqueue.h"
#include "log/log.h"
#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"

#include <QDebug>

#include <algorithm>

PollRounds::PollRounds(const IntegrationRegistry &integrations, QSettings *settings, const PollSettings &pollSettings,
                       RecordQueue &queue, QObject *parent)
    : QObject(parent)
    , integrations(integrations)
    , settings(settings)
    , pollSettings(pollSettings)
    , queue(queue)
{
}

// One activeChanged signal answers the connection-test waits of both kinds.
void PollRounds::connectIntegration(const QString &key, IntegrationApi *integration)
{
    connectReads(key, integration, PollKind::Prescriptions, &IntegrationApi::getScriptsComplete,
                 &IntegrationApi::getScriptsFailed, &RecordQueue::queuePrescriptions);
    connectReads(key, integration, PollKind::Invoices, &IntegrationApi::getInvoicesComplete,
                 &IntegrationApi::getInvoicesFailed, &RecordQueue::queueInvoices);
    // A connection test's answer sets the flag, and so does a switch-off.
    connect(integration, &IntegrationApi::activeChanged, this, [this, key] {
        connectionTestAnswered(PollKind::Prescriptions, key);
        connectionTestAnswered(PollKind::Invoices, key);
    });
}

template <typename Item>
void PollRounds::connectReads(const QString &key, IntegrationApi *integration, PollKind kind,
                              void (IntegrationApi::*complete)(QList<Item *>, bool),
                              void (IntegrationApi::*failed)(QDateTime, QDateTime, bool, QString),
                              QueueMember<Item> queueBatch)
{
    // An empty list queues nothing, but still answers for its window.
    connect(integration, complete, this,
            [this, key, kind, queueBatch, integration](QList<Item *> items, bool ignoreRemoved) {
                // No failed window is given, so the answer is matched as a completed read. A late
                // answer yields null, and its records are still queued, tied to no round.
                const QPointer<PollRound> round = takeAnswer(kind, key, std::nullopt);
                // A read that was in flight when the user switched the partner
                // off ends here: its records stay with the partner, whose own
                // window does not move, and are read again once it is back on.
                const bool switchedOff = !integration->isEnabled();
                if (switchedOff) {
                    if (!items.isEmpty())
                        log(pollLogLabel(kind) + key + QStringLiteral(" was switched off during its read; ")
                            + QString::number(items.size())
                            + QStringLiteral(" records are left to its next read"));
                    // In this branch the handler deletes the items itself; in the other they are
                    // handed to the queue.
                    qDeleteAll(items);
                } else if (!items.isEmpty()) {
                    (queue.*queueBatch)(items, ignoreRemoved, round, key);
                }
                // A switch-off counts as a failed read, so the partner's part fails and its own
                // time stays.
                if (round)
                    round->answered(key, switchedOff);
                // Whether or not the answer counted, the partner's next waiting read starts only
                // now, which keeps one read in flight.
                startNextRead(kind, key);
            });
    connect(integration, failed, this,
            [this, key, kind](QDateTime from, QDateTime to, bool, QString reason) {
                log(pollLogLabel(kind) + key + QStringLiteral(" could not read the window (") + reason
                    + QStringLiteral("); it will be asked again"));
                // The failed read's window is passed so that the answer is matched against that
                // window.
                if (const QPointer<PollRound> round = takeAnswer(kind, key, ReadQueue::Window{from, to}))
                    round->answered(key, true);
                startNextRead(kind, key);
            });
}

LastUpdateTimes PollRounds::lastUpdateTimes(PollKind kind) const
{
    // Builds a fresh object on each call; it reads the settings itself, so a copy never goes
    // stale.
    return kind == PollKind::Prescriptions ? LastUpdateTimes::prescriptions(settings)
                                           : LastUpdateTimes::invoices(settings);
}

bool PollRounds::wants(PollKind kind, const IntegrationApi &integration)
{
    return kind == PollKind::Prescriptions ? integration.isPrescriptionsEnabled() : integration.isInvoicesEnabled();
}

QStringList PollRounds::countedPartners(PollKind kind) const
{
    QStringList counted;
    for (auto it = integrations.cbegin(); it != integrations.cend(); ++it) {
        const IntegrationApi *integration = it.value().data();
        if (integration && integration->isEnabled() && wants(kind, *integration))
            counted << it.key();
    }
    return counted;
}

void PollRounds::poll(PollKind kind, QDateTime from, QDateTime to, bool ignoreRemoved,
                      bool movesLastUpdate, const std::function<void(PollRound *)> &started)
{
    Database *database = Database::instance();
    // Without a database the callback gets null at once; with an authorised one the round starts
    // at once, so started runs inside this call.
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

PollRound *PollRounds::startRound(PollKind kind, QDateTime from, QDateTime to, bool ignoreRemoved,
                                  bool movesLastUpdate)
{
    const bool prescriptions = kind == PollKind::Prescriptions;
    const qint64 buffer = prescriptions ? pollSettings.prescriptionBufferMillisec
                                        : pollSettings.invoiceBufferMillisec;
    // Example: a buffer of 60000 ms turns a start of 12:00:00 into 11:59:00, so records stamped
    // just before the stored time are read again.
    const auto windowStart = [buffer](const QDateTime &start) { return start.addMSecs(-qint64(qint32(buffer))); };

    // Parented to this object and deleted later in roundFinished.
    auto *round = new PollRound(to, movesLastUpdate, answerTimeoutMs, this);
    connect(round, &PollRound::timedOut, this, [this, round, kind](const QStringList &partners) {
        for (const QString &partner : partners) {
            // When abandon returns true the partner's next queued read is started, so a timed-out
            // read does not block later rounds.
            if (readQueues[kindIndex(kind)][partner].abandon(round))
                startNextRead(kind, partner);
        }
    });
    connect(round, &PollRound::partnerFinished, this, [this, round, kind](const QString &partner, bool complete) {
        // Peer and caller rounds move no bookmark, so they leave every stored time alone.
        if (round->movesBookmark())
            partnerWindowFinished(kind, partner, round->windowEnd(), complete);
    });
    connect(round, &PollRound::finished, this,
            [this, round, kind](bool complete) { roundFinished(round, kind, complete); });

    LastUpdateTimes times = lastUpdateTimes(kind);
    for (auto it = integrations.cbegin(); it != integrations.cend(); ++it) {
        IntegrationApi *integration = it.value().data();
        if (!integration)
            continue;
        const QString &partner = it.key();
        // Only a partner the user switched on is asked, or tested.
        const bool enabled = integration->isEnabled();
        // By short-circuit, refreshActive is called only for a partner that is switched on and not
        // active.
        const bool usable = enabled && (integration->isActive() || integration->refreshActive());
        const bool testing = enabled && !usable && integration->isTestingConnection();
        const bool wanted = wants(kind, *integration);
        // A partner switched on keeps its own window, read or not. One the
        // user switched off stops counting but keeps its own time, and reads
        // from there once switched on again; one that no longer wants the
        // kind starts from the shared time when it wants it again.
        const bool counts = wanted && enabled;
        // The partner's own time is pinned before any read is queued, so settleShared below cannot
        // move past it. A partner switched on that no longer wants the kind loses its own time,
        // while one switched off keeps it.
        if (movesLastUpdate) {
            if (counts)
                times.hold(partner);
            else if (enabled)
                times.forget(partner);
            // A partner under test is logged when its test answers, in connectionTestAnswered.
            if (!testing)
                noteHeld(kind, partner, counts && !usable, times);
        }
        const auto read = [&] {
            // A timer's round reads each partner from its own time, and any other round reads from
            // the caller's start; both are moved back by the buffer.
            const QDateTime start = windowStart(movesLastUpdate ? times.of(partner) : from);
            return ReadQueue::Read{round, start, to, ignoreRemoved};
        };
        // Partners that neither count nor can be read are left out of the round entirely, so they
        // cannot keep it from completing.
        if (usable && wanted) {
            requestRead(kind, partner, integration, read());
        } else if (testing && counts) {
            awaitConnectionTest(kind, partner, read());
        } else if (counts) {
            // Not read: the round does not count as complete.
            round->expectAnswerFrom(partner);
            round->giveUp(partner);
        }
    }
    // Example: counted partners A at 10:00 and B at 11:00 settle the shared time on 10:00; with
    // none counted it becomes to.
    if (movesLastUpdate)
        times.settleShared(countedPartners(kind), to);
    // Called last, so parts given up above cannot end the round before every partner was added.
    round->requestsSent();
    return round;
}

void PollRounds::noteHeld(PollKind kind, const QString &partner, bool held, const LastUpdateTimes &times)
{
    QSet<QString> &heldNow = heldPartners[kindIndex(kind)];
    // Logs only on a change of state, so a partner held for many rounds is logged once.
    if (held == heldNow.contains(partner))
        return;
    const QString label = pollLogLabel(kind);
    const QString since = times.of(partner).toString(Qt::ISODate);
    if (held) {
        heldNow.insert(partner);
        log(label + partner + QStringLiteral(" is enabled but cannot be reached; its window is kept from ") + since);
    } else {
        heldNow.remove(partner);
        log(label + partner + QStringLiteral(" is asked again from ") + since);
    }
}

void PollRounds::partnerWindowFinished(PollKind kind, const QString &partner, const QDateTime &windowEnd,
                                       bool complete)
{
    LastUpdateTimes times = lastUpdateTimes(kind);
    if (complete) {
        // Only a complete part moves the partner's time; a failed one keeps its window for the
        // next round.
        times.advance(partner, windowEnd);
        // Every record of the window was taken or set aside: no refusal is still running.
        queue.forgetRefusals(kind, partner);
    }
    // Settled either way, so the shared time follows the earliest own time of the counted partners
    // after this part.
    times.settleShared(countedPartners(kind), windowEnd);
}

void PollRounds::requestRead(PollKind kind, const QString &key, IntegrationApi *integration,
                             const ReadQueue::Read &read)
{
    // Registered first, so the round waits for this partner whether the read starts now or waits
    // behind the one in flight.
    read.round->expectAnswerFrom(key);
    std::optional<ReadQueue::Read> replaced;
    if (readQueues[kindIndex(kind)][key].enqueue(read, &replaced))
        startRead(kind, key, integration, read);
    // A read pushed out by this one is given up in its own round, which fails that partner's
    // window there.
    if (replaced && replaced->round)
        replaced->round->giveUp(key);
}

void PollRounds::startRead(PollKind kind, const QString &key, IntegrationApi *integration,
                           const ReadQueue::Read &read)
{
    qDebug().noquote() << pollLogLabel(kind) + key + QStringLiteral(" is asked from ")
            + read.from.toString(Qt::ISODateWithMs) + QStringLiteral(" to ") + read.to.toString(Qt::ISODateWithMs);
    if (kind == PollKind::Prescriptions)
        integration->getScripts(read.from, read.to, read.ignoreRemoved);
    else
        integration->getInvoices(read.from, read.to, read.ignoreRemoved);
}

QPointer<PollRound> PollRounds::takeAnswer(PollKind kind, const QString &key,
                                           const std::optional<ReadQueue::Window> &failedWindow)
{
    const std::optional<ReadQueue::Read> read = readQueues[kindIndex(kind)][key].takeAnswer(failedWindow);
    if (!read)
        return nullptr;
    PollRound *round = read->round.data();
    // Null when no read matched, when the round was deleted, or when it stopped waiting for the
    // partner (it timed out or gave the partner up).
    return round && round->isWaitingFor(key) ? round : nullptr;
}

void PollRounds::startNextRead(PollKind kind, const QString &key)
{
    IntegrationApi *integration = integrations.value(key).data();
    ReadQueue &reads = readQueues[kindIndex(kind)][key];
    if (!integration || !integration->isEnabledAndActive()) {
        // Reads that waited behind the one in flight are not started for a
        // partner switched off (or lost) since: their rounds give it up.
        const QList<ReadQueue::Read> dropped = reads.takeWaiting();
        for (const ReadQueue::Read &read : dropped) {
            if (read.round)
                read.round->giveUp(key);
        }
        return;
    }
    if (const std::optional<ReadQueue::Read> next = reads.startNext())
        startRead(kind, key, integration, *next);
}

void PollRounds::awaitConnectionTest(PollKind kind, const QString &key, const ReadQueue::Read &read)
{
    read.round->expectAnswerFrom(key);
    QList<ReadQueue::Read> &waiting = testWaits[kindIndex(kind)][key];
    // Rounds that ended meanwhile (their answer time-out) wait no longer.
    waiting.erase(std::remove_if(waiting.begin(), waiting.end(),
                                 [&key](const ReadQueue::Read &r) { return !r.round || !r.round->isWaitingFor(key); }),
                  waiting.end());
    waiting.append(read);
}

void PollRounds::connectionTestAnswered(PollKind kind, const QString &key)
{
    QHash<QString, QList<ReadQueue::Read>> &waits = testWaits[kindIndex(kind)];
    const auto it = waits.find(key);
    if (it == waits.end())
        return;
    IntegrationApi *integration = integrations.value(key).data();
    // The flag changed while the test still runs (or runs again).
    if (integration && integration->isEnabled() && integration->isTestingConnection())
        return;
    const QList<ReadQueue::Read> reads = it.value();
    waits.erase(it);
    const bool usable = integration && integration->isEnabledAndActive();
    const bool counts = integration && integration->isEnabled() && wants(kind, *integration);
    bool noted = false;
    // Each waiting round either asks the partner now or gives it up; rounds that timed out
    // meanwhile are skipped.
    for (const ReadQueue::Read &read : reads) {
        if (!read.round || !read.round->isWaitingFor(key))
            continue;
        // Only a round that moves the bookmark logs the held state, and at most once per test
        // answer.
        if (read.round->movesBookmark() && !noted) {
            noteHeld(kind, key, counts && !usable, lastUpdateTimes(kind));
            noted = true;
        }
        if (usable && wants(kind, *integration))
            requestRead(kind, key, integration, read);
        else
            read.round->giveUp(key);
    }
}

void PollRounds::roundFinished(PollRound *round, PollKind kind, bool complete)
{
    // Without a partner that counts the shared time moves on to the window's end.
    if (round->movesBookmark())
        lastUpdateTimes(kind).settleShared(countedPartners(kind), round->windowEnd());
    // Deleted later rather than at once, since this runs inside the round's own finished signal.
    round->deleteLater();
    emit finished(kind, complete);
}
