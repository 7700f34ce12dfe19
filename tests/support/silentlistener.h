#pragma once

#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <atomic>

// A server on loopback that accepts every connection and never says a word,
// as a database that has stopped answering: a client's login to it waits for
// as long as the client lets it (FreeTDS: for ever, whatever its login
// time-out). Connections are taken on the thread that runs this object's
// events and held open until it goes.
class SilentListener : public QTcpServer
{
public:
    SilentListener()
    {
        connect(this, &QTcpServer::newConnection, this, [this] {
            // Each kept open, a child of the server.
            while (nextPendingConnection())
                ++taken;
        });
    }

    // On address (a loopback one) and port (0: any free one).
    bool start(const QHostAddress &address = QHostAddress::LocalHost, quint16 port = 0)
    {
        return listen(address, port);
    }
    // The connections taken so far.
    int accepted() const { return taken; }

private:
    std::atomic<int> taken{0};
};
