/*
 * Qt Test suite that drives one Logger against a fake clock and checks what reaches the day file
 * on disk and what is emitted through newMessageLogged. init clears the log folder (or a plain
 * file standing in its place), sets the clock hook and then builds a fresh Logger. cleanup deletes
 * the Logger and removes the hook. Tests read the file back with readAll and count signals with
 * QSignalSpy, moving fakeNow forward to cross a minute, midnight or a day.
 */
#include "log/logbody.h"
#include "log/knownsecrets.h"
#include "log/logger.h"

#include "testenvironment.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

namespace {

// Returns the whole file decoded as UTF-8, or an empty string when it cannot be opened, so a
// missing day file compares equal to an empty one.
QString readAll(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

// Creates or truncates path with one short line; a failed QVERIFY here returns from this helper
// only, after marking the test failed.
void touch(const QString &path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x\n");
}

} // namespace

class TestLogger : public QObject
{
    Q_OBJECT
private:
    // Time returned by the clock hook on every call; tests change it to move the Logger through
    // minutes and days.
    QDateTime fakeNow;
    // Created in init and deleted in cleanup; tests that need a second instance delete it early
    // and must leave it null or replaced.
    Logger *logger = nullptr;

    QString folder() const { return Logger::logFolder(); }

private slots:
    void init()
    {
        // Both removals are needed: one clears a leftover folder, the other a plain file that
        // unwritableFolderKeepsTheEchoAndResumesLater leaves at the folder's path.
        QDir(folder()).removeRecursively();
        QFile::remove(folder());
        fakeNow = QDateTime(QDate(2024, 2, 1), QTime(9, 3, 5));
        // The lambda captures this, so each call reads the current fakeNow; the hook is set before
        // the Logger is constructed.
        Logger::setClockForTesting([this] { return fakeNow; });
        logger = new Logger(false);
    }

    void cleanup()
    {
        delete logger;
        logger = nullptr;
        // Clearing the hook keeps later code from calling a lambda bound to this test object.
        Logger::setClockForTesting(nullptr);
    }

    void stampsLinesWithTheDayFileName()
    {
        QSignalSpy spy(logger, &Logger::newMessageLogged);
        logger->write(QStringLiteral("FredApi::getScripts START"));

        // The stamp is day.month.year, then hours, minutes and seconds joined by double colons,
        // then the writing thread's id as an unsigned integer in parentheses; a time of 9:03:05
        // becomes 09::03::05.
        const QString expectedLine = QStringLiteral("01.02.2024 09::03::05 (%1) FredApi::getScripts START\n")
                                         .arg(reinterpret_cast<quintptr>(QThread::currentThreadId()));
        QCOMPARE(Logger::logFileName(), QStringLiteral("Log-01-02-2024.txt"));
        QCOMPARE(readAll(folder() + QStringLiteral("/Log-01-02-2024.txt")), expectedLine);
        // One write gives exactly one signal, carrying the same text as the file, final newline
        // included.
        QCOMPARE(spy.count(), 1);
        QCOMPARE(spy.at(0).at(0).toString(), expectedLine);
    }

    void keepsLineBreaksAndNonAsciiText()
    {
        logger->write(QStringLiteral("first\nsecond Zo\u00eb"));
        // The embedded newline is kept, so the file splits into the stamped first line, the
        // unstamped second line and the empty piece after the final newline: three pieces.
        const QStringList lines = readAll(folder() + QStringLiteral("/Log-01-02-2024.txt")).split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines.at(0).startsWith(QStringLiteral("01.02.2024 09::03::05 (")));
        QVERIFY(lines.at(0).endsWith(QStringLiteral(") first")));
        // The non-ASCII character must survive the round trip through the UTF-8 file.
        QCOMPARE(lines.at(1), QStringLiteral("second Zo\u00eb"));
    }

    void routesQtMessagesWithTheirPrefix_data()
    {
        // QtFatalMsg has no row, since a fatal message ends the process.
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("prefix");
        QTest::newRow("debug") << int(QtDebugMsg) << "Debug: ";
        QTest::newRow("info") << int(QtInfoMsg) << "Info: ";
        QTest::newRow("warning") << int(QtWarningMsg) << "Warning: ";
        QTest::newRow("critical") << int(QtCriticalMsg) << "Critical: ";
    }

