#include "network/networkmanager.h"

#include "network/networklistener.h"
#include "network/peerlog.h"
#include "network/peermanager.h"
#include "network/peertextbudget.h"
#include "quit/quitsignal.h"
#include "settings/appsettings.h"
#include "settings/boundednumber.h"

#include <QNetworkInterface>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace {

QPointer<NetworkManager> g_manager;

const QString maxConnectionsKey = QStringLiteral("Integration/maxConnectionsSeen");
const QString networkingActiveKey = QStringLiteral("Integration/tavrinIntegrationNetworkingActive");

bool isLive(const Connection *link)
{
    return !link->isRemoved() && link->state() == QAbstractSocket::ConnectedState;
}

bool sameAddress(const QHostAddress &a, const QHostAddress &b)
{
    return a.isEqual(b, QHostAddress::TolerantConversion);
}

bool isAddressOfThisMachine(const QHostAddress &address)
{
    const QList<QHostAddress> own = QNetworkInterface::allAddresses();
    return std::any_of(own.cbegin(), own.cend(), [&address](const QHostAddress &a) { return sameAddress(a, address); });
}

// What a waiting text takes in memory.
qint64 textCost(const QString &text)
{
    return qint64(text.size()) * qint64(sizeof(QChar));
}

// Requests whose text is not read: the status question and the questions
// whether an integration is active. Poll requests (14, 15) join only an
// identical one.
bool isTextFreeRequest(int type)
{
    switch (type) {
    case 16: case 18: case 20: case 22: case 24: case 26: case 28: case 30: case 32:
    case 35: case 39: case 41: case 43:
        return true;
    default:
        return false;
    }
}

bool joinsWaiting(int type, const QString &text, const QList<QPair<int, QString>> &messages)
{
    const bool textFree = isTextFreeRequest(type);
    if (!textFree && type != 14 && type != 15)
        return false;
    for (const auto &message : messages) {
        if (message.first == type && (textFree || message.second == text))
            return true;
    }
    return false;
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

    deliveryTimer.setSingleShot(true);
    deliveryTimer.setInterval(0);
    clock.start();
    connect(&deliveryTimer, &QTimer::timeout, this, &NetworkManager::deliverWaiting);
    // Peer lines left out are counted; their totals go out when the minute
    // ends. The timer runs only while a minute is followed: an agent without
    // peers is not woken for it.
    peerLogTimer.setParent(this);
    peerLogTimer.setObjectName(QStringLiteral("peerLogTimer"));
    peerLogTimer.setInterval(int(PeerLog::windowMs));
    connect(&peerLogTimer, &QTimer::timeout, this, [this] {
        PeerLog::instance().flush();
        if (PeerLog::instance().isEmpty())
            peerLogTimer.stop();
    });
    PeerLog::instance().setFirstEntryHook([this] {
        if (!peerLogTimer.isActive())
            peerLogTimer.start();
    });
    if (!PeerLog::instance().isEmpty())
        peerLogTimer.start();

    if (engine)
        engine->rootContext()->setContextProperty(QStringLiteral("NetworkManager"), this);

    // At the quit no peer starts new work here; the port itself stays bound
    // until this object goes, after the rest has ended.
    QuitAware::onRaised(this, [this] {
        server.pauseAccepting();
        deliveryTimer.stop();
        waiting.clear();
        if (peerManager)
            peerManager->stop();
    });
}

