#include "network/networkmanager.h"

#include "network/networklistener.h"
#include "network/peermanager.h"
#include "settings/appsettings.h"
#include "settings/boundednumber.h"

#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTimer>

namespace {

QPointer<NetworkManager> g_manager;

const QString maxConnectionsKey = QStringLiteral("Integration/maxConnectionsSeen");
const QString networkingActiveKey = QStringLiteral("Integration/tavrinIntegrationNetworkingActive");

bool isLive(const Connection *link)
{
    return !link->isRemoved() && link->state() == QAbstractSocket::ConnectedState;
}

} // namespace

NetworkManager::NetworkManager(QQmlEngine *engine, QObject *parent)
    : QObject(parent)
    , server(this)
{
    qRegisterMetaType<QAbstractSocket::SocketError>();
    qRegisterMetaType<Connection::DataType>();
    g_manager = this;

    settings = AppSettings::open(this);
    const BoundedNumber stored = BoundedNumber::read(*settings, maxConnectionsKey, 0, 0, maxLinks);
    maxSeen = int(stored.value);
    if (stored.isMissing())
        AppSettings::write(*settings, maxConnectionsKey, 0);

    setNetworkingActive(settings->value(networkingActiveKey, true).toBool());
    if (active)
        activateNetworking();

    if (engine)
        engine->rootContext()->setContextProperty(QStringLiteral("NetworkManager"), this);
}

NetworkManager::~NetworkManager()
{
    peerLinks.clear();
    readyLinks.clear();
    delete peerManager;
    peerManager = nullptr;
    // The server's incoming links go with the server member.
}

NetworkManager *NetworkManager::instance()
{
    return g_manager.data();
}

void NetworkManager::setNetworkingActive(bool value)
{
    active = value;
    AppSettings::write(*settings, networkingActiveKey, value);
    emit networkingActiveChanged();
}

void NetworkManager::activateNetworking()
{
    if (!peerManager)
        peerManager = new PeerManager(this);
    peerManager->setServerPort(server.serverPort());
    peerManager->startBroadcasting();
}

void NetworkManager::deactivateNetworking()
{
    const int countBefore = connectionsCount();
    const QStringList namesBefore = connectionNames();
    const QList<Connection *> links = peerLinks;
    peerLinks.clear();
    readyLinks.clear();
    // Deferred deletes: a link may be delivering the message that led here.
    for (Connection *link : links) {
        link->markRemoved();
        link->abort();
        link->deleteLater();
    }
    if (peerManager) {
        peerManager->stop();
        peerManager->deleteLater();
        peerManager = nullptr;
    }
    if (countBefore != 0 || !namesBefore.isEmpty())
        emit connectionsCountChanged(0);
}

bool NetworkManager::acceptsNewLink() const
{
    int unready = 0;
    for (const QPointer<Connection> &link : unreadyLinks) {
        if (link && !link->isRemoved())
            ++unready;
    }
    return unready < maxUnreadyLinks && peerLinks.size() + unready < maxLinks;
}

void NetworkManager::newConnection(Connection *link)
{
    unreadyLinks.removeAll(nullptr);
    unreadyLinks.append(link);
    connect(link, &QAbstractSocket::disconnected, this, &NetworkManager::disconnected);
    connect(link, &Connection::readyForUse, this, &NetworkManager::readyForUse);
    // A link that fails before its greeting, or is closed while connecting,
    // must go too: otherwise every unanswered announcement leaves one behind.
    connect(link, &QAbstractSocket::errorOccurred, this, &NetworkManager::connectionError);
    connect(link, &QAbstractSocket::stateChanged, this, [this, link](QAbstractSocket::SocketState state) {
        if (state == QAbstractSocket::UnconnectedState)
            removeConnection(link);
    });
}

