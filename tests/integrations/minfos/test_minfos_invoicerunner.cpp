// The Minfos invoice runner against the stand-in's fixture pharmacy: which
// headers pass, the line searches of each batch, every field of a record
// and a line, the header search's pages, and every failing step.
#include "minfosinvoicefixture.h"
#include "minfosprovidertesting.h"

#include "logcapture.h"
#include "minfos/asyncinvoicerunner.h"
#include "testenvironment.h"

#include <QSignalSpy>
#include <QTest>

#include <climits>

using namespace MinfosProviderTesting;
using namespace MinfosInvoiceFixture;

namespace {

// Made after the test environment has pinned the time zone.
QDateTime windowFrom()
{
    // This is local time; the header search uses only its date, which becomes the first tdate key
    // checked in batchesOfTheExample.
    return QDateTime(QDate(2026, 3, 1), QTime(0, 0));
}

QDateTime windowTo()
{
    // The window ends before today, so the runner searches it as given (see shiftWhenToIsToday).
    return QDateTime(QDate(2026, 3, 31), QTime(23, 59));
}

QString windowPrefix(const QDateTime &from, const QDateTime &to, int callId = 0)
{
    // The prefix the runner puts on each log line of one getInvoices call: both ends in
    // Qt::TextDate form, then four spaces before the message. contains and linesAfter match on it,
    // so it must equal the runner's format character for character.
    return QStringLiteral("Minfos::AsyncInvoiceRunner::getInvoices(%1, %2, callId %3)    ")
        .arg(from.toString(Qt::TextDate), to.toString(Qt::TextDate))
        .arg(callId);
}

QString linesPrefix(int orders, int records)
{
    // Prefix of one batch's line step: orders counts the order numbers still to do, this batch's
    // included, and records the records built so far. With four orders in batches of three, the
    // first step is (4, 0), then (1, 3), then the closing (0, 4).
    return QStringLiteral("Minfos::AsyncInvoiceRunner::getInvoices(orderNos size %1, integrationInvoiceItemList size "
                          "%2, callId 0)    ")
        .arg(orders)
        .arg(records);
}

IntegrationInvoiceLine line(const QString &tpp, const QString &name, const QString &matchName, double quantity,
                            bool s8)
{
    // Fields go in declaration order (TPP, name, MatchName, Quantity, S8), so a QCOMPARE of whole
    // lists checks each one.
    return {tpp, name, matchName, quantity, s8};
}

} // namespace

// init gives each slot a fresh provider, server and log capture, so the requests and log lines a
// test counts are only its own.
class TestMinfosInvoiceRunner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void statusFilter_data();
    void statusFilter();
    void laterDuplicateHeaderWins();
    void batchesOfTheExample();
    void sparseOrderNumbers();
    void lineSearchLimit_data();
    void lineSearchLimit();
    void textOrderWithinABatch();
    void record();
    void lines_data();
    void lines();
    void unknownSupplierAndMissingProducts();
    void shiftWhenToIsToday_data();
    void shiftWhenToIsToday();
    void invalidFromCompletesAtOnce();
    void noOrders_data();
    void noOrders();
    void legacyErrorWithRows();
    void faults_data();
    void faults();
    void fullHeaderPagesAreSearchedAgain();
    void fullPageOfOneDay();
    void batchSizeBelowOne();

private:
    std::unique_ptr<ProviderSetup> setup;
    std::unique_ptr<LogCapture> log;
};

void TestMinfosInvoiceRunner::init()
{
    // The capture is made before the provider so that log lines from starting it are caught;
    // cleanup drops them in reverse order.
    log = std::make_unique<LogCapture>();
    setup = std::make_unique<ProviderSetup>();
    QVERIFY(setup->start());
    // Every test relies on these suppliers and products; each test then adds only its own headers
    // and lines.
    setup->standIn.editPharmacy(addSuppliersAndProducts);
}

void TestMinfosInvoiceRunner::cleanup()
{
    setup.reset();
    // Objects queued with deleteLater during the test are deleted now, while the capture still
    // exists, rather than in a later test's event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    log.reset();
}

void TestMinfosInvoiceRunner::statusFilter_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<QString>("orderNo");
    QTest::addColumn<bool>("kept");
    // A status is kept only when, with blanks trimmed, it is exactly P or Q: case matters and PQ
    // fails. The trimmed order number must also be a number.
    QTest::newRow("P") << "P" << "11" << true;
    QTest::newRow("Q") << "Q" << "11" << true;
    QTest::newRow("P with blanks") << "  P " << "11" << true;
    QTest::newRow("lower-case p") << "p" << "11" << false;
    QTest::newRow("PQ") << "PQ" << "11" << false;
    QTest::newRow("empty status") << "" << "11" << false;
    QTest::newRow("an empty order number") << "P" << " " << false;
    QTest::newRow("an order number that is no number") << "P" << "11a" << false;
}

