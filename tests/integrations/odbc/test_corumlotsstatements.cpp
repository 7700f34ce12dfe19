/*
 * Checks the fixed SQL texts that CorumLotsStatements returns against data files kept under the
 * test's data folder. It also counts the select items of the two extraction statements and checks
 * how a date window is written into a statement. Finally it runs each statement through the QODBC
 * driver on a SQLite fixture registered under the SQL Server driver names. initTestCase must run
 * first: it registers that driver and builds the fixture file with the rows runsOnTheFixture
 * reads. statementNamed turns the row names of both data tables into statements.
 */
#include "odbc/corumlotsstatements.h"

#include "lotsfixture.h"
#include "odbcstandin.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QString dataFile(const QString &name)
{
    // TAVRIN_SOURCE_DIR is joined to the literal at compile time, so the files are read from the
    // source tree, not from the build folder.
    QFile file(QStringLiteral(TAVRIN_SOURCE_DIR "/tests/integrations/odbc/data/") + name);
    // A file that cannot be opened yields a marker text naming it, so the comparison fails and
    // shows which file is missing instead of comparing against an empty string.
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("<missing %1>").arg(name);
    return QString::fromUtf8(file.readAll());
}

QString statementNamed(const QString &name)
{
    if (name == QLatin1String("scripts"))
        return CorumLotsStatements::scripts();
    if (name == QLatin1String("scriptsWithPbsCode"))
        return CorumLotsStatements::scriptsWithPbsCode();
    if (name == QLatin1String("invoices"))
        return CorumLotsStatements::invoices();
    if (name == QLatin1String("extractPatients"))
        return CorumLotsStatements::extractPatients();
    if (name == QLatin1String("extractScripts"))
        return CorumLotsStatements::extractScripts();
    // Every name not matched above, "testConnection" included, falls through to here, so a
    // misspelt row name would quietly test the connection statement.
    return CorumLotsStatements::testConnection();
}

} // namespace

// The partner's statements are fixed texts: they are kept as data files
// beside this test and compared character for character, and each must run
// on the fixture through the real ODBC driver once rewritten.
class TestCorumLotsStatements : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QString fixturePath;

