/*
 * Each row of read_data gives a raw "value=" line, a range, and the value and source
 * BoundedNumber::read must return with a default of 30000. read writes that line to its own file,
 * reads it three times through one QSettings and saves another key. It then checks three things:
 * that the warning count matches the source, that a refused value's warning names the default and
 * the written text, and that a fresh reader still sees the value as it was before.
 */
#include "logcapture.h"
#include "settings/appsettings.h"
#include "settings/boundednumber.h"
#include "testenvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

// Numbers in the settings file as an administrator may leave them: each is
// either taken as written or refused for this run with one warning, and the
// file keeps what was written.
class TestBoundedNumber : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;

    QString writeFile(const QByteArray &line)
    {
        // Each call numbers its file afresh (numbers-1.ini, numbers-2.ini, ...), so no row reads a
        // file an earlier row wrote.
        static int n = 0;
        const QString path = dir.filePath(QStringLiteral("numbers-%1.ini").arg(++n));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        // The line goes under the [Integration] group, which is why every read and check uses the
        // key "Integration/value".
        file.write("[Integration]\n" + line + "\n");
        return path;
    }

    // The value as a fresh reader of the file sees it (a copy under a new
    // name, so nothing cached from earlier reads plays a part).
    QVariant freshValue(const QString &path, const QString &key)
    {
        // This counter is separate from writeFile's, and its copies are named copy-1.ini,
        // copy-2.ini and so on, so they never collide with the written files.
        static int n = 0;
        const QString copy = dir.filePath(QStringLiteral("copy-%1.ini").arg(++n));
        QFile::copy(path, copy);
        std::unique_ptr<QSettings> settings(AppSettings::openFile(copy));
        return settings->value(key);
    }

