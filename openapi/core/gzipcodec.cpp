/*
 * Drives zlib step by step. compress feeds the input in chunks and drains each step's output into
 * a stack buffer; inflate feeds all the input at once and drains the same way under a size limit.
 * Neither throws.
 */
#include "openapi/core/gzipcodec.h"

#include <zlib.h>

#include <algorithm>

namespace OpenApi::Gzip {

namespace {

constexpr int chunkSize = 8192;

Bytef *bytes(const char *data)
{
    // zlib only reads through next_in but declares it non-const, so the input's constness is cast
    // away.
    return reinterpret_cast<Bytef *>(const_cast<char *>(data));
}

} // namespace

QByteArray compress(const QByteArray &input, int level, CompressionType type)
{
    // zlib's window bits: 15 asks for a zlib wrapper, and 15 + 16 for a gzip header and trailer.
    const int windowBits = type == Gzip ? 15 + 16 : 15;
    if (input.isEmpty())
        return {};
    level = std::clamp(level, -1, 9);

    z_stream stream = {};
    if (deflateInit2(&stream, level, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};

    QByteArray out;
    char buffer[chunkSize];
    qsizetype offset = 0;
    bool stateError = false;
    while (offset < input.size() && !stateError) {
        const int take = int(std::min<qsizetype>(chunkSize, input.size() - offset));
        // Only the chunk that reaches the end is deflated with Z_FINISH. For 20000 bytes the
        // chunks are 8192, 8192 and 3616, and the third finishes the stream.
        const bool last = offset + take >= input.size();
        stream.next_in = bytes(input.constData() + offset);
        stream.avail_in = uInt(take);
        offset += take;
        // A full output buffer means deflate may hold more, so it is called again on the same
        // input until a call leaves room.
        do {
            stream.next_out = reinterpret_cast<Bytef *>(buffer);
            stream.avail_out = chunkSize;
            if (deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH) == Z_STREAM_ERROR) {
                stateError = true;
                break;
            }
            out.append(buffer, chunkSize - int(stream.avail_out));
        } while (stream.avail_out == 0);
    }
    deflateEnd(&stream);
    return out;
}

bool inflate(const QByteArray &data, QByteArray &out, QString &error, qint64 maxBytes)
{
    out.clear();
    if (data.size() <= 4) {
        error = QStringLiteral("compressed body of %1 bytes is too short").arg(data.size());
        return false;
    }
    z_stream stream = {};
    // 15 + 32: a zlib or gzip header, detected.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {
        error = QStringLiteral("inflater could not start");
        return false;
    }
    stream.next_in = bytes(data.constData());
    stream.avail_in = uInt(data.size());

    QByteArray result;
    char buffer[chunkSize];
    int status = Z_OK;
    do {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = chunkSize;
        status = ::inflate(&stream, Z_NO_FLUSH);
        if (status < 0 && status != Z_BUF_ERROR) {
            error = QStringLiteral("corrupt compressed body (%1)")
                        .arg(QString::fromLatin1(stream.msg ? stream.msg : zError(status)));
            break;
        }
        const int produced = chunkSize - int(stream.avail_out);
        // Checked before appending, so result never passes maxBytes: with maxBytes 10000, a second
        // full chunk (8192 + 8192) is refused.
        if (result.size() + produced > maxBytes) {
            error = QStringLiteral("compressed body inflates past %1 bytes").arg(maxBytes);
            status = Z_MEM_ERROR;
            break;
        }
        result.append(buffer, produced);
        // Z_BUF_ERROR: no progress possible, so the input ran out early.
    } while (status == Z_OK && (stream.avail_out == 0 || stream.avail_in > 0));
    inflateEnd(&stream);

    if (status == Z_STREAM_END) {
        out = result;
        return true;
    }
    // The input ran out before the end marker: Z_OK when all input was taken, Z_BUF_ERROR when
    // inflate could make no progress; a stream cut in half lands here.
    if (status == Z_OK || status == Z_BUF_ERROR)
        error = QStringLiteral("compressed body ends early");
    else if (error.isEmpty())
        error = QStringLiteral("compressed body cannot be inflated (%1)").arg(status);
    return false;
}

} // namespace OpenApi::Gzip
