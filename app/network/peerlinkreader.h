#pragma once

#include <QCborStreamReader>
#include <QByteArray>
#include <QString>

#include <functional>
#include <limits>
#include <utility>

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
    // LongText: an application message whose text was handed on undecoded
    // (see Turn::decodeAtMost); its UTF-8 is taken with takeUndecoded().
    enum class Item { Greeting, Ping, Pong, Message, LongText };
    enum class Outcome {
        NeedMoreData,  // everything complete was handed on; wait for bytes
        StreamClosed,  // the peer closed its array
        Rejected,      // malformed, too large or of an unknown type; see rejection()
        Stopped,       // the sink asked to stop (the link went away)
        TurnUsed,      // the turn's maps were handed on; more may be waiting
        NoRoom         // the next text was not admitted; read again once it is
    };

    // Called for every complete map; returns false when reading must stop.
    using Sink = std::function<bool(Item item, int type, const QString &text)>;

    // What one read may take: at most maxItems complete maps (and pieces of
    // undecoded texts), and a text only once admit agrees to its UTF-8 bytes
    // (all of the text received so far and the next piece, known from the
    // piece's head before its bytes arrive). The same bytes are asked for
    // again at every read until the piece is taken: admitting them must not
    // count them twice. A null admit takes every text. An application
    // message's text longer than decodeAtMost bytes is not decoded here but
    // handed on as LongText, for the caller to decode where it costs no one.
    struct Turn
    {
        int maxItems = std::numeric_limits<int>::max();
        std::function<bool(qsizetype textBytes)> admit;
        qsizetype decodeAtMost = std::numeric_limits<qsizetype>::max();
    };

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
    Outcome read(const Sink &sink, const Turn &turn);

    ConnectionState state() const { return currentState; }
    // True while a map has begun but is not complete yet.
    bool isInsideMessage() const;
    // The size of the text piece the reader waits for (0 when none): it is
    // decoded only once all of it is in, and reading again before the device
    // holds as many bytes would only repeat the attempt.
    qsizetype awaitedPieceBytes() const { return awaitedBytes; }
    // The UTF-8 of the LongText just handed on (empty afterwards).
    QByteArray takeUndecoded() { return std::exchange(undecoded, {}); }
    // Why the stream was rejected (empty until then).
    QString rejection() const { return rejectionReason; }

private:
    Outcome reject(const QString &why);
    Outcome completeMessage(const Sink &sink);
    // Appends the next piece of a long text to undecoded: Ok when a piece
    // was taken, EndOfString when the text is complete, Error when its
    // bytes are not all in yet (or the stream is broken).
    QCborStreamReader::StringResultCode takeUndecodedPiece(qsizetype chunk);

    QCborStreamReader reader;
    ConnectionState currentState = AwaitingStream;
    int currentDataType = noType;
    QString buffer;
    qsizetype bufferBytes = 0;
    QByteArray undecoded;
    bool undecodedText = false; // the current message's text goes to undecoded
    qsizetype awaitedBytes = 0;
    QString rejectionReason;
    bool finished = false;
};