    void routesQtMessagesWithTheirPrefix()
    {
        QFETCH(int, type);
        QFETCH(QString, prefix);
        QSignalSpy spy(logger, &Logger::newMessageLogged);
        // The static handler is called with an empty context and still reaches the live Logger
        // built in init, as the spy on that instance shows.
        Logger::loggerMessageHandler(QtMsgType(type), QMessageLogContext(), QStringLiteral("hello"));
        QCOMPARE(spy.count(), 1);
        // Only the ending is compared, because the stamp and thread id in front vary.
        QVERIFY(spy.at(0).at(0).toString().endsWith(QStringLiteral(") ") + prefix + QStringLiteral("hello\n")));
    }

    void startsANewFileAfterMidnightAndDeletesFourteenDayOldFiles()
    {
        logger->write(QStringLiteral("before midnight"));
        // Made after the first write, so only the rollover below, not the opening in init, can
        // remove them.
        const QString old = folder() + QStringLiteral("/Log-19-01-2024.txt");   // 14 days before 2 Feb
        const QString kept = folder() + QStringLiteral("/Log-20-01-2024.txt");  // 13 days
        touch(old);
        touch(kept);

        // One second past midnight: the next write must open the new day's file, and the sweep
        // then removes the fourteen-day-old file while the thirteen-day-old one stays.
        fakeNow = QDateTime(QDate(2024, 2, 2), QTime(0, 0, 1));
        logger->write(QStringLiteral("after midnight"));

        QVERIFY(readAll(folder() + QStringLiteral("/Log-01-02-2024.txt")).contains(QStringLiteral("before midnight")));
        QVERIFY(readAll(folder() + QStringLiteral("/Log-02-02-2024.txt")).contains(QStringLiteral("after midnight")));
        QVERIFY(!QFile::exists(old));
        QVERIFY(QFile::exists(kept));
    }

    void retentionOnlyTouchesOurOwnDayFiles_data()
    {
        // Each name is judged against the fixed now set in init; only the exact pattern of a
        // capital L, dash, a valid day-month-year and a lower-case .txt counts, and among those
        // only fourteen or more days back is old.
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("old");
        QTest::newRow("old day file") << "Log-01-01-2020.txt" << true;
        // Fourteen days back from the first of the month, counted into a 31-day month, is the
        // eighteenth: the boundary is inclusive.
        QTest::newRow("fourteen days") << "Log-18-01-2024.txt" << true;
        QTest::newRow("thirteen days") << "Log-20-01-2024.txt" << false;
        QTest::newRow("today") << "Log-01-02-2024.txt" << false;
        QTest::newRow("lower-case initial") << "log-01-01-2020.txt" << false;
        QTest::newRow("upper-case extension") << "Log-01-01-2020.TXT" << false;
        QTest::newRow("merely starts with Log") << "Logbook-2020.txt" << false;
        QTest::newRow("Log plus other text") << "Log-01-01-2020-copy.txt" << false;
        QTest::newRow("no separator") << "Log_01-01-2020.txt" << false;
        // A day that does not exist in its month must not parse, so the file is left alone.
        QTest::newRow("impossible date") << "Log-31-02-2020.txt" << false;
        QTest::newRow("letters for date") << "Log-ab-cd-efgh.txt" << false;
        QTest::newRow("other file") << "settings.ini" << false;
    }

    void retentionOnlyTouchesOurOwnDayFiles()
    {
        QFETCH(QString, name);
        QFETCH(bool, old);
        QCOMPARE(Logger::isOldLogFile(name), old);
    }

    void openingDeletesOnlyOldDayFiles()
    {
        const QStringList names = {QStringLiteral("Log-01-01-2020.txt"), QStringLiteral("Logbook.txt"),
                                   QStringLiteral("log-01-01-2020.txt"), QStringLiteral("Log-31-02-2020.txt")};
        for (const QString &name : names)
            touch(folder() + QLatin1Char('/') + name);
        // Called after the files exist, so the retention sweep that comes with opening sees them.
        QVERIFY(logger->openLogFile());
        QVERIFY(!QFile::exists(folder() + QStringLiteral("/Log-01-01-2020.txt")));
        // names.mid(1) skips the one old day file; every other name fails the pattern and must
        // survive.
        for (const QString &name : names.mid(1))
            QVERIFY2(QFile::exists(folder() + QLatin1Char('/') + name), qPrintable(name));
    }

