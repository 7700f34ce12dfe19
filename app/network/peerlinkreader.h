#pragma once

#include <QCborStreamReader>
#include <QString>

#include <functional>

class QIODevice;

// Where one direction of a peer link stands.
enum ConnectionState {
    AwaitingStream = 0,   // the peer's array has not begun
    AwaitingGreeting = 1, // inside the array, greeting not yet read
    Ready = 2
};

// Reads one direction of a peer link: a CBOR array that lasts as long as the
// link, whose elements are maps of exactly one pair {type: text}. It takes
// whatever the device holds, hands every complete map on and leaves an
// incomplete one in the device until the rest arrives. Anything else, and
// anything larger than the caps, rejects the whole stream: a peer that speaks
// something else is not worth guessing at.
class PeerLinkReader
{
public:
    enum class Item { Greeting, Ping, Pong, Message };
    enum class Outcome {
        NeedMoreData,  // everything complete was handed on; wait for bytes
        StreamClosed,  // the peer closed its array
        Rejected,      // malformed, too large or of an unknown type; see rejection()
        Stopped        // the sink asked to stop (the link went away)
    };

    // Called for every complete map; returns false when reading must stop.
    using Sink = std::function<bool(Item item, int type, const QString &text)>;

    // Caps in UTF-8 bytes. A queued batch's results are the largest text a
    // peer sends on purpose (a year-long window: ~70,000 source IDs, several
    // MiB); a greeting is a host name and a short prefix.
    static constexpr qsizetype maxTextBytes = 16 * 1024 * 1024;
    static constexpr qsizetype maxGreetingBytes = 1024;
    // Message types are one CBOR byte or 0x18 and one byte on the wire.
    static constexpr quint64 maxType = 255;
    static constexpr int noType = 4;

    void setDevice(QIODevice *device);
    bool hasDevice() const;

    Outcome read(const Sink &sink);

    ConnectionState state() const { return currentState; }
    // True while a map has begun but is not complete yet.
    bool isInsideMessage() const;
    // Why the stream was rejected (empty until then).
    QString rejection() const { return rejectionReason; }

private:
    Outcome reject(const QString &why);
    Outcome completeMessage(const Sink &sink);

    QCborStreamReader reader;
    ConnectionState currentState = AwaitingStream;
    int currentDataType = noType;
    QString buffer;
    qsizetype bufferBytes = 0;
    QString rejectionReason;
    bool finished = false;
};
