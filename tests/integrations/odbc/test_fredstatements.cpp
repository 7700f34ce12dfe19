/*
 * Checks the statement texts that FredStatements builds, and then runs each one through the real
 * ODBC driver. Four windowed statements are compared exactly with data files. The two fixed
 * statements are compared with literal text, the patient column list is checked by counting its
 * separators, and the date and time formats are checked as well. statementNamed turns a data-row
 * name into a built statement and is shared by texts and runsOnTheStandIn. initTestCase must
 * succeed first, because it installs the driver files and writes the single script row and the
 * single auditrx row whose counts runsOnTheStandIn expects.
 */
#include "odbc/fredapi.h"
#include "odbc/fredstatements.h"
#include "odbc/odbcread.h"
#include "odbc/odbcstatement.h"

#include "fredfixture.h"
#include "statementdata.h"
#include "testenvironment.h"

#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Every time in this file falls in one fixed month, on the given day at a whole hour, so each
// window and each inserted row can be lined up by day and hour alone.
QDateTime at(int day, int hour)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, 0));
}

// Any name that matches none of the checks falls through to the terminal configuration statement,
// so a misspelt data-row name runs that statement and raises no error.
QString statementNamed(const QString &name)
{
    // The scripts windows run from day 1 at 23:00 to day 3 at 00:00, which encloses the script
    // dated day 2. The extraction windows run from day 5 at 10:00 to day 6, which encloses the
    // auditrx row at day 5 12:00. That is why runsOnTheStandIn expects one row from each.
    if (name == QLatin1String("scripts"))
        return FredStatements::scripts(at(1, 23), at(3, 0));
    if (name == QLatin1String("scriptsSync"))
        return FredStatements::scriptsSync(at(1, 23), at(3, 0));
    if (name == QLatin1String("extractPatients"))
        return FredStatements::extractPatients(at(5, 10), at(6, 0));
    if (name == QLatin1String("extractScripts"))
        return FredStatements::extractScripts(at(5, 10), at(6, 0));
    if (name == QLatin1String("extractAllPatients"))
        return FredStatements::extractAllPatients();
    return FredStatements::terminalConfiguration();
}

} // namespace

// Fred Dispense's statements are fixed texts: kept as data files beside
// this test, compared character for character, and each run on the FoxPro
// stand-in through the real ODBC driver once its two FoxPro forms are
// rewritten.
class TestFredStatements : public QObject
{
    Q_OBJECT

private:
    // Holds both the installed driver files and the data folder; everything is removed when the
    // test object is destroyed.
    QTemporaryDir dir;
    QScopedPointer<FredFixture> fred;

private slots:
    void initTestCase()
    {
        // A failed QVERIFY here ends initTestCase, and Qt Test then skips every other test
        // function.
        QVERIFY(FredFixture::installStandIn(dir.filePath(QStringLiteral("odbc")), false));
        fred.reset(new FredFixture(dir.filePath(QStringLiteral("Fred"))));
        QVERIFY2(fred->isValid(), qPrintable(fred->lastError()));
        // The script is added before the auditrx row that refers to srxno 1.
        QVERIFY(fred->addScript(1, QDate(2024, 3, 2)));
        QVERIFY(fred->insert(QStringLiteral("auditrx"), {{"srxno", 1}, {"sdatetime", at(5, 12)}}));
    }

    void texts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("scripts") << "scripts" << "fred_scripts.sql";
        QTest::newRow("scripts, sync") << "scriptsSync" << "fred_scripts_sync.sql";
        QTest::newRow("patient extraction") << "extractPatients" << "fred_extract_patients.sql";
        QTest::newRow("script extraction") << "extractScripts" << "fred_extract_scripts.sql";
    }

    void texts()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        // QCOMPARE checks the texts character for character, so trailing spaces and line breaks in
        // the data files count.
        QCOMPARE(statementNamed(name), StatementData::file(file));
    }

    void fixedTexts()
    {
        QCOMPARE(FredStatements::extractAllPatients(), QStringLiteral("SELECT * FROM patient"));
        QCOMPARE(FredStatements::terminalConfiguration(), QStringLiteral("SELECT ctermid, csysdbpath FROM confsys"));
        const QString columns = FredStatements::patientColumns();
        // There are 52 commas. 47 of them are followed by a line break and a 36-space indent, and
        // 5 by a tab. Since 47 + 5 = 52, every comma is checked for one of these two layouts.
        QCOMPARE(columns.count(QLatin1Char(',')), 52);
        QCOMPARE(columns.count(QStringLiteral(",\n") + QString(36, QLatin1Char(' '))), 47);
        QCOMPARE(columns.count(QStringLiteral(",\t")), 5);
    }

    // Times of day play no part in the script reads' window.
    void windowTexts()
    {
        // dateText keeps only the day, in slash-separated form, so 23:59:59 still prints as the
        // same day.
        QCOMPARE(FredStatements::dateText(QDateTime(QDate(2024, 3, 1), QTime(23, 59, 59))), QStringLiteral("2024/03/01"));
        // timeStampText cuts off milliseconds instead of rounding: 07:05:09.999 prints as
        // 07:05:09.
        QCOMPARE(FredStatements::timeStampText(QDateTime(QDate(2024, 3, 1), QTime(7, 5, 9, 999))),
                 QStringLiteral("2024-03-01 07:05:09"));
    }

    void runsOnTheStandIn_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("rows");
        QTest::newRow("scripts") << "scripts" << 1;
        QTest::newRow("scripts, sync") << "scriptsSync" << 1;
        QTest::newRow("patient extraction") << "extractPatients" << 1;
        QTest::newRow("script extraction") << "extractScripts" << 1;
        QTest::newRow("every patient") << "extractAllPatients" << 1;
        // Expects zero rows, since initTestCase writes nothing to confsys.
        QTest::newRow("terminal configuration") << "terminalConfiguration" << 0;
    }

    void runsOnTheStandIn()
    {
        QFETCH(QString, name);
        QFETCH(int, rows);
        FredApi api;
        // FredApi is pointed at the fixture folder, and its connection() is what withConnection
        // opens.
        api.setPath(fred->folder());
        int count = 0;
        QString failure;
        QVERIFY(OdbcRead::withConnection(api.connection(), &failure, [&](QSqlDatabase &db) {
            QSqlQuery query(db);
            if (!OdbcStatement::prepare(query, statementNamed(name)) || !query.exec()) {
                failure = query.lastError().text();
                return;
            }
            // Rows are counted by stepping through the result with next().
            while (query.next())
                ++count;
        }));
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        QCOMPARE(count, rows);
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredStatements)
#include "test_fredstatements.moc"