    void unwritableFolderKeepsTheEchoAndResumesLater()
    {
        // A plain file where the folder should be: nothing can be opened.
        delete logger;
        logger = nullptr;
        QDir(folder()).removeRecursively();
        // The parent must exist before touch can place a plain file at the folder's own path.
        QDir().mkpath(QFileInfo(folder()).absolutePath());
        touch(folder());

        // Stack instance destroyed at the end of this test; cleanup only deletes the null member.
        Logger blocked(false);
        QVERIFY(!blocked.hasOpenFile());
        QSignalSpy spy(&blocked, &Logger::newMessageLogged);
        blocked.write(QStringLiteral("still reaches the window"));
        blocked.write(QStringLiteral("and again"));
        // The window hears why once, after the first line it could not keep.
        QCOMPARE(spy.count(), 3);
        QVERIFY(spy.at(0).at(0).toString().endsWith(QStringLiteral(") still reaches the window\n")));
        // Index 1 is the notice, between the two echoed lines; the second failed write adds no
        // notice, which gives three signals in all.
        QVERIFY2(spy.at(1).at(0).toString().contains(QStringLiteral("Log: the log folder \"%1\" cannot be written (a file stands in its place)").arg(folder())),
                 qPrintable(spy.at(1).at(0).toString()));
        QVERIFY(spy.at(2).at(0).toString().endsWith(QStringLiteral(") and again\n")));

        // With the blocking file gone, the next write is expected to create the folder and open
        // the day file again.
        QFile::remove(folder());
        blocked.write(QStringLiteral("back in the file"));
        // The file becomes open on that write, without any other call to reopen it.
        QVERIFY(blocked.hasOpenFile());
        QVERIFY(readAll(folder() + QStringLiteral("/Log-01-02-2024.txt")).contains(QStringLiteral("back in the file")));
    }

    // A slot that logs in turn, or a thread that stops inside the window's
    // slot, holds up nobody: the signal leaves the lock first.
    void emitsOutsideTheLock()
    {
        // again lets the slot log exactly once; without it each nested write would emit again and
        // recurse without end.
        bool again = true;
        // DirectConnection runs the slot on the worker thread inside write's emit, so if the lock
        // were still held there the nested write would block and the future would never finish.
        connect(logger, &Logger::newMessageLogged, this, [this, &again] {
            if (std::exchange(again, false))
                logger->write(QStringLiteral("written by a slot"));
        }, Qt::DirectConnection);
        QFuture<void> done = QtConcurrent::run([this] { logger->write(QStringLiteral("first")); });
        // Waits in the event loop up to 30 s, so a blocked writer shows as a failed check, not a
        // hung run.
        QTRY_VERIFY_WITH_TIMEOUT(done.isFinished(), 30000);
        const QString file = readAll(folder() + QStringLiteral("/Log-01-02-2024.txt"));
        QVERIFY(file.contains(QStringLiteral(") first\n")));
        QVERIFY(file.contains(QStringLiteral(") written by a slot\n")));
    }

    // A flood fills a day's file up to its cap, says so once, and the next
    // day starts afresh; the window and the error stream still get it all.
    void capsTheDayFile()
    {
        // 4000 bytes is 4000 / 1024 = 3.906 KiB, printed as 3.91 KiB in the expected notice.
        constexpr qint64 cap = 4000;
        logger->setDayFileCapForTesting(cap);
        QSignalSpy spy(logger, &Logger::newMessageLogged);
        // 200 stamped lines of over 40 bytes each come to more than 8000 bytes, well past the cap
        // before the last line.
        for (int i = 0; i < 200; ++i)
            logger->write(QStringLiteral("flooding line %1").arg(i, 3, 10, QLatin1Char('0')));

        const QString path = folder() + QStringLiteral("/Log-01-02-2024.txt");
        const QString content = readAll(path);
        // The 200-byte allowance past the cap leaves room for about one stamped notice line.
        QVERIFY2(QFileInfo(path).size() <= cap + 200, qPrintable(QString::number(QFileInfo(path).size())));
        QCOMPARE(content.count(QStringLiteral("Log: today's file has reached 3.91 KiB; further lines are dropped from it until midnight")), 1);
        QVERIFY(content.contains(QStringLiteral("flooding line 000")));
        QVERIFY(!content.contains(QStringLiteral("flooding line 199")));
        // 201 signals: the 200 flooding lines plus the one notice; the signal carries every line,
        // including those the file drops.
        QCOMPARE(spy.count(), 201);

        // A restart on the same day keeps to the cap without saying it again.
        delete logger;
        // A fresh instance on the same day must read the file's current size and keep to the cap
        // without a second notice.
        logger = new Logger(false);
        logger->setDayFileCapForTesting(cap);
        logger->write(QStringLiteral("after a restart"));
        QVERIFY(!readAll(path).contains(QStringLiteral("after a restart")));
        QCOMPARE(readAll(path).count(QStringLiteral("until midnight")), 1);

        // One day later the file name changes and the cap applies to the new file from zero.
        fakeNow = fakeNow.addDays(1);
        logger->write(QStringLiteral("the next day"));
        QVERIFY(readAll(folder() + QStringLiteral("/Log-02-02-2024.txt")).contains(QStringLiteral("the next day")));
    }

