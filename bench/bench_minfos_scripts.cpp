// Script runs of 3,000 and 30,000 scripts at batches of 300 against the
// stand-in: one search, then per batch GetScripts, GetCustomers,
// GetPrescribers, GetPharmacists and a product load by MNPN; one script in
// a hundred names an MNPN the server lacks (a blocking fetch each), one in
// twenty names its product by code. Beside each run a bare loop of the
// generated clients making the same batch requests and building nothing.
// The 30,000 run should take about ten times the 3,000 one. Each run is a
// child process of its own (time and peak memory); the stand-in is another
// process.
#include "minfosbench.h"

#include "log/logger.h"
#include "minfos/asyncscriptrunner.h"
#include "minfos/runnercall.h"
#include "minfos/serviceaccess.h"
#include "minfos/serviceprovider.h"
#include "minfosprovidertesting.h"
#include "testenvironment.h"

#include <QSet>
#include <QSettings>

using namespace MinfosBench;

namespace {

// The 30,000 scripts are served once; largest / 10 (3,000) is also the last code dated March 2, so
// windowEnd and script() both split the two runs on this value.
constexpr int largest = 30000;
// Both clients use this batch size: 3,000 scripts make 10 GetScripts batches and 30,000 make 100.
constexpr int batchSize = 300;

namespace S = MinfosServer::Script;

// Script i of a window of n: its dispense day says which windows hold it.
S::Q1__Script script(int code)
{
    // Party codes wrap onto the served parties: customer 1..3000, prescriber 1..300, pharmacist
    // 1..10. Script 4321, for example, gets customer 1322, prescriber 22 and pharmacist 2.
    S::Q1__Script s;
    s.setCode(code);
    s.setCustomerCode(code % 3000 + 1);
    s.setPrescriberCode(code % 300 + 1);
    s.setPharmacistCode(code % 10 + 1);
    // This test must come before the modulo-20 one, because every multiple of 100 is also a
    // multiple of 20. Script 300 gets MNPN 900300, a value unique to that script.
    if (code % 100 == 0) {
        s.setMnpn(900000 + code);
    } else if (code % 20 == 0) {
        // An MNPN of 0 means the product is named by code, and bareLoop never makes a blocking
        // fetch for it. Script 40, for example, gets product 2040.
        s.setMnpn(0);
        s.setProductCode(2000 + code % 50);
    } else {
        // Every other script uses one of 1,000 MNPNs, 100001..101000. Script 7, for example, gets
        // 100008.
        s.setMnpn(100001 + code % 1000);
    }
    s.setDispensedQuantity(code % 5 + 1);
    s.setScriptNumber(QStringLiteral("S-%1").arg(code));
    s.setDescription(QStringLiteral("PANADOL TAB 500MG %1").arg(code));
    s.setPbsCode(QStringLiteral("%1X").arg(code % 9999));
    // Scripts 1..3000 on March 2, the others on March 3.
    s.setDispensedDate(KDDateTime::fromDateString(code <= largest / 10 ? QStringLiteral("2026-03-02T10:00:00+11:00")
                                                                        : QStringLiteral("2026-03-03T10:00:00+11:00")));
    return s;
}

void servePharmacy(MinfosStandIn &standIn)
{
    standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        for (int code = 1; code <= largest; ++code)
            pharmacy.scripts << script(code);
        for (int code = 1; code <= 3000; ++code) {
            MinfosServer::Customer::Q1__Customer c;
            c.setCode(code);
            c.setFirstName(QStringLiteral("First%1").arg(code));
            c.setLastName(QStringLiteral("Last%1").arg(code));
            c.setMedicareCardNumber(QStringLiteral("2123456%1").arg(code % 10000, 4, 10, QLatin1Char('0')));
            pharmacy.customers << c;
        }
        for (int code = 1; code <= 300; ++code) {
            MinfosServer::Prescriber::Q1__Prescriber p;
            p.setCode(code);
            p.setFullName(QStringLiteral("Doctor Number %1").arg(code));
            pharmacy.prescribers << p;
        }
        for (int code = 1; code <= 10; ++code) {
            MinfosServer::Pharmacist::Q1__Pharmacist p;
            p.setCode(code);
            p.setFullName(QStringLiteral("Pharmacist %1").arg(code));
            pharmacy.pharmacists << p;
        }
        MinfosProviderTesting::addProducts(pharmacy, 1, 1000);
        // Codes 2000..2049 cover every 2000 + code % 50 that script() can give.
        for (int code = 2000; code < 2050; ++code)
            pharmacy.products << MinfosProviderTesting::product(code, 0, code % 9);
    });
}