void TestMinfosInvoiceRunner::statusFilter()
{
    QFETCH(QString, status);
    QFETCH(QString, orderNo);
    QFETCH(bool, kept);
    // Order 12 is always a kept P order, so the run always has a record and the logged counts
    // differ only by the order under test.
    setup->standIn.editPharmacy([&](MinfosPharmacy &pharmacy) {
        addHeader(pharmacy, orderNo, status);
        // The line's order number is trimmed so that it joins a padded header; in the blank row it
        // becomes empty.
        addLine(pharmacy, {orderNo.trimmed(), "1", "1"});
        addHeader(pharmacy, QStringLiteral("12"), QStringLiteral("P"));
        addLine(pharmacy, {"12", "1", "1"});
    });
    InvoiceRun run;
    runInvoices(*setup->provider, windowFrom(), windowTo(), 5, run);
    QVERIFY(run.ok);
    // Source ids are minfos- plus the order number.
    QCOMPARE(run.sourceIds(), kept ? (QStringList{"minfos-11", "minfos-12"}) : QStringList{"minfos-12"});
    // The table size counts both header rows before filtering; the P or Q size counts those that
    // survive, 2 or 1.
    QVERIFY(log->contains(windowPrefix(windowFrom(), windowTo()) + "Found porder table, size: 2"));
    QVERIFY(log->contains(windowPrefix(windowFrom(), windowTo())
                          + QStringLiteral("P or Q orders from porder table, size: %1").arg(kept ? 2 : 1)));
    if (orderNo == QLatin1String("11a"))
        QVERIFY(log->contains("order_no \"11a\" is not a number; the order is left out"));
}

void TestMinfosInvoiceRunner::laterDuplicateHeaderWins()
{
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        // Both rows are for order 5; the record takes the later row, a Q with another supplier,
        // date and reference.
        addHeader(pharmacy, "5", "P", "4/03/2026", "SIG", "PO-OLD-0000000001");
        addHeader(pharmacy, "5", "Q", "6/03/2026", "API", "PO-NEW-0000000002");
        addLine(pharmacy, {"5", "1", "1"});
    });
    InvoiceRun run;
    runInvoices(*setup->provider, windowFrom(), windowTo(), 1, run);
    QVERIFY(run.ok);
    QCOMPARE(run.sourceIds(), QStringList{"minfos-5"});
    const IntegrationInvoiceItem *invoice = run.records[0];
    // The invoice number is the reference's last ten characters, taken here from a
    // seventeen-character reference.
    QCOMPARE(invoice->invoiceNumber(), QStringLiteral("0000000002"));
    QCOMPARE(invoice->supplierOrganisationName(), QStringLiteral("API"));
    // A d/MM/yyyy tdate becomes local midnight of that day.
    QCOMPARE(invoice->dateReceived(), QDateTime(QDate(2026, 3, 6), QTime(0, 0)));
}

