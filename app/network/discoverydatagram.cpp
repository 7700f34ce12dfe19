/*
 * Builds and checks the discovery announcement. encode writes a one-element CBOR array holding the
 * port, and decode accepts only that exact shape, refusing empty, oversized, malformed, zero or
 * out-of-range ports and trailing bytes.
 */
#include "network/discoverydatagram.h"

#include <QCborStreamReader>
#include <QCborStreamWriter>

namespace DiscoveryDatagram {

QByteArray encode(quint16 serverPort)
{
    QByteArray datagram;
    QCborStreamWriter writer(&datagram);
    writer.startArray(1);
    writer.append(quint64(serverPort));
    writer.endArray();
    return datagram;
}

std::optional<quint16> decode(const QByteArray &datagram)
{
    if (datagram.isEmpty() || datagram.size() > maxSize)
        return std::nullopt;
    QCborStreamReader reader(datagram);
    // Only a definite-length array of one element passes; an indefinite-length array is refused
    // even when it holds a single port.
    if (!reader.isArray() || !reader.isLengthKnown() || reader.length() != 1)
        return std::nullopt;
    if (!reader.enterContainer() || !reader.isUnsignedInteger())
        return std::nullopt;
    const quint64 port = reader.toUnsignedInteger();
    if (port == 0 || port > 65535)
        return std::nullopt;
    // Stepping past the port lets leaveContainer confirm the array holds nothing more.
    reader.next();
    if (reader.lastError() != QCborError::NoError || !reader.leaveContainer())
        return std::nullopt;
    // Bytes after the array make it something other than an announcement.
    if (reader.lastError() != QCborError::EndOfFile && reader.type() != QCborStreamReader::Invalid)
        return std::nullopt;
    if (reader.currentOffset() != datagram.size())
        return std::nullopt;
    return quint16(port);
}

} // namespace DiscoveryDatagram