private slots:
    void initTestCase()
    {
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        // The fixture file lives in the temporary folder and goes with it when the test object is
        // destroyed.
        fixturePath = dir.filePath(QStringLiteral("lots.db"));
        LotsFixture fixture(fixturePath);
        QVERIFY2(fixture.isValid(), qPrintable(fixture.lastError()));
        // One script and one invoice line give the statements rows to return, so query.next() in
        // runsOnTheFixture can succeed.
        QVERIFY(fixture.addScript(1));
        QVERIFY(fixture.addInvoiceLine(1, 1));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        // The first value is the key statementNamed maps, the second a file under data/; the
        // PBS-code statement is kept in lots_scripts_sync.sql.
        QTest::newRow("scripts") << "scripts" << "lots_scripts.sql";
        QTest::newRow("scripts with PBS code") << "scriptsWithPbsCode" << "lots_scripts_sync.sql";
        QTest::newRow("invoices") << "invoices" << "lots_invoices.sql";
        QTest::newRow("patient extraction") << "extractPatients" << "lots_extract_patients.sql";
        QTest::newRow("script extraction") << "extractScripts" << "lots_extract_scripts.sql";
    }

    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        // Exact equality: a changed space, line break or trailing newline in either the statement
        // or the file fails the row.
        QCOMPARE(statementNamed(name), dataFile(file));
    }

    void testConnectionText()
    {
        // The connection statement has no data file, so its text is spelled out here.
        QCOMPARE(CorumLotsStatements::testConnection(),
                 QStringLiteral("SELECT COUNT(*) FROM [Tavrinhall].[AMTData]"));
    }

    void extractionColumnCounts()
    {
        // Each select item is one line "[alias] = source".
        auto items = [](const QString &sql) {
            // A line counts only if it starts with '[' and holds "] = ": "[PatientID] =
            // [Tavrinhall].[Patient].[ID]" counts 1, while
            // "[Tavrinhall].[Script].[DateTimeDispensed] >= ..." starts with '[' but adds 0.
            int n = 0;
            for (const QString &line : sql.split(QLatin1Char('\n')))
                n += line.startsWith(QLatin1Char('[')) && line.contains(QLatin1String("] = ")) ? 1 : 0;
            return n;
        };
        // Fixed counts: adding or removing a select item in either extraction statement must
        // change these numbers.
        QCOMPARE(items(CorumLotsStatements::extractPatients()), 26);
        QCOMPARE(items(CorumLotsStatements::extractScripts()), 117);
    }

    void windowIsWrittenWithAColonBeforeMilliseconds()
    {
        const QDateTime from(QDate(2024, 3, 5), QTime(9, 8, 7, 6));
        const QDateTime to(QDate(2024, 12, 31), QTime(23, 59, 59, 999));
        // Every field is zero-padded and the milliseconds take three digits after a colon: 9:08:07
        // and 6 ms become "09:08:07:006".
        QCOMPARE(CorumLotsStatements::windowText(from), QStringLiteral("2024-03-05 09:08:07:006"));
        const QString filled = CorumLotsStatements::withWindow(CorumLotsStatements::scripts(), from, to);
        // Both bounds are inclusive, the lower with >= and the upper with <=, joined by a newline
        // and AND.
        QVERIFY(filled.contains(QLatin1String(
            "[DateTimeDispensed] >= '2024-03-05 09:08:07:006'\nAND [Tavrinhall].[Script].[DateTimeDispensed] <= '2024-12-31 23:59:59:999'")));
        // No placeholder may be left unfilled after the window is written in.
        QVERIFY(!filled.contains(QLatin1String("%1")) && !filled.contains(QLatin1String("%2")));
    }

    // Every statement prepares and runs on the fixture once rewritten, and
    // none does as it stands: the fixture is strict enough that a statement
    // the rewrite does not cover fails for real.
    void runsOnTheFixture_data() { texts_data(); QTest::newRow("test connection") << "testConnection" << ""; }

    void runsOnTheFixture()
    {
        QFETCH(QString, name);
        QString statement = statementNamed(name);
        // Only statements with a quoted '%1' placeholder get a window; the others run as they
        // stand.
        if (statement.contains(QLatin1String("'%1'")))
            statement = CorumLotsStatements::withWindow(statement, QDateTime(QDate(2024, 1, 1), QTime(0, 0)),
                                                        QDateTime(QDate(2025, 1, 1), QTime(0, 0)));
        // The guard is declared before the inner block, so the connection is removed only after db
        // and query there have been destroyed, even when a QVERIFY returns early.
        auto release = qScopeGuard([] { QSqlDatabase::removeDatabase(QStringLiteral("run")); });
        {
            // A connection named "run" leaves the default connection untouched.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QODBC3"), QStringLiteral("run"));
            // Database= carries the fixture file's path, which %1 fills.
            db.setDatabaseName(QStringLiteral("DRIVER={ODBC Driver 18 for SQL Server};TrustServerCertificate=yes;"
                                              "Server=127.0.0.1;Database=%1;UID=u;PWD=p;").arg(fixturePath));
            QVERIFY2(db.open(), qPrintable(db.lastError().text()));
            QSqlQuery query(db);
            // Each statement other than the connection statement must fail to prepare before it is
            // rewritten.
            if (name != QLatin1String("testConnection"))
                QVERIFY(!query.prepare(statement));
            const TSqlRewriter rewriter({QStringLiteral("Lots"), QStringLiteral("Tavrinhall")});
            // Only the rewritten text must prepare and execute; a failure shows the driver's
            // message.
            QVERIFY2(query.prepare(rewriter.rewrite(statement)), qPrintable(query.lastError().text()));
            QVERIFY2(query.exec(), qPrintable(query.lastError().text()));
            // At least one row must come back for each statement.
            QVERIFY(query.next());
        }
    }
};

TAVRIN_TEST_CORE_MAIN(TestCorumLotsStatements)
#include "test_corumlotsstatements.moc"