void NetworkManager::readyForUse()
{
    auto *link = qobject_cast<Connection *>(sender());
    if (!link || link->isRemoved() || peerLinks.contains(link))
        return;
    if (hasConnection(link->linkAddress(), link->linkPort())) {
        // The same address and port are registered already; the newcomer
        // would only linger unregistered.
        link->abort();
        return;
    }
    unreadyLinks.removeAll(link);

    const int countBefore = connectionsCount();
    const QStringList namesBefore = connectionNames();
    connect(link, &Connection::newMessage, this, &NetworkManager::newMessage);
    peerLinks.append(link);
    if (!hasReadyGreeting(link->peerGreeting()))
        readyLinks.append(link);
    announceChanges(countBefore, namesBefore);

    if (connectionsCount() > maxSeen) {
        maxSeen = connectionsCount();
        AppSettings::write(*settings, maxConnectionsKey, maxSeen);
        emit maxConnectionsSeenChanged();
    }
}

bool NetworkManager::hasReadyGreeting(const QString &greeting) const
{
    for (const Connection *ready : readyLinks) {
        if (ready->peerGreeting() == greeting)
            return true;
    }
    return false;
}

bool NetworkManager::hasConnection(const QHostAddress &address, int port) const
{
    for (const Connection *link : peerLinks) {
        if (!link->linkAddress().isEqual(address, QHostAddress::TolerantConversion))
            continue;
        if (port == -1 || link->linkPort() == port)
            return true;
    }
    return false;
}

void NetworkManager::disconnected()
{
    if (auto *link = qobject_cast<Connection *>(sender()))
        removeConnection(link);
}

void NetworkManager::connectionError(QAbstractSocket::SocketError)
{
    if (auto *link = qobject_cast<Connection *>(sender()))
        removeConnection(link);
}

void NetworkManager::removeConnection(Connection *link)
{
    if (!link || link->isRemoved())
        return;
    link->markRemoved();
    unreadyLinks.removeAll(link);

    const int countBefore = connectionsCount();
    const QStringList namesBefore = connectionNames();
    // Only this link leaves the tables: another link to the same peer (the
    // two agents opened one each) keeps the peer counted.
    const bool registered = peerLinks.removeAll(link) > 0;
    if (readyLinks.removeAll(link) > 0) {
        for (Connection *other : qAsConst(peerLinks)) {
            if (other->peerGreeting() == link->peerGreeting() && isLive(other)) {
                readyLinks.append(other);
                break;
            }
        }
    }

    if (registered) {
        auto *disposal = new QTimer(link);
        disposal->setSingleShot(true);
        connect(disposal, &QTimer::timeout, link, &QObject::deleteLater);
        disposal->start(Connection::timings().disposalDelayMs);
    } else {
        link->deleteLater();
    }
    announceChanges(countBefore, namesBefore);
}

void NetworkManager::announceChanges(int countBefore, const QStringList &namesBefore)
{
    // Only real changes: the poll timers restart on every notice, and a second
    // link to a counted peer changes nothing.
    if (connectionsCount() != countBefore || connectionNames() != namesBefore)
        emit connectionsCountChanged(connectionsCount());
}

QStringList NetworkManager::connectionNames() const
{
    QStringList names;
    for (const Connection *link : readyLinks)
        names.append(link->name());
    return names;
}

void NetworkManager::newMessage(Connection::DataType type, QString buffer)
{
    // A listener may unregister another (or itself) while handling a message.
    const QList<NetworkListener *> receivers = listeners;
    for (NetworkListener *listener : receivers) {
        if (listeners.contains(listener))
            listener->onNetworkMessage(int(type), buffer);
    }
}

void NetworkManager::sendMessage(int type, QString text)
{
    if (text.isEmpty())
        return;
    const QList<Connection *> links = readyLinks;
    for (Connection *link : links) {
        if (readyLinks.contains(link))
            link->sendMessage(type, text);
    }
}

void NetworkManager::addListener(NetworkListener *listener)
{
    if (!listeners.contains(listener))
        listeners.append(listener);
}

void NetworkManager::removeListener(NetworkListener *listener)
{
    listeners.removeAll(listener);
}