void TestMinfosInvoiceRunner::batchesOfTheExample()
{
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        // Headers go in out of order; the runner sorts the kept order numbers numerically: 5, 7,
        // 20, 21.
        for (const char *orderNo : {"21", "5", "7", "20"}) {
            addHeader(pharmacy, orderNo);
            addLine(pharmacy, {orderNo, "1", "1"});
        }
        // Inside the first range, but not a P or Q order.
        addHeader(pharmacy, "10", "X");
        addLine(pharmacy, {"10", "2", "1"});
    });
    InvoiceRun run;
    runInvoices(*setup->provider, windowFrom(), windowTo(), 3, run);
    QVERIFY(run.ok);
    // Batches of three give 5, 7, 20 and then 21. Inside a batch the ids are in text order, so
    // minfos-20 precedes minfos-5.
    QCOMPARE(run.sourceIds(), (QStringList{"minfos-20", "minfos-5", "minfos-7", "minfos-21"}));

    const QList<MinfosRequest> searches = setup->standIn.legacyRequests(QStringLiteral("PORDERD"));
    QCOMPARE(searches.size(), 2);
    // Each line search spans its batch's smallest to largest order number, on key 1.
    QCOMPARE(searches[0].arguments.value("BeginKeyFields").toStringList(),
             (QStringList{"phcode=001", "type=O", "order_no=5"}));
    QCOMPARE(searches[0].arguments.value("EndKeyFields").toStringList(),
             (QStringList{"phcode=001", "type=O", "order_no=20"}));
    QCOMPARE(searches[0].arguments.value("KeyNumber").toInt(), 1);
    // The row limit is 1000 per order number in the span: 20 - 5 + 1 = 16 numbers gives 16000, and
    // the single-order batch gets 1000.
    QCOMPARE(searches[0].arguments.value("MaximumCount").toInt(), 16000);
    QCOMPARE(searches[1].arguments.value("BeginKeyFields").toStringList(),
             (QStringList{"phcode=001", "type=O", "order_no=21"}));
    QCOMPARE(searches[1].arguments.value("MaximumCount").toInt(), 1000);
    // Order 10's line was read and dropped: only product 1 was loaded.
    QCOMPARE(codeLists(setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProducts")),
                       QStringLiteral("ProductCodes")),
             QList<QList<int>>{{1}});

    // The porderd size of 4 includes order 10's line, which lies inside 5..20. The product count
    // of 1 shows that only kept orders' lines are used.
    const QStringList first = log->linesAfter(linesPrefix(4, 0));
    QCOMPARE(first, (QStringList{
                        "START",
                        "minOrderNo: 5, maxOrderNo: 20",
                        "Filled in arguments for legacyDataAccessService_PORDERD->asyncLegacyFindRecords(arg);",
                        "Calling legacyDataAccessService_PORDERD->asyncLegacyFindRecords(arg);",
                        "Found porderd table, size: 4",
                        "Calling sp.createProdNoToProductHash with #prodnos 1",
                        "sp.createProdNoToProductHash() completed successfully",
                    }));
    // After the last batch, one more step runs with no orders left and all four records, and only
    // completes.
    QCOMPARE(log->linesAfter(linesPrefix(0, 4)), (QStringList{"START", "COMPLETE"}));
    const QStringList window = log->linesAfter(windowPrefix(windowFrom(), windowTo()));
    QCOMPARE(window.first(), QStringLiteral("START"));
    QCOMPARE(window.last(), QStringLiteral("COMPLETE"));
    // The header search.
    const QList<MinfosRequest> headers = setup->standIn.legacyRequests(QStringLiteral("PORDER"));
    QCOMPARE(headers.size(), 1);
    // One header search on key 3 over the window's dates, capped at 1000 rows; fewer came back, so
    // no second page was needed.
    QCOMPARE(headers[0].arguments.value("KeyNumber").toInt(), 3);
    QCOMPARE(headers[0].arguments.value("BeginKeyFields").toStringList(),
             (QStringList{"phcode=001", "type=O", "tdate=2026-03-01"}));
    QCOMPARE(headers[0].arguments.value("EndKeyFields").toStringList(),
             (QStringList{"phcode=001", "type=O", "tdate=2026-03-31"}));
    QCOMPARE(headers[0].arguments.value("MaximumCount").toInt(), 1000);
    QVERIFY(log->contains("Minfos::AsyncInvoiceRunner::AsyncInvoiceRunner(pharmacyCode: 001, batchSize: 3)"));
}

void TestMinfosInvoiceRunner::sparseOrderNumbers()
{
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        // Both orders share one batch of two. The span is 3,000,000 - 5 + 1 = 2,999,996 numbers,
        // and times 1000 that passes INT_MAX, so the limit is clamped.
        for (const char *orderNo : {"5", "3000000"}) {
            addHeader(pharmacy, orderNo);
            addLine(pharmacy, {orderNo, "1", "1"});
        }
    });
    InvoiceRun run;
    runInvoices(*setup->provider, windowFrom(), windowTo(), 2, run);
    QVERIFY(run.ok);
    // In text order, minfos-3000000 sorts before minfos-5.
    QCOMPARE(run.sourceIds(), (QStringList{"minfos-3000000", "minfos-5"}));
    const QList<MinfosRequest> searches = setup->standIn.legacyRequests(QStringLiteral("PORDERD"));
    QCOMPARE(searches.size(), 1);
    QCOMPARE(searches[0].arguments.value("MaximumCount").toInt(), INT_MAX);
}

