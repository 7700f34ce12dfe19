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
    if (!manager || !manager->acceptsNewLink()) {
        // Too many links at once: close this one straight away rather than
        // hold sockets for whoever opens them fastest.
        QTcpSocket refused;
        refused.setSocketDescriptor(socketDescriptor);
        refused.abort();
        return;
    }
    manager->newConnection(new Connection(socketDescriptor, this));
}
