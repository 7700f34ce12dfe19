/*
 * Checks two text rewriters with data-driven Qt tests: one turns T-SQL query text into SQLite, the
 * other turns FoxPro forms into SQLite. Each *_data slot fills rows of input and expected text,
 * and the slot of the same name fetches and checks one row at a time. Most tests compare text
 * only. Two tests run the rewritten SQL on SQLite to show it gives the intended results. Those two
 * open their connection in an inner block and remove it by name after the block, so each row can
 * add the same connection name again.
 */
#include "tsqlrewriter.h"

#include "foxprorewriter.h"

#include "testenvironment.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

// The rewrite must be right for the few forms it touches and leave the rest
// alone, or the fixture tests would pass or fail for reasons of its own.
class TestTSqlRewriter : public QObject
{
    Q_OBJECT

private slots:
    // Rows for a rewriter given "Db" and "S" as qualifiers to drop. The first row keeps brackets,
    // and the '=' and commas inside a string literal, so only the listed forms may change.
    void rewrite_data()
    {
        QTest::addColumn<QString>("tsql");
        QTest::addColumn<QString>("sqlite");

        QTest::newRow("plain SQLite untouched")
            << "SELECT a, b AS [c] FROM t WHERE x = 'a = b, c' ORDER BY a"
            << "SELECT a, b AS [c] FROM t WHERE x = 'a = b, c' ORDER BY a";
        // Only a full date-time with a colon before its milliseconds changes. The next row shows
        // that a bare time, or a date-time without milliseconds, stays as written.
        QTest::newRow("window literal gets a point before the milliseconds")
            << "WHERE d >= '2024-03-05 10:20:30:040' AND d <= '2024-03-05 23:59:59:999'"
            << "WHERE d >= '2024-03-05 10:20:30.040' AND d <= '2024-03-05 23:59:59.999'";
        QTest::newRow("other colon texts untouched")
            << "SELECT '10:20:30:040', '2024-03-05 10:20:30' FROM t"
            << "SELECT '10:20:30:040', '2024-03-05 10:20:30' FROM t";
        QTest::newRow("NOLOCK hints removed")
            << "FROM [S].[T] WITH (NOLOCK)\nINNER JOIN [S].[U] with ( nolock ) ON a = b"
            << "FROM [T]\nINNER JOIN [U] ON a = b";
        // Leading [Db] and [S] go, but [Other] is not in the list, so [Other].[T2] stays whole.
        QTest::newRow("schema and database qualifiers removed")
            << "SELECT [S].[T].[c] FROM [Db].[S].[T] JOIN [Other].[T2] ON [S].[T].[a] = [Other].[T2].[a]"
            << "SELECT [T].[c] FROM [T] JOIN [Other].[T2] ON [T].[a] = [Other].[T2].[a]";
        // "[A] = expr" at the head of a select item becomes "expr AS [A]", and the padding around
        // '=' goes. The comma inside MIN(a, b) does not end the item, and the '=' after ON stays a
        // comparison.
        QTest::newRow("alias assignments become AS, joins keep their =")
            << "SELECT\n[A]   = [T].[x],\n[B] = MIN(a, b),\n[C] = [T].[y]\nFROM [T] INNER JOIN [U] ON [T].[k] = [U].[k]"
            << "SELECT\n[T].[x] AS [A],\nMIN(a, b) AS [B],\n[T].[y] AS [C]\nFROM [T] INNER JOIN [U] ON [T].[k] = [U].[k]";
        QTest::newRow("bare alias assignments become AS")
            << "SELECT\nPId                  = [T].[x],\nPName = LTRIM([T].[y])\nFROM [T] WHERE [T].[k] = 1"
            << "SELECT\n[T].[x] AS PId,\nLTRIM([T].[y]) AS PName\nFROM [T] WHERE [T].[k] = 1";
        // TOP 10 and the whitespace after it leave the select head, and LIMIT 10 goes after the
        // ORDER BY at the very end.
        QTest::newRow("TOP n becomes LIMIT n at the end")
            << "SELECT TOP 10\n      [T].[a],\n      [T].[b]\n      FROM [T]\n      ORDER BY [T].[a] DESC"
            << "SELECT [T].[a],\n      [T].[b]\n      FROM [T]\n      ORDER BY [T].[a] DESC LIMIT 10";
        QTest::newRow("TOP only as the statement's own")
            << "SELECT a FROM t WHERE b = 'SELECT TOP 5 x'\n"
            << "SELECT a FROM t WHERE b = 'SELECT TOP 5 x'\n";
        // The inner SELECT of the WITH clause is rewritten as well as the outer one.
        QTest::newRow("common table expression and main select both rewritten")
            << "WITH X AS ( SELECT [p] = MIN(UPI) FROM [Db].[S].[A] GROUP BY [UPI] ) SELECT [q] = X.[p] FROM X"
            << "WITH X AS ( SELECT MIN(UPI) AS [p] FROM [A] GROUP BY [UPI] ) SELECT X.[p] AS [q] FROM X";
    }

