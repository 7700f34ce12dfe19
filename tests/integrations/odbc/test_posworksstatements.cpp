#include "odbc/odbcread.h"
#include "odbc/posworksstatements.h"

#include "odbcstandin.h"
#include "posworksfixture.h"
#include "statementdata.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Any name not matched falls through to testCount, which is how the "count" row reaches it.
QString statementNamed(const QString &name)
{
    if (name == QLatin1String("testLastTen"))
        return PosWorksStatements::testLastTen();
    if (name == QLatin1String("invoices"))
        return PosWorksStatements::invoices();
    if (name == QLatin1String("invoiceNumberIds"))
        return PosWorksStatements::invoiceNumberIds();
    if (name == QLatin1String("scripts"))
        return PosWorksStatements::scripts();
    if (name == QLatin1String("scriptsWithPbsCode"))
        return PosWorksStatements::scriptsWithPbsCode();
    if (name == QLatin1String("extractPatients"))
        return PosWorksStatements::extractPatients();
    if (name == QLatin1String("extractScripts"))
        return PosWorksStatements::extractScripts();
    return PosWorksStatements::testCount();
}

} // namespace

// POS Works' eight statements, compared exactly with the texts kept as data,
// and run on the fixture through the real ODBC driver once rewritten: the
// schema tables of [Integrations], bare aliases, TOP and the table hints.
class TestPosWorksStatements : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    // The PosWorksFixture object is destroyed at the end of initTestCase; its file stays in dir
    // and is reached through this path.
    QString fixturePath;

private slots:
    void initTestCase()
    {
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        // One hall script, one pro script and one invoice line, so each statement has rows to
        // read.
        PosWorksFixture fixture(dir.path());
        QVERIFY2(fixture.isValid(), qPrintable(fixture.lastError()));
        QVERIFY(fixture.addHallScript(1));
        QVERIFY(fixture.addProScript(1));
        QVERIFY(fixture.addInvoiceLine(1, 1));
        fixturePath = fixture.path();
    }

    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("last ten scripts") << "testLastTen" << "posworks_test_top_ten.sql";
        QTest::newRow("invoices") << "invoices" << "posworks_invoices.sql";
        QTest::newRow("invoices sharing a number") << "invoiceNumberIds" << "posworks_invoice_number_ids.sql";
        QTest::newRow("scripts") << "scripts" << "posworks_scripts.sql";
        QTest::newRow("calculator scripts") << "scriptsWithPbsCode" << "posworks_scripts_sync.sql";
        QTest::newRow("patient extraction") << "extractPatients" << "posworks_extract_patients.sql";
        QTest::newRow("script extraction") << "extractScripts" << "posworks_extract_scripts.sql";
    }

    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        // An exact comparison, whitespace and line breaks included.
        QCOMPARE(statementNamed(name), StatementData::file(file));
    }

    void edgesOfTheTexts()
    {
        QCOMPARE(PosWorksStatements::testCount(),
                 QStringLiteral("SELECT COUNT(*) FROM [Integrations].[tavrin_hall].[Scripts]"));
        // Continuation lines indented by 42 blanks, as the program sends them.
        const QStringList lastTen = PosWorksStatements::testLastTen().split(QLatin1Char('\n'));
        // A header line plus 15 more. Each later line is either a bracketed column after 42 blanks
        // or holds the FROM or ORDER BY clause.
        QCOMPARE(lastTen.size(), 16);
        QCOMPARE(lastTen.first(), QStringLiteral("SELECT TOP 10"));
        for (int i = 1; i < lastTen.size(); ++i)
            QVERIFY(lastTen.at(i).startsWith(QString(42, QLatin1Char(' ')) + QLatin1Char('[')) || lastTen.at(i).contains("FROM")
                    || lastTen.at(i).contains("ORDER BY"));
        // The blank after the hint is part of the expected text.
        QVERIFY(PosWorksStatements::extractPatients().endsWith(QLatin1String("WITH (NOLOCK) ")));
    }

    void runsOnTheFixture_data()
    {
        texts_data();
        // runsOnTheFixture fetches only the name column, so the empty file name is never read.
        QTest::newRow("count") << "testCount" << "";
    }

    // Each statement runs once rewritten, and none does as it stands.
    void runsOnTheFixture()
    {
        QFETCH(QString, name);
        QString statement = statementNamed(name);
        // Statements holding the '%1' placeholder need a time window before they can run; the
        // window used covers all of 2024.
        if (statement.contains(QLatin1String("'%1'")))
            statement = OdbcRead::withWindow(statement, QDateTime(QDate(2024, 1, 1), QTime(0, 0)),
                                             QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
        // runOnFixture returns an error text that is empty on success, so the statement as written
        // must produce one.
        QVERIFY(!StatementData::runOnFixture(fixturePath, statement).isEmpty());
        // Built with the same arguments the dialog and handler tests give the rewriter they
        // install on OdbcStatement.
        const QString rewritten = TSqlRewriter({}, QStringLiteral("Integrations")).rewrite(statement);
        const QString failure = StatementData::runOnFixture(fixturePath, rewritten);
        // On failure, the message shows the driver's error followed by the rewritten text.
        QVERIFY2(failure.isEmpty(), qPrintable(failure + "\n" + rewritten));
    }
};

TAVRIN_TEST_CORE_MAIN(TestPosWorksStatements)
#include "test_posworksstatements.moc"