private slots:
    void read_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<qint64>("minimum");
        QTest::addColumn<qint64>("maximum");
        QTest::addColumn<qint64>("expected");
        QTest::addColumn<int>("source");

        // One day in milliseconds (24 × 3600 × 1000), used as the maximum in most rows.
        const qint64 day = 86400000;
        const int stored = int(BoundedNumber::Source::Stored);
        const int refused = int(BoundedNumber::Source::Refused);
        const int missing = int(BoundedNumber::Source::Missing);
        // Default 30000 throughout.
        QTest::newRow("plain") << QByteArray("value=120000") << qint64(0) << day << qint64(120000) << stored;
        QTest::newRow("blanks around") << QByteArray("value=  42 ") << qint64(0) << day << qint64(42) << stored;
        QTest::newRow("leading zero is decimal") << QByteArray("value=010") << qint64(0) << day << qint64(10) << stored;
        QTest::newRow("the lowest allowed") << QByteArray("value=-5") << qint64(-5) << qint64(5) << qint64(-5) << stored;
        QTest::newRow("the highest allowed") << QByteArray("value=5") << qint64(-5) << qint64(5) << qint64(5) << stored;
        // 3000000000 is above the 32-bit limit of 2147483647, so it is kept only because the
        // maximum here is 2^40.
        QTest::newRow("beyond 32 bits, in range") << QByteArray("value=3000000000") << qint64(0) << (qint64(1) << 40)
                                                  << qint64(3000000000) << stored;
        QTest::newRow("beyond 32 bits, out of range") << QByteArray("value=3000000000") << qint64(0) << day
                                                      << qint64(30000) << refused;
        // 4294997296 is 2^32 + 30000, so cut to 32 bits it equals the default. Only the Refused
        // source tells a correct refusal from a wrapped read.
        QTest::newRow("wraps to 30000 in 32 bits") << QByteArray("value=4294997296") << qint64(0) << day
                                                   << qint64(30000) << refused;
        QTest::newRow("negative") << QByteArray("value=-1") << qint64(0) << day << qint64(30000) << refused;
        QTest::newRow("beyond 64 bits") << QByteArray("value=99999999999999999999") << qint64(0) << day
                                        << qint64(30000) << refused;
        // The minimum is -day, so the only cause for refusal is that the number does not fit in 64
        // bits.
        QTest::newRow("below 64 bits") << QByteArray("value=-99999999999999999999") << qint64(-day) << day
                                       << qint64(30000) << refused;
        QTest::newRow("text") << QByteArray("value=two minutes") << qint64(0) << day << qint64(30000) << refused;
        QTest::newRow("trailing text") << QByteArray("value=120000ms") << qint64(0) << day << qint64(30000) << refused;
        QTest::newRow("fraction") << QByteArray("value=1.5") << qint64(0) << day << qint64(30000) << refused;
        QTest::newRow("hexadecimal") << QByteArray("value=0x10") << qint64(0) << day << qint64(30000) << refused;
        QTest::newRow("empty") << QByteArray("value=") << qint64(0) << day << qint64(30000) << refused;
        QTest::newRow("a list") << QByteArray("value=1, 2") << qint64(0) << day << qint64(30000) << refused;
        // Values in Qt's own @Variant and @DateTime forms: the stored number is taken, while the
        // date is refused.
        QTest::newRow("stored as a number") << QByteArray("value=@Variant(\\0\\0\\0\\x4\\0\\0\\0\\0\\0\\0\\0\\x7)")
                                            << qint64(0) << day << qint64(7) << stored;
        QTest::newRow("stored as a date") << QByteArray("value=@DateTime(\\0\\0\\0\\x10\\0\\0\\0\\0\\0\\0%\\x8a\\xd6\\x2/\\x93Y\\0)")
                                          << qint64(0) << day << qint64(30000) << refused;
        QTest::newRow("missing") << QByteArray("other=1") << qint64(0) << day << qint64(30000) << missing;
    }

    void read()
    {
        QFETCH(QByteArray, line);
        QFETCH(qint64, minimum);
        QFETCH(qint64, maximum);
        QFETCH(qint64, expected);
        QFETCH(int, source);

        const QString path = writeFile(line);
        // This is read before any BoundedNumber read, so the final comparison shows the file kept
        // what was written.
        const QVariant before = freshValue(path, QStringLiteral("Integration/value"));
        LogCapture capture;
        {
            std::unique_ptr<QSettings> settings(AppSettings::openFile(path));
            // All three reads must agree. Together with the warning count below, this means a
            // refused value warns once, not on every read.
            for (int i = 0; i < 3; ++i) {
                const BoundedNumber number =
                    BoundedNumber::read(*settings, QStringLiteral("Integration/value"), 30000, minimum, maximum);
                QCOMPARE(number.value, expected);
                QCOMPARE(int(number.source), source);
            }
            // Another key saved: the refused value is written back as it was.
            AppSettings::write(*settings, QStringLiteral("Integration/zother"), 1);
        }

        const bool isRefused = source == int(BoundedNumber::Source::Refused);
        // The warning must appear exactly once for a refused value and never for a stored or
        // missing one.
        QCOMPARE(capture.count(QStringLiteral("Setting \"Integration/value\" has the value")), isRefused ? 1 : 0);
        if (isRefused) {
            const QString warning = capture.lines().filter(QStringLiteral("has the value")).value(0);
            QVERIFY2(warning.contains(QStringLiteral("using 30000")), qPrintable(warning));
            const QByteArray written = line.mid(line.indexOf('=') + 1).trimmed();
            // For @-forms and lists, the written text is not checked in the warning.
            if (!written.startsWith('@') && !written.contains(','))
                QVERIFY2(warning.contains(QString::fromLatin1(written)), qPrintable(warning));
        }
        // The save of "Integration/zother" must leave "Integration/value" exactly as it read
        // before, including values that were refused.
        QCOMPARE(freshValue(path, QStringLiteral("Integration/value")), before);
        QCOMPARE(freshValue(path, QStringLiteral("Integration/zother")).toInt(), 1);
    }
};

TAVRIN_TEST_CORE_MAIN(TestBoundedNumber)
#include "test_boundednumber.moc"