QDateTime windowEnd(int scripts)
{
    // The search starts on March 1, so 3,000 ends the window on March 2 and catches scripts
    // 1..3000 only. Any larger count ends it on March 3 and takes in all 30,000.
    return scripts <= largest / 10 ? QDateTime(QDate(2026, 3, 2), QTime(23, 59)) : QDateTime(QDate(2026, 3, 3), QTime(23, 59));
}

// These index the figures vector, and FigureCount is its size; printFigures prints only a vector
// of exactly that size.
enum Figure { Records, SoapCalls, BlockingFetches, FigureCount };

bool runnerRun(const QString &baseUrl, const QString &home, int scripts, QVector<double> &figures)
{
    Logger logger(false);
    double calls = 0;
    double fetches = 0;
    // The runner's log is the only source for its SOAP count. Each line that contains one of the
    // six request phrases counts as one call, and each cache-miss line counts as one blocking
    // fetch.
    QObject::connect(&logger, &Logger::newMessageLogged, [&](const QString &line) {
        for (const char *answer : {"Found total script codes", "Found #scripts", "Found #patients", "Found #doctors",
                                   "Found #pharmacists", "createProdNoToProductHashFromMnpn    Found #products"}) {
            if (line.contains(QLatin1String(answer)))
                ++calls;
        }
        if (line.contains(QLatin1String("is not found in the cache")))
            ++fetches;
    });
    // The runner reads its user, password and timeout from this settings file in the test home,
    // through the ServiceProvider.
    QSettings settings(home + QStringLiteral("/scripts.ini"), QSettings::IniFormat);
    settings.setValue(QLatin1String(Minfos::ServiceAccess::userKey), QLatin1String(user));
    Minfos::ServiceAccess::storePassword(settings, QLatin1String(password));
    settings.setValue(QLatin1String(Minfos::ServiceAccess::timeoutKey), 600);
    Minfos::ServiceProvider provider(&settings);
    provider.setUrl(baseUrl);

    QEventLoop loop;
    QList<IntegrationItem *> records;
    bool ok = false;
    // The runner is created on the heap and deleted in its own completion handler, before the loop
    // quits. The connection uses runner as its context, so it goes away with the runner.
    auto *runner = new Minfos::AsyncScriptRunner(&provider, false, batchSize);
    QObject::connect(runner, &Minfos::AsyncScriptRunner::getScriptsComplete, runner,
                     [&](const QList<IntegrationItem *> &list, bool success) {
                         records = list;
                         ok = success;
                         delete runner;
                         loop.quit();
                     });
    runner->getScripts(QDateTime(QDate(2026, 3, 1), QTime(0, 0)), windowEnd(scripts), 0);
    loop.exec();
    // The vector is sized here, after the run, so a run that never completes leaves figures
    // unsized.
    figures = QVector<double>(FigureCount);
    figures[Records] = records.size();
    // SOAP calls include the blocking fetches, matching the count bareLoop keeps.
    figures[SoapCalls] = calls + fetches;
    figures[BlockingFetches] = fetches;
    // The records are only counted here, then freed.
    qDeleteAll(records);
    // The run succeeds only when the runner reports success and returns exactly the expected
    // number of records.
    return ok && figures[Records] == scripts;
}

// Wrapper must be given; RequestType and Array are deduced from the setter. With
// &Script::Q1__GetScriptsRequest::setScriptCodes, the codes become that request's int array,
// placed inside the Wrapper the service call takes.
template <class Wrapper, class RequestType, class Array>
Wrapper codesRequest(void (RequestType::*set)(const Array &), const QList<int> &codes)
{
    RequestType request;
    (request.*set)(Minfos::ServiceProvider::intArray<Array>(codes));
    Wrapper wrapper;
    wrapper.setRequest(request);
    return wrapper;
}

