#pragma once

#include <QDateTime>
#include <QString>

// What a peer's poll request (messages 14 and 15) asks for: "start|end|ignoreRemoved".
// A date that is missing or does not parse stays invalid, so the handler's
// fallbacks apply; fields beyond the third are not read.
struct PeerPollRequest
{
    QDateTime from;
    QDateTime to;
    bool ignoreRemoved = false;

    static PeerPollRequest parse(const QString &text);
};

// The agent's status answer (message 36) as its peers read it.
namespace PeerStatus {

QString text(bool databaseAuthorised, const QString &authorisationMessage, bool anyIntegrationActive);

} // namespace PeerStatus
