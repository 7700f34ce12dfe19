#include "network/server.h"

#include "network/connection.h"
#include "network/networkmanager.h"

Server::Server(NetworkManager *owner)
    : manager(owner)
{
    listen(QHostAddress::Any);
}

void Server::incomingConnection(qintptr socketDescriptor)
{
    auto *link = new Connection(socketDescriptor, this);
    if (!manager || !manager->acceptsNewLink(link->peerAddress())) {
        // Too many links at once, or from one host: close this one straight
        // away rather than hold sockets for whoever opens them fastest.
        link->blockSignals(true);
        link->abort();
        link->deleteLater();
        return;
    }
    manager->newConnection(link);
}