NetworkManager::~NetworkManager()
{
    PeerLog::instance().setFirstEntryHook(nullptr);
    for (const Waiting &w : qAsConst(waiting)) {
        for (const auto &message : w.messages)
            PeerTextBudget::instance().giveBack(textCost(message.second));
    }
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

int NetworkManager::unreadyCount() const
{
    return int(std::count_if(unreadyLinks.cbegin(), unreadyLinks.cend(),
                             [](const QPointer<Connection> &link) { return link && !link->isRemoved(); }));
}

bool NetworkManager::acceptsNewLink() const
{
    const int unready = unreadyCount();
    return unready < maxUnreadyLinks && peerLinks.size() + unready < maxLinks;
}

bool NetworkManager::acceptsNewLink(const QHostAddress &address) const
{
    if (!acceptsNewLink())
        return false;
    int fromAddress = 0;
    for (const Connection *link : peerLinks)
        fromAddress += sameAddress(link->linkAddress(), address) ? 1 : 0;
    for (const QPointer<Connection> &link : unreadyLinks) {
        // An outgoing link still connecting has its target as peer name.
        if (link && !link->isRemoved()
            && (sameAddress(link->peerAddress(), address) || sameAddress(QHostAddress(link->peerName()), address)))
            ++fromAddress;
    }
    if (fromAddress >= maxLinksPerAddress)
        return false;
    return fromAddress == 0 || unreadyCount() < maxUnreadyLinks - greetingSlotsForNewAddresses;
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
    if (isLinkToItself(link)) {
        // Our own announcement heard from another of our addresses, or one
        // of our links come back to us through a relay.
        link->dropLink(QStringLiteral("a link from this agent to itself"));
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

bool NetworkManager::isLinkToItself(const Connection *link) const
{
    // Our own greeting from an address that is not this machine's: one of
    // our links come back through a relay. (Another agent on this machine
    // greets alike and is linked to over one of its addresses; a machine
    // elsewhere with our host name could not be told from us, and would be
    // counted as the same peer anyway.)
    if (link->peerGreeting() == Connection::greetingText() && !isAddressOfThisMachine(link->linkAddress()))
        return true;
    // Both ends of such a link are sockets of this process: the far end of
    // one is the near end of the other.
    const auto isOtherEnd = [link](const Connection *other) {
        return other && other != link && other->state() == QAbstractSocket::ConnectedState
               && other->localPort() == link->peerPort() && other->peerPort() == link->localPort()
               && sameAddress(other->localAddress(), link->peerAddress());
    };
    for (const Connection *other : peerLinks) {
        if (isOtherEnd(other))
            return true;
    }
    for (const QPointer<Connection> &other : unreadyLinks) {
        if (isOtherEnd(other.data()))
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
        // Links that greet and break off by the thousand would otherwise
        // linger by the ten thousand, each with its socket's buffers.
        lingering.append(link);
        lingering.removeAll(nullptr);
        while (lingering.size() > maxLingeringLinks) {
            if (Connection *oldest = lingering.takeFirst())
                oldest->deleteLater();
        }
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
    if (QuitSignal::isRaised())
        return;
    auto *link = qobject_cast<Connection *>(sender());
    if (!link) {
        deliver(int(type), buffer);
        return;
    }
    auto box = std::find_if(waiting.begin(), waiting.end(), [link](const Waiting &w) { return w.from == link; });
    if (box == waiting.end())
        box = waiting.insert(waiting.end(), Waiting{link, {}, {}});
    if (joinsWaiting(int(type), buffer, box->messages))
        return;
    if (box->messages.size() >= maxWaitingMessages) {
        link->dropLink(QStringLiteral("more than %1 messages waiting for an answer").arg(maxWaitingMessages));
        return;
    }
    box->messages.append({int(type), buffer});
    PeerTextBudget::instance().takeAnyway(textCost(buffer));
    deliveryTimer.start(0);
}

int NetworkManager::nextDeliverable(const Waiting &box, qint64 now, qint64 &due) const
{
    for (int i = 0; i < box.messages.size(); ++i) {
        const int type = box.messages.at(i).first;
        const auto asked = box.askedAt.constFind(type);
        if (!isTextFreeRequest(type) || asked == box.askedAt.cend() || now - *asked >= repeatedQuestionSpacingMs)
            return i;
        due = qMin(due, *asked + repeatedQuestionSpacingMs);
    }
    return -1;
}

void NetworkManager::deliverWaiting()
{
    // One turn: a few messages of every link, in turn; the event loop flushes
    // the answers before the next. A listener may run a nested event loop
    // and with it another turn: every step looks its box up afresh.
    const QList<const Connection *> links = [this] {
        QList<const Connection *> from;
        for (const Waiting &w : qAsConst(waiting))
            from.append(w.from);
        return from;
    }();
    qint64 due = std::numeric_limits<qint64>::max();
    for (const Connection *from : links) {
        for (int n = 0; n < messagesPerLinkAndTurn; ++n) {
            auto box = std::find_if(waiting.begin(), waiting.end(), [from](const Waiting &w) { return w.from == from; });
            if (box == waiting.end())
                break;
            const qint64 now = clock.elapsed();
            const int next = nextDeliverable(*box, now, due);
            if (next < 0)
                break;
            const QPair<int, QString> message = box->messages.takeAt(next);
            if (isTextFreeRequest(message.first))
                box->askedAt.insert(message.first, now);
            deliver(message.first, message.second);
            PeerTextBudget::instance().giveBack(textCost(message.second));
        }
    }

    // A box stays while it holds messages or remembers a recent question.
    const qint64 now = clock.elapsed();
    bool deliverableNow = false;
    for (auto box = waiting.begin(); box != waiting.end();) {
        for (auto asked = box->askedAt.begin(); asked != box->askedAt.end();) {
            if (now - *asked >= repeatedQuestionSpacingMs)
                asked = box->askedAt.erase(asked);
            else
                ++asked;
        }
        if (box->messages.isEmpty() && box->askedAt.isEmpty()) {
            box = waiting.erase(box);
            continue;
        }
        deliverableNow = deliverableNow || nextDeliverable(*box, now, due) >= 0;
        ++box;
    }
    if (deliverableNow)
        deliveryTimer.start(0);
    else if (due != std::numeric_limits<qint64>::max())
        deliveryTimer.start(int(qBound<qint64>(0, due - now, repeatedQuestionSpacingMs)));
}

void NetworkManager::deliver(int type, const QString &text)
{
    // A listener may unregister another (or itself) while handling a message.
    const QList<NetworkListener *> receivers = listeners;
    for (NetworkListener *listener : receivers) {
        if (listeners.contains(listener))
            listener->onNetworkMessage(type, text);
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
