/*
 * Checks FredApi's four drug-code lookups against fixture tables: the answer and ok of each, the
 * debug line a miss writes, and the log lines of a table that cannot be built. It also pins the
 * caching rules the tests expect. A table is built on its first lookup and kept, even after
 * setPath moves to another folder, and a build that yields nothing is tried again at the next
 * lookup. A held connection lock gives the default answer, and eight racing threads cause one
 * build per table. initTestCase must run first, since every test reads the fixtures and the
 * captured log it sets up, and init empties that log before each test function.
 */
#include "odbc/freddrugtables.h"
#include "odbc/fredapi.h"

#include "fredapitesting.h"
#include "fredfixture.h"
#include "logcapture.h"
#include "testenvironment.h"

#include "log/logger.h"

#include <QScopedPointer>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include <atomic>

// Fred Dispense's drug-code lookups on the FoxPro stand-in: the tables are
// read once, published whole, and answered without a lock.
class TestFredLookups : public QObject
{
    Q_OBJECT

private:
    // Every folder the tests use lives under it; "nowhere" is never created, which is what makes
    // that folder unreachable.
    QTemporaryDir dir;
    // Collects the logger's lines; tests match whole lines, so expected texts include the level
    // prefix such as "Debug: ".
    QScopedPointer<LogCapture> log;
    // Holds the rows written by fill; most tests point FredApi at its folder.
    QScopedPointer<FredFixture> fred;
    // Same tables with no rows, so a lookup reaches a table that reads but holds nothing.
    QScopedPointer<FredFixture> empty;

    // Each row feeds a case in lookups: two codes share one barcode, a TPP is stored with blanks
    // around it, a TPP key is lower case so an upper-case lookup misses it, and pack sizes cover
    // 100, 0 and a text value.
    void fill()
    {
        FredFixture &f = *fred;
        QVERIFY(f.insert("drugapn", {{"dadcode", "PANA500"}, {"daapn", "9300001000017"}}));
        QVERIFY(f.insert("drugapn", {{"dadcode", "OLDCODE"}, {"daapn", "9300001000024"}}));
        QVERIFY(f.insert("drugapn", {{"dadcode", "NEWCODE"}, {"daapn", "9300001000024"}})); // read last, stays
        // lookups expects these blanks trimmed from the answer, while a blank in a barcode
        // argument is kept and makes that lookup miss.
        QVERIFY(f.insert("drugamt", {{"amtdcode", "PANA500"}, {"tpp", " 1000011000036100 "}}));
        QVERIFY(f.insert("drugamt", {{"amtdcode", "morph10"}, {"tpp", "2000011000036101"}}));
        QVERIFY(f.insert("drug", {{"dcode", "PANA500"}, {"dschedule", "2"}, {"dpacksize", 100}}));
        QVERIFY(f.insert("drug", {{"dcode", "MORPH10"}, {"dschedule", "8"}, {"dpacksize", 0}}));
        // A pack size that is not a number: lookups expects 0 with ok true and no miss line,
        // unlike an absent code, which gets 1.
        QVERIFY(f.insert("drug", {{"dcode", "TEXTPACK"}, {"dschedule", "4"}, {"dpacksize", "ten"}}));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(FredFixture::installStandIn(dir.filePath(QStringLiteral("odbc")), false));
        log.reset(new LogCapture);
        qInstallMessageHandler(Logger::loggerMessageHandler);
        fred.reset(new FredFixture(dir.filePath(QStringLiteral("Fred"))));
        QVERIFY2(fred->isValid(), qPrintable(fred->lastError()));
        fill();
        empty.reset(new FredFixture(dir.filePath(QStringLiteral("Empty"))));
        QVERIFY(empty->isValid());
    }

    void init() { log->clear(); }

    // Every row expects ok true, so a miss is not a failure; an empty debugLine means no "Unable
    // to find" line may appear, otherwise exactly that line must.
    void lookups_data()
    {
        QTest::addColumn<QString>("lookup");
        QTest::addColumn<QString>("argument");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<QString>("debugLine"); // empty: found
        QTest::newRow("barcode") << "barcode" << "9300001000017" << QVariant("PANA500") << "";
        // The leading blank is kept: the lookup misses and echoes it, which gives two spaces after
        // the colon.
        QTest::newRow("barcode with blanks")
            << "barcode" << " 9300001000017" << QVariant("")
            << "Unable to find Fred Drug Code for Barcode:  9300001000017";
        QTest::newRow("duplicate barcode, last row") << "barcode" << "9300001000024" << QVariant("NEWCODE") << "";
        QTest::newRow("TPP trimmed") << "tpp" << "PANA500" << QVariant("1000011000036100") << "";
        QTest::newRow("TPP in another case") << "tpp" << "MORPH10" << QVariant("")
                                             << "Unable to find TPP for Fred Drug Code: MORPH10";
        QTest::newRow("empty code") << "tpp" << "" << QVariant("") << "Unable to find TPP for Fred Drug Code: ";
        QTest::newRow("schedule") << "schedule" << "MORPH10" << QVariant("8") << "";
        QTest::newRow("no schedule") << "schedule" << "NONE" << QVariant("")
                                     << "Unable to find a drugSchedule for Fred Drug Code: NONE";
        QTest::newRow("pack size") << "pack" << "PANA500" << QVariant(100) << "";
        // A stored 0 comes back as is; the default of 1 is only for a code with no row.
        QTest::newRow("pack size 0, not the default") << "pack" << "MORPH10" << QVariant(0) << "";
        QTest::newRow("pack size not a number") << "pack" << "TEXTPACK" << QVariant(0) << "";
        QTest::newRow("no pack size: 1") << "pack" << "NONE" << QVariant(1)
                                         << "Unable to find a pack size for Fred Drug Code: NONE";
    }

