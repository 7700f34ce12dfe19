#pragma once

#include <QByteArray>

#include <optional>

// The announcement an agent broadcasts: a CBOR array of exactly one element,
// the TCP port of its link server (port 10000 is 0x81 0x19 0x27 0x10).
namespace DiscoveryDatagram {

// A valid announcement is at most 10 bytes (a port written with the longest
// integer form); anything larger is not read at all.
inline constexpr qsizetype maxSize = 32;

QByteArray encode(quint16 serverPort);

// The announced port, or nothing for anything but [port] with a port from
// 1 to 65535 and no trailing bytes.
std::optional<quint16> decode(const QByteArray &datagram);

} // namespace DiscoveryDatagram
