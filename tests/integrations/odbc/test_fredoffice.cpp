/*
 * Drives FredOfficeApi::getInvoices against a SQLite database reached over ODBC, with each
 * statement rewritten on the way, and checks the invoices it emits, the statement texts and every
 * failure path. Each read goes through read(), which calls getInvoices, waits until one of the
 * complete or failed signals has fired and hands the items to an Invoices holder that deletes
 * them. Line TPPs come from a FredLookups object while it is active and answers, else from the
 * shipped mapping table. FakeFred supplies those answers from a hash and records every code asked,
 * and one test uses a real FredApi on a FredFixture instead. initTestCase registers the driver,
 * installs the rewrite and fills both fixtures; init resets the fake, the log and the mapping
 * resource before each test.
 */
#include "core/fredlookups.h"
#include "odbc/fredapi.h"
#include "odbc/fredofficeapi.h"
#include "odbc/fredofficestatements.h"
#include "odbc/odbcstatement.h"

#include "foxprorewriter.h"
#include "fredfixture.h"
#include "fredofficefixture.h"
#include "logcapture.h"
#include "odbcstandin.h"
#include "statementdata.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include "log/logger.h"

#include <QHash>
#include <QScopedPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Non-zero milliseconds at both ends show in the filled statements as ":250" and ":750" after the
// seconds.
QDateTime windowStart()
{
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0, 250));
}

QDateTime windowEnd()
{
    return QDateTime(QDate(2024, 3, 5), QTime(18, 30, 15, 750));
}

// Fred Dispense as a table of answers.
class FakeFred : public FredLookups
{
public:
    // Returned by isActive; mappingSources, shippedTable and followsFredDispense turn it off, and
    // init turns it back on.
    bool active = true;
    // Code to TPP; a code with no entry is answered with an empty string and ok true, like an
    // empty answer from an active lookup.
    QHash<QString, QString> tpps;
    // Every code getTPP received, repeats kept, so a test can tell whether the lookup was asked at
    // all.
    QStringList asked;
    bool isActive() const override { return active; }
    // Only TPPs are looked up in these tests; the other lookups give fixed answers.
    QString getFredDrugCodeForBarcode(const QString &, bool *) override { return {}; }
    QString getTPP(const QString &code, bool *ok) override
    {
        asked << code;
        if (ok)
            *ok = true;
        return tpps.value(code);
    }
    QString getDrugSchedule(const QString &, bool *) override { return {}; }
    int getPackSize(const QString &, bool *) override { return 1; }
};

// Exposes FredOfficeApi's connection mutex so failures can hold it while a read runs.
class FredOfficeUnderTest : public FredOfficeApi
{
public:
    using FredOfficeApi::FredOfficeApi;
    QMutex &connectionLock() { return *mutex; }
};

// Owns the items of one completed read and deletes them on destruction; reason is the failed
// signal's fourth argument.
struct Invoices
{
    QList<IntegrationInvoiceItem *> items;
    bool ok = false;
    QString reason;
    ~Invoices() { qDeleteAll(items); }
    // Linear search by source id; gives nullptr when no item has that id.
    const IntegrationInvoiceItem *withId(const QString &id) const
    {
        for (const IntegrationInvoiceItem *item : items) {
            if (item->invoiceSourceID() == id)
                return item;
        }
        return nullptr;
    }
    // Ids in the order the signal delivered the items.
    QStringList ids() const
    {
        QStringList out;
        for (const IntegrationInvoiceItem *item : items)
            out << item->invoiceSourceID();
        return out;
    }
};

void read(FredOfficeApi &api, const QDateTime &from, const QDateTime &to, Invoices &out)
{
    // The spies are attached before getInvoices, so a signal emitted during the call itself is
    // still counted.
    QSignalSpy complete(&api, &IntegrationApi::getInvoicesComplete);
    QSignalSpy failed(&api, &IntegrationApi::getInvoicesFailed);
    api.getInvoices(from, to, true);
    // Spins the event loop for up to ten seconds until one of the two signals has fired; complete
    // carries the items at index 0, failed the reason at index 3.
    QTRY_VERIFY_WITH_TIMEOUT(complete.count() + failed.count() == 1, 10000);
    out.ok = complete.count() == 1;
    if (out.ok) {
        out.items = complete.at(0).at(0).value<QList<IntegrationInvoiceItem *>>();
        // Every completed read must carry true as its second argument.
        QCOMPARE(complete.at(0).at(1).toBool(), true);
    } else {
        out.reason = failed.at(0).at(3).toString();
    }
}

} // namespace

