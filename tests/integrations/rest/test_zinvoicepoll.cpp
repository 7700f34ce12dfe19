/*
 * Tests ZApi::getInvoices against the local ZStandIn server, along with the ZInvoiceMapping
 * functions it feeds. A poll requests up to three paths in turn: the order-stock lines, then the
 * orders of those lines by OrderIds, then their stocks by StockID. invoices() then joins lines to
 * orders by order number and scales quantities by stock pack into IntegrationInvoiceItem objects.
 * run() waits for getInvoicesComplete or getInvoicesFailed and fills a Poll with ok, reason and
 * items. The service build, read from the swagger description, chooses the query keys, so
 * useVersion must run before the poll it affects.
 */
#include "rest/zapi.h"
#include "rest/zinvoicemapping.h"

#include "log/logger.h"
#include "logcapture.h"
#include "records/integrationinvoiceitem.h"
#include "testenvironment.h"
#include "zstandin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QtTest>

// Registers ZStandIn::Failure with the meta-type system so it can be a QTest column type.
Q_DECLARE_METATYPE(ZStandIn::Failure)

using namespace ZInvoiceMapping;

namespace {

// The three poll paths, in the order their requests are expected to reach the server.
const QByteArray stocksPath = "/Api/Order/Stocks";
const QByteArray ordersPath = "/Api/Order/Query";
const QByteArray ethicalPath = "/Api/Stock/Ethical";

QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// One order-stock line. The name is derived from the stock id, so stock S1 is "Drug S1", and the
// schedule code defaults to S4.
QJsonObject line(const char *orderId, int orderNo, const QJsonValue &invoiceNo, double receivedQty,
                 const char *stockId, const char *schedule = "S4")
{
    return QJsonObject{{"orderId", orderId}, {"orderNo", orderNo}, {"invoiceNo", invoiceNo},
                       {"receivedQty", receivedQty}, {"name", QStringLiteral("Drug %1").arg(stockId)},
                       {"id", stockId}, {"scheduleCode", schedule}};
}

// A null supplier leaves orderSupplier out. lastModified is fixed so tests can see it used when
// receivedDate is unusable.
QJsonObject order(const QJsonValue &orderNo, const QJsonValue &received, const char *supplier = "Sigma")
{
    QJsonObject object{{"orderNo", orderNo}, {"receivedDate", received}, {"lastModified", "2024-03-04T08:00:00"}};
    if (supplier)
        object.insert(QStringLiteral("orderSupplier"), QJsonObject{{"supplierName", supplier}});
    return object;
}

// An undefined quantity leaves the key out, for stocks with no pack size.
QJsonObject ethical(const char *id, const QJsonValue &tpp, const QJsonValue &quantity)
{
    QJsonObject object{{"id", id}, {"amt", QJsonObject{{"tppId", tpp}}}};
    if (!quantity.isUndefined())
        object.insert(QStringLiteral("quantity"), quantity);
    return object;
}

using Poll = ZReadResult<IntegrationInvoiceItem>;

} // namespace

// The invoice poll of Z Software against the loopback stand-in: the window's
// query by the service's build, the join of lines to orders and stocks, and
// every way a step can fail.
class TestZInvoicePoll : public QObject
{
    Q_OBJECT

private:
    ZStandIn standIn;
    LogCapture log;
    QScopedPointer<ZApi> api;
    // The 4 ms check that dates go out with three-digit milliseconds, ".004".
    const QDateTime from{QDate(2024, 3, 5), QTime(7, 8, 9, 4)};
    // A window ending on a day other than today makes the poll query by received dates.
    const QDateTime yesterday = QDateTime::currentDateTime().addDays(-1);

