// libFuzzer target for everything a LAN can send the agent: the bytes of a
// peer link, fed in pieces as a socket delivers them, and a discovery
// datagram. Built only with clang; scripts/fuzz-peer-input runs it. The
// first byte chooses how the stream is cut into reads and whether it is read
// in turns, as a link reads it.
#include "network/discoverydatagram.h"
#include "network/peerlinkreader.h"

#include <QBuffer>

#include <cstdint>
#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void readLink(const QByteArray &stream, int pieceSize, bool inTurns)
{
    // As a link reads: two messages a turn, texts over 8 bytes handed on
    // undecoded, and every other text refused room at first.
    PeerLinkReader::Turn turn;
    if (inTurns) {
        turn.maxItems = 2;
        turn.decodeAtMost = 8;
        turn.admit = [refuse = false](qsizetype) mutable {
            refuse = !refuse;
            return !refuse;
        };
    }

    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    PeerLinkReader reader;
    reader.setDevice(&buffer);

    bool over = false;
    int greetings = 0;
    for (qsizetype at = 0; at < stream.size(); at += pieceSize) {
        const qint64 position = buffer.pos();
        data.append(stream.mid(at, pieceSize));
        buffer.seek(position);
        const ConnectionState before = reader.state();
        const auto sink = [&](PeerLinkReader::Item item, int type, const QString &text) {
            check(!over);
            check(type >= 1 && type <= int(PeerLinkReader::maxType) && type != PeerLinkReader::noType);
            check(text.toUtf8().size() <= PeerLinkReader::maxTextBytes);
            if (item == PeerLinkReader::Item::Greeting) {
                check(++greetings == 1);
                check(text.toUtf8().size() <= PeerLinkReader::maxGreetingBytes);
            } else {
                check(greetings == 1);
            }
            if (item == PeerLinkReader::Item::LongText) {
                check(inTurns && text.isEmpty());
                const QByteArray utf8 = reader.takeUndecoded();
                check(utf8.size() > turn.decodeAtMost && utf8.size() <= PeerLinkReader::maxTextBytes);
            }
            return true;
        };
        // The next turns come at once: each takes something or is refused
        // room once.
        auto outcome = reader.read(sink, turn);
        for (int turns = 0; outcome == PeerLinkReader::Outcome::TurnUsed || outcome == PeerLinkReader::Outcome::NoRoom;
             ++turns) {
            check(turns < 4 * int(stream.size()) + 16);
            outcome = reader.read(sink, turn);
        }
        check(reader.state() >= before);
        if (outcome == PeerLinkReader::Outcome::Rejected) {
            check(!reader.rejection().isEmpty());
            over = true;
        }
        if (outcome == PeerLinkReader::Outcome::StreamClosed)
            over = true;
        // What waits in the device is one incomplete item at the most.
        check(buffer.bytesAvailable() <= PeerLinkReader::maxTextBytes + 16 || over);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *bytes, size_t size)
{
    if (size == 0)
        return 0;
    const QByteArray input(reinterpret_cast<const char *>(bytes), int(size));

    if (const auto port = DiscoveryDatagram::decode(input))
        check(*port != 0 && DiscoveryDatagram::decode(DiscoveryDatagram::encode(*port)) == port);

    // The first byte picks how the stream is cut into socket reads.
    const int pieceSize = 1 + (bytes[0] & 0x0F) * ((bytes[0] & 0x80) ? 97 : 1);
    readLink(input.mid(1), pieceSize, bytes[0] & 0x40);
    return 0;
}
