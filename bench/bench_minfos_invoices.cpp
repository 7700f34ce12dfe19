// Invoice runs of 500 purchase orders of 10 lines each against the stand-in,
// at batches of 1, 10 and 50 order numbers: one PORDER search, then per
// batch a PORDERD search and a load of the products not cached, and the
// suppliers (five, each fetched once). Beside each run a bare loop of the
// generated Legacy and Product clients making the same searches and loads
// and building nothing. Each run is a child process of its own (time and
// peak memory); the stand-in is another process. Figures: records, SOAP
// round trips, and round trips per order.
#include "minfosbench.h"

#include "log/logger.h"
#include "minfos/asyncinvoicerunner.h"
#include "minfos/runnercall.h"
#include "minfos/serviceaccess.h"
#include "minfos/serviceprovider.h"
#include "minfos/trimmedcolumnvalue.h"
#include "minfosprovidertesting.h"
#include "testenvironment.h"

#include <QSet>
#include <QSettings>

using namespace MinfosBench;

namespace {

// The orders are numbered 1000 to 1499 with 10 lines each, and the lines draw from 400 product
// numbers.
constexpr int orders = 500;
constexpr int linesPerOrder = 10;
constexpr int firstOrder = 1000;
constexpr int productCount = 400;

// Five supplier codes, SUP0 to SUP4; order 1003 gets SUP3. servePharmacy also calls this with s
// from 0 to 4, so a SUPPLIER row exists for every code an order uses.
QString supplierCode(int order)
{
    return QStringLiteral("SUP%1").arg(order % 5);
}

void servePharmacy(MinfosStandIn &standIn)
{
    standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        MinfosProviderTesting::addProducts(pharmacy, 1, productCount);
        for (int s = 0; s < 5; ++s)
            pharmacy.tables[QStringLiteral("SUPPLIER")] << MinfosPharmacy::LegacyRow{
                {"phcode", "001"}, {"supcode", supplierCode(s)}, {"name", QStringLiteral("Wholesaler %1").arg(s)},
                {"street", "1 Main St"}, {"street2", ""}, {"suburb", "Town"}, {"state", "NSW"},
                {"postcode", "2000"}, {"phone", "02 9000 0000"}, {"name2", "orders@example.invalid"}};
        // Order dates run from 2026-03-02 to 2026-03-21 (2 + i % 20), all inside the from..to
        // window. The status alternates between Q and P.
        for (int i = 0; i < orders; ++i) {
            const int order = firstOrder + i;
            pharmacy.tables[QStringLiteral("PORDER")] << MinfosPharmacy::LegacyRow{
                {"phcode", "001"}, {"type", "O"}, {"tdate", MinfosPharmacy::renderDate(QDate(2026, 3, 2 + i % 20))},
                {"order_no", QString::number(order)}, {"status", i % 2 ? "P" : "Q"},
                {"supcode", supplierCode(order)}, {"name", QStringLiteral("PO-2026-%1").arg(order)}};
            for (int line = 0; line < linesPerOrder; ++line)
                pharmacy.tables[QStringLiteral("PORDERD")] << MinfosPharmacy::LegacyRow{
                    {"phcode", "001"}, {"type", "O"}, {"order_no", QString::number(order)},
                    {"prod_no", QString::number(1 + (i * linesPerOrder + line) % productCount)},
                    {"amount2", QString::number(line + 1)}};
        }
    });
}

const QDateTime from(QDate(2026, 3, 1), QTime(0, 0));
const QDateTime to(QDate(2026, 3, 31), QTime(0, 0));

// Indexes into the figures vector a child hands back; FigureCount is its length.
enum Figure { Records, RoundTrips, FigureCount };

