#pragma once

#include "network/connection.h"
#include "network/peerlinkreader.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPair>
#include <QTcpSocket>

#include <functional>

// CBOR written by hand, byte by byte, to check the link against what the
// wire format says rather than against Qt's own writer.
namespace Cbor {

// The head of an item: major type and argument in the shortest form.
QByteArray head(int major, quint64 value);
inline QByteArray text(const QByteArray &utf8) { return head(3, quint64(utf8.size())) + utf8; }
inline QByteArray message(int type, const QByteArray &utf8)
{
    return QByteArray(1, char(0xA1)) + head(0, quint64(type)) + text(utf8);
}
inline QByteArray nullMessage(int type)
{
    return QByteArray(1, char(0xA1)) + head(0, quint64(type)) + QByteArray(1, char(0xF6));
}
inline QByteArray streamStart() { return QByteArray(1, char(0x9F)); }
inline QByteArray streamEnd() { return QByteArray(1, char(0xFF)); }
inline QByteArray greeting(const QByteArray &utf8) { return streamStart() + message(3, utf8); }

} // namespace Cbor

class NetworkManager;

// bytes again and again, in pieces of at most pieceBytes: a flood for
// RawPeer::keepSending.
std::function<QByteArray()> endlessly(const QByteArray &bytes, qsizetype pieceBytes = 256 * 1024);

// A peer of our own making on a plain socket: writes whatever bytes a test
// gives it and keeps everything it receives.
class RawPeer : public QObject
{
    Q_OBJECT
public:
    explicit RawPeer(QObject *parent = nullptr);

    bool connectTo(quint16 port, int timeoutMs = 30000);
    // The same from a local address of the test's choosing (loopback has
    // 127.0.0.0/8: hosts of their own), greeting at once when greeting is given.
    bool connectFrom(const QHostAddress &local, quint16 port, const QByteArray &greeting = {}, int timeoutMs = 30000);
    // Connects to manager's port, greets with name and waits until manager
    // holds the link: a terminal that has joined and can be asked and answered.
    bool joinAs(NetworkManager &manager, const QByteArray &name, int timeoutMs = 30000);
    // Stops taking what arrives: the kernel's buffers fill and the sender's
    // bytes stay unwritten, as with a peer that never reads.
    void stopReading();
    void write(const QByteArray &bytes);
    // Keeps the socket fed with what next gives, a piece whenever less than
    // 1 MiB waits to be written: a flood as fast as the other end reads,
    // without holding the whole flood in memory.
    void keepSending(std::function<QByteArray()> next);
    // Waits until at least count bytes have arrived in all.
    bool waitForReceived(qsizetype count, int timeoutMs = 30000);
    bool waitForDisconnected(int timeoutMs = 30000);

    QByteArray received() const { return bytes; }
    // The complete {type: text} maps received after the greeting.
    QList<QPair<int, QString>> messages() const;

    QTcpSocket socket;

private:
    QByteArray bytes;
};

// The resident memory of a process (this one when pid is 0) in KiB, -1
// when unknown.
qint64 residentKiB(qint64 pid = 0);

// Each manager test starts from an empty settings file with discovery off
// (a test that wants it switches it on) and deletes dropped links at once.
void startManagerTest(const PeerLinkTimings &defaults);