    // Rows for a rewriter built with no arguments.
    void rewriteFredOfficeForms_data()
    {
        QTest::addColumn<QString>("tsql");
        QTest::addColumn<QString>("sqlite");
        // The expected text is the year difference times 12 plus the month difference. The colon
        // literal inside the DATEDIFF gets its point as well.
        QTest::newRow("month difference")
            << "AND DATEDIFF(month, [P].[SentDate], '2024-03-05 10:00:00:000') < 2"
            << "AND ((CAST(strftime('%Y', '2024-03-05 10:00:00.000') AS INTEGER) - CAST(strftime('%Y', [P].[SentDate]) "
               "AS INTEGER)) * 12 + CAST(strftime('%m', '2024-03-05 10:00:00.000') AS INTEGER) - "
               "CAST(strftime('%m', [P].[SentDate]) AS INTEGER)) < 2";
        QTest::newRow("other DATEDIFF units untouched") << "DATEDIFF(day, a, b)" << "DATEDIFF(day, a, b)";
        // '+' around the ' ' literal becomes ||, while "x + 1", with no string beside it, stays
        // arithmetic.
        QTest::newRow("space join in an aliased column")
            << "SELECT\n[A] = [S].[L1] + ' ' +  [S].[L2],\n[B] = x + 1\nFROM [S]"
            << "SELECT\n[S].[L1] || ' ' ||  [S].[L2] AS [A],\nx + 1 AS [B]\nFROM [S]";
    }

    void rewriteFredOfficeForms()
    {
        QFETCH(QString, tsql);
        QFETCH(QString, sqlite);
        QCOMPARE(TSqlRewriter().rewrite(tsql), sqlite);
    }

    // Month boundaries counted as SQL Server counts them, on SQLite.
    void monthDifferenceRuns_data()
    {
        QTest::addColumn<QVariant>("sent");
        QTest::addColumn<QVariant>("difference");
        // Counts month boundaries, not elapsed time: month 3 minus month 2 gives 1, although more
        // than a month has passed.
        QTest::newRow("first day of the month before") << QVariant("2024-02-01 00:00:00.000") << QVariant(1);
        // Under five weeks before, yet two boundaries back: 3 - 1 = 2.
        QTest::newRow("last moment two months before") << QVariant("2024-01-31 23:59:59.999") << QVariant(2);
        QTest::newRow("same month") << QVariant("2024-03-31 10:00:00.000") << QVariant(0);
        // A sent date after the reference date gives a negative count.
        QTest::newRow("later month") << QVariant("2024-05-01 00:00:00.000") << QVariant(-2);
        // One year apart times 12, plus month 3 minus month 12, gives 3.
        QTest::newRow("across a year") << QVariant("2023-12-31 00:00:00.000") << QVariant(3);
        // A NULL sent date must give NULL, because strftime and arithmetic on NULL yield NULL in
        // SQLite.
        QTest::newRow("no sent date") << QVariant() << QVariant();
    }

