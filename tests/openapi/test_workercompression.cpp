/*
 * Compresses seeded sample data with the static helpers of DvdClient::Worker, CloudClient::Worker
 * and TVXC_HttpRequestWorker, and checks three things: the helpers agree byte for byte, the system
 * gzip program inflates their output, and each helper inflates what gzip produces. As the header
 * bytes checked in roundTrip show, a third argument of 1 yields a gzip stream and 0 yields a zlib
 * one. The sizes tested sit around multiples of 8192, and the levels include out-of-range values
 * that must act like their clamped ones. Broken or cut streams must decompress to nothing.
 */
#include "testenvironment.h"
#include "workertesting.h"

#include <QProcess>
#include <QRandomGenerator>
#include <QtTest>

// The workers' compress and decompress, checked against the gzip tool.
class TestWorkerCompression : public QObject
{
    Q_OBJECT

    static QByteArray gzipTool(const QStringList &arguments, const QByteArray &input, bool *ok = nullptr)
    {
        // Writes the input to gzip's stdin and closes it so gzip sees end of input. Whatever gzip
        // printed is returned even when ok reports failure, whether from a 30 s time-out, an
        // abnormal exit or a non-zero exit code.
        QProcess gzip;
        gzip.start(QStringLiteral("gzip"), arguments);
        gzip.write(input);
        gzip.closeWriteChannel();
        const bool finished = gzip.waitForFinished(30000);
        if (ok)
            *ok = finished && gzip.exitStatus() == QProcess::NormalExit && gzip.exitCode() == 0;
        return gzip.readAllStandardOutput();
    }

    // Text-like bytes with some randomness, so that sizes near the chunk
    // size really cross it after compression too.
    static QByteArray sample(int size)
    {
        QByteArray data(size, Qt::Uninitialized);
        // Seeding with the size makes each sample repeatable, so every run of a given row works on
        // the same bytes.
        QRandomGenerator random(size);
        for (int i = 0; i < size; ++i)
            data[i] = char(random.bounded(4) == 0 ? random.bounded(256) : 'a' + i % 7);
        return data;
    }

private slots:
    void roundTrip_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("sameAsLevel");
        // 8191, 8192 and 8193 straddle one chunk of 8192, and 3 * 8192 ends exactly on a chunk
        // edge.
        for (const int size : {1, 2, 3, 4, 8191, 8192, 8193, 3 * 8192, 300000})
            QTest::addRow("%d bytes, level 7", size) << size << 7 << 7;
        QTest::newRow("level 12 is 9") << 20000 << 12 << 9;
        QTest::newRow("level -5 is -1") << 20000 << -5 << -1;
    }

    void roundTrip()
    {
        QFETCH(int, size);
        QFETCH(int, level);
        QFETCH(int, sameAsLevel);
        const QByteArray input = sample(size);
        const QByteArray zipped = DvdClient::Worker::compress(input, level, 1);
        // Both clients must produce identical bytes for the same input and level.
        QCOMPARE(CloudClient::Worker::compress(input, level, 1), zipped);
        QCOMPARE(zipped, DvdClient::Worker::compress(input, sameAsLevel, 1));
        // 1f 8b is the gzip magic number and 08 the deflate method, so mode 1 writes a gzip
        // header.
        QCOMPARE(zipped.left(3), QByteArray("\x1f\x8b\x08"));
        bool ok = false;
        QCOMPARE(gzipTool({"-d", "-c"}, zipped, &ok), input);
        QVERIFY(ok);
        QCOMPARE(DvdClient::Worker::decompress(zipped), input);
        // Inflating gzip's own output checks compatibility in the other direction.
        QCOMPARE(CloudClient::Worker::decompress(gzipTool({"-7", "-c"}, input)), input);
        const QByteArray zlib = CloudClient::Worker::compress(input, level, 0);
        // A zlib stream using deflate with the usual window starts with 0x78.
        QCOMPARE(zlib.at(0), '\x78');
        QCOMPARE(CloudClient::Worker::decompress(zlib), input);
    }

    void abc()
    {
        const QByteArray zipped = TavrinEXCloud::TVXC_HttpRequestWorker::compress("abc", 7, 1);
        QCOMPARE(zipped.left(3), QByteArray("\x1f\x8b\x08"));
        QCOMPARE(TavrinEXCloud::TVXC_HttpRequestWorker::decompress(zipped), QByteArray("abc"));
    }

    void emptyInput()
    {
        // Empty input gives an empty result both ways, not a header-only stream.
        QVERIFY(DvdClient::Worker::compress({}, 7, 1).isEmpty());
        QVERIFY(DvdClient::Worker::decompress({}).isEmpty());
    }

    void brokenStreams_data()
    {
        QTest::addColumn<QByteArray>("data");
        const QByteArray zipped = gzipTool({"-c"}, sample(50000));
        QTest::newRow("4 bytes") << zipped.left(4);
        QTest::newRow("header only") << zipped.left(10);
        // A gzip stream ends with an 8-byte trailer of CRC-32 and length, so size - 8 keeps all
        // the deflate data but drops the check.
        QTest::newRow("truncated (changed)") << zipped.left(zipped.size() / 2);
        QTest::newRow("without trailer (changed)") << zipped.left(zipped.size() - 8);
        QTest::newRow("garbage") << QByteArray("definitely not a compressed stream");
        QByteArray flipped = zipped;
        // XOR with 0x55 alters one byte that lies past the 10-byte gzip header, inside the
        // compressed data.
        flipped[100] = char(flipped[100] ^ 0x55);
        QTest::newRow("corrupted byte") << flipped;
    }

    // Nothing half-inflated: a broken stream gives nothing.
    void brokenStreams()
    {
        QFETCH(QByteArray, data);
        QVERIFY(DvdClient::Worker::decompress(data).isEmpty());
        QVERIFY(CloudClient::Worker::decompress(data).isEmpty());
    }
};

TAVRIN_TEST_CORE_MAIN(TestWorkerCompression)
#include "test_workercompression.moc"
