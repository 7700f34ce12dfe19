/*
 * Checks that compressFile output decodes back to its input, for gzip and zlib alike. The inputs
 * range from empty and one byte, through sizes at and just past 8192 bytes, to large text and
 * random bytes. Further tests cover clamping of the level, replacing an existing output, and four
 * ways a call must fail with -1. All files go into one temporary folder held by the test object.
 */
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <zlib.h>

#include "compression/compressfile.h"
#include "filesizelimit.h"
#include "testenvironment.h"

namespace {

QByteArray readAll(const QString &path)
{
    QFile f(path);
    // A missing file reads as "<missing>", which none of the samples equal, so the comparison
    // fails.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // On failure, QVERIFY and QCOMPARE return from this helper only; the calling test goes on with
    // the failure recorded.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// gzip output is read back by the gzip command; zlib output by zlib's own
// inflate: neither shares code with the writer.
QByteArray gunzipWithCommand(const QString &path)
{
    QProcess gzip;
    // -dc decodes to standard output and leaves the file in place.
    gzip.start(QStringLiteral("gzip"), {QStringLiteral("-dc"), path});
    // Waits up to 60 s; a timeout or nonzero exit gives a marker with gzip's error text, which
    // never equals an input.
    if (!gzip.waitForFinished(60000) || gzip.exitCode() != 0)
        return QByteArray("<gzip failed: ") + gzip.readAllStandardError() + ">";
    return gzip.readAllStandardOutput();
}

QByteArray inflateZlib(const QByteArray &compressed)
{
    z_stream stream{};
    // Window bits 15 with no offset accept only the zlib header and trailer, not gzip.
    if (inflateInit2(&stream, 15) != Z_OK)
        return "<inflateInit failed>";
    QByteArray result;
    char out[65536];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(compressed.constData()));
    stream.avail_in = static_cast<uInt>(compressed.size());
    int status = Z_OK;
    // inflate returns Z_OK while it makes progress, and each pass appends what it put into the 64
    // KiB buffer. The loop ends on Z_STREAM_END or on any error, including Z_BUF_ERROR when input
    // runs out mid-stream.
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(out);
        stream.avail_out = sizeof out;
        status = inflate(&stream, Z_NO_FLUSH);
        result.append(out, static_cast<int>(sizeof out - stream.avail_out));
    }
    // Success needs the stream's end with every input byte consumed, so both a truncated stream
    // and trailing bytes fail.
    const bool whole = status == Z_STREAM_END && stream.avail_in == 0;
    inflateEnd(&stream);
    return whole ? result : QByteArray("<inflate failed>");
}

QByteArray sample(const QString &kind)
{
    if (kind == "empty")
        return {};
    if (kind == "one byte")
        return "x";
    QByteArray text;
    // Appends numbered records until the text holds at least 300000 bytes; each record's name
    // holds a non-ASCII character.
    for (int i = 0; text.size() < 300000; ++i)
        text += "{\n    \"SCRIPT\": \"" + QByteArray::number(i) + "\",\n    \"NAME\": \"Zoë\"\n},";
    if (kind == "one block")
        return text.left(8192);
    if (kind == "block and one byte")
        return text.left(8193);
    if (kind == "text")
        return text;
    QByteArray noise(200000, Qt::Uninitialized); // incompressible: output blocks fill up
    QRandomGenerator generator(42);
    // The fixed seed gives the same bytes on every run, and 200000 divides by 4, so fillRange
    // covers the whole array.
    generator.fillRange(reinterpret_cast<quint32 *>(noise.data()), noise.size() / 4);
    return noise;
}

} // namespace

class TestCompressFile : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString path(const QString &name) const { return dir.filePath(name); }

