#pragma once

#include "core/integrationregistry.h"
#include "handler/pollkind.h"

#include <QList>
#include <QPointer>
#include <QString>

class PollRound;
class PollRounds;

// The answers to the peers' requests: 14 and 15 poll a window the peer
// chooses ("start|end|ignoreRemoved"; a missing end is now, a missing start
// the shared last update time), 35 asks for this agent's status, answered
// by 36. A peer's round moves no last update time: its window may end
// before now.
//
// Main thread; the rounds and the registry are the handler's and outlive
// this. Failure rule: with maxOpenPolls rounds of one kind still running
// (those waiting for the database's handshake included) a further request
// is dropped, logged once until a request is taken again; without a
// database no status is sent.
class PeerAnswers
{
public:
    static constexpr int maxOpenPolls = 8;

    PeerAnswers(PollRounds &rounds, const IntegrationRegistry &integrations);

    // False for a type that belongs to someone else.
    bool answer(int type, const QString &text);
    // Tells every peer whether this agent can deliver (message 36).
    void sendStatus();

private:
    void pollForPeer(PollKind kind, const QString &text);

    PollRounds &rounds;
    const IntegrationRegistry &integrations;
    // Per kind: the rounds peers asked for, those still waiting for the
    // database, and whether a dropped request was logged since the last one
    // taken.
    QList<QPointer<PollRound>> openRounds[2];
    int awaitingDatabase[2] = {0, 0};
    bool dropLogged[2] = {false, false};
};