    void monthDifferenceRuns()
    {
        QFETCH(QVariant, sent);
        QFETCH(QVariant, difference);
        {
            // An in-memory database is enough, since the query has no FROM and needs no table.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("months"));
            db.setDatabaseName(QStringLiteral(":memory:"));
            QVERIFY(db.open());
            QSqlQuery q(db);
            // The value goes in quoted, or as the bare keyword NULL so it reaches SQLite as a real
            // NULL.
            const QString sentText = sent.isNull() ? QStringLiteral("NULL") : QLatin1Char('\'') + sent.toString() + QLatin1Char('\'');
            QVERIFY2(q.exec(TSqlRewriter().rewrite(
                         QStringLiteral("SELECT DATEDIFF(month, %1, '2024-03-05 10:00:00:000')").arg(sentText)))
                         && q.next(),
                     qPrintable(q.lastError().text()));
            // Nullness is compared first, because toInt() of a NULL value would read as 0 and
            // match a real 0.
            QCOMPARE(q.value(0).isNull(), difference.isNull());
            if (!difference.isNull())
                QCOMPARE(q.value(0).toInt(), difference.toInt());
        }
        // Removal comes only after the block has destroyed db and q, because Qt warns when a
        // connection still in use is removed.
        QSqlDatabase::removeDatabase(QStringLiteral("months"));
    }

    void rewrite()
    {
        QFETCH(QString, tsql);
        QFETCH(QString, sqlite);
        const TSqlRewriter rewriter({QStringLiteral("Db"), QStringLiteral("S")});
        QCOMPARE(rewriter.rewrite(tsql), sqlite);
    }

    // A database whose schemas hold tables of the same names: each table
    // keeps its schema in its name, and columns are named by table alone.
    void schemaTables_data()
    {
        // A rewriter given an empty qualifier list and a database name. After FROM or JOIN, a
        // three-part name becomes [schema.table] AS [table]. Column references elsewhere keep only
        // the table part.
        QTest::addColumn<QString>("tsql");
        QTest::addColumn<QString>("sqlite");
        QTest::newRow("tables after FROM and JOIN, columns anywhere")
            << "SELECT [Integrations].[tavrin_hall].[Patient].[FirstName]\n"
               "FROM [Integrations].[tavrin_hall].[Scripts] WITH (NOLOCK)\n"
               "INNER JOIN [Integrations].[tavrin_hall].[Patient] WITH (NOLOCK)\n"
               "ON [Integrations].[tavrin_hall].[Scripts].[PatientId] = [Integrations].[tavrin_hall].[Patient].[PatientId]"
            << "SELECT [Patient].[FirstName]\n"
               "FROM [tavrin_hall.Scripts] AS [Scripts]\n"
               "INNER JOIN [tavrin_hall.Patient] AS [Patient]\n"
               "ON [Scripts].[PatientId] = [Patient].[PatientId]";
        // Only names that start with the given database change. The name in [Other] stays, and the
        // double space after FROM is kept.
        QTest::newRow("two schemas, other databases untouched")
            << "SELECT COUNT(*) FROM  [Integrations].[tavrin_pro].[Patient] JOIN [Other].[s].[t] ON 1 = 1"
            << "SELECT COUNT(*) FROM  [tavrin_pro.Patient] AS [Patient] JOIN [Other].[s].[t] ON 1 = 1";
    }

    void schemaTables()
    {
        QFETCH(QString, tsql);
        QFETCH(QString, sqlite);
        // Checks schema-qualified table names against a rewriter given a database name and no
        // qualifiers.
        QCOMPARE(TSqlRewriter({}, QStringLiteral("Integrations")).rewrite(tsql), sqlite);
    }

    // The trap the rewrite exists for: compared as text, a value stored with
    // a point before its milliseconds sorts before the same instant written
    // with a colon, so a row at the exact lower bound of a window falls out
    // unless the literal is rewritten; at the upper bound it would stay in
    // even one millisecond late.
    void windowBoundsNeedTheRewrite_data()
    {
        // rawMatches and rewrittenMatches say whether the one stored row falls inside the window
        // before and after the rewrite.
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("rawMatches");
        QTest::addColumn<bool>("rewrittenMatches");
        // The point sorts before the colon, so "...30.040" is less than "...30:040" and fails the
        // raw ">=". The rewritten bound is the same text, so it passes.
        QTest::newRow("exactly at from") << "2024-03-05 10:20:30.040" << false << true;
        QTest::newRow("exactly at to") << "2024-03-05 11:00:00.500" << true << true;
        QTest::newRow("1 ms before from") << "2024-03-05 10:20:30.039" << false << false;
        // Raw, "...00.501" still sorts below the "...00:500" bound, so the late row stays in.
        // Rewritten, ".501" exceeds ".500", so it falls out.
        QTest::newRow("1 ms after to") << "2024-03-05 11:00:00.501" << true << false;
    }

