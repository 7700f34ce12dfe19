// The generated Minfos clients against the loopback stand-in: a GetScripts
// of 300 scripts and a GetProducts of 500 products, every field filled,
// read into typed values; beside it the same exchanges made with a plain
// QNetworkAccessManager POST of the same envelope and one QXmlStreamReader
// pass over the reply. Then one 20 MB GetScripts reply, read both ways.
// Each run is a child process of its own (time and peak memory); the
// stand-in is another process, so its memory is in neither figure.
#include "minfosbench.h"

#include "soap/minfossoap.h"
#include "standin_ProductService.h"
#include "standin_ScriptService.h"
#include "testenvironment.h"

#include <QXmlStreamReader>

using namespace MinfosBench;

namespace {

constexpr int scriptCount = 300;
constexpr int productCount = 500;
constexpr int rounds = 20;
constexpr int bigScriptCount = 7500;    // about 20 MB of reply, as the stand-in writes it

namespace S = MinfosServer::Script;
namespace P = MinfosServer::Product;

S::Q1__Script fullScript(int code)
{
    S::Q1__Script s;
    const QString n = QString::number(code);
    s.setAuthorityNumber(QStringLiteral("A") + n);
    s.setAuthorityRequired(code % 2);
    s.setCode(code);
    s.setCustomerCode(5000 + code);
    s.setDescription(QStringLiteral("Paracetamol 500 mg tablets, 100 (%1)").arg(n));
    s.setDispensedDate(KDDateTime::fromDateString(QStringLiteral("2026-03-04T10:15:30.123+11:00")));
    s.setDispensedQuantity(100);
    s.setDispenserCode(12);
    s.setExpiryDate(KDDateTime::fromDateString(QStringLiteral("2027-03-04T00:00:00")));
    s.setExternallyPacked(false);
    s.setFacilityCode(QStringLiteral("NH-07"));
    s.setGovernmentPayment(31.6f);
    s.setIsDaaPackedOnSite(true);
    s.setIsDeferred(code % 7 == 0);
    s.setIsDeleted(code % 11 == 0);
    s.setIsExtemporaneous(false);
    s.setIsGstIncluded(true);
    s.setIsMedChart(false);
    s.setIsOwing(code % 5 == 0);
    s.setIsPaperless(true);
    s.setMnpn(70000 + code);
    s.setNonPacked(false);
    s.setNumberOfRepeats(5);
    s.setOriginalPharmacyApprovalNumber(QStringLiteral("12345X"));
    s.setOriginalScriptNumber(QStringLiteral("S-") + n);
    s.setPatientPrice(7.7f);
    s.setPbsCode(QStringLiteral("1234K"));
    s.setPharmacistCode(3);
    s.setPharmacistInitials(QStringLiteral("GH"));
    s.setPrescriberCode(900 + code % 40);
    s.setPreviousRepeatScriptCode(code - 1);
    s.setPrimaryBarcode(QStringLiteral("9300000000012"));
    s.setProductCode(4000 + code);
    s.setRecallCode(QStringLiteral("R7"));
    s.setRepeatToken(QStringLiteral("RT-") + n);
    s.setSafetyNetAmount(1500.25f);
    S::Q1__SafetyNetNDayRule rule;
    rule.setApplies(true);
    rule.setDays(20);
    s.setSafetyNetNDayRuleScript(rule);
    s.setScriptDate(KDDateTime::fromDateString(QStringLiteral("2026-03-01T00:00:00Z")));
    s.setScriptInstructions(QStringLiteral("Take two every six hours when required for pain"));
    s.setScriptNumber(QStringLiteral("%1").arg(code, 7, 10, QLatin1Char('0')));
    s.setScriptToken(QStringLiteral("ST-") + n);
    s.setScriptType(S::Q5__ScriptType::Pbs);
    s.setSig(QStringLiteral("2 q6h prn"));
    s.setStreamlinedAuthorityCode(QStringLiteral("4321"));
    s.setTag(4294967296LL + code);
    s.setTimesDispensed(2);
    s.setWholesaleCost(12.34f);
    return s;
}

P::Q1__Product fullProduct(int code)
{
    P::Q1__Product p;
    P::Q1__AMTReference tpp;
    tpp.setConceptCode(QString::number(1000000 + code));
    tpp.setPreferredTerm(QStringLiteral("Paracetamol 500 mg tablet, 100, blister pack"));
    tpp.setReferenceSet(QStringLiteral("TPP"));
    P::Q1__AMTReference mpp = tpp;
    mpp.setReferenceSet(QStringLiteral("MPP"));
    P::Q1__ArrayOfAMTReference references;
    references.setAMTReference({mpp, tpp});
    p.setAMTReferences(references);
    P::SER__ArrayOfstring barcodes;
    barcodes.setString({QStringLiteral("9300000000029"), QStringLiteral("9300000000036")});
    p.setAlternateBarcodes(barcodes);
    p.setAustralianDrugNumber(code);
    p.setAvailableSOH(40);
    P::Q1__CautionaryAdvisoryLabel label;
    label.setCode(QStringLiteral("12"));
    label.setText(QStringLiteral("May cause drowsiness"));
    P::Q1__ArrayOfCautionaryAdvisoryLabel labels;
    labels.setCautionaryAdvisoryLabel({label});
    p.setCautionaryAdvisoryLabels(labels);
    p.setCode(code);
    p.setCommittedSOH(2);
    p.setDrugManufacturerCode(QStringLiteral("GSK"));
    p.setDrugSchedule(code % 9);
    P::Q1__FormAttributes form;
    form.setFormDescription(QStringLiteral("tablet"));
    form.setFormPlural(QStringLiteral("tablets"));
    form.setFormShortName(QStringLiteral("tab"));
    form.setFormSingular(QStringLiteral("tablet"));
    form.setFormVerb(QStringLiteral("take"));
    p.setFormAttributes(form);
    p.setFormCode(3);
    p.setGenericCode(17);
    p.setGenericName(QStringLiteral("paracetamol"));
    p.setIsExtemp(false);
    p.setIsStocked(true);
    p.setLastCountDate(KDDateTime::fromDateString(QStringLiteral("2026-02-01T00:00:00")));
    p.setMnpn(70000 + code);
    p.setName(QStringLiteral("Panadol 500 mg tablets 100 (%1)").arg(code));
    p.setPrimaryBarcode(QStringLiteral("9300000000012"));
    p.setQuantityPerPackage(100);
    p.setRetailPrice(12.5f);
    p.setStockOnHand(42);
    p.setStrength(QStringLiteral("500 mg"));
    p.setUnitPrice(0.125f);
    return p;
}

void addScriptsAnswer(MinfosStandIn &standIn, int count)
{
    QList<S::Q1__Script> scripts;
    for (int i = 1; i <= count; ++i)
        scripts << fullScript(i);
    S::Q1__ArrayOfScript array;
    array.setScript(scripts);
    S::TNS__GetScriptsResponse response;
    response.setGetScriptsResult(array);
    standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::answerWith(response));
}