    // The service's build as its swagger description tells it.
    void useVersion(const QString &description)
    {
        // The build text sits under info.description in the swagger JSON.
        standIn.server().setReply("GET", "/swagger/v1/swagger.json",
                                  HttpReply::json(QJsonDocument(QJsonObject{{"info", QJsonObject{{"description", description}}}}).toJson()));
        log.clear();
        // Activating the api makes it fetch the description, and the wait ends once the build is
        // logged. The version request and its log lines are then cleared, so tests count only the
        // poll.
        api->setActive(true);
        QTRY_VERIFY(log.contains(QStringLiteral("Z Software API version - Build: ")));
        standIn.server().clearRequests();
        log.clear();
    }

    void run(Poll &poll, const QDateTime &start, const QDateTime &end)
    {
        // Poll receives the items or the reason from whichever of the two signals arrives.
        waitForRead<IntegrationInvoiceItem>(*api, [&] { api->getInvoices(start, end, true); },
                                            &IntegrationApi::getInvoicesComplete, &IntegrationApi::getInvoicesFailed,
                                            poll);
    }

    // Prefix of the poll's log lines for the fixed from and the given end.
    QString tag(const QDateTime &end) const
    {
        return ZApi::logPrefix(QStringLiteral("ZApi::getInvoices"), from, end);
    }

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Logger::loggerMessageHandler);
        QVERIFY(standIn.start());
        api.reset(new ZApi);
        QVERIFY(loginToStandIn(*api, standIn));
    }

    void init()
    {
        QVERIFY(useRequestTimeout(*api, standIn));
        standIn.reset(*api);
        // The log is cleared last, dropping lines from the timeout and reset steps.
        log.clear();
    }

    void queryByVersion_data()
    {
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("receivedChange");
        QTest::newRow("1.0.194") << "Build 1.0.194" << true;
        QTest::newRow("1.0.194.0") << "Build 1.0.194.0" << true;
        QTest::newRow("1.0.200") << "Build 1.0.200" << true;
        QTest::newRow("1.1") << "Build 1.1" << true;
        QTest::newRow("v1.0.194-beta") << "v1.0.194-beta" << true;
        QTest::newRow("1.0") << "Build 1.0" << false;
        QTest::newRow("1.0.193") << "Build 1.0.193" << false;
        QTest::newRow("1.0.193.99") << "Build 1.0.193.99" << false;
        QTest::newRow("unreadable") << "no build" << false;
    }

    void queryByVersion()
    {
        QFETCH(QString, description);
        QFETCH(bool, receivedChange);
        useVersion(description);
        // No lines, so the poll ends after its first request with zero orders.
        standIn.answer(stocksPath, "[]");
        const QDateTime now = QDateTime::currentDateTime();
        Poll poll;
        run(poll, from, now);
        QVERIFY(poll.ok);
        const QString key = receivedChange ? QStringLiteral("FromReceivedLastModified") : QStringLiteral("FromLastModified");
        // A window ending now uses the last-modified key the build chose, plus Received=true.
        QCOMPARE(QString::fromLatin1(standIn.requestsTo(stocksPath).value(0).rawQuery),
                 key + QStringLiteral("=2024-03-05T07:08:09.004&Received=true"));
        QCOMPARE(log.linesAfter(tag(now)),
                 QStringList({"    START", "    Using " + key, "    Found 0 orders(s)", "    COMPLETE"}));
    }

    void anotherDayAsksForTheReceivedDates_data()
    {
        QTest::addColumn<int>("days");
        QTest::newRow("yesterday") << -1;
        QTest::newRow("tomorrow") << 1;
    }

    void anotherDayAsksForTheReceivedDates()
    {
        QFETCH(int, days);
        useVersion(QStringLiteral("Build 1.0.194"));
        standIn.answer(stocksPath, "[]");
        // Ending a day before or after today switches to ReceivedDateFrom and ReceivedDateTo with
        // the exact end, and no "Using" line is logged.
        const QDateTime end = QDateTime::currentDateTime().addDays(days);
        Poll poll;
        run(poll, from, end);
        QVERIFY(poll.ok);
        QCOMPARE(QString::fromLatin1(standIn.requestsTo(stocksPath).value(0).rawQuery),
                 QStringLiteral("ReceivedDateFrom=2024-03-05T07:08:09.004&ReceivedDateTo=")
                     + end.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz")));
        QVERIFY(log.linesAfter(tag(end)).filter(QStringLiteral("Using")).isEmpty());
    }

    // Three lines of two orders that share one stock.
    void linesJoinTheirOrders()
    {
        // Order A appears on two lines; the S8 line is expected to set S8 in its product line.
        standIn.answer(stocksPath, json({line("A", 1, "INV1", 2, "S1", "S8"), line("B", 2, "INV2", 1, "S1"),
                                         line("A", 1, "INV1", 3, "S1")}));
        // Order 2 has no received date and no supplier.
        standIn.answer(ordersPath, json({order(1, "2024-03-05T09:30:00"), order(2, QJsonValue::Null, nullptr)}));
        standIn.answer(ethicalPath, json({ethical("S1", "TPP-1", 12)}));
        Poll poll;
        run(poll, from, yesterday);
        QVERIFY(poll.ok);
        QCOMPARE(standIn.dataPaths(), QStringList({stocksPath, ordersPath, ethicalPath}));
        // OrderIds lists each order once, in first-seen order, and StockID asks for S1 once for
        // all three lines.
        QCOMPARE(ZStandIn::values(standIn.requestsTo(ordersPath).value(0), "OrderIds"), QStringList({"A", "B"}));
        QCOMPARE(ZStandIn::values(standIn.requestsTo(ethicalPath).value(0), "StockID"), QStringList({"S1"}));
        // Each data request carries the bearer token the server issued at login.
        for (const HttpRequest &request : standIn.server().requests()) {
            if (request.path.startsWith("/Api/Order") || request.path.startsWith("/Api/Stock"))
                QCOMPARE(request.header("Authorization"), QByteArray("Bearer ") + ZStandIn::token);
        }
        QVERIFY(log.linesAfter(tag(yesterday)).contains(QStringLiteral("    Found 2 orders(s)")));
        QCOMPARE(poll.items.size(), 2);
        const IntegrationInvoiceItem *first = poll.items.at(0);
        QCOMPARE(first->parent(), nullptr);
        QCOMPARE(first->supplierOrganisationName(), QStringLiteral("Sigma"));
        QCOMPARE(first->transferType(), 0);
        // The invoice number is the order number; the lines' invoice numbers go into the notes and
        // the source id.
        QCOMPARE(first->invoiceNumber(), QStringLiteral("1"));
        QCOMPARE(first->dateReceived(), QDateTime(QDate(2024, 3, 5), QTime(9, 30)));
        QCOMPARE(first->notes(), QStringLiteral("Invoice #: INV1"));
        QCOMPARE(first->invoiceSourceID(), QStringLiteral("z-1|z-INV1"));
        // Each quantity is received quantity times pack: 2 × 12 = 24 and 3 × 12 = 36. Order 2's
        // line belongs to the second item.
        QCOMPARE(first->productLines(), (QList<IntegrationInvoiceLine>{{"TPP-1", "Drug S1", "Drug S1", 24.0, true},
                                                                       {"TPP-1", "Drug S1", "Drug S1", 36.0, false}}));
        // Expected empty but not null.
        QVERIFY(first->supplierWorkPhone().isEmpty() && !first->supplierWorkPhone().isNull());
        const IntegrationInvoiceItem *second = poll.items.at(1);
        QVERIFY(second->supplierOrganisationName().isNull()); // no supplier
        QCOMPARE(second->dateReceived(), QDateTime(QDate(2024, 3, 4), QTime(8, 0))); // lastModified
        QCOMPARE(second->productLines().size(), 1);
    }

    // An order without lines, two orders of one number, a line of no order.
    void ordersAndLinesThatDoNotPair()
    {
        // Line A has an empty invoice number, and line C points to order 9, which the orders
        // answer does not hold.
        standIn.answer(stocksPath, json({line("A", 1, "", 1, "S1"), line("C", 9, "INV9", 1, "S2")}));
        standIn.answer(ordersPath, json({order(1, "2024-03-05T09:30:00"), order(3, "2024-03-05T10:00:00"),
                                         order(1, "2024-03-05T11:00:00")}));
        standIn.answer(ethicalPath, "[]");
        Poll poll;
        run(poll, from, yesterday);
        QVERIFY(poll.ok);
        // The stock of the line that joins no order is still asked for.
        QCOMPARE(ZStandIn::values(standIn.requestsTo(ethicalPath).value(0), "StockID"), QStringList({"S1", "S2"}));
        // One item per order, in answer order; both orders numbered 1 get line A, and order 3 gets
        // none.
        QCOMPARE(poll.items.size(), 3);
        QCOMPARE(poll.items.at(0)->productLines().size(), 1);
        QCOMPARE(poll.items.at(1)->productLines().size(), 0);
        QCOMPARE(poll.items.at(2)->productLines().size(), 1);
        QCOMPARE(poll.items.at(0)->invoiceSourceID(), QStringLiteral("z-1"));
        QCOMPARE(poll.items.at(0)->notes(), QStringLiteral(""));
        // No stock: no TPP, factor 1.
        QCOMPARE(poll.items.at(0)->productLines().first().ProductTPP, QStringLiteral(""));
        // Factor 1 leaves the received quantity of 1 unchanged.
        QCOMPARE(poll.items.at(0)->productLines().first().Quantity, 1.0);
    }

    // A quantity of 1.5 times a pack of 12 gives 18, and a pack given as text is read as a number.
    // A pack of 0, a negative or missing pack, or no stock at all uses factor 1 and keeps 1.5.
    void factor_data()
    {
        QTest::addColumn<QByteArray>("stock");
        QTest::addColumn<double>("quantity");
        QTest::newRow("pack of 12") << QByteArray(R"({"id":"S1","amt":{"tppId":"T"},"quantity":12})") << 18.0;
        QTest::newRow("pack as text") << QByteArray(R"({"id":"S1","amt":{"tppId":"T"},"quantity":"12"})") << 18.0;
        QTest::newRow("pack of 0") << QByteArray(R"({"id":"S1","amt":{"tppId":"T"},"quantity":0})") << 1.5;
        QTest::newRow("negative pack") << QByteArray(R"({"id":"S1","amt":{"tppId":"T"},"quantity":-4})") << 1.5;
        QTest::newRow("no pack") << QByteArray(R"({"id":"S1","amt":{"tppId":"T"}})") << 1.5;
        QTest::newRow("no stock") << QByteArray() << 1.5;
    }

    void factor()
    {
        QFETCH(QByteArray, stock);
        QFETCH(double, quantity);
        QHash<QString, ZEthicalStock> stocks;
        if (!stock.isEmpty())
            stocks.insert(QStringLiteral("S1"), ZEthicalStock::fromJson(QJsonDocument::fromJson(stock).object()));
        ZOrder one = ZOrder::fromJson(order(5, "2024-03-05T09:30:00"));
        one.lines = {ZOrderStock::fromJson(line("A", 5, "", 1.5, "S1"))};
        // Calls invoices() directly; the caller owns the returned items and deletes them.
        const QList<IntegrationInvoiceItem *> items = invoices({one}, stocks);
        QCOMPARE(items.first()->productLines().first().Quantity, quantity);
        qDeleteAll(items);
    }

    // Only the exact, case-sensitive code S8 marks a line; surrounding spaces are not trimmed.
    void scheduleEight_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("s8");
        QTest::newRow("S8") << "S8" << true;
        QTest::newRow("s8") << "s8" << false;
        QTest::newRow(" S8") << " S8" << false;
        QTest::newRow("S8 ") << "S8 " << false;
        QTest::newRow("S4") << "S4" << false;
    }

    void scheduleEight()
    {
        QFETCH(QString, code);
        QFETCH(bool, s8);
        ZOrder one = ZOrder::fromJson(order(5, "2024-03-05T09:30:00"));
        one.lines = {ZOrderStock::fromJson(line("A", 5, "", 1, "S1", qPrintable(code)))};
        const QList<IntegrationInvoiceItem *> items = invoices({one}, {});
        QCOMPARE(items.first()->productLines().first().S8, s8);
        qDeleteAll(items);
    }

    // Invoice numbers: each once, in the order first seen, the same in the
    // notes and the source id, so an order keeps its source id across runs.
    void invoiceNumbers_data()
    {
        QTest::addColumn<QStringList>("numbers");
        QTest::addColumn<QString>("notes");
        QTest::addColumn<QString>("sourceId");
        // INV-9, empty, INV-2, INV-9, INV-10 gives INV-9, INV-2, INV-10: repeats and empties are
        // dropped and first-seen order is kept. No numbers at all leave the notes empty and the
        // source id with only its order part.
        QTest::newRow("repeated and empty") << QStringList({"INV-9", "", "INV-2", "INV-9", "INV-10"})
                                            << "Invoice #: INV-9, INV-2, INV-10" << "z-7|z-INV-9|z-INV-2|z-INV-10";
        QTest::newRow("none") << QStringList({"", ""}) << "" << "z-7";
    }

    void invoiceNumbers()
    {
        QFETCH(QStringList, numbers);
        QFETCH(QString, notes);
        QFETCH(QString, sourceId);
        ZOrder one = ZOrder::fromJson(order(7, "2024-03-05T09:30:00"));
        for (const QString &number : numbers)
            one.lines << ZOrderStock::fromJson(line("A", 7, number, 1, "S1"));
        const QList<IntegrationInvoiceItem *> items = invoices({one}, {});
        QCOMPARE(items.first()->notes(), notes);
        QCOMPARE(items.first()->invoiceSourceID(), sourceId);
        qDeleteAll(items);
    }

    // Members accept any JSON type. Numbers become text, text becomes numbers, true becomes
    // "true", a missing scheduleCode is empty, and an orderNo of 12.6 rounds to 13.
    void membersOfOtherTypes()
    {
        const ZOrderStock read = ZOrderStock::fromJson(QJsonDocument::fromJson(
            R"({"orderId":42,"orderNo":"12","invoiceNo":77,"receivedQty":"2.5","name":true,"id":5})").object());
        QCOMPARE(read.orderId, QStringLiteral("42"));
        QCOMPARE(read.orderNo, 12);
        QCOMPARE(read.invoiceNo, QStringLiteral("77"));
        QCOMPARE(read.receivedQty, 2.5);
        QCOMPARE(read.name, QStringLiteral("true"));
        QCOMPARE(read.id, QStringLiteral("5"));
        QVERIFY(read.scheduleCode.isEmpty());
        QCOMPARE(ZOrder::fromJson(QJsonObject{{"orderNo", 12.6}}).orderNo, 13);
        QCOMPARE(ZEthicalStock::fromJson(QJsonObject{{"amt", QJsonObject{{"tppId", 123456}}}}).tppId, QStringLiteral("123456"));
    }

    // receivedDate is used when it parses, and a trailing Z gives a UTC time. A null, unparsable,
    // absent or pre-1970 value falls back to lastModified.
    void receivedDate_data()
    {
        QTest::addColumn<QJsonValue>("received");
        QTest::addColumn<QDateTime>("date");
        const QDateTime lastModified(QDate(2024, 3, 4), QTime(8, 0));
        QTest::newRow("received") << QJsonValue("2024-03-05T09:30:00") << QDateTime(QDate(2024, 3, 5), QTime(9, 30));
        QTest::newRow("received in UTC") << QJsonValue("2024-03-05T09:30:00Z")
                                         << QDateTime(QDate(2024, 3, 5), QTime(9, 30), Qt::UTC);
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << lastModified;
        QTest::newRow("not a date") << QJsonValue("soon") << lastModified;
        QTest::newRow("before 1970") << QJsonValue("0001-01-01T00:00:00") << lastModified;
        QTest::newRow("absent") << QJsonValue(QJsonValue::Undefined) << lastModified;
    }

    void receivedDate()
    {
        QFETCH(QJsonValue, received);
        QFETCH(QDateTime, date);
        QJsonObject element = order(1, received);
        // order() always inserts receivedDate, so the absent row removes it.
        if (received.isUndefined())
            element.remove(QStringLiteral("receivedDate"));
        QCOMPARE(ZOrder::fromJson(element).date, date);
    }

    void nothingReceivedIsAnEmptyAnswer_data()
    {
        QTest::addColumn<int>("emptyStep");
        QTest::newRow("no lines") << 1;
        QTest::newRow("no orders") << 2;
    }

    // No lines stop the poll after the first request, and lines without orders stop it after the
    // second. In both cases the stocks are never requested, and the poll still completes with no
    // items.
    void nothingReceivedIsAnEmptyAnswer()
    {
        QFETCH(int, emptyStep);
        standIn.answer(stocksPath, emptyStep == 1 ? QByteArray("[]") : json({line("A", 1, "", 1, "S1")}));
        standIn.answer(ordersPath, "[]");
        Poll poll;
        run(poll, from, yesterday);
        QVERIFY(poll.ok);
        QVERIFY(poll.items.isEmpty());
        QCOMPARE(standIn.dataPaths().size(), emptyStep);
        QVERIFY(log.lines().last().endsWith(QLatin1String("    COMPLETE")));
    }

    void invalidFromSendsNothing()
    {
        Poll poll;
        // A null from fails before any data request is sent, logging only START and the FAILED
        // line.
        run(poll, QDateTime(), yesterday);
        QVERIFY(!poll.ok);
        QCOMPARE(poll.reason, QStringLiteral("Invalid fromDate"));
        QCOMPARE(standIn.dataPaths().size(), 0);
        QCOMPARE(log.linesAfter(ZApi::logPrefix(QStringLiteral("ZApi::getInvoices"), QDateTime(), yesterday)),
                 QStringList({"    START", "    FAILED: Invalid fromDate"}));
    }

    // Three steps times five failures times active or inactive make 30 rows. Each row expects a
    // Debug line with the error name, or "not a JSON array".
    void failedStep_data()
    {
        QTest::addColumn<int>("step");
        QTest::addColumn<ZStandIn::Failure>("failure");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("debugLine");
        const QList<QPair<ZStandIn::Failure, QString>> failures = {
            {ZStandIn::Failure::Unauthorized, "AuthenticationRequiredError"},
            {ZStandIn::Failure::ServerError, "InternalServerError"},
            {ZStandIn::Failure::ClosedPort, "ConnectionRefusedError"},
            {ZStandIn::Failure::TimeOut, "OperationCanceledError"},
            {ZStandIn::Failure::NotArray, "not a JSON array"}};
        for (int step = 1; step <= 3; ++step) {
            for (const auto &failure : failures) {
                for (bool active : {true, false}) {
                    const QString name = QStringLiteral("step %1 %2 %3")
                                             .arg(step)
                                             .arg(ZStandIn::failureName(failure.first), active ? "active" : "inactive");
                    QTest::newRow(qPrintable(name)) << step << failure.first << active << "Debug: " + failure.second;
                }
            }
        }
    }

    void failedStep()
    {
        QFETCH(int, step);
        QFETCH(ZStandIn::Failure, failure);
        QFETCH(bool, active);
        QFETCH(QString, debugLine);
        const QList<QByteArray> paths = {stocksPath, ordersPath, ethicalPath};
        if (failure == ZStandIn::Failure::TimeOut)
            QVERIFY(useRequestTimeout(*api, standIn, shortTimeoutMs));
        standIn.answer(stocksPath, json({line("A", 1, "", 1, "S1")}));
        standIn.answer(ordersPath, json({order(1, "2024-03-05T09:30:00")}));
        standIn.answer(ethicalPath, "[]");
        // The failure goes on the path of the chosen step; the earlier steps answer normally.
        standIn.fail(paths.at(step - 1), failure);
        // A refused connection never reaches the server, so sent counts one request fewer for that
        // failure.
        if (failure == ZStandIn::Failure::ClosedPort)
            standIn.refuseAtStep(*api, paths, step,
                                 step == 2 ? json({line("A", 1, "", 1, "S1")}) : json({order(1, "2024-03-05T09:30:00")}));
        // The inactive rows switch off the api before the activeChanged spy is made.
        if (!active)
            api->setActive(false);
        log.clear();
        QSignalSpy activeChanged(api.data(), &IntegrationApi::activeChanged);
        Poll poll;
        run(poll, from, yesterday);
        QVERIFY(!poll.ok);
        QVERIFY2(poll.reason.contains(QString::fromLatin1(paths.at(step - 1))), qPrintable(poll.reason));
        const int sent = failure == ZStandIn::Failure::ClosedPort ? step - 1 : step;
        QCOMPARE(standIn.dataPaths().size(), sent);
        QVERIFY(!api->isActive());
        // Exactly one activeChanged is expected in either row, while the deactivation line is
        // logged only when the api was active.
        QCOMPARE(activeChanged.count(), 1);
        QCOMPARE(log.lines().count(QStringLiteral("Z Software integration deactivated")), active ? 1 : 0);
        QVERIFY2(log.lines().contains(debugLine), qPrintable(log.text()));
        QVERIFY(log.lines().filter(QStringLiteral("    COMPLETE")).isEmpty());
        // Waits, then checks that no later step was sent after the failure.
        QTest::qWait(100);
        QCOMPARE(standIn.dataPaths().size(), sent);
    }

    void fortyThousandLines()
    {
        QJsonArray lines;
        QJsonArray orders;
        QJsonArray stocks;
        // 2000 orders. Line i goes to order 1 + i % 2000, so each order gets 20 lines, and to
        // stock S(i % 500), each stock with a pack of 10.
        for (int o = 1; o <= 2000; ++o)
            orders.append(order(o, "2024-03-05T09:30:00"));
        for (int i = 0; i < 40000; ++i) {
            const int orderNo = 1 + i % 2000;
            lines.append(line(qPrintable(QString::number(orderNo)), orderNo, QJsonValue(QStringLiteral("INV%1").arg(orderNo)),
                              1, qPrintable(QStringLiteral("S%1").arg(i % 500))));
        }
        for (int s = 0; s < 500; ++s)
            stocks.append(ethical(qPrintable(QStringLiteral("S%1").arg(s)), QStringLiteral("T%1").arg(s), 10));
        standIn.answer(stocksPath, json(lines));
        standIn.answer(ordersPath, json(orders));
        standIn.answer(ethicalPath, json(stocks));
        Poll poll;
        run(poll, from, yesterday);
        QVERIFY(poll.ok);
        QCOMPARE(poll.items.size(), 2000);
        int lineCount = 0;
        for (const IntegrationInvoiceItem *item : qAsConst(poll.items))
            lineCount += item->productLines().size();
        QCOMPARE(lineCount, 40000);
        // A received quantity of 1 times a pack of 10.
        QCOMPARE(poll.items.first()->productLines().first().Quantity, 10.0);
    }
};

TAVRIN_TEST_CORE_MAIN(TestZInvoicePoll)
#include "test_zinvoicepoll.moc"
