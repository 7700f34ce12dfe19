// Z Software's analytics extraction against the loopback stand-in: a
// two-year initial upload (patients, scripts and five dated office kinds in
// about 104 windows of 200 KB pages each, plus the nursing homes), and one
// kind answered by a single 50 MB page. Beside each the reference: a plain
// QNetworkAccessManager GET loop over the same URLs writing the same bodies
// to a file. Memory is the growth of the measured child over its start
// (which holds its parent's pages); with 5 MB and 50 MB pages it shows that
// a kind holds about one page at a time.
#include "zbench.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

const QList<QByteArray> datedPaths = {"/Api/Order/Query", "/Api/Order/Stocks", "/Api/Receipt/ReceiptItems",
                                      "/Api/Receipt/Query", "/Api/Claim/GetScripts", "/Api/Script/Query"};
const QList<QByteArray> allPaths = datedPaths + QList<QByteArray>{"/Api/Client/DispenseInfo", "/Api/NursingHome/Query"};

QByteArray pageOf(int bytes)
{
    const QString filler(150, QLatin1Char('x'));
    const auto element = [&](int i) {
        return QJsonObject{{"id", i}, {"receiptNo", QStringLiteral("R%1").arg(i)}, {"total", 12.5}, {"note", filler}};
    };
    // One element's size sets the count; the page is written once.
    const int each = QJsonDocument(QJsonArray{element(100000)}).toJson(QJsonDocument::Compact).size();
    QJsonArray array;
    for (int i = 0; i < bytes / each + 1; ++i)
        array.append(element(i));
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Runs one extraction in the measured child; true when it announced files.
bool extraction(const QString &timeFile, int files, const std::function<void(ZApi &, QNetworkAccessManager *)> &run)
{
    ZBench::markStart();
    ZApi api;
    if (!ZBench::login(api))
        return false;
    QSignalSpy complete(&api, &IntegrationApi::writeToFileComplete);
    QNetworkAccessManager manager;
    QElapsedTimer timer;
    timer.start();
    run(api, &manager);
    ZBench::writeSeconds(timeFile, timer.nsecsElapsed() / 1e9);
    return complete.count() == files;
}

bool initialUpload(const QDateTime &from, const QDateTime &to, const QString &timeFile)
{
    return extraction(timeFile, 8, [&](ZApi &api, QNetworkAccessManager *manager) {
        const QString token = QStringLiteral("bench");
        api.extractPatientData(from, to, true, manager, token);
        api.extractScriptData(from, to, true, manager, token);
        api.extractPosData(from, to, true, manager, token);
    });
}

bool onePage(const QString &timeFile)
{
    return extraction(timeFile, 1, [](ZApi &api, QNetworkAccessManager *manager) {
        api.extractOrderStocksDataCo(QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 3, 2), QTime(0, 0)),
                                     false, manager, QStringLiteral("bench"));
    });
}

// The reference: the same URLs, each body appended to one file as it came.
bool getLoop(const QStringList &urls, const QString &fileName, const QString &timeFile)
{
    ZBench::markStart();
    QNetworkAccessManager manager;
    QFile file(fileName);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QElapsedTimer timer;
    timer.start();
    for (const QString &url : urls) {
        const QByteArray body = ZBench::get(manager, url);
        if (body.isEmpty() || file.write(body) != body.size())
            return false;
    }
    file.close();
    ZBench::writeSeconds(timeFile, timer.nsecsElapsed() / 1e9);
    return true;
}

struct Pair
{
    Measurement ours;
    Measurement reference;
};

Pair measure(HttpServer &server, const QList<QByteArray> &paths, const std::function<bool(const QString &)> &ours,
             const QString &folder)
{
    server.clearRequests();
    const QString ourTime = folder + QStringLiteral("/ours");
    const QString referenceTime = folder + QStringLiteral("/reference");
    Pair pair;
    pair.ours = measureInChild([&] { return ours(ourTime); });
    const QStringList urls = ZBench::sentUrls(server, paths);
    pair.reference = measureInChild([&] { return getLoop(urls, folder + QStringLiteral("/reference.json"), referenceTime); });
    pair.ours.seconds = ZBench::readSeconds(ourTime);
    pair.ours.peakKiB = ZBench::readGrowthKiB(ourTime);
    pair.reference.seconds = ZBench::readSeconds(referenceTime);
    pair.reference.peakKiB = ZBench::readGrowthKiB(referenceTime);
    return pair;
}

void report(const char *what, const Pair &pair)
{
    std::printf("%s\n", what);
    printRow("reference: GET loop writing the bodies", pair.reference);
    printRow("ZApi extraction", pair.ours);
    printRatio("extraction time / reference time", pair.ours.seconds, pair.reference.seconds);
    printRatio("extraction peak memory / reference peak", double(pair.ours.peakKiB), double(pair.reference.peakKiB));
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
    bool ok = true;

    // A two-year initial upload: 200 KB a window and kind.
    const QByteArray page = pageOf(200 * 1024);
    for (const QByteArray &path : allPaths)
        server.setReply("GET", path, HttpReply::json(page));
    const QDateTime to = QDateTime::currentDateTime();
    const QDateTime from = to.addYears(-2);
    const int windows = ZApi::windows(from, to).size();
    Pair upload = measure(server, allPaths, [&](const QString &timeFile) { return initialUpload(from, to, timeFile); },
                          dir.path());
    char title[160];
    std::snprintf(title, sizeof title, "Initial upload of two years: %d windows x 6 dated kinds + 2 lists, %.0f KB pages (%.0f MB)",
                  windows, page.size() / 1024.0, (windows * 6 + 2) * page.size() / 1e6);
    report(title, upload);
    ok = ok && upload.ours.ok && upload.reference.ok;

    // One kind answered by one page, at 5 MB and at 50 MB.
    for (int megabytes : {5, 50}) {
        const QByteArray big = pageOf(megabytes * 1000 * 1000);
        server.setReply("GET", "/Api/Order/Stocks", HttpReply::json(big));
        Pair single = measure(server, {"/Api/Order/Stocks"}, onePage, dir.path());
        std::snprintf(title, sizeof title, "One page of %.1f MB (order stocks)", big.size() / 1e6);
        report(title, single);
        std::printf("  %-44s %9.2f pages\n", "extraction memory growth / page size",
                    single.ours.peakKiB * 1024.0 / big.size());
        ok = ok && single.ours.ok && single.reference.ok;
    }
    return ok ? 0 : 1;
}