void addProductsAnswer(MinfosStandIn &standIn)
{
    QList<P::Q1__Product> products;
    for (int i = 1; i <= productCount; ++i)
        products << fullProduct(i);
    P::Q1__ArrayOfProduct array;
    array.setProduct(products);
    P::TNS__GetProductsResponse response;
    response.setGetProductsResult(array);
    standIn.setRule(QStringLiteral("Product"), QStringLiteral("GetProducts"), MinfosRule::answerWith(response));
}

void serveScripts(MinfosStandIn &standIn)
{
    addScriptsAnswer(standIn, scriptCount);
    addProductsAnswer(standIn);
}

void serveManyScripts(MinfosStandIn &standIn)
{
    addScriptsAnswer(standIn, bigScriptCount);
}

QList<int> oneTo(int count)
{
    QList<int> codes;
    for (int i = 1; i <= count; ++i)
        codes << i;
    return codes;
}

Script::TNS__GetScripts getScriptsFor(int count)
{
    Script::ArrayOfint codes;
    codes.setInt(oneTo(count));
    Script::TNS__GetScriptsRequest request;
    request.setScriptCodes(codes);
    Script::TNS__GetScripts wrapper;
    wrapper.setRequest(request);
    return wrapper;
}

Product::TNS__GetProducts getProductsFor(int count)
{
    Product::ArrayOfint codes;
    codes.setInt(oneTo(count));
    Product::Q1__GetProductsRequest request;
    request.setProductCodes(codes);
    Product::TNS__GetProducts wrapper;
    wrapper.setRequest(request);
    return wrapper;
}

