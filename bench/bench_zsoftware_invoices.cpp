// One Z Software invoice poll of 2,000 orders with 40,000 received lines
// against the loopback stand-in: three requests, the join of lines to orders
// and stocks, and the records. Beside it the reference: a plain
// QNetworkAccessManager fetching the same three URLs and parsing the bodies
// with QJsonDocument. Run at 1x and 4x the size to show that the join grows
// with the data, not with its square.
#include "zbench.h"

#include "records/integrationinvoiceitem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// The element counts of one poll; main runs {2000, 40000, 1500} and then four times each, so the
// two runs differ only in scale.
struct Size
{
    int orders;
    int lines;
    int stocks;
};

void serve(HttpServer &server, const Size &size)
{
    QJsonArray lines;
    for (int i = 0; i < size.lines; ++i) {
        const int orderNo = 1 + i % size.orders;
        lines.append(QJsonObject{{"orderId", QStringLiteral("order-%1").arg(orderNo)}, {"orderNo", orderNo},
                                 {"invoiceNo", QStringLiteral("INV%1-%2").arg(orderNo).arg(i % 3)},
                                 {"receivedQty", 1 + i % 4}, {"name", QStringLiteral("Product %1").arg(i % size.stocks)},
                                 {"id", QStringLiteral("stock-%1").arg(i % size.stocks)},
                                 {"scheduleCode", i % 23 == 0 ? "S8" : "S4"}, {"orderedQty", 4}, {"costPrice", 12.5}});
    }
    // Orders are numbered from 1 so that they match the lines' orderNo, which is 1 + i % orders.
    QJsonArray orders;
    for (int o = 1; o <= size.orders; ++o)
        orders.append(QJsonObject{{"orderNo", o}, {"receivedDate", "2024-03-05T09:30:00"},
                                  {"lastModified", "2024-03-05T10:00:00"}, {"status", "Received"},
                                  {"orderSupplier", QJsonObject{{"supplierName", "Sigma Wholesale"}, {"code", "SIG"}}}});
    // Stock ids stock-0 to stock-(stocks - 1) match the id that line i carries, stock-(i %
    // stocks); at 1x, 1,500 stocks are shared by 40,000 lines.
    QJsonArray stocks;
    for (int s = 0; s < size.stocks; ++s)
        stocks.append(QJsonObject{{"id", QStringLiteral("stock-%1").arg(s)}, {"quantity", 1 + s % 50},
                                  {"amt", QJsonObject{{"tppId", QString::number(900000 + s)}, {"mpp", "x"}}}});
    // Clears the earlier requests before the new replies are set, so the URLs that main later
    // collects with sentUrls belong to this size's poll.
    server.clearRequests();
    server.setReply("GET", "/Api/Order/Stocks", HttpReply::json(QJsonDocument(lines).toJson(QJsonDocument::Compact)));
    server.setReply("GET", "/Api/Order/Query", HttpReply::json(QJsonDocument(orders).toJson(QJsonDocument::Compact)));
    server.setReply("GET", "/Api/Stock/Ethical", HttpReply::json(QJsonDocument(stocks).toJson(QJsonDocument::Compact)));
}

// Runs in the measured child. markStart sets the baseline that readGrowthKiB measures from. The
// login is not timed, because the timer starts just before getInvoices.
bool ourPoll(const Size &size, const QString &timeFile)
{
    ZBench::markStart();
    ZApi api;
    if (!ZBench::login(api))
        return false;
    QSignalSpy complete(&api, &IntegrationApi::getInvoicesComplete);
    QElapsedTimer timer;
    timer.start();
    api.getInvoices(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QDateTime(QDate(2024, 3, 6), QTime(0, 0)), false);
    // The poll answers through the getInvoicesComplete signal while the event loop runs; it gets
    // up to 600000 ms (ten minutes) before the child reports failure.
    if (!runEventsUntil([&] { return complete.count() > 0; }, 600000))
        return false;
    ZBench::writeSeconds(timeFile, timer.nsecsElapsed() / 1e9);
    // The first argument of the first emission is the list of records. They are deleted here,
    // after their lines have been counted.
    const auto items = complete.first().first().value<QList<IntegrationInvoiceItem *>>();
    int lines = 0;
    for (const IntegrationInvoiceItem *item : items)
        lines += item->productLines().size();
    qDeleteAll(items);
    // The run passes only with one record per order and with every line joined to some record, for
    // example 2000 records holding 40000 lines at 1x.
    return items.size() == size.orders && lines == size.lines;
}

} // namespace

int main(int argc, char *argv[])
{
    ZBench::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();

    HttpServer server;
    if (!ZBench::startStandIn(server))
        return 1;
    QTemporaryDir dir;
    const QString ourTime = dir.filePath(QStringLiteral("ours"));
    const QString referenceTime = dir.filePath(QStringLiteral("reference"));

    bool ok = true;
    double oursAt[2] = {0, 0};
    double referenceAt[2] = {0, 0};
    // The second size is exactly four times the first in all three counts. A join that grows with
    // the data shows about 4x in the closing ratios, while one that grows with the square shows
    // about 16x.
    const Size sizes[2] = {{2000, 40000, 1500}, {8000, 160000, 6000}};
    for (int s = 0; s < 2; ++s) {
        const Size &size = sizes[s];
        serve(server, size);
        std::printf("Z Software invoice poll, %d orders with %d lines (%d stocks)\n", size.orders, size.lines, size.stocks);
        // The child's exit status supplies ok. Its seconds and peak are replaced below by the
        // figures it wrote itself, which leaves out the fork, the login and memory held from
        // before markStart.
        Measurement ours = measureInChild([&] { return ourPoll(size, ourTime); });
        // These are the URLs the poll actually requested, returned in this path order, so the
        // reference fetches the same three. ok also requires all three to be present.
        const QStringList urls = ZBench::sentUrls(server, {"/Api/Order/Stocks", "/Api/Order/Query", "/Api/Stock/Ethical"});
        // The number of elements the reference parse must find: 40000 + 2000 + 1500 = 43500 at 1x.
        const int elements = size.lines + size.orders + size.stocks;
        Measurement plain = measureInChild([&] { return ZBench::fetchAndParse(urls, elements, referenceTime); });
        ours.seconds = ZBench::readSeconds(ourTime);
        ours.peakKiB = ZBench::readGrowthKiB(ourTime);
        plain.seconds = ZBench::readSeconds(referenceTime);
        plain.peakKiB = ZBench::readGrowthKiB(referenceTime);
        printRow("reference: fetch + parse the three bodies", plain);
        printRow("ZApi::getInvoices: fetch, join, records", ours);
        printRatio("poll time / reference time", ours.seconds, plain.seconds);
        printRatio("poll memory growth / reference memory growth", double(ours.peakKiB), double(plain.peakKiB));
        // Only the times are kept for the 1x to 4x growth ratio.
        oursAt[s] = ours.seconds;
        referenceAt[s] = plain.seconds;
        ok = ok && ours.ok && plain.ok && urls.size() == 3;
    }
    std::printf("Growth from 1x to 4x the size (4.00x is linear)\n");
    printRatio("ZApi::getInvoices", oursAt[1], oursAt[0]);
    printRatio("reference", referenceAt[1], referenceAt[0]);
    return ok ? 0 : 1;
}
