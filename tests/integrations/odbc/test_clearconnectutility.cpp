/*
 * Checks ClearConnectUtility in two ways. First, parseDetails() is tested on fixed outputs.
 * Second, fetch() runs real shell scripts written into a temporary folder at the path
 * programPath() gives for that folder. A LogCapture made once and cleared before each test lets
 * the tests check the first or last log line a fetch writes. The failure cases pass a short
 * time-out and check that fetch() returns empty details well before a sleeping program would end.
 */
#include "odbc/clearconnectutility.h"
#include "log/logger.h"

#include "logcapture.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using Details = QMap<QString, QString>;
// Needed so QTest data columns can hold a QMap<QString, QString>.
Q_DECLARE_METATYPE(Details)

// The partner utility's output format, and running a program that stands in
// for the utility.
class TestClearConnectUtility : public QObject
{
    Q_OBJECT

    std::unique_ptr<LogCapture> log;
    // Holds the scripts; the folder and everything in it go away with the test object.
    QTemporaryDir folder;

    // Writes a /bin/sh script at the exact path fetch() is expected to use, and makes it
    // executable by its owner only.
    QString writeProgram(const QByteArray &body)
    {
        const QString path = ClearConnectUtility::programPath(folder.path());
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write("#!/bin/sh\n" + body);
        file.close();
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        return path;
    }

private slots:
    void initTestCase()
    {
        log = std::make_unique<LogCapture>();
    }

    void init() { log->clear(); }

    void parsesOutput_data()
    {
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<Details>("expected");
        // The rows pin the parsing rules. Pairs are split on ";". A key runs to its "=", and a
        // value runs to the next "=". Nothing is trimmed. A piece with no "=" is dropped. A
        // repeated key keeps its last value. Bytes are read as UTF-8.
        QTest::newRow("four keys, line break kept on the last value")
            << QByteArray("User ID=u;Password=p;Data Source=srv\\inst;database=clear\r\n")
            << Details{{"User ID", "u"}, {"Password", "p"}, {"Data Source", "srv\\inst"}, {"database", "clear\r\n"}};
        QTest::newRow("keys are taken as written")
            << QByteArray("Database=x; database=y")
            << Details{{"Database", "x"}, {" database", "y"}};
        QTest::newRow("value cut at its first equals sign")
            << QByteArray("Password=a=b=c")
            << Details{{"Password", "a"}};
        QTest::newRow("empty value kept")
            << QByteArray("User ID=;database=d")
            << Details{{"User ID", ""}, {"database", "d"}};
        QTest::newRow("no equals sign at all") << QByteArray("nothing here;at all") << Details{};
        QTest::newRow("later key wins") << QByteArray("database=a;database=b") << Details{{"database", "b"}};
        QTest::newRow("UTF-8") << QByteArray("User ID=Jos\xc3\xa9") << Details{{"User ID", QStringLiteral("Jos\u00e9")}};
    }

    void parsesOutput()
    {
        QFETCH(QByteArray, output);
        QFETCH(Details, expected);
        QCOMPARE(ClearConnectUtility::parseDetails(output), expected);
    }

    void programLiesInTheClientFolder()
    {
#ifdef Q_OS_WIN
        QCOMPARE(ClearConnectUtility::programPath(QStringLiteral("C:\\Program Files (x86)\\Corum\\ClearDispenseClient")),
                 QStringLiteral("C:\\Program Files (x86)\\Corum\\ClearDispenseClient\\Corum.Util.ClearConnect.exe"));
#else
        QCOMPARE(ClearConnectUtility::programPath(QStringLiteral("/opt/corum")),
                 QStringLiteral("/opt/corum/Corum.Util.ClearConnect.exe"));
#endif
    }

    void runsTheProgramWithItsArgument()
    {
        // The script writes its first argument into arg.txt beside itself, then prints two pairs.
        // This checks that the argument reaches the program unchanged and that the output is
        // parsed.
        const QString program = writeProgram(
            "printf '%s' \"$1\" > \"$(dirname \"$0\")/arg.txt\"\nprintf 'User ID=u;database=d;'\n");
        const Details details = ClearConnectUtility::fetch(program, {QStringLiteral("4B7E2A91-C3D5-4F08-9A6E-1D2C7B5F3E80")});
        QCOMPARE(details, (Details{{"User ID", "u"}, {"database", "d"}}));
        QFile arg(folder.path() + QStringLiteral("/arg.txt"));
        QVERIFY(arg.open(QIODevice::ReadOnly));
        QCOMPARE(arg.readAll(), QByteArray("4B7E2A91-C3D5-4F08-9A6E-1D2C7B5F3E80"));
        QCOMPARE(log->lines().value(0),
                 QStringLiteral("Fetching Corum Clear details from ") + program);
    }

    void givesUpOnAProgramThatFailsOrStaysSilent_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("exists");
        // "exec sleep 20" replaces the shell, so the process stays silent for 20 s unless fetch()
        // stops waiting first.
        QTest::newRow("silent") << QByteArray("exec sleep 20\n") << true;
        QTest::newRow("ends without output") << QByteArray("exit 3\n") << true;
        // No script is written here; the path points at a file that does not exist.
        QTest::newRow("missing") << QByteArray() << false;
    }

    void givesUpOnAProgramThatFailsOrStaysSilent()
    {
        QFETCH(QByteArray, body);
        QFETCH(bool, exists);
        QString program = exists ? writeProgram(body) : folder.path() + QStringLiteral("/absent.exe");
        QElapsedTimer clock;
        clock.start();
        // A 700 ms time-out is passed. The 10 s limit below is well under the 20 s sleep, so a
        // fetch that waited for the program to end would fail.
        QCOMPARE(ClearConnectUtility::fetch(program, {}, 700), Details{});
        QVERIFY(clock.elapsed() < 10000);
        // Every failure mode must end its log with the same line naming the program.
        QVERIFY(log->lines().last().endsWith(QStringLiteral("Could not fetch details from ") + program));
    }
};

TAVRIN_TEST_CORE_MAIN(TestClearConnectUtility)
#include "test_clearconnectutility.moc"
