#include "network/connection.h"

#include "network/peerlog.h"
#include "network/peertextbudget.h"

#include <QFutureWatcher>
#include <QHostInfo>
#include <QPointer>
#include <QTextCodec>
#include <QTimerEvent>
#include <QtConcurrent/QtConcurrentRun>

#include <optional>
#include <utility>

namespace {
PeerLinkTimings g_timings;
constexpr int utf8Mib = 106;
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
    setReadBufferSize(readBufferBytes);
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
    releaseText();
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
    releaseText();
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
    // Bytes arriving after this turn's messages were taken wait for the
    // next; those behind a long text wait until it is decoded.
    if (dropped || turnScheduled || decoding)
        return;
    // A long text arrives in many reads; it is decoded once, when complete.
    if (reader.awaitedPieceBytes() > bytesAvailable())
        return;
    QPointer<Connection> self(this);
    PeerLinkReader::Turn turn;
    turn.maxItems = messagesPerTurn;
    turn.admit = [this](qsizetype textBytes) { return admitText(textBytes); };
    turn.decodeAtMost = decodedAtOnceBytes;
    const PeerLinkReader::Outcome outcome = reader.read(
        [this, self](PeerLinkReader::Item item, int type, const QString &text) {
            return handleItem(item, type, text) && self && !dropped;
        },
        turn);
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
    case PeerLinkReader::Outcome::TurnUsed:
        readNextTurn();
        break;
    case PeerLinkReader::Outcome::NoRoom:
        // Not the peer's fault: its text waits in the network, and the
        // transfer clock starts when there is room to take it.
        killTimerId(transferTimerId);
        PeerTextBudget::instance().waitForRoom(this, [this] { processReadyRead(); });
        return;
    case PeerLinkReader::Outcome::NeedMoreData:
        break;
    }

    if (transferTimerId != -1 && !reader.isInsideMessage())
        killTimerId(transferTimerId);
    if (transferTimerId == -1 && reader.isInsideMessage())
        transferTimerId = startTimer(g_timings.transferTimeoutMs);
}

void Connection::readNextTurn()
{
    // Whatever is left is read after every other link has had its turn.
    if (turnScheduled)
        return;
    turnScheduled = true;
    QTimer::singleShot(0, this, [this] {
        turnScheduled = false;
        processReadyRead();
    });
}

bool Connection::admitText(qsizetype textBytes)
{
    // Decoded, a text takes at most two bytes for every byte on the wire.
    const qint64 needed = 2 * qint64(textBytes);
    if (needed > textBytesHeld) {
        if (!PeerTextBudget::instance().take(needed - textBytesHeld, textBytes <= PeerTextBudget::shortTextBytes))
            return false;
        textBytesHeld = needed;
    }
    // The whole piece must be in the socket's buffer before it is decoded.
    if (textBytes + readBufferBytes > readBufferSize())
        setReadBufferSize(textBytes + readBufferBytes);
    return true;
}

void Connection::releaseText()
{
    if (textBytesHeld > 0)
        PeerTextBudget::instance().giveBack(std::exchange(textBytesHeld, 0));
}

bool Connection::handleItem(PeerLinkReader::Item item, int type, const QString &text)
{
    killTimerId(transferTimerId);
    if (readBufferSize() != readBufferBytes)
        setReadBufferSize(readBufferBytes);
    if (item == PeerLinkReader::Item::LongText) {
        decodeLongText(type, reader.takeUndecoded());
        return false;
    }
    // The decoded text takes no more than was held for it; the manager
    // counts it anew while it waits for the listeners. Links waiting for
    // room are woken from the event loop, so none takes it in between.
    releaseText();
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
    case PeerLinkReader::Item::LongText:
        break;
    }
    return true;
}

void Connection::decodeLongText(int type, QByteArray utf8)
{
    // Decoding megabytes takes the better part of a second on a busy
    // machine: a worker does it while this link reads nothing more, so its
    // messages stay in order and the other links are read meanwhile.
    decoding = true;
    auto *watcher = new QFutureWatcher<std::optional<QString>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, type] {
        const std::optional<QString> text = watcher->result();
        watcher->deleteLater();
        decoding = false;
        releaseText();
        if (dropped)
            return;
        if (!text) {
            dropLink(QStringLiteral("a text that is not UTF-8"));
            return;
        }
        QPointer<Connection> self(this);
        emit newMessage(DataType(type), *text);
        if (self && !dropped)
            readNextTurn();
    });
    watcher->setFuture(QtConcurrent::run([utf8 = std::move(utf8)]() -> std::optional<QString> {
        QTextCodec::ConverterState state;
        QString text = QTextCodec::codecForMib(utf8Mib)->toUnicode(utf8.constData(), int(utf8.size()), &state);
        if (state.invalidChars != 0 || state.remainingChars != 0)
            return std::nullopt;
        return text;
    }));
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
        // A greeting that arrived while this thread was busy elsewhere is
        // read before the link is given up.
        QPointer<Connection> self(this);
        if (bytesAvailable() > 0)
            processReadyRead();
        if (self && greetingTimerId != -1)
            dropLink(QStringLiteral("no greeting within %1 ms").arg(g_timings.greetingTimeoutMs));
    } else {
        QTcpSocket::timerEvent(event);
    }
}
