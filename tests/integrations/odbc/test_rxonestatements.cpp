/*
 * Checks that each RxOne statement matches its stored .sql text exactly, that the time window is
 * written with a colon before the milliseconds, and that each statement runs on a SQLite fixture
 * through the ODBC driver. One table of rows serves both texts and runsOnTheFixture. Each run is
 * tried twice: unrewritten it must fail, and after the name rewrite it must succeed.
 */
#include "odbc/odbcread.h"
#include "odbc/rxonestatements.h"

#include "odbcstandin.h"
#include "rxonefixture.h"
#include "statementdata.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Any name not listed, including "testConnection", falls through to testConnection().
QString statementNamed(const QString &name)
{
    if (name == QLatin1String("scripts"))
        return RxOneStatements::scripts();
    if (name == QLatin1String("scriptsWithPbsCode"))
        return RxOneStatements::scriptsWithPbsCode();
    if (name == QLatin1String("invoices"))
        return RxOneStatements::invoices();
    if (name == QLatin1String("extractPatients"))
        return RxOneStatements::extractPatients();
    if (name == QLatin1String("extractScripts"))
        return RxOneStatements::extractScripts();
    return RxOneStatements::testConnection();
}

// Built fresh on each call; it drops the same three names the other RxOne tests rewrite.
TSqlRewriter rxOneRewriter()
{
    return TSqlRewriter({QStringLiteral("PPROSQL"), QStringLiteral("dbo"), QStringLiteral("OZRxOneDrug")});
}

} // namespace

// RxOne's statements, compared exactly with the texts kept as data, and run
// on the fixture through the real ODBC driver once the three database and
// schema names are dropped: the only rewrite they need besides the window
// literals.
class TestRxOneStatements : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString fixturePath;

private slots:
    void initTestCase()
    {
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        fixturePath = dir.filePath(QStringLiteral("rxone.db"));
        // The fixture object is destroyed when initTestCase returns, but its file stays in dir for
        // later cases through fixturePath.
        RxOneFixture fixture(fixturePath);
        QVERIFY2(fixture.isValid(), qPrintable(fixture.lastError()));
        QVERIFY(fixture.addScript(1));
        QVERIFY(fixture.addInvoiceLine(1, 1));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("scripts") << "scripts" << "rxone_scripts.sql";
        QTest::newRow("scripts with NHS code") << "scriptsWithPbsCode" << "rxone_scripts_sync.sql";
        QTest::newRow("invoices") << "invoices" << "rxone_invoices.sql";
        QTest::newRow("patient extraction") << "extractPatients" << "rxone_extract_patients.sql";
        QTest::newRow("script extraction") << "extractScripts" << "rxone_extract_scripts.sql";
    }

    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        // The comparison is exact, so a whitespace change in either the statement or the file
        // fails it.
        QCOMPARE(statementNamed(name), StatementData::file(file));
    }

    void testConnectionText()
    {
        // testConnection has no data file, so its text is checked here as a literal.
        QCOMPARE(RxOneStatements::testConnection(), QStringLiteral("SELECT COUNT(*) FROM [OZRxOneDrug].[dbo].[TPP]"));
    }

    void windowIsWrittenWithAColonBeforeMilliseconds()
    {
        const QDateTime from(QDate(2024, 3, 5), QTime(14, 7, 9, 42));
        const QDateTime to(QDate(2024, 3, 5), QTime(14, 9, 9, 999));
        const QString filled = OdbcRead::withWindow(RxOneStatements::scripts(), from, to);
        // For example, 42 ms is written ":042", padded to three digits, and both ends of the
        // window are inclusive, >= and <=.
        QVERIFY(filled.contains(QLatin1String("WHERE [Script].[ScriptDateModified] >= '2024-03-05 14:07:09:042'\n"
                                              "AND [Script].[ScriptDateModified] <= '2024-03-05 14:09:09:999'")));
    }

    // Each statement runs on the fixture once rewritten; the fixture is
    // strict enough that the three-part names fail as they stand.
    void runsOnTheFixture_data()
    {
        // Reuses the texts rows; their file column goes unused here.
        texts_data();
        QTest::newRow("test connection") << "testConnection" << "";
    }

    void runsOnTheFixture()
    {
        QFETCH(QString, name);
        // The window is filled in before either run, so the two runs differ only in the rewrite.
        const QString statement = OdbcRead::withWindow(statementNamed(name), QDateTime(QDate(2024, 1, 1), QTime(0, 0)),
                                                       QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
        // A non-empty result is the error text, so this proves the statement fails as written.
        QVERIFY(!StatementData::runOnFixture(fixturePath, statement).isEmpty());
        const QString failure = StatementData::runOnFixture(fixturePath, rxOneRewriter().rewrite(statement));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }
};

TAVRIN_TEST_CORE_MAIN(TestRxOneStatements)
#include "test_rxonestatements.moc"
