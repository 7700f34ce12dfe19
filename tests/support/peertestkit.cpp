/*
 * Test helpers for the peer link: hand-built CBOR heads, a repeating byte source, and RawPeer, a
 * plain socket that records every byte it receives. RawPeer appends incoming data in its readyRead
 * handler. Its wait methods therefore spin the event loop with QTest::qWait until enough bytes or
 * a disconnect show up, and messages() parses a copy of that buffer with PeerLinkReader.
 * startManagerTest resets the settings and timings a manager test starts from.
 */
#include "peertestkit.h"

#include "network/networkmanager.h"
#include "settings/appsettings.h"

#include <memory>

#include <QBuffer>
#include <QFile>
#include <QDeadlineTimer>
#include <QTest>

namespace Cbor {

QByteArray head(int major, quint64 value)
{
    // The major type fills the top three bits. The low five bits hold the value itself below 24,
    // or 24 to 27 for a big-endian argument of 1, 2, 4 or 8 bytes. Example: head(0, 500) gives
    // 0x19 0x01 0xF4.
    const char m = char(major << 5);
    QByteArray out;
    if (value < 24) {
        out.append(char(m | char(value)));
    } else if (value <= 0xFF) {
        out.append(char(m | 24));
        out.append(char(value));
    } else if (value <= 0xFFFF) {
        out.append(char(m | 25));
        for (int shift = 8; shift >= 0; shift -= 8)
            out.append(char(value >> shift));
    } else if (value <= 0xFFFFFFFFu) {
        out.append(char(m | 26));
        for (int shift = 24; shift >= 0; shift -= 8)
            out.append(char(value >> shift));
    } else {
        out.append(char(m | 27));
        for (int shift = 56; shift >= 0; shift -= 8)
            out.append(char(value >> shift));
    }
    return out;
}

} // namespace Cbor

std::function<QByteArray()> endlessly(const QByteArray &bytes, qsizetype pieceBytes)
{
    // The offset is shared by every copy of the returned function, so copies continue one stream.
    // With 10 bytes and pieces of 4 it yields 4, 4, then 2 bytes, and starts again at offset 0.
    auto offset = std::make_shared<qsizetype>(0);
    return [bytes, pieceBytes, offset] {
        const QByteArray piece = bytes.mid(*offset, pieceBytes);
        *offset = (*offset + piece.size()) % bytes.size();
        return piece;
    };
}

RawPeer::RawPeer(QObject *parent)
    : QObject(parent)
{
    // Everything received is appended as it arrives; stopReading removes this connection.
    connect(&socket, &QTcpSocket::readyRead, this, [this] { bytes += socket.readAll(); });
}

bool RawPeer::connectTo(quint16 port, int timeoutMs)
{
    socket.connectToHost(QHostAddress::LocalHost, port);
    return socket.waitForConnected(timeoutMs);
}

bool RawPeer::connectFrom(const QHostAddress &local, quint16 port, const QByteArray &greeting, int timeoutMs)
{
    // Binding first fixes the source address the other end sees.
    if (!socket.bind(local))
        return false;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(timeoutMs))
        return false;
    if (!greeting.isEmpty())
        write(Cbor::greeting(greeting));
    return true;
}

bool RawPeer::joinAs(NetworkManager &manager, const QByteArray &name, int timeoutMs)
{
    if (!connectTo(manager.serverPort(), timeoutMs))
        return false;
    write(Cbor::greeting(name));
    // The local port is what tells this link apart at the manager.
    const quint16 port = socket.localPort();
    return QTest::qWaitFor([&] { return manager.hasConnection(QHostAddress::LocalHost, port); }, timeoutMs);
}

void RawPeer::stopReading()
{
    disconnect(&socket, &QTcpSocket::readyRead, this, nullptr);
    // A one-byte read buffer keeps Qt from draining the kernel's buffer now that nothing reads it.
    socket.setReadBufferSize(1);
}

void RawPeer::write(const QByteArray &data)
{
    socket.write(data);
    socket.flush();
}

void RawPeer::keepSending(std::function<QByteArray()> next)
{
    const auto feed = [this, next] {
        while (socket.state() == QAbstractSocket::ConnectedState && socket.bytesToWrite() < 1024 * 1024)
            socket.write(next());
    };
    // Each bytesWritten refills up to the limit again, and the connection lasts as long as the
    // socket does.
    connect(&socket, &QTcpSocket::bytesWritten, this, feed);
    feed();
}

bool RawPeer::waitForReceived(qsizetype count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (bytes.size() < count && !deadline.hasExpired())
        QTest::qWait(10);
    return bytes.size() >= count;
}

bool RawPeer::waitForDisconnected(int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (socket.state() != QAbstractSocket::UnconnectedState && !deadline.hasExpired())
        QTest::qWait(10);
    return socket.state() == QAbstractSocket::UnconnectedState;
}

QList<QPair<int, QString>> RawPeer::messages() const
{
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    PeerLinkReader reader;
    reader.setDevice(&buffer);
    QList<QPair<int, QString>> out;
    // Returning true keeps the reader going; greeting items are dropped.
    reader.read([&out](PeerLinkReader::Item item, int type, const QString &text) {
        if (item != PeerLinkReader::Item::Greeting)
            out.append({type, text});
        return true;
    });
    return out;
}

qint64 residentKiB(qint64 pid)
{
    QFile status(pid == 0 ? QStringLiteral("/proc/self/status") : QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

void startManagerTest(const PeerLinkTimings &defaults)
{
    std::unique_ptr<QSettings> settings(AppSettings::open());
    settings->clear();
    settings->setValue(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
    PeerLinkTimings fast = defaults;
    // Dropped links are disposed of after 50 ms, whatever defaults says.
    fast.disposalDelayMs = 50;
    Connection::setTimingsForTesting(fast);
}