// Fred Office's invoice read on a SQLite stand-in of its tables (the SQLite
// ODBC driver under the SQL Server names), with its lines mapped to AMT
// codes through Fred Dispense or the shipped table.
class TestFredOffice : public QObject
{
    Q_OBJECT

private:
    // Holds the office database file, the Fred folder, short.txt and the databases made for single
    // failures.
    QTemporaryDir dir;
    QScopedPointer<LogCapture> log;
    QScopedPointer<FredOfficeFixture> office;
    // Knows one TPP, for 3TC1, which realFredDispense expects; 3TC2 is left to the shipped table.
    QScopedPointer<FredFixture> fred;
    // Shared by the tests that pass it to FredOfficeApi; init resets it.
    FakeFred fake;

    void fill()
    {
        FredOfficeFixture &f = *office;
        // Invoice "10": three lines in row order; "9" one line; "7" from two
        // suppliers; invoice 4 lies a millisecond past the window.
        QVERIFY(f.addLine(1, windowStart(), {{"InvoiceId", 1}, {"InvoiceNumber", "10"}, {"Code", "3TC1"},
                                             {"Schedule", "8"}, {"Name", "First"}}));
        // PackSize 0 gives a line quantity of 0, not a default.
        QVERIFY(f.addLine(2, windowStart(), {{"InvoiceId", 1}, {"Code", "3TC2"}, {"Schedule", "8A"}, {"PackSize", 0},
                                             {"Name", "Second"}}));
        // invoicesAndLines expects S8 true for "8" and "8A" and false for this "S8" and for a NULL
        // schedule.
        QVERIFY(f.addLine(3, windowStart(), {{"InvoiceId", 1}, {"Code", "NOMAP"}, {"Schedule", "S8"}, {"Name", "Third"}}));
        // Modified exactly at windowEnd and still inside the window: the end bound is inclusive,
        // as the "<=" in the statement shows.
        QVERIFY(f.addLine(4, windowEnd(), {{"InvoiceId", 2}, {"InvoiceNumber", "9"}, {"Code", "ZZZZ13"},
                                           {"Schedule", QVariant()}, {"SupplierId", 2}}));
        // The same number "7" from suppliers 3 and 4, delivered as fredOffice-7 and
        // fredOffice-7-4.
        QVERIFY(f.addLine(5, windowStart().addSecs(60), {{"InvoiceId", 3}, {"InvoiceNumber", "7"}, {"SupplierId", 3}}));
        QVERIFY(f.addLine(6, windowStart().addSecs(60), {{"InvoiceId", 4}, {"InvoiceNumber", "7"}, {"SupplierId", 4}}));
        QVERIFY(f.addLine(7, windowEnd().addMSecs(1), {{"InvoiceId", 5}, {"InvoiceNumber", "late"}}));
        // Supplier 4's next invoice "7", an hour after the window.
        QVERIFY(f.addLine(12, windowEnd().addSecs(3600), {{"InvoiceId", 10}, {"InvoiceNumber", "7"}, {"SupplierId", 4}}));
        // Not counted: an open invoice, an order of another type, an order
        // sent two months before the window's month, one with no sent date.
        QVERIFY(f.addLine(8, windowStart(), {{"InvoiceId", 6}, {"InvoiceNumber", "open"}, {"IsClosed", 0}}));
        QVERIFY(f.addLine(9, windowStart(), {{"InvoiceId", 7}, {"InvoiceNumber", "type"}, {"PurchaseOrderType", 1}}));
        QVERIFY(f.addLine(10, windowStart(), {{"InvoiceId", 8}, {"InvoiceNumber", "old"},
                                              {"SentDate", QDateTime(QDate(2024, 1, 31), QTime(23, 59))}}));
        QVERIFY(f.addLine(11, windowStart(), {{"InvoiceId", 9}, {"InvoiceNumber", "unsent"}, {"SentDate", QVariant()}}));
        // Two Fred drugs of line 5's item: the lower status stays; a status
        // tie is broken by the code.
        QVERIFY(f.exec("INSERT INTO doDrug VALUES (105, 5, 'Other', 1, '0AAA', '', 30)"));
        QVERIFY(f.exec("INSERT INTO doDrug VALUES (106, 6, 'Tied', 0, '0AAA', '', 30)"));
    }