    // An ordinary run keeps every line in its place: a text written every
    // 10 s for an hour (a poll, a trace line at each request) is in the
    // file every time, in order with what surrounds it.
    void keepsAnOrdinaryRunWhole()
    {
        const QString path = folder() + QStringLiteral("/Log-01-02-2024.txt");
        // 360 rounds 10 s apart span one hour; each round writes the same debug text and one
        // distinct poll line, 720 lines that must all be kept despite the repeat.
        for (int i = 0; i < 360; ++i) {
            logger->write(QStringLiteral("Debug: maybeDebugRequest"));
            logger->write(QStringLiteral("poll %1").arg(i));
            fakeNow = fakeNow.addSecs(10);
        }
        // SkipEmptyParts drops the empty piece after the final newline.
        const QStringList lines = readAll(path).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 720);
        for (int i = 0; i < 360; ++i) {
            // Lines alternate, so index 2i holds the debug text and 2i + 1 the poll of round i;
            // any dropped or reordered line fails here.
            QVERIFY2(lines.at(2 * i).endsWith(QStringLiteral(") Debug: maybeDebugRequest")), qPrintable(lines.at(2 * i)));
            QVERIFY2(lines.at(2 * i + 1).endsWith(QStringLiteral(") poll %1").arg(i)), qPrintable(lines.at(2 * i + 1)));
        }
    }

    // A flood of one text, 1,000 times a second: the first repeatBurst of a
    // minute are written, the rest counted; once the minute has passed one
    // line says how often it came, and the text is written again. The
    // window still gets every line. Quitting tells the counts still open.
    void boundsAFloodToItsBurst()
    {
        const QString path = folder() + QStringLiteral("/Log-01-02-2024.txt");
        const QString flood = QStringLiteral("Warning: Peer link from 10.0.0.5 dropped");
        QSignalSpy spy(logger, &Logger::newMessageLogged);
        const QDateTime start = fakeNow;
        // 60,000 writes one millisecond apart all fall inside the first minute from start.
        for (int i = 0; i < 60000; ++i) {
            fakeNow = start.addMSecs(i);
            logger->write(flood);
            // At i = 30000 a different text is written once; it must be the file's last line,
            // since every later flood copy is only counted.
            if (i == 30000)
                logger->write(QStringLiteral("once, in the middle"));
        }
        QString content = readAll(path);
        // Only repeatBurst copies of the flood reach the file.
        QCOMPARE(content.count(QStringLiteral(") ") + flood + QStringLiteral("\n")), Logger::repeatBurst);
        QVERIFY(content.endsWith(QStringLiteral(") once, in the middle\n")));
        // The window gets all 60,000 flood lines plus the single distinct one.
        QCOMPARE(spy.count(), 60001);

        // Sixty seconds after start the minute is over: this write first yields the summary line
        // and is then written itself.
        fakeNow = start.addSecs(60);
        logger->write(flood);
        content = readAll(path);
        // Writes in the first minute less the repeatBurst written ones; the summary names the
        // minute's first stamp.
        const int counted = 60000 - Logger::repeatBurst;
        QCOMPARE(content.count(QStringLiteral("Log: the line \"%1\" came %2 more times in the minute from "
                                              "01.02.2024 09::03::05\n").arg(flood).arg(counted)), 1);
        QVERIFY(content.endsWith(QStringLiteral(") ") + flood + QStringLiteral("\n")));
        // Newlines: the repeatBurst copies, the distinct line, the summary and the fresh copy.
        QCOMPARE(content.count(QStringLiteral("\n")), Logger::repeatBurst + 1 + 1 + 1);

        // Together with the write at start + 60 s this is repeatBurst + 1 copies in the minute
        // that began at 09::04::05, one over the burst, so quit must report 1 more time.
        for (int i = 0; i < Logger::repeatBurst; ++i)
            logger->write(flood);
        logger->quit();
        content = readAll(path);
        QVERIFY(content.contains(QStringLiteral("Log: the line \"%1\" came 1 more time in the minute from "
                                                "01.02.2024 09::04::05").arg(flood)));
        // quit must write the pending count before the exit line, which ends the file.
        QVERIFY(content.endsWith(QStringLiteral(") Application Exit\n")));
    }

    // A flood stays bounded among many other lines, each written once.
    void followsAFloodAmongManyOtherLines()
    {
        const QString flood = QStringLiteral("greeting A");
        // The flood alternates with 10,000 distinct lines, so bounding cannot depend on
        // consecutive repeats; each distinct line must still be written once.
        for (int i = 0; i < 10000; ++i) {
            logger->write(flood);
            logger->write(QStringLiteral("distinct line %1").arg(i));
        }
        const QString content = readAll(folder() + QStringLiteral("/Log-01-02-2024.txt"));
        QCOMPARE(content.count(QStringLiteral(") greeting A\n")), Logger::repeatBurst);
        QCOMPARE(content.count(QStringLiteral(") distinct line ")), 10000);
    }

    // What the agent holds as a secret is masked in every line, in every
    // shape, before the file, the error stream and the window see it.
    void masksTheSecretsTheAgentHolds()
    {
        KnownSecrets::remember(QStringLiteral("test password"), QStringLiteral("s3cret/Pw+"));
        // The three-character secret is left in the text by the assertion below.
        KnownSecrets::remember(QStringLiteral("test short"), QStringLiteral("abc"));
        QSignalSpy spy(logger, &Logger::newMessageLogged);
        // The secret appears raw and percent-encoded (slash as %2F, plus as %2B); both forms must
        // become ****.
        logger->write(QStringLiteral("Error: 500 s3cret/Pw+ refused, query pwd=s3cret%2FPw%2B, short abc"));
        // The Qt handler path must mask as well.
        Logger::loggerMessageHandler(QtDebugMsg, QMessageLogContext(), QStringLiteral("said s3cret/Pw+"));
        const QString content = readAll(folder() + QStringLiteral("/Log-01-02-2024.txt"));
        QVERIFY(content.contains(QStringLiteral(") Error: 500 **** refused, query pwd=****, short abc\n")));
        QVERIFY(content.contains(QStringLiteral(") Debug: said ****\n")));
        QCOMPARE(spy.count(), 2);
        QVERIFY(!spy.at(0).at(0).toString().contains(QStringLiteral("s3cret")));
        // Sets the password label to an empty value at the end.
        KnownSecrets::remember(QStringLiteral("test password"), QString());
    }

    // A body in a line is shown whole up to 10,000 bytes; a larger one by
    // its first 1,000 and its size, so a 5 MB error body costs the file one
    // line of about 1 KB.
    void cutsALargeBody_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<bool>("whole");
        // 10,000 is the largest size kept whole and 10,001 the smallest that is cut.
        QTest::newRow("10,000 bytes") << 10000 << true;
        QTest::newRow("10,001 bytes") << 10001 << false;
        QTest::newRow("5 MB") << 5 * 1024 * 1024 << false;
    }

    void cutsALargeBody()
    {
        QFETCH(int, size);
        QFETCH(bool, whole);
        // Two-byte characters after an odd start, so that the cut falls
        // inside one.
        QByteArray body = "{\"error\":";
        // After the 9-byte prefix the two-byte characters start at odd offsets 9, 11, and so on;
        // for size 10,001 that is (10001 - 9) / 2 = 4996 pairs and no padding, for 10,000 it is
        // 4995 pairs and one x.
        body += QByteArray("\xc3\xa9").repeated((size - body.size()) / 2);
        body += QByteArray(size - body.size(), 'x');
        logger->write(QStringLiteral("TavrinEXCloud::ApiUpload::postGetLatestUpload -> Error ErrorText: \"%1\"")
                          .arg(LogBody::text(body)));
        const QStringList lines = readAll(folder() + QStringLiteral("/Log-01-02-2024.txt"))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 1);
        const QByteArray line = lines.first().toUtf8();
        if (whole) {
            QVERIFY(line.contains(body));
            return;
        }
        // Roughly 1,000 bytes of body plus the stamp, the call text and the size note must fit in
        // 1,200.
        QVERIFY2(line.size() <= 1200, qPrintable(QString::number(line.size())));
        QVERIFY(line.contains(QStringLiteral(" ... (%1 bytes in all)\"").arg(size).toUtf8()));
        // Character boundaries fall on odd offsets, so byte 1,000 is inside a character; a cut
        // that keeps whole characters ends at 999 bytes, and left(998) is a prefix of it either
        // way.
        QVERIFY(line.contains(body.left(998)));
        // No replacement character means no character was split by the cut.
        QVERIFY(!lines.first().contains(QChar::ReplacementCharacter));
    }

    void keepsTheLogToItsUser()
    {
        logger->write(QStringLiteral("private"));
        const QString path = folder() + QStringLiteral("/Log-01-02-2024.txt");
        // Owner bits and nothing for the group or others: 0600 and 0700.
        QCOMPARE(int(QFileInfo(path).permissions() & 0x7077), 0x6000);
        QCOMPARE(int(QFileInfo(folder()).permissions() & 0x7077), 0x7000);
    }

    void writesFromManyThreadsWholeLines()
    {
        constexpr int threads = 8;
        constexpr int perThread = 200;
        QThreadPool pool;
        // Eight pool threads writing 200 lines each: 1,600 lines.
        pool.setMaxThreadCount(threads);
        for (int t = 0; t < threads; ++t) {
            QtConcurrent::run(&pool, [this, t] {
                for (int i = 0; i < perThread; ++i)
                    logger->write(QStringLiteral("thread %1 line %2").arg(t).arg(i));
            });
        }
        pool.waitForDone();
        const QStringList lines = readAll(folder() + QStringLiteral("/Log-01-02-2024.txt"))
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        // Every write must land as one line; a torn or interleaved write would change the count or
        // break the shape.
        QCOMPARE(lines.size(), threads * perThread);
        // The fixed clock stamps every line alike, so the pattern pins the stamp, the digit-only
        // id and the text.
        static const QRegularExpression shape(QStringLiteral("^01\\.02\\.2024 09::03::05 \\(\\d+\\) thread \\d line \\d+$"));
        for (const QString &line : lines)
            QVERIFY2(shape.match(line).hasMatch(), qPrintable(line));
    }

    void readLogSinceCopiesLinesFromOneSecondBefore()
    {
        QTemporaryDir dir;
        QFile source(dir.filePath(QStringLiteral("source.txt")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        // Around a start of 09::03::05: one line two seconds early, one a second early, an
        // unstamped line, one at start and one later.
        source.write("01.02.2024 09::03::03 (1) too early\n"
                     "01.02.2024 09::03::04 (1) one second before\n"
                     "continuation without stamp\n"
                     "01.02.2024 09::03::05 (1) at start\n"
                     "01.02.2024 10::00::00 (2) later\n");
        source.close();
        QFile target(dir.filePath(QStringLiteral("target.txt")));
        // The start is the fourth line's stamp; lines from one second earlier are copied too.
        QVERIFY(Logger::readLogSince(source, target, QDateTime(QDate(2024, 2, 1), QTime(9, 3, 5))));
        // An unstamped line reads as an invalid time, which orders before any
        // valid one, so it is left out.
        QCOMPARE(readAll(target.fileName()),
                 QStringLiteral("01.02.2024 09::03::04 (1) one second before\n"
                                "01.02.2024 09::03::05 (1) at start\n"
                                "01.02.2024 10::00::00 (2) later\n"));
        QFile missing(dir.filePath(QStringLiteral("missing.txt")));
        // A source that does not exist makes it return false.
        QVERIFY(!Logger::readLogSince(missing, target, QDateTime::currentDateTime()));
    }
};

TAVRIN_TEST_CORE_MAIN(TestLogger)
#include "test_logger.moc"
