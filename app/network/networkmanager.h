#pragma once

#include "network/connection.h"
#include "network/server.h"

#include <QAbstractSocket>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

class NetworkListener;
class PeerManager;
class QQmlEngine;
class QSettings;

// The one registry of LAN links and the one door to the peer protocol. It
// counts one peer per distinct greeting, sends every message to each counted
// peer once and hands every message a peer sends to the listeners in the
// order they registered. Reached through instance(); every sender does
// nothing while there is none.
class NetworkManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(int connectionsCount READ connectionsCount NOTIFY connectionsCountChanged)
    Q_PROPERTY(int maxConnectionsSeen READ maxConnectionsSeen NOTIFY maxConnectionsSeenChanged)
    Q_PROPERTY(QStringList connectionNames READ connectionNames NOTIFY connectionsCountChanged)
    Q_PROPERTY(bool networkingActive READ networkingActive NOTIFY networkingActiveChanged)
public:
    // Links that have not completed their greeting, links in all, and links
    // of one remote address: beyond these a new link is closed at once, so
    // no one host takes every slot.
    static constexpr int maxUnreadyLinks = 64;
    static constexpr int maxLinks = 256;
    static constexpr int maxLinksPerAddress = 8;
    // The last of the unready slots are kept for addresses that have no
    // link yet: hosts that hold links already cannot keep a new peer out
    // by opening more.
    static constexpr int greetingSlotsForNewAddresses = 8;

    // A peer's messages reach the listeners from the event loop, at most
    // as many per link and turn as the link reads, so one link's flood
    // cannot fill the other links' write buffers before they are flushed. A
    // request that comes again while the same request of the same link
    // still waits joins it (and gets the one answer); a link with more than
    // maxWaitingMessages waiting (listeners that run event loops of their
    // own let links read on) is dropped.
    static constexpr int messagesPerLinkAndTurn = Connection::messagesPerTurn;
    // A question without text (the status, whether an integration is
    // active) reaches the listeners at most once in this time per link; the
    // same question sooner waits, and its repeats join it. Every answer goes
    // to every peer: a link asking without pause would otherwise have them
    // all sent answers at the pace of the event loop.
    static constexpr int repeatedQuestionSpacingMs = 1000;
    // A removed link is deleted 10 s later, or sooner when more than this
    // many wait for it.
    static constexpr int maxLingeringLinks = 64;
    static constexpr int maxWaitingMessages = 1024;

    NetworkManager(QQmlEngine *engine, QObject *parent = nullptr);
    ~NetworkManager() override;

    static NetworkManager *instance();

    // Sends an application message to every counted peer; an empty text
    // sends nothing.
    void sendMessage(int type, QString text);
    bool hasConnection(const QHostAddress &address, int port = -1) const;
    void newConnection(Connection *link);
    void removeConnection(Connection *link);
    void setNetworkingActive(bool active);
    void addListener(NetworkListener *listener);
    void removeListener(NetworkListener *listener);

    int connectionsCount() const { return int(readyLinks.size()); }
    int maxConnectionsSeen() const { return maxSeen; }
    QStringList connectionNames() const;
    bool networkingActive() const { return active; }

    quint16 serverPort() const { return server.serverPort(); }
    bool isDiscovering() const { return peerManager != nullptr; }
    bool acceptsNewLink() const;
    // The same, for a link from or to address.
    bool acceptsNewLink(const QHostAddress &address) const;

signals:
    void connectionsCountChanged(int connectionsCount);
    void maxConnectionsSeenChanged();
    void networkingActiveChanged();

public slots:
    void connectionError(QAbstractSocket::SocketError socketError);
    void disconnected();
    void readyForUse();
    void newMessage(Connection::DataType type, QString buffer);

public:
    Q_INVOKABLE void deactivateNetworking();
    Q_INVOKABLE void activateNetworking();

private:
    // What one link sent and the listeners have not had yet. It outlives
    // the link: a request sent just before a peer left is still answered.
    // Its texts count against the peers' text budget until delivered.
    struct Waiting
    {
        const Connection *from = nullptr; // identity only, never dereferenced
        QList<QPair<int, QString>> messages;
        // When each question without text was last handed on (ms of clock).
        QHash<int, qint64> askedAt;
    };

    void announceChanges(int countBefore, const QStringList &namesBefore);
    bool hasReadyGreeting(const QString &greeting) const;
    bool isLinkToItself(const Connection *link) const;
    int unreadyCount() const;
    void deliverWaiting();
    // The first message of a box that may be handed on now, or -1; due is
    // lowered to when a question held back may go.
    int nextDeliverable(const Waiting &box, qint64 now, qint64 &due) const;
    void deliver(int type, const QString &text);

    PeerManager *peerManager = nullptr;
    Server server;
    // Every registered link, and one link per distinct peer greeting (the
    // counted ones), both in registration order.
    QList<Connection *> peerLinks;
    QList<Connection *> readyLinks;
    // Links watched but not registered yet (greeting under way).
    QList<QPointer<Connection>> unreadyLinks;
    QSettings *settings = nullptr;
    int maxSeen = 0;
    bool active = true;
    QList<NetworkListener *> listeners;
    QList<Waiting> waiting;
    QList<QPointer<Connection>> lingering;
    QTimer deliveryTimer;
    QElapsedTimer clock;
    QTimer peerLogTimer;
};
