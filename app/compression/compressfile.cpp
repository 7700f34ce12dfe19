/*
 * Compresses one file into another with zlib's deflate, using a read-compress-write loop over two
 * stack blocks, and wraps the stream as zlib or gzip. DeflateStream ties deflateEnd to scope, so
 * each early return releases the compressor.
 */
#include "compression/compressfile.h"

#include <QDebug>
#include <QFile>

#include <zlib.h>

#include <algorithm>

namespace {

constexpr int blockSize = 8192;

// Releases the stream on every way out.
struct DeflateStream
{
    z_stream stream{};
    bool ready = false;
    ~DeflateStream()
    {
        if (ready)
            deflateEnd(&stream);
    }
};

} // namespace

int compressFile(const QString &inputPath, const QString &outputPath, int level, int format)
{
    if (format != CompressZlib && format != CompressGzip)
        return -1;

    QFile input(inputPath);
    // Reads come in whole blocks already; Qt's own buffer would only copy them.
    if (!input.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        qDebug() << "Error Opening Input File: " << inputPath;
        return -1;
    }

    QFile output(outputPath);
    // Opening for append creates a missing file; an existing one is then removed so that the write
    // below starts from nothing.
    if (output.open(QIODevice::Append) && output.exists() && output.remove())
        qDebug() << "Cleaned Up zip file";
    output.close();
    // Truncating as well keeps an old file that could not be removed from
    // being appended to.
    if (!output.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Unbuffered)) {
        qDebug() << "Error Opening Output File: " << outputPath;
        return -1;
    }

    DeflateStream deflater;
    // 15 is the largest window with the zlib wrapper; adding 16 makes zlib write a gzip header and
    // trailer instead.
    const int windowBits = format == CompressGzip ? 31 : 15;
    if (deflateInit2(&deflater.stream, std::clamp(level, -1, 9), Z_DEFLATED, windowBits, 8,
                     Z_DEFAULT_STRATEGY)
        != Z_OK)
        return -1;
    deflater.ready = true;

    unsigned char in[blockSize];
    unsigned char out[blockSize];
    int flush = Z_NO_FLUSH;
    do {
        const qint64 read = input.read(reinterpret_cast<char *>(in), blockSize);
        if (read < 0) {
            qDebug() << "Error Reading Input File: " << inputPath;
            return -1;
        }
        // The last block is flagged with Z_FINISH: a 20000-byte file is read as 8192, 8192 and
        // 3616 bytes, and the third finishes; an empty file finishes at once and still yields a
        // valid empty stream.
        flush = (read == 0 || input.atEnd()) ? Z_FINISH : Z_NO_FLUSH;
        deflater.stream.next_in = in;
        deflater.stream.avail_in = static_cast<uInt>(read);
        // A full output block means deflate may hold more, so the inner loop repeats until a block
        // comes back partly empty, which also drains the trailer after Z_FINISH.
        do {
            deflater.stream.next_out = out;
            deflater.stream.avail_out = blockSize;
            deflate(&deflater.stream, flush);
            const qint64 produced = blockSize - deflater.stream.avail_out;
            if (output.write(reinterpret_cast<const char *>(out), produced) != produced)
                return -1;
        } while (deflater.stream.avail_out == 0);
    } while (flush != Z_FINISH);
    return 0;
}
