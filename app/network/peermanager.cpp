/*
 * Finds peers over UDP. The constructor binds the shared discovery port and announces port 0 until
 * setServerPort() is given the server's port. The timer sends the announcement to each target
 * address, and received datagrams are decoded to a port. An announcer that is not this agent, not
 * already linked or being linked, and accepted by the NetworkManager gets a new Connection. The
 * address lists come from updateAddresses(), which runs at construction and again after any failed
 * send.
 */
#include "network/peermanager.h"

#include "network/connection.h"
#include "network/discoverydatagram.h"
#include "network/networkmanager.h"

#include <QNetworkInterface>
#include <QRegularExpression>

namespace {

QHostAddress plainIPv4(const QHostAddress &address)
{
    bool isV4 = false;
    const quint32 v4 = address.toIPv4Address(&isV4);
    // Turns an IPv4-mapped IPv6 address into plain IPv4, so hasConnection and acceptsNewLink see
    // the form other code uses.
    return isV4 ? QHostAddress(v4) : address;
}

bool sameAddress(const QHostAddress &a, const QHostAddress &b)
{
    // With TolerantConversion, ::ffff:a.b.c.d compares equal to a.b.c.d.
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

// Test runs name their own targets; null when the product behaviour holds.
std::optional<QList<QHostAddress>> overriddenTargets()
{
    if (!qEnvironmentVariableIsSet("TAVRIN_PEER_DISCOVERY_TARGETS"))
        return std::nullopt;
    QList<QHostAddress> targets;
    const QStringList items = qEnvironmentVariable("TAVRIN_PEER_DISCOVERY_TARGETS")
                                  .split(QRegularExpression(QStringLiteral("[,;\\s]+")), Qt::SkipEmptyParts);
    for (const QString &item : items) {
        const QHostAddress address(item);
        if (!address.isNull())
            targets.append(address);
    }
    return targets;
}

} // namespace

quint16 PeerManager::discoveryPort()
{
    bool ok = false;
    const int port = qEnvironmentVariableIntValue("TAVRIN_PEER_DISCOVERY_PORT", &ok);
    // An unparsable or out-of-range value such as 70000 falls back to the default.
    return ok && port > 0 && port <= 65535 ? quint16(port) : defaultDiscoveryPort;
}

PeerManager::PeerManager(NetworkManager *manager)
    : udpPort(discoveryPort())
    , client(manager)
{
    updateAddresses();
    setServerPort(0);
    // ShareAddress lets several agents on one machine listen on the same discovery port.
    broadcastSocket.bind(QHostAddress::AnyIPv4, udpPort,
                         QUdpSocket::ShareAddress | QUdpSocket::ReuseAddressHint);
    connect(&broadcastSocket, &QUdpSocket::readyRead, this, &PeerManager::readBroadcastDatagram);
    broadcastTimer.setInterval(broadcastIntervalMs);
    connect(&broadcastTimer, &QTimer::timeout, this, &PeerManager::sendBroadcastDatagram);
}

PeerManager::~PeerManager() = default;

void PeerManager::setServerPort(int port)
{
    serverPort = port;
    // Clamps before narrowing, so -1 announces 0.
    announcement = DiscoveryDatagram::encode(quint16(qBound(0, serverPort, 65535)));
}

void PeerManager::startBroadcasting()
{
    broadcastTimer.start();
}

void PeerManager::stop()
{
    broadcastTimer.stop();
    broadcastSocket.close();
}

void PeerManager::updateAddresses()
{
    broadcastAddresses.clear();
    ipAddresses.clear();
    localAddresses = QNetworkInterface::allAddresses();

    if (const auto targets = overriddenTargets()) {
        // With overrides, ownAddresses holds every local IPv4 address instead of one per broadcast
        // target.
        broadcastAddresses = *targets;
        // An own announcement comes back from whichever local address sent it.
        const QList<QHostAddress> local = QNetworkInterface::allAddresses();
        for (const QHostAddress &address : local) {
            if (address.protocol() == QAbstractSocket::IPv4Protocol)
                ipAddresses.append(address);
        }
        return;
    }

    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface &networkInterface : interfaces) {
        const QList<QNetworkAddressEntry> entries = networkInterface.addressEntries();
        for (const QNetworkAddressEntry &entry : entries) {
            const QHostAddress broadcast = entry.broadcast();
            // Only entries that have a broadcast address (IPv4) are kept, and loopback is left
            // out.
            if (!broadcast.isNull() && entry.ip() != QHostAddress::LocalHost) {
                broadcastAddresses.append(broadcast);
                ipAddresses.append(entry.ip());
            }
        }
    }
}

void PeerManager::sendBroadcastDatagram()
{
    bool validBroadcastAddresses = true;
    for (const QHostAddress &address : qAsConst(broadcastAddresses)) {
        if (broadcastSocket.writeDatagram(announcement, address, udpPort) == -1)
            validBroadcastAddresses = false;
    }
    // A failed send suggests the interfaces changed, so the lists are rebuilt once after the loop.
    if (!validBroadcastAddresses)
        updateAddresses();
}

bool PeerManager::isOwnAddress(const QHostAddress &address) const
{
    for (const QHostAddress &own : ipAddresses) {
        if (sameAddress(own, address))
            return true;
    }
    return false;
}

bool PeerManager::isLocalAddress(const QHostAddress &address) const
{
    for (const QHostAddress &local : localAddresses) {
        if (sameAddress(local, address))
            return true;
    }
    return false;
}

bool PeerManager::isConnecting(const QHostAddress &address) const
{
    // Direct children only: readBroadcastDatagram creates its links with this object as parent.
    const QList<Connection *> links = findChildren<Connection *>(QString(), Qt::FindDirectChildrenOnly);
    for (const Connection *link : links) {
        if (link->isRemoved() || link->state() == QAbstractSocket::UnconnectedState)
            continue;
        if (sameAddress(QHostAddress(link->peerName()), address))
            return true;
    }
    return false;
}

void PeerManager::readBroadcastDatagram()
{
    for (int n = 0; n < maxDatagramsPerRead && broadcastSocket.hasPendingDatagrams(); ++n) {
        char data[DiscoveryDatagram::maxSize];
        QHostAddress senderAddress;
        quint16 senderPort = 0;
        // The size must be taken before reading, because the read consumes the datagram.
        const qint64 size = broadcastSocket.pendingDatagramSize();
        // An oversized datagram is read truncated, which discards it.
        const qint64 read = broadcastSocket.readDatagram(data, sizeof data, &senderAddress, &senderPort);
        if (read < 0 || size > qint64(sizeof data))
            continue;

        const auto announcedPort = DiscoveryDatagram::decode(QByteArray(data, int(read)));
        if (!announcedPort)
            continue;
        const QHostAddress sender = plainIPv4(senderAddress);
        // Our own announcement, heard back from any of our addresses.
        if (*announcedPort == serverPort && (isOwnAddress(sender) || isLocalAddress(sender)))
            continue;
        if (!client || client->hasConnection(sender))
            continue;
        // An attempt still under way is not repeated at every announcement.
        if (isConnecting(sender))
            continue;
        if (!client->acceptsNewLink(sender))
            continue;

        // Parented here so that isConnecting finds it while the attempt runs. The manager receives
        // it before connectToHost starts.
        auto *link = new Connection(this);
        client->newConnection(link);
        link->connectToHost(sender, *announcedPort, QIODevice::ReadWrite);
    }
}