// The same requests from bare generated clients: each batch's scripts,
// parties and not yet loaded MNPNs, and the one blocking fetch per script
// whose product is still missing.
bool bareLoop(const QString &baseUrl, int scripts, QVector<double> &figures)
{
    Script::ScriptService scriptService;
    configure(scriptService, baseUrl, QStringLiteral("Script"));
    Customer::CustomerService customers;
    configure(customers, baseUrl, QStringLiteral("Customer"));
    Prescriber::PrescriberService prescribers;
    configure(prescribers, baseUrl, QStringLiteral("Prescriber"));
    Pharmacist::PharmacistService pharmacists;
    configure(pharmacists, baseUrl, QStringLiteral("Pharmacist"));
    Product::ProductService products;
    configure(products, baseUrl, QStringLiteral("Product"));

    // Starts at 1 to count the search below.
    int calls = 1;
    int fetches = 0;
    Script::Q1__SearchForScriptsByDispenseDateRequest search;
    search.setFromDateTime(KDDateTime::fromDateString(QStringLiteral("2026-03-01T00:00:00")));
    // The window end is formatted without an offset, the same form as the start date.
    search.setToDateTime(KDDateTime::fromDateString(windowEnd(scripts).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss"))));
    search.setRestrictToAvailableRepeats(false);
    search.setRestrictToScriptsOwing(false);
    Script::TNS__SearchForScriptsByDispenseDate searchWrapper;
    searchWrapper.setRequest(search);
    Script::TNS__SearchForScriptsByDispenseDateResponse found;
    if (!awaitCall(scriptService, &Script::ScriptService::asyncSearchForScriptsByDispenseDate,
              &Script::ScriptService::searchForScriptsByDispenseDateDone, searchWrapper, &found))
        return false;
    // The script codes are batched in the order the search returns them.
    QList<int> codes;
    for (const Script::Q1__ScriptIdentifier &identifier : found.searchForScriptsByDispenseDateResult().scriptIdentifier())
        codes << identifier.code();

    // loadedMnpns holds every MNPN already requested in an earlier batch, and knownMnpns holds
    // those the server actually returned. A script triggers a blocking fetch when its MNPN was
    // requested but never came back.
    QSet<int> loadedMnpns;
    QSet<int> knownMnpns;
    int built = 0;
    for (int first = 0; first < codes.size(); first += batchSize) {
        Script::TNS__GetScriptsResponse batch;
        Customer::TNS__GetCustomersResponse c;
        Prescriber::TNS__GetPrescribersResponse pr;
        Pharmacist::TNS__GetPharmacistsResponse ph;
        Product::TNS__GetProductsByMnpnsResponse loaded;
        // mid returns a shorter list for the last batch when the count is not a multiple of 300.
        const QList<int> batchCodes = codes.mid(first, batchSize);
        if (!awaitCall(scriptService, &Script::ScriptService::asyncGetScripts, &Script::ScriptService::getScriptsDone,
                  codesRequest<Script::TNS__GetScripts>(&Script::Q1__GetScriptsRequest::setScriptCodes, batchCodes),
                  &batch))
            return false;
        QList<int> customerCodes, prescriberCodes, pharmacistCodes, mnpns;
        const QList<Script::Q1__Script> list = batch.getScriptsResult().script();
        for (const Script::Q1__Script &s : list) {
            customerCodes << s.customerCode();
            prescriberCodes << s.prescriberCode();
            pharmacistCodes << s.pharmacistCode();
            // Only MNPNs not requested in an earlier batch are requested; duplicates within the
            // batch are removed at the distinctInOrder call.
            if (!loadedMnpns.contains(s.mnpn()))
                mnpns << s.mnpn();
        }
        // The three party lookups each send distinct codes in first-seen order. Any failure ends
        // the whole run with false.
        if (!awaitCall(customers, &Customer::CustomerService::asyncGetCustomers, &Customer::CustomerService::getCustomersDone,
                  codesRequest<Customer::TNS__GetCustomers>(&Customer::Q1__GetCustomersRequest::setCustomerCodes,
                                                            Minfos::distinctInOrder(customerCodes)),
                  &c)
            || !awaitCall(prescribers, &Prescriber::PrescriberService::asyncGetPrescribers,
                     &Prescriber::PrescriberService::getPrescribersDone,
                     codesRequest<Prescriber::TNS__GetPrescribers>(&Prescriber::Q1__GetPrescribersRequest::setPrescriberCodes,
                                                                   Minfos::distinctInOrder(prescriberCodes)),
                     &pr)
            || !awaitCall(pharmacists, &Pharmacist::PharmacistService::asyncGetPharmacists,
                     &Pharmacist::PharmacistService::getPharmacistsDone,
                     codesRequest<Pharmacist::TNS__GetPharmacists>(&Pharmacist::Q1__GetPharmacistsRequest::setPharmacistCodes,
                                                                   Minfos::distinctInOrder(pharmacistCodes)),
                     &ph))
            return false;
        // One GetScripts call plus three party calls per batch.
        calls += 4;
        mnpns = Minfos::distinctInOrder(mnpns);
        // MNPNs go out in chunks of 500, and an empty list sends nothing. A batch of codes 1..300
        // holds 285 ordinary MNPNs, 3 from the 900000 range and 0, which makes 289 and so one
        // request.
        for (int at = 0; at < mnpns.size(); at += 500) {
            if (!awaitCall(products, &Product::ProductService::asyncGetProductsByMnpns,
                      &Product::ProductService::getProductsByMnpnsDone,
                      codesRequest<Product::TNS__GetProductsByMnpns>(&Product::Q1__GetProductsByMnpnsRequest::setMnpns,
                                                                      mnpns.mid(at, 500)),
                      &loaded))
                return false;
            ++calls;
            for (const Product::Q1__Product &product : loaded.getProductsByMnpnsResult().product())
                knownMnpns << product.mnpn();
        }
        // The MNPNs are marked as requested only after all their chunks succeed, so later batches
        // skip them.
        for (const int mnpn : qAsConst(mnpns))
            loadedMnpns << mnpn;
        for (const Script::Q1__Script &s : list) {
            // A script's MNPN must be nonzero and missing from every reply so far to trigger a
            // fetch. Script 100's MNPN 900100 is requested in its batch; if no product comes back,
            // this sends one synchronous request.
            if (s.mnpn() != 0 && !knownMnpns.contains(s.mnpn())) {
                Product::Q1__GetProductsByMnpnsRequest one;
                one.setMnpns(Minfos::ServiceProvider::intArray<Product::ArrayOfint>({s.mnpn()}));
                Product::TNS__GetProductsByMnpns wrapper;
                wrapper.setRequest(one);
                // The reply is discarded; only the round trip is measured.
                products.getProductsByMnpns(wrapper);
                ++fetches;
            }
            // Every script of the batch counts as built, whether or not its product was found.
            ++built;
        }
    }
    figures = QVector<double>(FigureCount);
    figures[Records] = built;
    figures[SoapCalls] = calls + fetches;
    figures[BlockingFetches] = fetches;
    // Fails when the search returned a different number of scripts than the window should hold.
    return built == scripts;
}

void printFigures(const char *name, const Measurement &m, const QVector<double> &figures)
{
    printRow(name, m);
    // A child that fails before sizing its figures still gets its time row, but no counts line.
    if (figures.size() == FigureCount)
        std::printf("  %-44s %9.0f records, %6.0f SOAP calls, %5.0f blocking fetches\n", "", figures[Records],
                    figures[SoapCalls], figures[BlockingFetches]);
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
    QVector<Measurement> ours;
    // The small run comes first: the growth ratio below reads ours[0] as 3,000 and ours[1] as
    // 30,000.
    for (const int scripts : {largest / 10, largest}) {
        QVector<double> bare;
        QVector<double> runner;
        // The bare loop and the runner each run in a child of their own, bare loop first, and the
        // figures come back through the vectors.
        const Measurement reference =
            measureInChild([&](QVector<double> &f) { return bareLoop(baseUrl, scripts, f); }, &bare);
        const Measurement measured =
            measureInChild([&](QVector<double> &f) { return runnerRun(baseUrl, home, scripts, f); }, &runner);
        std::printf("Script run of %d scripts, batches of %d\n", scripts, batchSize);
        printFigures("bare loop of generated clients", reference, bare);
        printFigures("script runner", measured, runner);
        printRatio("time, runner / bare loop", measured.seconds, reference.seconds);
        // A failure in any child makes the exit code 1, but all rows are still printed.
        ok = ok && reference.ok && measured.ok;
        ours << measured;
    }
    std::printf("Growth\n");
    printRatio("time, 30,000 / 3,000 scripts (linear: 10)", ours[1].seconds, ours[0].seconds);
    stopStandInProcess(server);
    return ok ? 0 : 1;
}