    void lookups()
    {
        QFETCH(QString, lookup);
        QFETCH(QString, argument);
        QFETCH(QVariant, expected);
        QFETCH(QString, debugLine);
        // A new FredApi per row starts with no tables built, so each row also runs the first build
        // of its table.
        FredApi api;
        api.setPath(fred->folder());
        bool ok = false;
        QVariant answer;
        if (lookup == QLatin1String("barcode"))
            answer = api.getFredDrugCodeForBarcode(argument, &ok);
        else if (lookup == QLatin1String("tpp"))
            answer = api.getTPP(argument, &ok);
        else if (lookup == QLatin1String("schedule"))
            answer = api.getDrugSchedule(argument, &ok);
        else
            answer = api.getPackSize(argument, &ok);
        // Comparing as strings lets one QVariant column hold both the int pack sizes and the
        // string answers: 100 and "100" compare equal.
        QCOMPARE(answer.toString(), expected.toString());
        QVERIFY(ok);
        if (debugLine.isEmpty())
            QVERIFY(!log->contains(QStringLiteral("Unable to find")));
        else
            QVERIFY2(log->lines().contains(QStringLiteral("Debug: ") + debugLine), qPrintable(log->text()));
        // Every fixture table has rows, so no build may fail here.
        QVERIFY(!log->contains(QStringLiteral("Failed to build")));
    }

    // Each table is read once, whatever is asked of it afterwards.
    void aFilledTableIsReadOnce()
    {
        FredApi api;
        api.setPath(fred->folder());
        // Three misses on TPP build only the TPP table; the barcode table stays unbuilt because
        // nothing asked for it.
        for (int i = 0; i < 3; ++i)
            api.getTPP(QStringLiteral("NONE"));
        QCOMPARE(api.drugTables().buildCount(FredDrugTables::DrugCodeToTpp), 1);
        QCOMPARE(api.drugTables().buildCount(FredDrugTables::BarcodeToDrugCode), 0);
        // A new directory does not refresh a filled table.
        api.setPath(empty->folder());
        // The answer still comes from the Fred folder's rows although the new folder has none.
        QCOMPARE(api.getTPP(QStringLiteral("PANA500")), QStringLiteral("1000011000036100"));
    }

