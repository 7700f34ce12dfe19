#pragma once

#include <QByteArray>
#include <QString>

// zlib streams as the request workers use them: fixed 8192-byte chunks in and
// out, so memory stays bounded apart from the result.
namespace OpenApi::Gzip {

enum CompressionType { Zlib = 0, Gzip = 1 };

// A reply never inflates past this; a larger body is refused, not truncated.
inline constexpr qint64 maxInflatedBytes = qint64(256) * 1024 * 1024;

// Deflates input; the level is clamped to -1 (zlib's default) .. 9. Empty
// input gives an empty result, and so does a stream zlib will not open.
QByteArray compress(const QByteArray &input, int level, CompressionType type);

// Inflates a zlib or gzip stream (detected from its header). Fails, with the
// reason in error, for data of 4 bytes or fewer, a corrupt stream, a stream
// that ends before its end marker, or output past maxBytes; out then stays
// empty.
bool inflate(const QByteArray &data, QByteArray &out, QString &error, qint64 maxBytes = maxInflatedBytes);

} // namespace OpenApi::Gzip
