// The product cache's prebuild: the service provider pages through a
// PRODUCT7 table of 30,000 products (5,000 rows a page) and then asks the
// Product service for every product, 500 codes a request, logging each
// insert. Beside it a bare loop of the generated clients making the same
// requests (the BUSINESS listing, every PRODUCT7 page, every GetProducts
// batch) and keeping nothing. Each run is a child process of its own (time
// and peak memory); the stand-in is another process.
#include "minfosbench.h"

#include "log/logger.h"
#include "minfos/serviceaccess.h"
#include "minfos/serviceprovider.h"
#include "minfosprovidertesting.h"
#include "testenvironment.h"

#include <QSettings>

using namespace MinfosBench;

namespace {

constexpr int productCount = 30000;

void serveProducts(MinfosStandIn &standIn)
{
    standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        MinfosProviderTesting::addProducts(pharmacy, 1, productCount);
        // A single BUSINESS row is enough to answer the listing that the prebuild makes alongside
        // the scan.
        pharmacy.tables[QStringLiteral("BUSINESS")]
            << MinfosPharmacy::LegacyRow{{"phcode", "001"}, {"name", "Bench Pharmacy"}, {"state", "NSW"}};
    });
}

// The figures a run reports besides time and memory.
enum Figure { Requests, Products, LogLines, LogBytes, FigureCount };

// Ours: the provider's prebuild, with the log the agent keeps.
bool prebuild(const QString &baseUrl, const QString &home, QVector<double> &figures)
{
    // Counts every logged message and its UTF-8 size, the cost of the log the prebuild writes.
    Logger logger(false);
    double lines = 0;
    double bytes = 0;
    QObject::connect(&logger, &Logger::newMessageLogged, [&](const QString &line) {
        ++lines;
        bytes += line.toUtf8().size();
    });
    QSettings settings(home + QStringLiteral("/prebuild.ini"), QSettings::IniFormat);
    settings.setValue(QLatin1String(Minfos::ServiceAccess::userKey), QLatin1String(user));
    Minfos::ServiceAccess::storePassword(settings, QLatin1String(password));
    settings.setValue(QLatin1String(Minfos::ServiceAccess::timeoutKey), 600);
    Minfos::ServiceProvider provider(&settings);
    provider.setUrl(baseUrl);

    int pages = 0;
    int batches = 0;
    // A second handler on the same signal counts PRODUCT7 pages and GetProducts batches by the
    // text of their log messages.
    QObject::connect(&logger, &Logger::newMessageLogged, [&](const QString &line) {
        if (line.contains(QLatin1String("Building product number to mnpn hash from prod_no")))
            ++pages;
        else if (line.contains(QLatin1String("createProdNoToProductHash    Found #products")))
            ++batches;
    });
    QEventLoop loop;
    bool failed = false;
    // The loop ends on either the provider's completion or a SOAP error; only the latter marks the
    // run failed.
    QObject::connect(&provider, &Minfos::ServiceProvider::productDoneOK, &loop, &QEventLoop::quit);
    QObject::connect(&provider, &Minfos::ServiceProvider::soapError, &loop, [&] {
        failed = true;
        loop.quit();
    });
    provider.buildProductCache(true);
    loop.exec();
    // The BUSINESS listing ran beside the scan.
    figures = QVector<double>(FigureCount);
    // Pages plus batches plus one, because the BUSINESS listing leaves no counted line.
    figures[Requests] = pages + batches + 1;
    figures[Products] = provider.productStorage()->size();
    figures[LogLines] = lines;
    figures[LogBytes] = bytes;
    // Success needs no SOAP error and exactly 30,000 products in the cache.
    return !failed && provider.productStorage()->size() == productCount;
}