private slots:
    void decompressesToTheInput_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("format");
        for (const char *kind : {"empty", "one byte", "one block", "block and one byte", "text",
                                 "noise"}) {
            // Six kinds times two formats give twelve rows, named for example "noise, zlib".
            QTest::addRow("%s, gzip", kind) << kind << int(CompressGzip);
            QTest::addRow("%s, zlib", kind) << kind << int(CompressZlib);
        }
    }
    void decompressesToTheInput()
    {
        QFETCH(QString, kind);
        QFETCH(int, format);
        const QByteArray input = sample(kind);
        writeFile(path("in.json"), input);

        // A return of 0 is success; the output name ends in .gzip even for zlib, since the format
        // comes from the argument alone.
        QCOMPARE(compressFile(path("in.json"), path("out.gzip"), 9, format), 0);

        const QByteArray compressed = readAll(path("out.gzip"));
        if (format == CompressGzip) {
            // The gzip magic bytes 1f 8b, then method 8 (deflate).
            QVERIFY(compressed.startsWith("\x1f\x8b\x08"));
            QCOMPARE(gunzipWithCommand(path("out.gzip")), input);
        } else {
            // 0x78 is the usual first zlib header byte: deflate with a 32 KiB window.
            QCOMPARE(quint8(compressed.at(0)), quint8(0x78));
            QCOMPARE(inflateZlib(compressed), input);
        }
        QCOMPARE(readAll(path("in.json")), input); // the input is left as it was
    }

    void emptyInputGivesHeaderAndTrailerOnly()
    {
        writeFile(path("empty.json"), {});
        QCOMPARE(compressFile(path("empty.json"), path("empty.gzip"), 9, CompressGzip), 0);
        const QByteArray compressed = readAll(path("empty.gzip"));
        QCOMPARE(compressed.size(), 20); // 10 header, 2 empty final block, 8 trailer
        QVERIFY(compressed.endsWith(QByteArray(8, '\0'))); // CRC 0, length 0
    }

    void levelIsClamped_data()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("sameAs");
        // Each row compresses the same text at level and at sameAs and expects identical bytes: 12
        // acts as 9, -5 as -1, and -1 as 6.
        QTest::newRow("12 as 9") << 12 << 9;
        QTest::newRow("-5 as default") << -5 << -1;
        QTest::newRow("default is 6") << -1 << 6;
    }
    void levelIsClamped()
    {
        QFETCH(int, level);
        QFETCH(int, sameAs);
        writeFile(path("level.json"), sample("text"));
        QCOMPARE(compressFile(path("level.json"), path("a.gzip"), level, CompressGzip), 0);
        QCOMPARE(compressFile(path("level.json"), path("b.gzip"), sameAs, CompressGzip), 0);
        QCOMPARE(readAll(path("a.gzip")), readAll(path("b.gzip")));
        QCOMPARE(compressFile(path("level.json"), path("c.gzip"), 1, CompressGzip), 0);
        // Level 1 must give different bytes, so the equal outputs above cannot come from the level
        // being ignored.
        QVERIFY(readAll(path("a.gzip")) != readAll(path("c.gzip"))); // the level is used
    }

    void existingOutputIsReplaced()
    {
        const QByteArray input = sample("text");
        writeFile(path("replace.json"), input);
        // A 1 MiB output far larger than the new result, so any of its bytes left behind would
        // show when gzip reads the file.
        writeFile(path("replace.gzip"), QByteArray(1 << 20, 'J'));
        // Expects this debug line when the old output is removed; if it is never logged, the test
        // fails.
        QTest::ignoreMessage(QtDebugMsg, "Cleaned Up zip file");
        QCOMPARE(compressFile(path("replace.json"), path("replace.gzip"), 9, CompressGzip), 0);
        QCOMPARE(gunzipWithCommand(path("replace.gzip")), input);
    }

    void failuresReturnMinusOne_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("output folder missing") << "folder";
        QTest::newRow("input missing") << "input";
        QTest::newRow("output cannot be written whole") << "full";
        QTest::newRow("unknown wrapper") << "format";
    }
    void failuresReturnMinusOne()
    {
        QFETCH(QString, how);
        // Noise compresses badly, so in the "full" row the output must pass 16384 bytes.
        const QByteArray input = sample("noise");
        writeFile(path("fail.json"), input);
        QString in = path("fail.json");
        QString out = path("fail.gzip");
        int format = CompressGzip;
        if (how == "folder") {
            out = path("no-such-folder/fail.gzip");
            QTest::ignoreMessage(QtDebugMsg,
                                 qPrintable("Error Opening Output File:  \"" + out + "\""));
        } else if (how == "input") {
            in = path("no-such-input.json");
            QTest::ignoreMessage(QtDebugMsg,
                                 qPrintable("Error Opening Input File:  \"" + in + "\""));
        } else if (how == "format") {
            // Per the row's name, this value is an unknown wrapper, and compressFile must reject
            // it with -1.
            format = 2;
        }
        int result = 0;
        if (how == "full") {
            // The limit object lives only inside this branch, around this one call.
            FileSizeLimit limit(16384);
            result = compressFile(in, out, 9, format);
        } else {
            result = compressFile(in, out, 9, format);
        }
        QCOMPARE(result, -1);
        // Whatever failed, the input file keeps its bytes.
        QCOMPARE(readAll(path("fail.json")), input);
    }
};

TAVRIN_TEST_CORE_MAIN(TestCompressFile)
#include "test_compressfile.moc"
