#pragma once

#include "network/peerlinkreader.h"

#include <QCborStreamWriter>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QString>
#include <QTcpSocket>
#include <QTimer>

// The clocks of a link. Tests shorten them; the agent keeps the defaults.
struct PeerLinkTimings
{
    int pingIntervalMs = 5000;
    int pongTimeoutMs = 60000;    // more than this since the last pong aborts
    int transferTimeoutMs = 30000; // a message left incomplete this long aborts
    int greetingTimeoutMs = 10000; // a link not ready this long after it began aborts
    int disposalDelayMs = 10000;   // a removed link is deleted this much later
};

// One TCP link to a peer: a single CBOR stream in each direction, opened by a
// greeting, kept alive by ping and pong, carrying typed texts.
class Connection : public QTcpSocket
{
    Q_OBJECT
public:
    enum DataType { Ping = 1, Pong = 2, Greeting = 3, NoType = 4 };
    Q_ENUM(DataType)

    // Written text never exceeds what a peer's reader accepts; a peer that
    // stops reading is dropped before its unread bytes grow without end.
    // One largest message always fits, with room for the small ones.
    static constexpr qint64 maxUnwrittenBytes = PeerLinkReader::maxTextBytes + 4 * 1024 * 1024;

    // A link takes at most this many messages (pings and pongs included)
    // in one turn of the event loop, then lets the other links have theirs;
    // a peer that sends faster is slowed down by the network.
    static constexpr int messagesPerTurn = 16;
    // What a link holds of its peer's bytes before it reads them; a longer
    // text is let in once the peers' text budget has room for it.
    static constexpr qint64 readBufferBytes = 64 * 1024;
    // Texts up to this size are decoded as they are read; longer ones on a
    // worker thread.
    static constexpr qsizetype decodedAtOnceBytes = 64 * 1024;

    // An outgoing link, not yet connected.
    explicit Connection(QObject *parent = nullptr);
    // An incoming link on an accepted socket.
    Connection(qintptr socketDescriptor, QObject *parent = nullptr);
    ~Connection() override;

    // An empty text, a text larger than a peer accepts, or a link whose own
    // greeting is not out yet writes nothing and reports false.
    bool sendMessage(int type, const QString &text);

    QString name() const { return linkName; }
    QString peerGreeting() const { return peerGreetingText; }
    ConnectionState connectionState() const { return reader.state(); }
    bool isGreetingMessageSent() const { return greetingMessageSent; }
    // The peer's address and port as they were when the link was ready; they
    // stay readable after the socket has closed.
    QHostAddress linkAddress() const { return readyAddress; }
    quint16 linkPort() const { return readyPort; }
    // Set by the manager once it has let go of the link.
    bool isRemoved() const { return removed; }
    void markRemoved() { removed = true; }
    // Logs why (at most once a minute per address) and aborts the link.
    void dropLink(const QString &why);

    // Link objects alive in the process, deleted or not: a leak shows here.
    static int liveCount();

    static QString greetingText();
    static PeerLinkTimings timings();
    static void setTimingsForTesting(const PeerLinkTimings &timings);

signals:
    void readyForUse();
    void newMessage(Connection::DataType type, QString buffer);

protected:
    void timerEvent(QTimerEvent *event) override;

private slots:
    void sendGreetingMessage();
    void processReadyRead();
    void sendPing();

private:
    void setUp();
    bool processGreeting(const QString &greeting);
    bool handleItem(PeerLinkReader::Item item, int type, const QString &text);
    bool admitText(qsizetype textBytes);
    void releaseText();
    void readNextTurn();
    void decodeLongText(int type, QByteArray utf8);
    void writeMap(int type, const QString *text);
    void killTimerId(int &id);

    PeerLinkReader reader;
    QCborStreamWriter writer;
    QString greetingMessage;
    int transferTimerId = -1;
    int greetingTimerId = -1;
    bool greetingMessageSent = false;
    bool dropped = false;
    bool removed = false;
    bool turnScheduled = false;
    bool decoding = false;
    qint64 textBytesHeld = 0; // taken from the peers' text budget
    QTimer pingTimer;
    QElapsedTimer pongTime;
    QString linkName;
    QString peerGreetingText;
    QHostAddress readyAddress;
    quint16 readyPort = 0;
};
