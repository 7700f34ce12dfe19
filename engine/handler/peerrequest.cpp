/*
 * Turns a peer's poll request text into its window and flag, and builds the status text that peers
 * read as a flag, a bar and a message.
 */
#include "handler/peerrequest.h"

#include <QStringList>

namespace {

// A request may carry fewer fields than three: a missing one reads as empty.
QString field(const QStringList &fields, int index)
{
    return index < fields.size() ? fields.at(index) : QString();
}

} // namespace

PeerPollRequest PeerPollRequest::parse(const QString &text)
{
    // Example: "||true" gives three fields; both dates are empty and so invalid, and ignoreRemoved
    // is true. Only the exact lowercase text true sets the flag.
    const QStringList fields = text.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    PeerPollRequest request;
    request.from = QDateTime::fromString(field(fields, 0), Qt::TextDate);
    request.to = QDateTime::fromString(field(fields, 1), Qt::TextDate);
    request.ignoreRemoved = field(fields, 2) == QLatin1String("true");
    return request;
}

QString PeerStatus::text(bool databaseAuthorised, const QString &authorisationMessage,
                         bool anyIntegrationActive)
{
    if (!databaseAuthorised)
        return QStringLiteral("false|") + authorisationMessage;
    if (anyIntegrationActive)
        return QStringLiteral("true|Tavrin Integration is active");
    return QStringLiteral("false|Tavrin Integration cannot connect to any integration partners.");
}