    void useRewrites()
    {
        // Every statement passes through FoxProRewriter, then TSqlRewriter, before it reaches the
        // driver; the rewriter is captured by value, so the lambda keeps its own copy after this
        // function returns.
        const TSqlRewriter rewriter;
        OdbcStatement::setRewriteForTesting(
            [rewriter](const QString &sql) { return rewriter.rewrite(FoxProRewriter::rewrite(sql)); });
    }

    void connect(FredOfficeApi &api, const QString &path)
    {
        // Inside this class this name hides QObject::connect; only the database name changes
        // between tests, as the path of the database file.
        api.setServerName(QStringLiteral("127.0.0.1"));
        api.setDatabaseName(path);
        api.setUsername(QStringLiteral("office"));
        api.setPassword(QStringLiteral("not-a-real-secret"));
    }

private slots:
    void initTestCase()
    {
        // Registered before any FredOfficeApi is made, so the driver name the class picks opens
        // the SQLite database.
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        // Installed under the system temporary path, where openFailsAtOnceOnAClosedPort later adds
        // a second driver.
        QVERIFY(FredFixture::installStandIn(QDir::tempPath() + QStringLiteral("/odbc-standin"), true));
        // Set before any statement is prepared.
        useRewrites();
        log.reset(new LogCapture);
        qInstallMessageHandler(Logger::loggerMessageHandler);
        office.reset(new FredOfficeFixture(dir.filePath(QStringLiteral("office.db"))));
        QVERIFY2(office->isValid(), qPrintable(office->lastError()));
        fill();
        fred.reset(new FredFixture(dir.filePath(QStringLiteral("Fred"))));
        QVERIFY(fred->insert("drugamt", {{"amtdcode", "3TC1"}, {"tpp", "99990001"}}));
    }

    void init()
    {
        log->clear();
        fake.active = true;
        fake.tpps.clear();
        fake.asked.clear();
        // Undoes any resource a shippedTable row set, so later reads use the shipped table.
        FredOfficeApi::setMappingResourceForTesting(QString());
    }

    void statementText()
    {
        // The unfilled templates must equal the data files exactly.
        QCOMPARE(FredOfficeStatements::invoices(), StatementData::file(QStringLiteral("fredoffice_invoices.sql")));
        // One pass: %3 is from again, and a filled text is not searched again.
        const QString filled = FredOfficeStatements::invoices(windowStart(), windowEnd());
        // Timestamps are written as year-month-day, then hours, minutes and seconds with a colon
        // before the milliseconds, and both window bounds are inclusive.
        QVERIFY(filled.contains(QStringLiteral("[doInvoice].[Modified] >= '2024-03-05 10:00:00:250'")));
        QVERIFY(filled.contains(QStringLiteral("[doInvoice].[Modified] <= '2024-03-05 18:30:15:750'")));
        // The month difference of the sent date is counted from the window start, since that
        // placeholder is filled with from.
        QVERIFY(filled.contains(QStringLiteral("DATEDIFF(month, [doPurchaseOrder].[SentDate], '2024-03-05 10:00:00:250')")));
        QCOMPARE(FredOfficeStatements::testConnection(), QStringLiteral("SELECT COUNT(*) FROM doDrug"));
        QCOMPARE(FredOfficeStatements::invoiceNumberSuppliers(),
                 StatementData::file(QStringLiteral("fredoffice_invoice_number_suppliers.sql")));
        const QString suppliers = FredOfficeStatements::invoiceNumberSuppliers(windowStart(), windowEnd());
        QVERIFY(suppliers.contains(QStringLiteral("[Modified] >= '2024-03-05 10:00:00:250'")));
        QVERIFY(suppliers.contains(QStringLiteral("[Modified] <= '2024-03-05 18:30:15:750'")));
    }