// Ours: the generated clients, typed values, one field of each read.
bool generatedRounds(const QString &baseUrl, int expectedScripts, int roundCount, bool withProducts)
{
    Script::ScriptService scripts;
    configure(scripts, baseUrl, QStringLiteral("Script"));
    Product::ProductService products;
    configure(products, baseUrl, QStringLiteral("Product"));
    qint64 sum = 0;
    int received = 0;
    bool failed = false;
    QEventLoop loop;
    QObject::connect(&scripts, &Script::ScriptService::getScriptsDone, &loop,
                     [&](const Script::TNS__GetScriptsResponse &r) {
                         const QList<Script::TNS__Script> list = r.getScriptsResult().script();
                         for (const Script::TNS__Script &s : list)
                             sum += s.code();
                         received += list.size() == expectedScripts ? 1 : 0;
                         loop.quit();
                     });
    QObject::connect(&products, &Product::ProductService::getProductsDone, &loop,
                     [&](const Product::TNS__GetProductsResponse &r) {
                         const QList<Product::Q1__Product> list = r.getProductsResult().product();
                         for (const Product::Q1__Product &p : list)
                             sum += p.code();
                         received += list.size() == productCount ? 1 : 0;
                         loop.quit();
                     });
    QObject::connect(&scripts, &Script::ScriptService::soapError, &loop, [&] { failed = true; loop.quit(); });
    QObject::connect(&products, &Product::ProductService::soapError, &loop, [&] { failed = true; loop.quit(); });

    const Script::TNS__GetScripts getScripts = getScriptsFor(expectedScripts);
    const Product::TNS__GetProducts getProducts = getProductsFor(productCount);

    for (int round = 0; round < roundCount && !failed; ++round) {
        scripts.asyncGetScripts(getScripts);
        loop.exec();
        if (withProducts && !failed) {
            products.asyncGetProducts(getProducts);
            loop.exec();
        }
    }
    return !failed && received == roundCount * (withProducts ? 2 : 1) && sum > 0;
}

// The reference: a plain POST of the same envelope and one pass of a
// stream reader that takes the Code of each item.
bool readCodes(const QByteArray &reply, const QString &item, int expected, qint64 &sum)
{
    QXmlStreamReader xml(reply);
    int items = 0;
    int depth = 0;
    int itemDepth = -1;
    while (!xml.atEnd()) {
        xml.readNext();
        if (xml.isStartElement()) {
            ++depth;
            if (xml.name() == item) {
                ++items;
                itemDepth = depth;
            } else if (depth == itemDepth + 1 && xml.name() == QLatin1String("Code")) {
                sum += xml.readElementText().toInt();
                --depth;
            }
        } else if (xml.isEndElement()) {
            --depth;
        }
    }
    return !xml.hasError() && items == expected;
}

