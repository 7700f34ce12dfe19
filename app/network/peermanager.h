#pragma once

#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QUdpSocket>

class Connection;
class NetworkManager;

// Finds the other agents: announces the link server's port by UDP broadcast
// every 2000 ms and opens a link to every announcer it has no link to.
//
// Where announcements go can be narrowed for test runs, so that nothing
// leaves the machine: TAVRIN_PEER_DISCOVERY_TARGETS lists the addresses to
// send to instead of every interface's broadcast address (for example
// "127.255.255.255", loopback's broadcast address, which every agent on the
// machine hears), and TAVRIN_PEER_DISCOVERY_PORT replaces the UDP port. Both
// are unset in the product.
class PeerManager : public QObject
{
    Q_OBJECT
public:
    static constexpr quint16 defaultDiscoveryPort = 45000;
    static constexpr int broadcastIntervalMs = 2000;
    // Datagrams taken in one go, so a flood cannot hold the event loop.
    static constexpr int maxDatagramsPerRead = 256;

    explicit PeerManager(NetworkManager *client);
    ~PeerManager() override;

    void setServerPort(int port);
    void startBroadcasting();
    // Stops announcing and listening; used before a deferred delete.
    void stop();

    static quint16 discoveryPort();
    QList<QHostAddress> targetAddresses() const { return broadcastAddresses; }
    QList<QHostAddress> ownAddresses() const { return ipAddresses; }

private slots:
    void sendBroadcastDatagram();
    void readBroadcastDatagram();

private:
    void updateAddresses();
    bool isOwnAddress(const QHostAddress &address) const;
    // Any address of this machine, loopback included.
    bool isLocalAddress(const QHostAddress &address) const;
    bool isConnecting(const QHostAddress &address) const;

    QList<QHostAddress> broadcastAddresses;
    QList<QHostAddress> ipAddresses;
    QList<QHostAddress> localAddresses;
    QUdpSocket broadcastSocket;
    QTimer broadcastTimer;
    int serverPort = 0;
    // What every announcement carries, and where it goes: both fixed for the
    // life of the object, so the timer sends without building anything.
    QByteArray announcement;
    quint16 udpPort = 0;
    NetworkManager *client = nullptr;
};