void TestMinfosInvoiceRunner::lineSearchLimit_data()
{
    QTest::addColumn<int>("smallest");
    QTest::addColumn<int>("largest");
    QTest::addColumn<int>("limit");
    // limit = (largest - smallest + 1) × 1000, clamped to INT_MAX. 2,147,483 × 1000 =
    // 2,147,483,000 still fits; 2,147,484,000 does not. In the last row the span, INT_MAX + 1,
    // itself overflows an int and must still give INT_MAX.
    QTest::newRow("one order") << 21 << 21 << 1000;
    QTest::newRow("5..20") << 5 << 20 << 16000;
    QTest::newRow("the largest that fits") << 1 << 2147483 << 2147483000;
    QTest::newRow("one more overflows 32 bits") << 1 << 2147484 << INT_MAX;
    QTest::newRow("5..3,000,000") << 5 << 3000000 << INT_MAX;
    QTest::newRow("0..INT_MAX") << 0 << INT_MAX << INT_MAX;
}

void TestMinfosInvoiceRunner::lineSearchLimit()
{
    QFETCH(int, smallest);
    QFETCH(int, largest);
    QFETCH(int, limit);
    // lineSearchLimit is called without an object, so it is checked without a run.
    QCOMPARE(Minfos::AsyncInvoiceRunner::lineSearchLimit(smallest, largest), limit);
}

void TestMinfosInvoiceRunner::textOrderWithinABatch()
{
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        // By number the batches of three are 9, 99, 100 and then 101; by text, 100 sorts before 9,
        // which the first batch's order shows.
        for (const char *orderNo : {"99", "100", "101", "9"}) {
            addHeader(pharmacy, orderNo);
            addLine(pharmacy, {orderNo, "1", "1"});
        }
    });
    InvoiceRun run;
    runInvoices(*setup->provider, windowFrom(), windowTo(), 3, run);
    QVERIFY(run.ok);
    // Batches in number order (9, 99, 100 | 101), text order within each.
    QCOMPARE(run.sourceIds(), (QStringList{"minfos-100", "minfos-9", "minfos-99", "minfos-101"}));
}

void TestMinfosInvoiceRunner::record()
{
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        // Order 7 has a line of product 20, the S8 product in packs of six.
        addHeader(pharmacy, "7", "P", "5/03/2026", "SIG", "PO-2024-000123");
        addLine(pharmacy, {"7", "1", "3"});
        addLine(pharmacy, {"7", "20", "2"});
        addHeader(pharmacy, "8", "Q", "15/03/2026", "API", "SHORT");
        addLine(pharmacy, {"8", "2", "1"});
        // Order 9's tdate is in yyyy-MM-dd form, not d/MM/yyyy.
        addHeader(pharmacy, "9", "Q", "2026-03-05", "API");
        addLine(pharmacy, {"9", "2", "1"});
    });
    InvoiceRun run;
    // Batch size 10 puts all three orders into one batch.
    runInvoices(*setup->provider, windowFrom(), windowTo(), 10, run);
    QVERIFY(run.ok);
    QCOMPARE(run.sourceIds(), (QStringList{"minfos-7", "minfos-8", "minfos-9"}));

    const IntegrationInvoiceItem &sigma = *run.record(QStringLiteral("minfos-7"));
    // The supplier fields come from the SUPPLIER row of the header's supplier code; fields that
    // row leaves blank come out empty, and transferType is 0.
    QCOMPARE(sigma.supplierOrganisationName(), QStringLiteral("Sigma Pharmaceuticals"));
    QCOMPARE(sigma.supplierWorkPhone(), QStringLiteral("03 9839 2800"));
    QCOMPARE(sigma.supplierMobilePhone(), QString());
    QCOMPARE(sigma.supplierEmail(), QStringLiteral("orders@sigma.invalid"));
    QCOMPARE(sigma.supplierContactName(), QString());
    QCOMPARE(sigma.supplierState(), QStringLiteral("VIC"));
    QCOMPARE(sigma.supplierCity(), QStringLiteral("Croydon South"));
    QCOMPARE(sigma.supplierPostCode(), QStringLiteral("3136"));
    QCOMPARE(sigma.supplierAddress(), QStringLiteral("96 Merrindale Dr Building 2"));
    QCOMPARE(sigma.supplierPremise(), QString());
    QCOMPARE(sigma.transferType(), 0);
    QCOMPARE(sigma.notes(), QString());
    // These are the last ten characters of a fourteen-character reference.
    QCOMPARE(sigma.invoiceNumber(), QStringLiteral("024-000123"));
    QCOMPARE(sigma.dateReceived(), QDateTime(QDate(2026, 3, 5), QTime(0, 0)));
    // Product 1's quantity equals its amount, 3. Product 20's amount of 2 times its pack of six
    // gives 12, and the line is flagged S8.
    QCOMPARE(sigma.productLines(),
             (QList<IntegrationInvoiceLine>{line("TPP-1", "Product 1", "701", 3, false),
                                            line("TPP-20", "Oxycodone 5 mg", "ProductCode_20", 12, true)}));

    const IntegrationInvoiceItem &api = *run.record(QStringLiteral("minfos-8"));
    QCOMPARE(api.supplierAddress(), QStringLiteral("1 Main St"));
    QCOMPARE(api.supplierEmail(), QString());
    // A reference shorter than ten characters is kept whole.
    QCOMPARE(api.invoiceNumber(), QStringLiteral("SHORT"));
    QCOMPARE(api.dateReceived(), QDateTime(QDate(2026, 3, 15), QTime(0, 0)));
    // A tdate not in the d/MM/yyyy form: the record, with no date.
    QVERIFY(!run.record(QStringLiteral("minfos-9"))->dateReceived().isValid());
}

