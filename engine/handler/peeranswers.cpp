/*
 * Dispatches the peers' messages by type. The two poll requests become rounds of the matching
 * kind, started through the shared poll rounds. The status request is answered at once from the
 * database's authorisation and the registry's integrations. Per kind it tracks the rounds a peer
 * started and the requests still waiting for the database, and it drops requests beyond the limit.
 * Every peer round is started with movesLastUpdate false, so it never touches the stored last
 * update times.
 */
#include "handler/peeranswers.h"

#include "core/integrationapi.h"
#include "database/database.h"
#include "handler/peerrequest.h"
#include "handler/pollround.h"
#include "handler/pollrounds.h"
#include "log/log.h"
#include "network/networkmanager.h"

namespace {

constexpr int prescriptionPollRequest = 14;
constexpr int invoicePollRequest = 15;
constexpr int statusRequest = 35;
constexpr int statusMessage = 36;

} // namespace

PeerAnswers::PeerAnswers(PollRounds &rounds, const IntegrationRegistry &integrations)
    : rounds(rounds)
    , integrations(integrations)
{
}

bool PeerAnswers::answer(int type, const QString &text)
{
    switch (type) {
    case prescriptionPollRequest:
        pollForPeer(PollKind::Prescriptions, text);
        return true;
    case invoicePollRequest:
        pollForPeer(PollKind::Invoices, text);
        return true;
    case statusRequest:
        sendStatus();
        return true;
    default:
        return false;
    }
}

void PeerAnswers::pollForPeer(PollKind kind, const QString &text)
{
    // Rounds that finished, or were deleted (their pointer is then null), are pruned before
    // counting, so the list holds only rounds still running.
    QList<QPointer<PollRound>> &open = openRounds[kindIndex(kind)];
    open.erase(std::remove_if(open.begin(), open.end(),
                              [](const QPointer<PollRound> &r) { return !r || r->isFinished(); }),
               open.end());
    // Requests still waiting for the database's handshake count as well.
    const int running = int(open.size()) + awaitingDatabase[kindIndex(kind)];
    // Example: six open rounds and two awaiting the database make 8, so the request is dropped,
    // and only the first such drop is logged.
    if (running >= maxOpenPolls) {
        if (!dropLogged[kindIndex(kind)]) {
            log(QStringLiteral("IntegrationHandler::onNetworkMessage    ") + QString::number(running)
                + QStringLiteral(" peer polls still running; further requests are dropped until one ends"));
            dropLogged[kindIndex(kind)] = true;
        }
        return;
    }
    dropLogged[kindIndex(kind)] = false;

    PeerPollRequest request = PeerPollRequest::parse(text);
    if (!request.to.isValid())
        request.to = QDateTime::currentDateTime();
    if (!request.from.isValid())
        request.from = rounds.lastUpdateTimes(kind).shared();
    // A peer's window may end before now: the stored last update time stays,
    // or the records between its end and now would be skipped.
    ++awaitingDatabase[kindIndex(kind)];
    rounds.poll(kind, request.from, request.to, request.ignoreRemoved, false, [this, kind](PollRound *round) {
        --awaitingDatabase[kindIndex(kind)];
        if (round)
            openRounds[kindIndex(kind)].append(round);
    });
}

void PeerAnswers::sendStatus()
{
    const Database *database = Database::instance();
    if (!database)
        return;
    bool anyActive = false;
    // Stops at the first integration that is enabled and active; an empty entry in the registry
    // counts as inactive.
    for (auto it = integrations.cbegin(); it != integrations.cend() && !anyActive; ++it)
        anyActive = it.value() && it.value()->isEnabledAndActive();
    if (NetworkManager *manager = NetworkManager::instance())
        manager->sendMessage(statusMessage, PeerStatus::text(database->dbAuthorized(),
                                                             database->dbAuthorizationMessage(), anyActive));
}
