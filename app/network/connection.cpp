#include "network/connection.h"

#include "network/peerlog.h"

#include <QHostInfo>
#include <QPointer>
#include <QTimerEvent>

namespace {
PeerLinkTimings g_timings;
QAtomicInt g_liveLinks;
}

int Connection::liveCount()
{
    return g_liveLinks.loadRelaxed();
}

PeerLinkTimings Connection::timings()
{
    return g_timings;
}

void Connection::setTimingsForTesting(const PeerLinkTimings &timings)
{
    g_timings = timings;
}

QString Connection::greetingText()
{
    return tr("Tavrin Integration: ") + QHostInfo::localHostName();
}

Connection::Connection(QObject *parent)
    : QTcpSocket(parent)
    , writer(this)
{
    setUp();
}

Connection::Connection(qintptr socketDescriptor, QObject *parent)
    : QTcpSocket(parent)
    , writer(this)
{
    setSocketDescriptor(socketDescriptor);
    setUp();
    reader.setDevice(this);
}

void Connection::setUp()
{
    g_liveLinks.ref();
    greetingMessage = greetingText();
    pingTimer.setInterval(g_timings.pingIntervalMs);
    // A link that never completes its greeting (a silent peer, a connection
    // attempt that hangs) would otherwise hold its socket for ever.
    greetingTimerId = startTimer(g_timings.greetingTimeoutMs);

    connect(this, &QTcpSocket::readyRead, this, &Connection::processReadyRead);
    connect(this, &QTcpSocket::disconnected, &pingTimer, &QTimer::stop);
    connect(&pingTimer, &QTimer::timeout, this, &Connection::sendPing);
    connect(this, &QTcpSocket::connected, this, &Connection::sendGreetingMessage);
}

Connection::~Connection()
{
    // Whoever watches the link hears nothing from a half-destroyed object.
    blockSignals(true);
    g_liveLinks.deref();
    // Closing the array tells the peer the link ends on purpose.
    if (greetingMessageSent && state() == ConnectedState) {
        writer.endArray();
        waitForBytesWritten(2000);
    }
}

void Connection::killTimerId(int &id)
{
    if (id != -1) {
        killTimer(id);
        id = -1;
    }
}

void Connection::dropLink(const QString &why)
{
    killTimerId(transferTimerId);
    killTimerId(greetingTimerId);
    pingTimer.stop();
    if (dropped)
        return;
    dropped = true;
    QString who = linkName;
    if (who.isEmpty())
        who = peerAddress().toString().remove(QStringLiteral("::ffff:")) + QLatin1Char(':')
              + QString::number(peerPort());
    // Quoted, so that whatever a peer put in its greeting stays on one line.
    QString line;
    QDebug(&line).nospace() << "Connection: link dropped: " << why << " peer: " << who;
    PeerLog::instance().write(PeerLog::Kind::LinkDropped, peerAddress(), line);
    abort();
}

void Connection::writeMap(int type, const QString *text)
{
    writer.startMap(1);
    writer.append(quint64(type));
    if (text)
        writer.append(*text);
    else
        writer.append(nullptr);
    writer.endMap();
    if (bytesToWrite() > maxUnwrittenBytes)
        dropLink(QStringLiteral("the peer has not read %1 bytes").arg(bytesToWrite()));
}

void Connection::sendGreetingMessage()
{
    if (greetingMessageSent)
        return;
    writer.startArray();
    greetingMessageSent = true;
    writeMap(Greeting, &greetingMessage);
    if (!reader.hasDevice())
        reader.setDevice(this);
}

bool Connection::sendMessage(int type, const QString &text)
{
    if (text.isEmpty() || !greetingMessageSent || dropped)
        return false;
    if (text.size() * 3 > PeerLinkReader::maxTextBytes
        && text.toUtf8().size() > PeerLinkReader::maxTextBytes) {
        qWarning().noquote() << "Connection::sendMessage: text of type" << type << "too large to send";
        return false;
    }
    writeMap(type, &text);
    return !dropped;
}

void Connection::processReadyRead()
{
    if (dropped)
        return;
    QPointer<Connection> self(this);
    const PeerLinkReader::Outcome outcome =
        reader.read([this, self](PeerLinkReader::Item item, int type, const QString &text) {
            return handleItem(item, type, text) && self && !dropped;
        });
    if (!self)
        return;

    switch (outcome) {
    case PeerLinkReader::Outcome::Rejected:
        dropLink(reader.rejection());
        return;
    case PeerLinkReader::Outcome::StreamClosed:
        killTimerId(transferTimerId);
        disconnectFromHost();
        return;
    case PeerLinkReader::Outcome::Stopped:
        return;
    case PeerLinkReader::Outcome::NeedMoreData:
        break;
    }

    if (transferTimerId != -1 && !reader.isInsideMessage())
        killTimerId(transferTimerId);
    if (transferTimerId == -1 && reader.isInsideMessage())
        transferTimerId = startTimer(g_timings.transferTimeoutMs);
}

bool Connection::handleItem(PeerLinkReader::Item item, int type, const QString &text)
{
    killTimerId(transferTimerId);
    switch (item) {
    case PeerLinkReader::Item::Greeting:
        return processGreeting(text);
    case PeerLinkReader::Item::Ping:
        writeMap(Pong, nullptr);
        return true;
    case PeerLinkReader::Item::Pong:
        pongTime.restart();
        return true;
    case PeerLinkReader::Item::Message:
        emit newMessage(DataType(type), text);
        return true;
    }
    return true;
}

bool Connection::processGreeting(const QString &greeting)
{
    peerGreetingText = greeting;
    readyAddress = peerAddress();
    readyPort = peerPort();
    linkName = peerGreetingText + QLatin1Char('@')
               + readyAddress.toString().remove(QStringLiteral("::ffff:")) + QLatin1Char(':')
               + QString::number(readyPort);

    if (!isValid()) {
        dropLink(QStringLiteral("the socket closed during the greeting"));
        return false;
    }
    if (!greetingMessageSent)
        sendGreetingMessage();
    if (dropped)
        return false;

    killTimerId(greetingTimerId);
    pingTimer.start();
    pongTime.start();
    const QString shownName = linkName;
    const QHostAddress address = readyAddress;
    QPointer<Connection> self(this);
    emit readyForUse();
    QString line;
    QDebug(&line) << shownName;
    PeerLog::instance().write(PeerLog::Kind::LinkReady, address, line.trimmed());
    return self && !dropped;
}

void Connection::sendPing()
{
    if (pongTime.isValid() && pongTime.elapsed() > g_timings.pongTimeoutMs) {
        dropLink(QStringLiteral("no pong for %1 ms").arg(pongTime.elapsed()));
        return;
    }
    writeMap(Ping, nullptr);
}

void Connection::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == transferTimerId) {
        dropLink(QStringLiteral("a message stayed incomplete for %1 ms").arg(g_timings.transferTimeoutMs));
    } else if (event->timerId() == greetingTimerId) {
        dropLink(QStringLiteral("no greeting within %1 ms").arg(g_timings.greetingTimeoutMs));
    } else {
        QTcpSocket::timerEvent(event);
    }
}