void TestMinfosInvoiceRunner::lines_data()
{
    QTest::addColumn<QString>("prodNo");
    QTest::addColumn<QString>("amount2");
    QTest::addColumn<QString>("matchName");
    QTest::addColumn<double>("quantity");
    QTest::addColumn<bool>("s8");
    // Quantity is the trimmed amount2 times the product's pack size: 0.1 × 10 must give exactly
    // 1.0, text that is no number counts as 0, and -1.5 × 6 gives -9.
    QTest::newRow("2 packs of 6") << "20" << "2" << "ProductCode_20" << 12.0 << true;
    QTest::newRow("0.1 of a pack of 10 is exactly 1") << "30" << "0.1" << "730" << 1.0 << false;
    QTest::newRow("an amount that is no number") << "30" << "abc" << "730" << 0.0 << false;
    QTest::newRow("a negative amount") << "20" << "-1.5" << "ProductCode_20" << -9.0 << true;
    QTest::newRow("blanks around the amount") << "1" << " 4 " << "701" << 4.0 << false;
}

void TestMinfosInvoiceRunner::lines()
{
    QFETCH(QString, prodNo);
    QFETCH(QString, amount2);
    QFETCH(QString, matchName);
    QFETCH(double, quantity);
    QFETCH(bool, s8);
    setup->standIn.editPharmacy([&](MinfosPharmacy &pharmacy) {
        addHeader(pharmacy, "7");
        addLine(pharmacy, {"7", prodNo, amount2});
    });
    InvoiceRun run;
    // One order, one line and one batch, so records[0] and productLines[0] belong to this row.
    runInvoices(*setup->provider, windowFrom(), windowTo(), 1, run);
    QVERIFY(run.ok);
    QCOMPARE(run.records.size(), 1);
    const QList<IntegrationInvoiceLine> productLines = run.records[0]->productLines();
    QCOMPARE(productLines.size(), 1);
    QCOMPARE(productLines[0].MatchName, matchName);
    QCOMPARE(productLines[0].Quantity, quantity);   // exactly
    QCOMPARE(productLines[0].S8, s8);
}

void TestMinfosInvoiceRunner::unknownSupplierAndMissingProducts()
{
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        // Orders 1 and 3 name a supplier code with no SUPPLIER row, so they are dropped. Both of
        // order 2's products are missing, which leaves a record with no lines. Order 4 keeps only
        // its known product.
        addHeader(pharmacy, "1", "P", "5/03/2026", "NONE");
        addLine(pharmacy, {"1", "1", "1"});
        addHeader(pharmacy, "2", "P", "5/03/2026", "SIG");
        addLine(pharmacy, {"2", "404", "1"});
        addLine(pharmacy, {"2", "405", "1"});
        addHeader(pharmacy, "3", "P", "5/03/2026", "NONE");
        addLine(pharmacy, {"3", "1", "1"});
        addHeader(pharmacy, "4", "P", "5/03/2026", "API");
        addLine(pharmacy, {"4", "404", "1"});
        addLine(pharmacy, {"4", "2", "5"});
    });
    InvoiceRun run;
    runInvoices(*setup->provider, windowFrom(), windowTo(), 10, run);
    QVERIFY(run.ok);
    QCOMPARE(run.sourceIds(), (QStringList{"minfos-2", "minfos-4"}));
    QVERIFY(run.record(QStringLiteral("minfos-2"))->productLines().isEmpty());
    const QList<IntegrationInvoiceLine> expected{line("TPP-2", "Product 2", "702", 5, false)};
    QCOMPARE(run.record(QStringLiteral("minfos-4"))->productLines(), expected);
    // The unknown supplier is asked for on each of its orders.
    QCOMPARE(setup->standIn.legacyRequests(QStringLiteral("SUPPLIER")).size(), 4);
    // The batch load asked for the missing products once; each missing line
    // then cost one blocking fetch.
    QCOMPARE(codeLists(setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProducts")),
                       QStringLiteral("ProductCodes")),
             (QList<QList<int>>{{1, 404, 405, 2}, {404}, {405}, {404}}));
}