    void invoicesAndLines()
    {
        // fake holds no TPPs; this test checks ids, counts, quantities, schedules and supplier
        // fields, not TPPs.
        FredOfficeApi api(&fake);
        connect(api, office->path());
        Invoices invoices;
        read(api, windowStart(), windowEnd(), invoices);
        QVERIFY(invoices.ok);
        // "10" before "7" before "9": text order of the numbers.
        QCOMPARE(invoices.ids(), QStringList({"fredOffice-10", "fredOffice-7", "fredOffice-7-4", "fredOffice-9"}));
        // logPrefix builds the header line for this window; linesAfter returns the lines that
        // followed it.
        const QString prefix = api.logPrefix(QStringLiteral("getInvoices"), windowStart(), windowEnd());
        // The count is of the invoices delivered: "7" is two.
        QCOMPARE(log->linesAfter(prefix), QStringList({"    START", "    Found 4 invoice(s)", "    COMPLETE"}));

        const IntegrationInvoiceItem *ten = invoices.withId(QStringLiteral("fredOffice-10"));
        // Lines keep the order of their row numbers.
        const QList<IntegrationInvoiceLine> lines = ten->productLines();
        QCOMPARE(lines.size(), 3);
        QCOMPARE(lines.at(0).IncomingProductName, QStringLiteral("First"));
        QCOMPARE(lines.at(0).MatchName, QStringLiteral("3TC1"));
        QCOMPARE(lines.at(0).Quantity, 60.0); // 2 packs of 30
        QCOMPARE(lines.at(0).S8, true);       // "8"
        QCOMPARE(lines.at(1).Quantity, 0.0);  // pack size 0
        QCOMPARE(lines.at(1).S8, true);       // "8A"
        QCOMPARE(lines.at(2).S8, false);      // "S8"
        QCOMPARE(invoices.withId(QStringLiteral("fredOffice-9"))->productLines().at(0).S8, false); // NULL
        // The rows of invoice "10" set no SupplierId, yet it reads as Supplier 1; its AddressLine1
        // and AddressLine2 come back joined by one space.
        QCOMPARE(ten->supplierOrganisationName(), QStringLiteral("Supplier 1"));
        QCOMPARE(ten->supplierAddress(), QStringLiteral("1 Main St Level 2"));
        QCOMPARE(ten->supplierCity(), QStringLiteral("Sydney"));
        QCOMPARE(ten->supplierState(), QStringLiteral("NSW"));
        QCOMPARE(ten->supplierWorkPhone(), QStringLiteral("0290000001"));
        QCOMPARE(ten->supplierEmail(), QStringLiteral("orders1@example.test"));
        QCOMPARE(ten->notes(), QStringLiteral("Remark 1"));
        QCOMPARE(ten->invoiceNumber(), QStringLiteral("10"));
        // The received date keeps the milliseconds of the time given to addLine.
        QCOMPARE(ten->dateReceived(), windowStart());
        QCOMPARE(ten->transferType(), 0);

        // Two suppliers with one number: two invoices, each its own supplier.
        QCOMPARE(invoices.withId(QStringLiteral("fredOffice-7"))->supplierOrganisationName(), QStringLiteral("Supplier 3"));
        QCOMPARE(invoices.withId(QStringLiteral("fredOffice-7-4"))->supplierOrganisationName(), QStringLiteral("Supplier 4"));
        // Of two drugs of one item the lower status stays; a tie keeps the lower code.
        QCOMPARE(invoices.withId(QStringLiteral("fredOffice-7"))->productLines().at(0).MatchName, QStringLiteral("3TC1"));
        QCOMPARE(invoices.withId(QStringLiteral("fredOffice-7-4"))->productLines().at(0).MatchName, QStringLiteral("0AAA"));
    }

    // A number met again in a later window, alone there, keeps the id its
    // supplier has in every window: supplier 3 holds "7" in the table.
    void aNumberAgainInALaterWindowKeepsItsSupplierId()
    {
        FredOfficeApi api(&fake);
        connect(api, office->path());
        Invoices invoices;
        // The window runs from one second past windowEnd to two hours past it, so only InvoiceId
        // 10, an hour past windowEnd, falls inside.
        read(api, windowEnd().addSecs(1), windowEnd().addSecs(7200), invoices);
        QVERIFY(invoices.ok);
        // Alone in its window, it still gets the -4 suffix, as it does in the first window.
        QCOMPARE(invoices.ids(), QStringList({"fredOffice-7-4"}));
        QCOMPARE(invoices.items.at(0)->supplierOrganisationName(), QStringLiteral("Supplier 4"));
    }