// Round trips are counted from the runner's log. Each "Found ..." line for a porder, porderd or
// products answer counts one, as does each start of a supplier insert. The count is kept as a
// double because it goes straight into the figures.
bool runnerRun(const QString &baseUrl, const QString &home, int batchSize, QVector<double> &figures)
{
    Logger logger(false);
    double trips = 0;
    QObject::connect(&logger, &Logger::newMessageLogged, [&](const QString &line) {
        for (const char *answer : {"Found porder table", "Found porderd table", "Found #products"}) {
            if (line.contains(QLatin1String(answer)))
                ++trips;
        }
        if (line.contains(QLatin1String("Minfos::SupplierStorage::_insert(")) && line.contains(QLatin1String("    START")))
            ++trips;
    });
    QSettings settings(home + QStringLiteral("/invoices.ini"), QSettings::IniFormat);
    settings.setValue(QLatin1String(Minfos::ServiceAccess::userKey), QLatin1String(user));
    Minfos::ServiceAccess::storePassword(settings, QLatin1String(password));
    settings.setValue(QLatin1String(Minfos::ServiceAccess::timeoutKey), 600);
    Minfos::ServiceProvider provider(&settings);
    provider.setUrl(baseUrl);

    QEventLoop loop;
    QList<IntegrationInvoiceItem *> records;
    bool ok = false;
    // The runner is made on the heap and deleted in its own completion handler, once the list and
    // the success flag have been copied out.
    auto *runner = new Minfos::AsyncInvoiceRunner(&provider, false, QStringLiteral("001"), batchSize);
    QObject::connect(runner, &Minfos::AsyncInvoiceRunner::getInvoicesComplete, runner,
                     [&](const QList<IntegrationInvoiceItem *> &list, bool success) {
                         records = list;
                         ok = success;
                         delete runner;
                         loop.quit();
                     });
    runner->getInvoices(from, to, 0);
    loop.exec();
    // figures is sized only after the run, so printFigures can recognise an incomplete result by
    // its size.
    figures = QVector<double>(FigureCount);
    figures[Records] = records.size();
    figures[RoundTrips] = trips;
    qDeleteAll(records);
    // Success needs the runner's own flag and exactly 500 records, one per order.
    return ok && figures[Records] == orders;
}

// Copies each record of a find reply, skipping null pointers.
QList<Legacy::Q1__Record> rows(const Legacy::TNS__LegacyFindRecordsResponse &response)
{
    QList<Legacy::Q1__Record> found;
    for (const QSharedPointer<Legacy::Q1__Record> &record : response.legacyFindRecordsResult().records().record()) {
        if (record)
            found << *record;
    }
    return found;
}

QString column(const Legacy::Q1__Record &row, const char *name)
{
    return Minfos::trimmedColumnValue(row, QLatin1String(name)).value();
}