void TestMinfosInvoiceRunner::shiftWhenToIsToday_data()
{
    QTest::addColumn<int>("toDaysAgo");
    QTest::addColumn<int>("searchedDaysBeforeFrom");
    // When to is today, the header search starts three days before from's date; an earlier to
    // leaves from as given.
    QTest::newRow("to is today: 3 days earlier") << 0 << 3;
    QTest::newRow("to is yesterday: as given") << 1 << 0;
}

void TestMinfosInvoiceRunner::shiftWhenToIsToday()
{
    QFETCH(int, toDaysAgo);
    QFETCH(int, searchedDaysBeforeFrom);
    const QDate today = QDate::currentDate();
    const QDateTime to(today.addDays(-toDaysAgo), QTime(12, 0));
    const QDateTime from(today.addDays(-10), QTime(8, 30));
    InvoiceRun run;
    runInvoices(*setup->provider, from, to, 1, run);
    QVERIFY(run.ok);
    const QList<MinfosRequest> headers = setup->standIn.legacyRequests(QStringLiteral("PORDER"));
    QCOMPARE(headers.size(), 1);
    // With from ten days ago and to today, the first tdate key is thirteen days ago. The key holds
    // a date only, so from's time of 8:30 plays no part.
    const QString searched = from.date().addDays(-searchedDaysBeforeFrom).toString(QStringLiteral("yyyy-MM-dd"));
    QCOMPARE(headers[0].arguments.value("BeginKeyFields").toStringList().last(), "tdate=" + searched);
    // The prefix shows the window as given.
    QVERIFY(log->contains(windowPrefix(from, to) + "START"));
}

void TestMinfosInvoiceRunner::invalidFromCompletesAtOnce()
{
    // The runner is built on the stack rather than through runInvoices, so a spy can catch its
    // completion; pharmacy 001, batch size 1.
    Minfos::AsyncInvoiceRunner runner(setup->provider.get(), false, QStringLiteral("001"), 1);
    QSignalSpy complete(&runner, &Minfos::AsyncInvoiceRunner::getInvoicesComplete);
    runner.getInvoices(QDateTime(), windowTo(), 4);
    // The completion is emitted before getInvoices returns, with no event loop run. Argument 0 is
    // an empty list and argument 1 is true.
    QCOMPARE(complete.count(), 1);
    QCOMPARE(complete[0][1].toBool(), true);
    QVERIFY(complete[0][0].value<QList<IntegrationInvoiceItem *>>().isEmpty());
    // callId 4 shows in the prefix, and only the failure line sits between START and COMPLETE.
    QCOMPARE(log->linesAfter(windowPrefix(QDateTime(), windowTo(), 4)),
             (QStringList{"START", "FAILED: Invalid fromDate", "COMPLETE"}));
    // No request reaches the server even after a wait, so the invalid from ends the run before the
    // header search.
    QTest::qWait(50);
    QCOMPARE(setup->standIn.requestCount(), 0);
}

void TestMinfosInvoiceRunner::noOrders_data()
{
    QTest::addColumn<bool>("withHeaders");
    QTest::addColumn<QString>("logged");
    // With no header rows, the run stops after the header search; with only a C header, it stops
    // after the filter. Neither case makes a line search.
    QTest::newRow("no header rows") << false << "No orders found";
    QTest::newRow("no P or Q header") << true << "No P or Q orders found";
}

void TestMinfosInvoiceRunner::noOrders()
{
    QFETCH(bool, withHeaders);
    QFETCH(QString, logged);
    if (withHeaders)
        setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) { addHeader(pharmacy, "1", "C"); });
    InvoiceRun run;
    runInvoices(*setup->provider, windowFrom(), windowTo(), 1, run);
    QVERIFY(run.ok);
    QVERIFY(run.records.isEmpty());
    QCOMPARE(log->linesAfter(windowPrefix(windowFrom(), windowTo())),
             (QStringList{"START", QStringLiteral("Found porder table, size: %1").arg(withHeaders ? 1 : 0), logged,
                          "COMPLETE"}));
    QVERIFY(setup->standIn.legacyRequests(QStringLiteral("PORDERD")).isEmpty());
}