    // The AMT code: Fred Dispense's while it is active and knows it, else
    // the shipped table's, else none.
    void mappingSources_data()
    {
        QTest::addColumn<bool>("fredActive");
        QTest::addColumn<QString>("fredTpp");
        QTest::addColumn<QString>("expected");
        // An active lookup's non-empty answer wins over the shipped table.
        QTest::newRow("Fred active and knows the code") << true << "55550001" << "55550001";
        // An empty answer falls back to the shipped table.
        QTest::newRow("Fred active, answers empty") << true << "" << "12734011000036103";
        // An inactive lookup is not asked at all, which the check on fake.asked confirms.
        QTest::newRow("Fred inactive") << false << "55550001" << "12734011000036103";
    }

    void mappingSources()
    {
        QFETCH(bool, fredActive);
        QFETCH(QString, fredTpp);
        QFETCH(QString, expected);
        fake.active = fredActive;
        fake.tpps.insert(QStringLiteral("3TC1"), fredTpp);
        FredOfficeApi api(&fake);
        connect(api, office->path());
        Invoices invoices;
        // A zero-length window at windowStart holds only invoice "10"; the "7" rows are a minute
        // later.
        read(api, windowStart(), windowStart(), invoices);
        QCOMPARE(invoices.ids(), QStringList({"fredOffice-10"}));
        const QList<IntegrationInvoiceLine> lines = invoices.items.at(0)->productLines();
        QCOMPARE(lines.at(0).ProductTPP, expected);
        QCOMPARE(fake.asked.contains(QStringLiteral("3TC1")), fredActive);
        // 3TC2 has no entry in the fake, so its TPP always comes from the shipped table.
        QCOMPARE(lines.at(1).ProductTPP, QStringLiteral("13089011000036102"));
        // NOMAP is in neither source: an empty TPP and the logged line below.
        QCOMPARE(lines.at(2).ProductTPP, QString());
        QVERIFY(log->lines().contains(
            QStringLiteral("FredOfficeApi::getFredOfficeMapping(): Unable to find AMT mapping for Fred Drug Code:NOMAP")));
    }

    // A real Fred Dispense on its fixture: it knows 3TC1, not 3TC2.
    void realFredDispense()
    {
        // A FredApi on the Fred fixture, which holds only 3TC1, so 3TC2 falls back to the shipped
        // table.
        FredApi fredApi;
        fredApi.setPath(fred->folder());
        fredApi.setEnabled(true);
        fredApi.setActive(true);
        FredOfficeApi api(&fredApi);
        connect(api, office->path());
        Invoices invoices;
        read(api, windowStart(), windowStart(), invoices);
        const QList<IntegrationInvoiceLine> lines = invoices.items.at(0)->productLines();
        QCOMPARE(lines.at(0).ProductTPP, QStringLiteral("99990001"));
        QCOMPARE(lines.at(1).ProductTPP, QStringLiteral("13089011000036102"));
    }

    // The shipped table: its header read as a pair, every line kept; a
    // table that cannot be read maps nothing and is tried again.
    void shippedTable_data()
    {
        QTest::addColumn<QString>("resource");
        // The Map size logged after the table is read; an empty resource keeps the shipped table.
        QTest::addColumn<int>("size");
        QTest::newRow("shipped") << "" << 5;
        QTest::newRow("missing") << "missing.txt" << 0;
        // short.txt holds a header, a line with one field, a blank line and 3TC1 with 111 after
        // two spaces: the header and 3TC1 make 2 entries, and the other two lines are skipped.
        QTest::newRow("short lines skipped") << "short.txt" << 2;
    }