    // An empty source table gives the build failure text (not a miss) and
    // is read again at every lookup; only a table that could not be read
    // at all says so through ok.
    void anEmptyTableIsReadEveryTime_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("read"); // the table was read, only empty
        QTest::newRow("empty tables") << "Empty" << true;
        QTest::newRow("no Fred directory") << "nowhere" << false;
    }

    void anEmptyTableIsReadEveryTime()
    {
        QFETCH(QString, folder);
        QFETCH(bool, read);
        FredApi api;
        api.setPath(dir.filePath(folder));
        // ok starts opposite to the expected value, so the compare below fails unless getPackSize
        // wrote it: true for the empty folder, false for the missing one.
        bool ok = !read;
        // Both folders give the default pack size of 1.
        QCOMPARE(api.getPackSize(QStringLiteral("PANA500"), &ok), 1);
        QCOMPARE(ok, read);
        QCOMPARE(api.getPackSize(QStringLiteral("PANA500")), 1);
        // Two lookups, two builds: a table that came out empty is not kept.
        QCOMPARE(api.drugTables().buildCount(FredDrugTables::DrugCodeToPackSize), 2);
        QCOMPARE(log->lines().filter(QStringLiteral("Debug: Failed to build the fredDrugCodeToPackSize hash")).size(), 2);
        // The build failure line replaces the miss line; no miss is reported while no table
        // exists.
        QVERIFY(!log->contains(QStringLiteral("Unable to find a pack size")));
    }

    // A build failure has its own lines; the TPP table's prepare line names
    // neither the query nor a colon.
    void buildFailureLines_data()
    {
        QTest::addColumn<QString>("lookup");
        QTest::addColumn<QString>("prepareLine");
        QTest::newRow("barcode") << "barcode"
                                 << "FredApi::buildBarcodeFredDrugCodeHash Unable to prepare query: SELECT dadcode, daapn FROM drugapn";
        QTest::newRow("tpp") << "tpp" << "FredApi::buildFredDrugCodeTPPHash Unable to prepare query";
    }

    void buildFailureLines()
    {
        QFETCH(QString, lookup);
        QFETCH(QString, prepareLine);
        // A fresh folder per row, so the tables dropped in one row cannot affect the other.
        FredFixture broken(dir.filePath(QStringLiteral("broken-") + lookup));
        QVERIFY(broken.exec("DROP TABLE drugapn") && broken.exec("DROP TABLE drugamt"));
        FredApi api;
        api.setPath(broken.folder());
        bool ok = true;
        if (lookup == QLatin1String("barcode"))
            api.getFredDrugCodeForBarcode(QStringLiteral("1"), &ok);
        else
            api.getTPP(QStringLiteral("1"), &ok);
        QVERIFY(!ok);
        QVERIFY2(log->lines().contains(prepareLine), qPrintable(log->text()));
        // Exactly one execute-failure line for the one failed build.
        QVERIFY(log->lines().filter(QStringLiteral("Debug: Failed to execute statement, error:")).size() == 1);
        // The named connection must be removed after the failure, not left registered.
        QVERIFY(!QSqlDatabase::contains(QLatin1String(FredApi::connectionNameText)));

        FredApi unreachable;
        unreachable.setPath(dir.filePath(QStringLiteral("nowhere")));
        // Cleared so the counts below see only this lookup's lines.
        log->clear();
        unreachable.getDrugSchedule(QStringLiteral("X"));
        QCOMPARE(log->lines().filter(QStringLiteral("Debug: Database failed to open, error:")).size(), 1);
        QVERIFY(log->lines().contains(QStringLiteral("Debug: Failed to build the fredDrugCodeToDrugSchedule hash")));
    }

    // A lookup that finds the lock held past 1000 ms answers the default
    // (ok false), and the next one builds.
    void busyLockGivesTheDefaultThenBuilds()
    {
        FredApiUnderTest api;
        api.setPath(fred->folder());
        // The lock is taken on the same thread that then does the lookup, so the build cannot get
        // it and has to give up after its wait.
        api.connectionLock().lock();
        bool ok = true;
        QCOMPARE(api.getFredDrugCodeForBarcode(QStringLiteral("9300001000017"), &ok), QString());
        // Released before the next lookup; the timed-out attempt left nothing built, so the second
        // call builds and answers.
        api.connectionLock().unlock();
        QVERIFY(!ok);
        QVERIFY(log->lines().contains(QStringLiteral("FredApi::buildBarcodeFredDrugCodeHash TIMED OUT")));
        QCOMPARE(api.getFredDrugCodeForBarcode(QStringLiteral("9300001000017"), &ok), QStringLiteral("PANA500"));
        QVERIFY(ok);
    }

    // Pool threads racing on an empty table: one reads it, the others wait
    // for the lock and take what it published; every answer is whole.
    void racingThreadsBuildOnce()
    {
        // One FredApi shared by all workers with nothing built yet, so their first lookups race to
        // build.
        FredApi api;
        api.setPath(fred->folder());
        constexpr int threads = 8;
        QThreadPool pool;
        // Every worker needs its own pool thread: each blocks on go after releasing ready, so with
        // fewer threads ready.acquire(threads) would never return.
        pool.setMaxThreadCount(threads);
        QSemaphore ready;
        QSemaphore go;
        // Shared by all workers, hence atomic; a wrong answer or ok false adds one.
        std::atomic<int> wrong{0};
        QList<QFuture<void>> runs;
        for (int i = 0; i < threads; ++i) {
            runs << QtConcurrent::run(&pool, [&] {
                ready.release();
                go.acquire();
                for (int n = 0; n < 2000; ++n) {
                    bool ok = false;
                    if (api.getPackSize(QStringLiteral("PANA500"), &ok) != 100 || !ok
                        || api.getDrugSchedule(QStringLiteral("MORPH10")) != QLatin1String("8"))
                        ++wrong;
                }
            });
        }
        // Waits until all eight workers are running, then frees them together so their first
        // lookups overlap.
        ready.acquire(threads);
        go.release(threads);
        for (QFuture<void> &run : runs)
            run.waitForFinished();
        QCOMPARE(wrong.load(), 0);
        // Each worker does 2000 rounds of a pack-size and a schedule lookup, and each table is
        // still built only once.
        QCOMPARE(api.drugTables().buildCount(FredDrugTables::DrugCodeToPackSize), 1);
        QCOMPARE(api.drugTables().buildCount(FredDrugTables::DrugCodeToSchedule), 1);
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredLookups)
#include "test_fredlookups.moc"