void TestMinfosInvoiceRunner::legacyErrorWithRows()
{
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        addHeader(pharmacy, "7");
        addLine(pharmacy, {"7", "1", "1"});
    });
    // The PORDER reply carries an Error text along with its rows. The run logs the text under the
    // window prefix and goes on with the rows, unlike the no-rows error rows in faults.
    setup->standIn.addRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"),
                           MinfosRule::legacyError(QStringLiteral("Index partly rebuilt")).forTable("PORDER"));
    InvoiceRun run;
    runInvoices(*setup->provider, windowFrom(), windowTo(), 1, run);
    QVERIFY(run.ok);
    QCOMPARE(run.sourceIds(), QStringList{"minfos-7"});
    QVERIFY(log->contains(windowPrefix(windowFrom(), windowTo()) + "PORDER : Error: Index partly rebuilt"));
}

void TestMinfosInvoiceRunner::faults_data()
{
    QTest::addColumn<QString>("table");           // the legacy table, or "" for the product load
    QTest::addColumn<QString>("kind");            // fault, omit, error
    QTest::addColumn<int>("call");
    QTest::addColumn<QString>("failedLine");      // after the step's prefix
    QTest::addColumn<int>("lineSearches");

    const QString failed = QStringLiteral("legacyFindRecords Failed: Fault code s:Server: refused by the stand-in");
    // call picks which call of that operation the rule hits. lineSearches is how many PORDERD
    // searches had been made when the run stopped: a fault on the second of three line searches
    // leaves two, and a header failure leaves none.
    QTest::newRow("the header search") << "PORDER" << "fault" << 1 << failed << 0;
    QTest::newRow("the header search without its result")
        << "PORDER" << "omit" << 1
        << "legacyFindRecords Failed: Fault code Server: The reply holds no LegacyFindRecordsResult" << 0;
    QTest::newRow("the header search: an Error and no rows")
        << "PORDER" << "error" << 1 << "PORDER : the search failed and found no rows" << 0;
    QTest::newRow("the line search of batch 2 of 3") << "PORDERD" << "fault" << 2 << failed << 2;
    QTest::newRow("a line search without its result")
        << "PORDERD" << "omit" << 1
        << "legacyFindRecords Failed: Fault code Server: The reply holds no LegacyFindRecordsResult" << 1;
    QTest::newRow("a line search: an Error and no rows")
        << "PORDERD" << "error" << 2 << "PORDERD : the search failed and found no rows" << 2;
    // The second GetProducts call is batch 2's product load, which comes after two line searches.
    QTest::newRow("the product wait of batch 2")
        << "" << "fault" << 2
        << "Minfos::ServiceProvider::createProdNoToProductHash    getProducts Failed: Fault code s:Server: refused by "
           "the stand-in"
        << 2;
}

void TestMinfosInvoiceRunner::faults()
{
    QFETCH(QString, table);
    QFETCH(QString, kind);
    QFETCH(int, call);
    QFETCH(QString, failedLine);
    QFETCH(int, lineSearches);
    // Three orders in batches of one, each with a product of its own.
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        for (int order = 1; order <= 3; ++order) {
            addHeader(pharmacy, QString::number(order));
            addLine(pharmacy, {QString::number(order), QString::number(order), "1"});
        }
    });
    MinfosRule rule = kind == QLatin1String("omit")   ? MinfosRule::omitResult()
                      : kind == QLatin1String("error") ? MinfosRule::legacyError(QStringLiteral("Table locked"), false)
                                                       : MinfosRule::fault(QStringLiteral("s:Server"),
                                                                           QStringLiteral("refused by the stand-in"));
    // The rule fires only on the given call, and for legacy searches only for the given table, so
    // other calls succeed.
    rule.onCall(call);
    if (table.isEmpty()) {
        setup->standIn.addRule(QStringLiteral("Product"), QStringLiteral("GetProducts"), rule);
    } else {
        rule.forTable(table);
        setup->standIn.addRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"), rule);
    }
    InvoiceRun run;
    runInvoices(*setup->provider, windowFrom(), windowTo(), 1, run);
    // Whichever step fails, the run completes once, not ok, and hands over no records, not even
    // those built by earlier batches.
    QCOMPARE(run.completions, 1);
    QVERIFY(!run.ok);
    QVERIFY(run.records.isEmpty());
    QCOMPARE(setup->standIn.legacyRequests(QStringLiteral("PORDERD")).size(), lineSearches);
    // A header failure is logged under the window prefix; a failure in batch n (n = call) is
    // logged under that batch's prefix. With call 2, two orders are still to do and one record has
    // been built, giving linesPrefix(2, 1).
    const QString stepPrefix = table == QLatin1String("PORDER")
                                   ? windowPrefix(windowFrom(), windowTo())
                                   : linesPrefix(4 - call, call - 1);
    QVERIFY2(log->linesAfter(stepPrefix).contains(failedLine), qPrintable(log->text()));
    QCOMPARE(log->linesAfter(windowPrefix(windowFrom(), windowTo())).last(), QStringLiteral("COMPLETE"));
    const int requests = setup->standIn.requestCount();
    // No request arrives during the wait after completion, so a failure also stops the batches
    // still to come.
    QTest::qWait(200);
    QCOMPARE(setup->standIn.requestCount(), requests);
}