    void shippedTable()
    {
        QFETCH(QString, resource);
        QFETCH(int, size);
        // Written for every row, but read only by the row that names it.
        QFile shortLines(dir.filePath(QStringLiteral("short.txt")));
        QVERIFY(shortLines.open(QIODevice::WriteOnly));
        shortLines.write("FredDrugCode\tAMTTPP\r\nLONELY\r\n\r\n3TC1  111\r\n");
        shortLines.close();
        if (!resource.isEmpty())
            FredOfficeApi::setMappingResourceForTesting(dir.filePath(resource));
        // With the lookup inactive every code goes to the table, so the table's content shows in
        // the TPPs.
        fake.active = false;
        FredOfficeApi api(&fake);
        connect(api, office->path());
        Invoices invoices;
        read(api, windowStart(), windowStart(), invoices);
        QVERIFY(invoices.ok);
        const QStringList sizes = log->lines().filter(QStringLiteral("FredOfficeApi::buildAMTDrugMapping(): Map size: "));
        QVERIFY(!sizes.isEmpty());
        QCOMPARE(sizes.first(), QStringLiteral("FredOfficeApi::buildAMTDrugMapping(): Map size: %1").arg(size));
        const bool missing = resource == QLatin1String("missing.txt");
        // Each code of the invoice tries an unreadable table again.
        QCOMPARE(log->lines().filter(QStringLiteral("Unable to read mapping file")).size(), missing ? 3 : 0);
        // Invoice "10" has three codes: a table that could not be read is read again for each of
        // them, logging three sizes, while one that was read is read once.
        QCOMPARE(sizes.size(), missing ? 3 : 1);
        if (resource == QLatin1String("short.txt"))
            QCOMPARE(invoices.items.at(0)->productLines().at(0).ProductTPP, QStringLiteral("111"));
    }

    void failures_data()
    {
        // failure picks the setup in failures; line is the text that must appear in exactly one
        // log line.
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("line");
        QTest::newRow("lock held") << "lock held" << " TIMED OUT";
        QTest::newRow("invalid from") << "invalid from" << "    FAILED: Invalid fromDate";
        QTest::newRow("invalid to") << "invalid to" << "    FAILED: Invalid toDate";
        QTest::newRow("database does not open") << "open" << "    FAILED: Database Failed to open - ";
        QTest::newRow("statement refused") << "prepare"
                                           << "FredOfficeApi::getInvoices::<lambda_2>::operator (): Unable to prepare query";
        QTest::newRow("execution fails") << "execute" << "Debug: Failed to execute statement, error: ";
    }