    void windowBoundsNeedTheRewrite()
    {
        QFETCH(QString, stored);
        QFETCH(bool, rawMatches);
        QFETCH(bool, rewrittenMatches);

        // A file in a temporary directory holds the table. The directory outlives the inner block,
        // so the connection closes before the file goes.
        QTemporaryDir dir;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("trap"));
            db.setDatabaseName(dir.filePath(QStringLiteral("trap.db")));
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("CREATE TABLE t (d DATETIME)")));
            QVERIFY(q.exec(QStringLiteral("INSERT INTO t VALUES ('%1')").arg(stored)));
            const QString tsql = QStringLiteral(
                "SELECT COUNT(*) FROM t WHERE d >= '2024-03-05 10:20:30:040' AND d <= '2024-03-05 11:00:00:500'");
            // The raw T-SQL runs on SQLite as it stands, because only its literals differ. The
            // comparison is between texts.
            QVERIFY(q.exec(tsql) && q.next());
            QCOMPARE(q.value(0).toInt() == 1, rawMatches);
            QVERIFY(q.exec(TSqlRewriter().rewrite(tsql)) && q.next());
            QCOMPARE(q.value(0).toInt() == 1, rewrittenMatches);
        }
        QSqlDatabase::removeDatabase(QStringLiteral("trap"));
    }

    // Fred Dispense's FoxPro forms, a rewrite of their own.
    void foxPro_data()
    {
        QTest::addColumn<QString>("foxPro");
        QTest::addColumn<QString>("sqlite");
        // A strict date literal {^yyyy/mm/dd} becomes a quoted date with dashes.
        QTest::newRow("strict date literals")
            << "WHERE sdispdate >= {^2024/03/01} AND sdispdate <= {^2024/12/31} ORDER BY srxno"
            << "WHERE sdispdate >= '2024-03-01' AND sdispdate <= '2024-12-31' ORDER BY srxno";
        QTest::newRow("an empty literal stays") << "WHERE d >= {^}" << "WHERE d >= {^}";
        QTest::newRow("isnull in iif")
            << "iif(isnull(drug.dcode), drugpriv.dschedule, drug.dschedule) as schedule"
            << "iif((drug.dcode IS NULL), drugpriv.dschedule, drug.dschedule) as schedule";
        // One-argument ISNULL, in either case, becomes a parenthesised IS NULL, and the spaces
        // inside the call go.
        QTest::newRow("upper-case ISNULL") << "ISNULL( a )" << "(a IS NULL)";
        QTest::newRow("two-argument ISNULL untouched") << "ISNULL(a, 0)" << "ISNULL(a, 0)";
        // Time stamp literals and a quoted logical value pass through unchanged.
        QTest::newRow("time stamps and logical columns untouched")
            << "sdatetime >= {ts'2024-03-05 10:00:00'} AND sstatus = 'O' as owing"
            << "sdatetime >= {ts'2024-03-05 10:00:00'} AND sstatus = 'O' as owing";
    }

    void foxPro()
    {
        QFETCH(QString, foxPro);
        QFETCH(QString, sqlite);
        // FoxProRewriter is called statically and needs no object.
        QCOMPARE(FoxProRewriter::rewrite(foxPro), sqlite);
        // Nothing of the T-SQL rewrite touches them, nor the other way round.
        QCOMPARE(TSqlRewriter().rewrite(foxPro), foxPro);
    }
};

TAVRIN_TEST_CORE_MAIN(TestTSqlRewriter)
#include "test_tsqlrewriter.moc"