void TestMinfosInvoiceRunner::fullHeaderPagesAreSearchedAgain()
{
    // 2,500 orders over 25 days, 100 a day: pages from March 1, 10 and 19.
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) { addOrders(pharmacy, 1, 2500, QDate(2026, 3, 1), 100); });
    InvoiceRun run;
    runInvoices(*setup->provider, windowFrom(), windowTo(), 100, run);
    QVERIFY(run.ok);
    QCOMPARE(run.records.size(), 2500);
    const QStringList ids = run.sourceIds();
    // Rows of a day read on two pages are merged, so all 2,500 ids are distinct.
    QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), 2500);
    // Each full page of 1000 rows may cut off its last day, so the next search restarts from that
    // day. Rows 1..1000 end on the tenth day, the second page runs from the tenth day to the
    // nineteenth, and the third page is short and ends the search.
    QCOMPARE(keyFields(setup->standIn.legacyRequests(QStringLiteral("PORDER")), QStringLiteral("BeginKeyFields")),
             (QList<QStringList>{{"phcode=001", "type=O", "tdate=2026-03-01"},
                                 {"phcode=001", "type=O", "tdate=2026-03-10"},
                                 {"phcode=001", "type=O", "tdate=2026-03-19"}}));
    const QString prefix = windowPrefix(windowFrom(), windowTo());
    QVERIFY(log->contains(prefix + "PORDER : the search returned its maximum of 1000 rows; searching again from tdate "
                                   "2026-03-10"));
    // Found porder table is logged for each page; the last page covers days 19 to 25, 7 × 100 =
    // 700 rows.
    QVERIFY(log->contains(prefix + "Found porder table, size: 700"));
    QVERIFY(log->contains(prefix + "P or Q orders from porder table, size: 2500"));
    QCOMPARE(setup->standIn.legacyRequests(QStringLiteral("PORDERD")).size(), 25);
}

void TestMinfosInvoiceRunner::fullPageOfOneDay()
{
    // More orders on one day than a search returns: the next search would
    // bring the same rows, so the run goes on with what it has and says so.
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) { addOrders(pharmacy, 1, 1200, QDate(2026, 3, 5), 1200); });
    InvoiceRun run;
    runInvoices(*setup->provider, windowFrom(), windowTo(), 1000, run);
    QVERIFY(run.ok);
    QCOMPARE(run.records.size(), 1000);
    // The second search starts from the same day and returns the same 1000 rows, so searching
    // stops and the run keeps 1000 of the 1200 orders.
    QCOMPARE(setup->standIn.legacyRequests(QStringLiteral("PORDER")).size(), 2);
    QVERIFY(log->contains(windowPrefix(windowFrom(), windowTo())
                          + "PORDER : a full page brought no new order; orders dated 2026-03-05 beyond these 1000 may "
                            "be missing"));
}

void TestMinfosInvoiceRunner::batchSizeBelowOne()
{
    setup->standIn.editPharmacy([](MinfosPharmacy &pharmacy) { addOrders(pharmacy, 1, 2, QDate(2026, 3, 5), 10); });
    InvoiceRun run;
    // A batch size of 0 is raised to 1, so the two orders take two line searches.
    runInvoices(*setup->provider, windowFrom(), windowTo(), 0, run);
    QVERIFY(run.ok);
    QCOMPARE(run.records.size(), 2);
    QCOMPARE(setup->standIn.legacyRequests(QStringLiteral("PORDERD")).size(), 2);
    QVERIFY(log->contains("Minfos::AsyncInvoiceRunner::AsyncInvoiceRunner    batchSize 0 is below 1; batches of 1 are "
                          "used"));
}

// The moc output included below holds the meta-object code for the Q_OBJECT class declared in this
// .cpp.
TAVRIN_TEST_CORE_MAIN(TestMinfosInvoiceRunner)
#include "test_minfos_invoicerunner.moc"
