/*
 * Decodes one direction of a peer link a step at a time. read() resumes the CBOR reader with
 * reparse(), then walks the outer array, each one-pair map, its type key and its text, and hands
 * each finished map to the sink through completeMessage(). The position and the partly read text
 * live in fields between calls, so a map cut off by missing bytes continues at the next read.
 * After reject() or the array's end, finished makes every later read return at once. Texts past
 * decodeAtMost are collected raw in undecoded by takeUndecodedPiece() rather than decoded into
 * buffer.
 */
#include "network/peerlinkreader.h"

#include <QIODevice>

void PeerLinkReader::setDevice(QIODevice *device)
{
    reader.setDevice(device);
}

bool PeerLinkReader::hasDevice() const
{
    return reader.device() != nullptr;
}

bool PeerLinkReader::isInsideMessage() const
{
    // Depth 1 is the outer array between maps; depth 2 or more means a map has been entered but
    // not yet completed.
    return !finished && reader.containerDepth() > 1;
}

PeerLinkReader::Outcome PeerLinkReader::reject(const QString &why)
{
    // Clearing the text state means a rejected reader keeps no peer data. The non-empty reason
    // makes every later read answer Rejected rather than StreamClosed.
    finished = true;
    rejectionReason = why;
    buffer.clear();
    undecoded.clear();
    undecodedText = false;
    return Outcome::Rejected;
}

PeerLinkReader::Outcome PeerLinkReader::read(const Sink &sink)
{
    return read(sink, Turn());
}

PeerLinkReader::Outcome PeerLinkReader::read(const Sink &sink, const Turn &turn)
{
    if (finished)
        return rejectionReason.isEmpty() ? Outcome::StreamClosed : Outcome::Rejected;
    if (!reader.device())
        return Outcome::NeedMoreData;

    // Lets the reader see bytes that reached the device since the last read while keeping its
    // place inside the containers.
    reader.reparse();
    int items = 0;
    while (reader.lastError() == QCborError::NoError) {
        if (currentState == AwaitingStream) {
            if (!reader.isArray())
                return reject(QStringLiteral("the stream does not begin with an array"));
            // Entering succeeds even when the next item has not arrived; the
            // reader then reports the end of the data.
            reader.enterContainer();
            // The depth is still 0 when the entry could not go through; breaking lets lastError
            // decide between waiting and rejecting.
            if (reader.containerDepth() != 1)
                break;
            currentState = AwaitingGreeting;
            continue;
        }

        if (reader.containerDepth() == 1) {
            // No next element means the array's end marker was read: the peer closed its side.
            if (!reader.hasNext()) {
                reader.leaveContainer();
                finished = true;
                return Outcome::StreamClosed;
            }
            // Indefinite-length maps and maps of any other size are refused, so each map holds
            // exactly one key and one value.
            if (!reader.isMap() || !reader.isLengthKnown() || reader.length() != 1)
                return reject(QStringLiteral("an element that is not a map of one pair"));
            reader.enterContainer();
            if (reader.containerDepth() != 2)
                break;
            continue;
        }

        // noType means this map's key has not been read yet, which is why noType is also refused
        // as a wire value.
        if (currentDataType == noType) {
            if (!reader.isUnsignedInteger())
                return reject(QStringLiteral("a message type that is not an unsigned number"));
            const quint64 type = reader.toUnsignedInteger();
            // For example, 0 and 256 are rejected, while 200 is kept.
            if (type == 0 || type == quint64(noType) || type > maxType)
                return reject(QStringLiteral("the unknown message type %1").arg(type));
            currentDataType = int(type);
            reader.next();
            continue;
        }

        if (reader.isString()) {
            const qsizetype limit = currentState == Ready ? maxTextBytes : maxGreetingBytes;
            const qsizetype chunk = reader.currentStringChunkSize();
            // The remaining room is computed instead of adding. For example, with a limit of 1024
            // and 1000 bytes held, a 30-byte chunk is rejected because 30 is more than 24.
            if (chunk > limit - bufferBytes)
                return reject(QStringLiteral("a text longer than %1 bytes").arg(limit));
            // NoRoom returns before the piece is consumed, so its bytes stay in the device and the
            // same total is offered at the next read.
            if (chunk >= 0 && turn.admit && !turn.admit(bufferBytes + chunk))
                return Outcome::NoRoom;
            // Once a text has gone undecoded, all its later pieces follow it. For example, with
            // decodeAtMost 100 and 60 bytes held, a 50-byte chunk brings the total to 110 and
            // switches the text. A greeting never switches, since its state is not Ready.
            if (chunk >= 0 && currentState == Ready && (undecodedText || bufferBytes + chunk > turn.decodeAtMost)) {
                const auto status = takeUndecodedPiece(chunk);
                if (status == QCborStreamReader::Error)
                    break; // more bytes needed, or undecodable: the loop condition tells
                // EndOfString skips this and falls through to completeMessage() below.
                if (status == QCborStreamReader::Ok) {
                    // Pieces count too: a text cut into a million pieces
                    // must not hold the turn.
                    if (++items >= turn.maxItems)
                        return Outcome::TurnUsed;
                    continue;
                }
            } else {
                const auto piece = reader.readString();
                if (piece.status == QCborStreamReader::Error) {
                    // Records how many bytes the caller should wait for before reading again.
                    awaitedBytes = qMax<qsizetype>(chunk, 0);
                    break;
                }
                awaitedBytes = 0;
                if (piece.status == QCborStreamReader::Ok) {
                    buffer += piece.data;
                    bufferBytes += qMax<qsizetype>(chunk, 0);
                    continue;
                }
            }
        } else if (reader.isNull()) {
            // A null value completes the map with an empty text.
            reader.next();
        } else {
            return reject(QStringLiteral("a message value that is neither text nor null"));
        }

        const Outcome outcome = completeMessage(sink);
        // NeedMoreData here means the sink took the map, so the loop goes on to the next one.
        if (outcome != Outcome::NeedMoreData)
            return outcome;
        if (++items >= turn.maxItems)
            return Outcome::TurnUsed;
    }

    // The data ended part-way through an item. The saved state carries it over to the next read.
    if (reader.lastError() == QCborError::EndOfFile)
        return Outcome::NeedMoreData;
    return reject(QStringLiteral("undecodable CBOR (%1)").arg(reader.lastError().toString()));
}