// The same searches and loads from bare generated clients.
bool bareLoop(const QString &baseUrl, int batchSize, QVector<double> &figures)
{
    // trips starts at 1 to count the single PORDER header search that follows.
    Legacy::LegacyDataAccessService legacy;
    configure(legacy, baseUrl, QStringLiteral("Legacy"));
    Product::ProductService products;
    configure(products, baseUrl, QStringLiteral("Product"));
    // Builds a three-part key: phcode 001, type O, and one named column.
    const auto key = [](const char *name, const QString &value) {
        return Minfos::ServiceProvider::legacyFields({{QStringLiteral("phcode"), QStringLiteral("001")},
                                                     {QStringLiteral("type"), QStringLiteral("O")},
                                                     {QLatin1String(name), value}});
    };
    int trips = 1;
    Legacy::TNS__LegacyFindRecordsResponse headers;
    // The header search uses key 3 over the month's dates, with a limit of 1000, which is above
    // the 500 orders.
    if (!awaitCall(legacy, &Legacy::LegacyDataAccessService::asyncLegacyFindRecords,
                   &Legacy::LegacyDataAccessService::legacyFindRecordsDone,
                   Minfos::ServiceProvider::legacyFindRecords(QStringLiteral("PORDER"), 3,
                                                              key("tdate", from.toString(QStringLiteral("yyyy-MM-dd"))),
                                                              key("tdate", to.toString(QStringLiteral("yyyy-MM-dd"))),
                                                              1000),
                   &headers))
        return false;
    QList<int> orderNos;
    QSet<QString> suppliers;
    for (const Legacy::Q1__Record &row : rows(headers)) {
        orderNos << column(row, "order_no").toInt();
        suppliers << column(row, "supcode");
    }
    // Sorted, so that each batch is a contiguous range of order numbers that one PORDERD search
    // from first to last can span. With batches of 10 the first search covers 1000..1009.
    std::sort(orderNos.begin(), orderNos.end());
    QSet<int> loaded;
    int built = 0;
    // mid clamps the last batch, so a size that does not divide 500 still covers every order.
    // Batches of 50 make 10 PORDERD searches and batches of 1 make 500.
    for (int first = 0; first < orderNos.size(); first += batchSize) {
        const QList<int> batch = orderNos.mid(first, batchSize);
        Legacy::TNS__LegacyFindRecordsResponse lines;
        if (!awaitCall(legacy, &Legacy::LegacyDataAccessService::asyncLegacyFindRecords,
                       &Legacy::LegacyDataAccessService::legacyFindRecordsDone,
                       Minfos::ServiceProvider::legacyFindRecords(
                           QStringLiteral("PORDERD"), 1, key("order_no", QString::number(batch.first())),
                           key("order_no", QString::number(batch.last())),
                           Minfos::AsyncInvoiceRunner::lineSearchLimit(batch.first(), batch.last())),
                       &lines))
            return false;
        ++trips;
        // Only products not loaded by earlier batches are requested. Duplicates within a batch are
        // removed in order before chunking.
        QList<int> missing;
        for (const Legacy::Q1__Record &row : rows(lines)) {
            const int prodNo = column(row, "prod_no").toInt();
            if (!loaded.contains(prodNo))
                missing << prodNo;
        }
        missing = Minfos::distinctInOrder(missing);
        // One GetProducts call per chunk of productBatchSize codes, each counted as a round trip.
        for (int at = 0; at < missing.size(); at += Minfos::ServiceProvider::productBatchSize) {
            Product::Q1__GetProductsRequest request;
            request.setProductCodes(Minfos::ServiceProvider::intArray<Product::ArrayOfint>(
                missing.mid(at, Minfos::ServiceProvider::productBatchSize)));
            Product::TNS__GetProducts wrapper;
            wrapper.setRequest(request);
            Product::TNS__GetProductsResponse found;
            if (!awaitCall(products, &Product::ProductService::asyncGetProducts,
                           &Product::ProductService::getProductsDone, wrapper, &found))
                return false;
            ++trips;
        }
        // Products are marked loaded only after every chunk has succeeded, so a failed call ends
        // the run without marking any of them.
        for (const int prodNo : qAsConst(missing))
            loaded << prodNo;
        built += batch.size();
    }
    // One blocking fetch per supplier, as the storage makes them.
    for (const QString &supcode : qAsConst(suppliers)) {
        const Legacy::Q1__ArrayOfField supplierKey = Minfos::ServiceProvider::legacyFields(
            {{QStringLiteral("phcode"), QStringLiteral("001")}, {QStringLiteral("supcode"), supcode}});
        legacy.legacyFindRecords(
            Minfos::ServiceProvider::legacyFindRecords(QStringLiteral("SUPPLIER"), 1, supplierKey, supplierKey, 1));
        ++trips;
    }
    figures = QVector<double>(FigureCount);
    figures[Records] = built;
    figures[RoundTrips] = trips;
    // The run succeeds only when the batches have covered all 500 orders.
    return built == orders;
}

// Prints the timing row, then the record and trip counts and the trips per order (trips / 500)
// when the child returned a full figures vector.
void printFigures(const char *name, const Measurement &m, const QVector<double> &figures)
{
    printRow(name, m);
    if (figures.size() == FigureCount)
        std::printf("  %-44s %9.0f records, %6.0f round trips, %6.3f per order\n", "", figures[Records],
                    figures[RoundTrips], figures[RoundTrips] / orders);
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    QString baseUrl;
    const pid_t server = startStandInProcess(argc, argv, servePharmacy, &baseUrl);
    if (server <= 0) {
        std::fprintf(stderr, "cannot start the Minfos stand-in\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    const QString home = TestEnvironment::home();
    bool ok = true;
    // For each batch size the bare loop and the runner each run in a fresh child, so their times
    // and peaks do not share caches or heap.
    for (const int batchSize : {1, 10, 50}) {
        QVector<double> bare;
        QVector<double> runner;
        const Measurement reference =
            measureInChild([&](QVector<double> &f) { return bareLoop(baseUrl, batchSize, f); }, &bare);
        const Measurement measured =
            measureInChild([&](QVector<double> &f) { return runnerRun(baseUrl, home, batchSize, f); }, &runner);
        std::printf("Invoice run of %d orders of %d lines, batches of %d\n", orders, linesPerOrder, batchSize);
        printFigures("bare loop of generated clients", reference, bare);
        printFigures("invoice runner", measured, runner);
        printRatio("time, runner / bare loop", measured.seconds, reference.seconds);
        // One failure at any batch size makes the exit status 1, but the remaining sizes are still
        // measured.
        ok = ok && reference.ok && measured.ok;
    }
    stopStandInProcess(server);
    return ok ? 0 : 1;
}