bool plainRounds(const QString &baseUrl, const QByteArray &scriptsBody, const QByteArray &productsBody,
                 int expectedScripts, int roundCount, bool withProducts, const QString &replySizeFile = QString())
{
    QNetworkAccessManager manager;
    qint64 sum = 0;
    qint64 replySize = 0;
    bool ok = true;
    for (int round = 0; round < roundCount && ok; ++round) {
        const QByteArray scripts =
            plainPost(manager, baseUrl, QStringLiteral("Script"), QStringLiteral("GetScripts"), scriptsBody, &ok);
        replySize = scripts.size();
        ok = ok && readCodes(scripts, QStringLiteral("Script"), expectedScripts, sum);
        if (withProducts && ok) {
            const QByteArray products = plainPost(manager, baseUrl, QStringLiteral("Product"),
                                                  QStringLiteral("GetProducts"), productsBody, &ok);
            ok = ok && readCodes(products, QStringLiteral("Product"), productCount, sum);
        }
    }
    if (ok && !replySizeFile.isEmpty()) {
        QFile file(replySizeFile);
        ok = file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(replySize)) > 0;
    }
    return ok && sum > 0;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    const QString home = TestEnvironment::home();

    QString baseUrl;
    QString bigBaseUrl;
    const pid_t server = startStandInProcess(argc, argv, serveScripts, &baseUrl);
    const pid_t bigServer = startStandInProcess(argc, argv, serveManyScripts, &bigBaseUrl);
    if (server <= 0 || bigServer <= 0) {
        std::fprintf(stderr, "cannot start the Minfos stand-ins\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    const auto captureGetScripts = [&](int count) {
        return captureRequest(home + QStringLiteral("/GetScripts%1.xml").arg(count), [count](const QString &url) {
            Script::ScriptService service;
            configure(service, url, QStringLiteral("Script"));
            service.getScripts(getScriptsFor(count));
        });
    };
    const QByteArray scriptsBody = captureGetScripts(scriptCount);
    const QByteArray bigScriptsBody = captureGetScripts(bigScriptCount);
    const QByteArray productsBody = captureRequest(home + QStringLiteral("/GetProducts.xml"), [](const QString &url) {
        Product::ProductService service;
        configure(service, url, QStringLiteral("Product"));
        service.getProducts(getProductsFor(productCount));
    });
    if (scriptsBody.isEmpty() || bigScriptsBody.isEmpty() || productsBody.isEmpty()) {
        std::fprintf(stderr, "cannot capture the generated clients' requests\n");
        return 1;
    }

    std::printf("Minfos SOAP: %d rounds of GetScripts (%d scripts) and GetProducts (%d products)\n", rounds,
                scriptCount, productCount);
    const Measurement plain =
        measureInChild([&] { return plainRounds(baseUrl, scriptsBody, productsBody, scriptCount, rounds, true); });
    const Measurement ours = measureInChild([&] { return generatedRounds(baseUrl, scriptCount, rounds, true); });
    stopStandInProcess(server);
    printRow("plain POST + QXmlStreamReader pass", plain);
    printRow("generated clients, typed values", ours);
    printRatio("time, generated / plain", ours.seconds, plain.seconds);
    printRatio("peak memory, generated / plain", double(ours.peakKiB), double(plain.peakKiB));

    const QString replySizeFile = home + QStringLiteral("/reply-size");
    const Measurement bigPlain = measureInChild([&] {
        return plainRounds(bigBaseUrl, bigScriptsBody, QByteArray(), bigScriptCount, 1, false, replySizeFile);
    });
    const Measurement bigOurs = measureInChild([&] { return generatedRounds(bigBaseUrl, bigScriptCount, 1, false); });
    stopStandInProcess(bigServer);
    std::printf("One GetScripts reply of %d scripts, %.1f MB\n", bigScriptCount,
                readFile(replySizeFile).toLongLong() / 1e6);
    printRow("plain POST + QXmlStreamReader pass", bigPlain);
    printRow("generated client, typed values", bigOurs);
    printRatio("time, generated / plain", bigOurs.seconds, bigPlain.seconds);
    printRatio("peak memory, generated / plain", double(bigOurs.peakKiB), double(bigPlain.peakKiB));
    return plain.ok && ours.ok && bigPlain.ok && bigOurs.ok ? 0 : 1;
}
