#pragma once

#include <QTcpServer>

class NetworkManager;

// Accepts the links that peers open to this agent, on a port the system
// chooses (the port discovery announces).
class Server : public QTcpServer
{
    Q_OBJECT
public:
    explicit Server(NetworkManager *manager);

protected:
    void incomingConnection(qintptr socketDescriptor) override;

private:
    NetworkManager *manager = nullptr;
};
