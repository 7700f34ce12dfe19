/*
 * Drives a testing subclass of CorumLotsApi against a SQL Server address on a loopback port nobody
 * listens on. init builds a new object for each test with a freshly found closed port and clears
 * the shared log capture. Each test then checks the connection test, start, refresh or one read.
 * Each must fail with the driver's own text, emit its error once where counted, leave no named
 * connection behind, and keep the password out of both the error and the log.
 */
#include "odbc/corumlotsapi.h"
#include "lotsapitesting.h"
#include "logcapture.h"
#include "odbcstandin.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QtTest>

namespace {

// Functions, not constants: the time zone is pinned only once main() runs.
QDateTime windowStart()
{
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0));
}

QDateTime windowEnd()
{
    return QDateTime(QDate(2024, 3, 5), QTime(11, 0));
}

} // namespace

// A Corum LOTS server that is not there: FreeTDS, registered under the SQL
// Server driver names, to a loopback port nothing listens on. Every read
// reports a failure with the driver's own text, never an empty result.
class TestCorumLotsUnreachable : public QObject
{
    Q_OBJECT

private:
    QScopedPointer<LogCapture> log;
    QScopedPointer<LotsApiUnderTest> api;

private slots:
    void initTestCase()
    {
        // Registered once for all tests, before any connection is opened.
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::freeTdsDriver()));
        // Created once and cleared in init, so each test sees only its own log lines.
        log.reset(new LogCapture);
    }

    void init()
    {
        const quint16 port = OdbcStandIn::closedLoopbackPort();
        // Zero means no closed port could be found; the tests need a real port number to aim at.
        QVERIFY(port != 0);
        api.reset(new LotsApiUnderTest);
        api->setServerName(QStringLiteral("127.0.0.1,%1").arg(port));
        api->setDatabaseName(QStringLiteral("Lots"));
        api->setUsername(QStringLiteral("lots"));
        // This text is later searched for in the error and the log, where it must never appear.
        api->setPassword(QStringLiteral("not-a-real-secret"));
        log->clear();
    }

    // Every test gets a fresh object from init.
    void cleanup() { api.reset(); }

    void testConnection()
    {
        QElapsedTimer timer;
        timer.start();
        // The spy is attached before the call so the single errorChanged emission is counted.
        QSignalSpy errorChanged(api.data(), &CorumLotsApi::errorChanged);
        QVERIFY(!api->testConnection());
        // A refused connection must come back within 5 s rather than wait out a long time-out.
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY2(api->error().startsWith(QLatin1String("Database failed to open, error: ")), qPrintable(api->error()));
        QVERIFY2(api->error().contains(QLatin1String("[FreeTDS]")), qPrintable(api->error()));
        QVERIFY(!api->error().contains(QLatin1String("not-a-real-secret")));
        QCOMPARE(errorChanged.count(), 1);
        // A failed test must not leave its named connection registered.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("CORUM LOTS DRIVER")));
    }

    void enabledStartStaysInactive()
    {
        api->setEnabled(true);
        // The values are passed to start directly; the password "x" replaces the one set in init.
        api->start(api->serverName(), QStringLiteral("Lots"), QStringLiteral("lots"), QStringLiteral("x"));
        // Polled, since the connection test start begins may end later.
        QTRY_VERIFY(!api->isTestingConnection());
        QVERIFY(!api->isActive());
        QVERIFY2(api->error().startsWith(QLatin1String("Database failed to open, error: ")), qPrintable(api->error()));
        // Refreshing reports inactive and runs another test, waited for before checking the state.
        QVERIFY(!api->refreshActive());
        QTRY_VERIFY(!api->isTestingConnection());
        QVERIFY(!api->isActive());
        api->setEnabled(false);
    }

    void readsFail_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("line");
        // The expected log text differs by row: invoices indent four spaces and say "Database
        // Failed to open", the other reads five spaces and "Unable to open database".
        QTest::newRow("scripts") << "getScripts" << "     FAILED: Unable to open database - ";
        QTest::newRow("calculator scripts") << "getScriptsSync" << "     FAILED: Unable to open database - ";
        QTest::newRow("invoices") << "getInvoices" << "    FAILED: Database Failed to open - ";
        QTest::newRow("patients") << "extractPatientData" << "     FAILED: Unable to open database - ";
        QTest::newRow("analytics scripts") << "extractScriptData" << "     FAILED: Unable to open database - ";
    }

    void readsFail()
    {
        QFETCH(QString, operation);
        QFETCH(QString, line);
        // One read over a one-hour window, expected to end with exactly one failure and no
        // completion.
        const ReadOutcome outcome = runRead(api.data(), operation, windowStart(), windowEnd());
        QCOMPARE(outcome.completed, 0);
        QCOMPARE(outcome.failed, 1);
        if (operation != QLatin1String("getScriptsSync")) // it has only its ok flag
            QVERIFY2(outcome.reason.contains(QLatin1String("[FreeTDS]")), qPrintable(outcome.reason));
        const QStringList lines = log->lines();
        QVERIFY(!lines.isEmpty());
        // The last log line must hold the row's text followed at once by the driver's "[FreeTDS]"
        // tag.
        QVERIFY2(lines.constLast().contains(line + QLatin1String("[FreeTDS]")), qPrintable(lines.join('\n')));
        QVERIFY(!lines.join('\n').contains(QLatin1String("not-a-real-secret")));
    }
};

TAVRIN_TEST_CORE_MAIN(TestCorumLotsUnreachable)
#include "test_corumlotsunreachable.moc"