    // Every failure is reported as failed, never as an empty window.
    void failures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, line);
        QString path = office->path();
        QDateTime from = windowStart();
        QDateTime to = windowEnd();
        if (failure == QLatin1String("invalid from"))
            from = QDateTime();
        else if (failure == QLatin1String("invalid to"))
            to = QDateTime();
        else if (failure == QLatin1String("open"))
            path = dir.filePath(QStringLiteral("missing/folder/office.db"));
        else if (failure == QLatin1String("prepare") || failure == QLatin1String("execute")) {
            // A database per failure, with one line so the statement has a row to reach; dropping
            // doSupplier makes the invoice statement fail to prepare.
            path = dir.filePath(failure + QStringLiteral(".db"));
            // Destroyed at the end of this branch, before the api opens the same file.
            FredOfficeFixture broken(path);
            QVERIFY(broken.addLine(1, windowStart()));
            QVERIFY(broken.exec("DROP TABLE doSupplier"));
            if (failure == QLatin1String("execute"))
                QVERIFY(broken.exec("CREATE VIEW doSupplier AS SELECT Id + abs(-9223372036854775807 - 1) AS Id, "
                                    "'' AS Company, '' AS AddressLine1, '' AS AddressLine2, '' AS City, "
                                    "'' AS AddressState, '' AS PhoneNumber, '' AS FaxNumber, '' AS EmailAddress "
                                    "FROM doDrug"));
        }
        // The subclass only adds access to the lock, which the "lock held" row uses.
        FredOfficeUnderTest api(&fake);
        connect(api, path);
        // Cleared after the fixture setup, so the count below sees only the read's lines.
        log->clear();
        const bool locked = failure == QLatin1String("lock held");
        // Held on the test thread for the whole read; the row expects a line containing " TIMED
        // OUT".
        if (locked)
            api.connectionLock().lock();
        Invoices invoices;
        read(api, from, to, invoices);
        if (locked)
            api.connectionLock().unlock();
        QVERIFY(!invoices.ok);
        // Exactly one matching line, so each failure is logged once.
        QVERIFY2(log->lines().filter(line).size() == 1, qPrintable(log->text()));
        QVERIFY(!log->contains(QStringLiteral("COMPLETE")));
        // No named connection may remain after a failed read.
        QVERIFY(!QSqlDatabase::contains(QStringLiteral("FRED OFFICE DRIVER")));
    }

    void emptyWindow()
    {
        // An empty window must complete with no items and a count of 0, unlike every failure
        // above, which must fail.
        FredOfficeApi api(&fake);
        connect(api, office->path());
        Invoices invoices;
        const QDateTime day(QDate(2024, 6, 1), QTime(0, 0));
        read(api, day, day.addDays(1), invoices);
        QVERIFY(invoices.ok);
        QVERIFY(invoices.items.isEmpty());
        QCOMPARE(log->linesAfter(api.logPrefix(QStringLiteral("getInvoices"), day, day.addDays(1))),
                 QStringList({"    START", "    Found 0 invoice(s)", "    COMPLETE"}));
    }

    void followsFredDispense()
    {
        FredOfficeApi api(&fake);
        api.setEnabled(true);
        api.setActive(true);
        // updateFredApiActive copies the lookup's isActive into the api, and logs when that turns
        // it off.
        api.updateFredApiActive();
        QVERIFY(api.isActive());
        fake.active = false;
        api.updateFredApiActive();
        QVERIFY(!api.isActive());
        QVERIFY(log->lines().contains(QStringLiteral("FRED Office integration deactivated")));
        // Nothing of this class reads scripts.
        bool ok = false;
        // Scripts come back empty with ok true, not as a failure.
        QVERIFY(api.getScriptsSync(windowStart(), windowEnd(), nullptr, &ok).isEmpty());
        QVERIFY(ok);
        QCOMPARE(api.dispensingName(), QStringLiteral("fredoffice"));
    }

    void connectionTest()
    {
        FredOfficeApi api(&fake);
        connect(api, office->path());
        // testConnection runs the doDrug count shown in statementText; the empty fixture has no
        // drug rows and fails with the message below.
        QVERIFY(api.testConnection());
        FredOfficeFixture empty(dir.filePath(QStringLiteral("empty.db")));
        api.setDatabaseName(empty.path());
        QVERIFY(!api.testConnection());
        QCOMPARE(api.error(), QStringLiteral("Drugs have not imported from FRED Dispense"));
    }

    // Last: a FreeTDS driver under a newer SQL Server name, which objects
    // made from now on pick, to a loopback port where nothing listens.
    void openFailsAtOnceOnAClosedPort()
    {
        // Added before the api is constructed, so the constructor picks this newer name, as
        // driver() confirms.
        QVERIFY(OdbcStandIn::addDriver(QDir::tempPath() + QStringLiteral("/odbc-standin"),
                                       QStringLiteral("ODBC Driver 19 for SQL Server"), OdbcStandIn::freeTdsDriver()));
        FredOfficeApi api(&fake);
        QCOMPARE(api.driver(), QStringLiteral("ODBC Driver 19 for SQL Server"));
        // Host and port joined by a comma; nothing listens on that port, and the open must fail
        // within the 5000 ms checked below.
        api.setServerName(QStringLiteral("127.0.0.1,%1").arg(OdbcStandIn::closedLoopbackPort()));
        api.setDatabaseName(QStringLiteral("office"));
        QElapsedTimer clock;
        clock.start();
        Invoices invoices;
        read(api, windowStart(), windowEnd(), invoices);
        QVERIFY(!invoices.ok);
        QVERIFY(clock.elapsed() < 5000);
        QVERIFY(log->lines().filter(QStringLiteral("    FAILED: Database Failed to open - ")).size() == 1);
        QVERIFY(!api.testConnection());
        // testConnection's message says "Database failed" in lower case, while the read logs
        // "Database Failed".
        QVERIFY(api.error().startsWith(QLatin1String("Database failed to open, error: ")));
    }
};

TAVRIN_TEST_MAIN(TestFredOffice)
#include "test_fredoffice.moc"