// The reference: the same requests from bare generated clients.
bool bareLoop(const QString &baseUrl, QVector<double> &figures)
{
    Legacy::LegacyDataAccessService legacy;
    configure(legacy, baseUrl, QStringLiteral("Legacy"));
    Product::ProductService products;
    configure(products, baseUrl, QStringLiteral("Product"));
    int requests = 0;
    Legacy::TNS__LegacyFindRecordsResponse page;
    // Every search writes into the same page response, so each caller must read the records before
    // the next search.
    const auto find = [&](const QString &table, const QString &column, const QString &begin, const QString &end,
                          int count) {
        ++requests;
        const Legacy::TNS__LegacyFindRecords request = Minfos::ServiceProvider::legacyFindRecords(
            table, 1, Minfos::ServiceProvider::legacyFields({{column, begin}}),
            Minfos::ServiceProvider::legacyFields({{column, end}}), count);
        return awaitCall(legacy, &Legacy::LegacyDataAccessService::asyncLegacyFindRecords,
                    &Legacy::LegacyDataAccessService::legacyFindRecordsDone, request, &page);
    };
    if (!find(QStringLiteral("BUSINESS"), QStringLiteral("phcode"), QStringLiteral("001"), QStringLiteral("999"), 1000))
        return false;
    QList<int> codes;
    int next = 1;
    // Pages by restarting after the last prod_no seen; the first page is 1..5000 and the next
    // starts at 5001. The loop stops at the first empty page, so 30,000 products take six full
    // pages and one empty search.
    for (;;) {
        if (!find(QStringLiteral("PRODUCT7"), QStringLiteral("prod_no"), QString::number(next),
                  QStringLiteral("10000000"), 5000))
            return false;
        const QList<QSharedPointer<Legacy::Q1__Record>> records = page.legacyFindRecordsResult().records().record();
        if (records.isEmpty())
            break;
        for (const QSharedPointer<Legacy::Q1__Record> &record : records)
            codes << record->fields().field().value(0).value().toInt();
        next = codes.last() + 1;
    }
    int received = 0;
    // 500 codes per GetProducts call: 30,000 / 500 = 60 calls. Together with the BUSINESS listing
    // and seven PRODUCT7 searches that is 68 requests.
    for (int first = 0; first < codes.size(); first += 500) {
        Product::Q1__GetProductsRequest request;
        request.setProductCodes(Minfos::ServiceProvider::intArray<Product::ArrayOfint>(codes.mid(first, 500)));
        Product::TNS__GetProducts parameters;
        parameters.setRequest(request);
        Product::TNS__GetProductsResponse response;
        ++requests;
        if (!awaitCall(products, &Product::ProductService::asyncGetProducts, &Product::ProductService::getProductsDone,
                  parameters, &response))
            return false;
        received += response.getProductsResult().product().size();
    }
    // The bare loop leaves the log figures at zero, because a new QVector of doubles is
    // zero-filled.
    figures = QVector<double>(FigureCount);
    figures[Requests] = requests;
    figures[Products] = received;
    return received == productCount;
}

void printFigures(const char *name, const Measurement &m, const QVector<double> &figures)
{
    printRow(name, m);
    // A child that returned no figures prints only its timing row.
    if (figures.size() == FigureCount)
        std::printf("  %-44s %9.0f requests, %6.0f products, %6.0f log lines, %9.0f log bytes\n", "",
                    figures[Requests], figures[Products], figures[LogLines], figures[LogBytes]);
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    QString baseUrl;
    const pid_t server = startStandInProcess(argc, argv, serveProducts, &baseUrl);
    if (server <= 0) {
        std::fprintf(stderr, "cannot start the Minfos stand-in\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    const QString home = TestEnvironment::home();
    QVector<double> bare;
    QVector<double> ours;
    const Measurement reference = measureInChild([&](QVector<double> &f) { return bareLoop(baseUrl, f); }, &bare);
    const Measurement measured =
        measureInChild([&](QVector<double> &f) { return prebuild(baseUrl, home, f); }, &ours);
    stopStandInProcess(server);

    std::printf("Prebuild of %d products: PRODUCT7 pages of 5,000, GetProducts batches of 500\n", productCount);
    printFigures("bare loop of generated clients", reference, bare);
    printFigures("service provider prebuild", measured, ours);
    printRatio("time, prebuild / bare loop", measured.seconds, reference.seconds);
    printRatio("peak memory, prebuild / bare loop", double(measured.peakKiB), double(reference.peakKiB));
    return reference.ok && measured.ok ? 0 : 1;
}