QCborStreamReader::StringResultCode PeerLinkReader::takeUndecodedPiece(qsizetype chunk)
{
    // The first long piece moves the text decoded so far back to UTF-8, so that undecoded holds
    // the whole text in order.
    if (!undecodedText) {
        // Whatever pieces came before were short: their UTF-8 again.
        undecoded = buffer.toUtf8();
        buffer.clear();
        undecodedText = true;
    }
    const qsizetype at = undecoded.size();
    // Grows by the chunk so the piece is read straight into place. Any result other than Ok
    // shrinks the array back, so a failed attempt leaves nothing behind.
    undecoded.resize(at + chunk);
    const auto piece = reader.readStringChunk(undecoded.data() + at, chunk);
    if (piece.status != QCborStreamReader::Ok)
        undecoded.resize(at);
    if (piece.status == QCborStreamReader::Error) {
        awaitedBytes = chunk;
    } else {
        awaitedBytes = 0;
        // The undecoded bytes count toward bufferBytes too, so the caps and admit see the whole
        // text.
        bufferBytes += chunk;
    }
    return piece.status;
}

PeerLinkReader::Outcome PeerLinkReader::completeMessage(const Sink &sink)
{
    // Steps out of the one-pair map back to depth 1. The state is then copied and reset before the
    // sink runs, because the sink may destroy this reader.
    reader.leaveContainer();
    const int type = currentDataType;
    const QString text = buffer;
    const bool longText = std::exchange(undecodedText, false);
    currentDataType = noType;
    buffer.clear();
    bufferBytes = 0;

    Item item = Item::Message;
    if (longText)
        item = Item::LongText;
    // The first map must be type 3. After it, types 1 and 2 are Ping and Pong; any other type is
    // Message, or LongText if it went undecoded.
    if (currentState == AwaitingGreeting) {
        if (type != 3)
            return reject(QStringLiteral("a first message of type %1 instead of a greeting").arg(type));
        currentState = Ready;
        item = Item::Greeting;
    } else if (type == 1) {
        item = Item::Ping;
    } else if (type == 2) {
        item = Item::Pong;
    }
    // undecoded is kept only for a LongText, so takeUndecoded() yields nothing stale for other
    // items.
    if (item != Item::LongText)
        undecoded.clear();
    // The sink may have ended the link and this reader with it: touch
    // nothing after a refusal.
    if (!sink(item, type, text))
        return Outcome::Stopped;
    return Outcome::NeedMoreData;
}
