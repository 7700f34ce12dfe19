// The three large Minfos replies through the agent's own SOAP path (the
// request written by the generated serialiser, one traced HTTP exchange,
// the reply read element by element): one GetScripts of 7,500 scripts
// with every field filled (about 20 MB), into the generated types, and one
// LegacyFindRecords page of 5,000 PRODUCT7 rows, into the page the product
// scan reads (LegacyPage). Beside each the same
// exchange made with a plain QNetworkAccessManager POST of the same
// envelope and one QXmlStreamReader pass over the reply bytes that takes
// the text of every field ours fills. Each run is a child process of its
// own (time and peak memory), three runs each, medians; the stand-ins are
// other processes, so their memory is in no figure. A floor run (the
// process up to its first request) shows what the work itself adds, set
// against the size of the reply.
#include "minfosbench.h"

#include "minfos/legacypage.h"
#include "minfos/serviceaccess.h"
#include "minfos/serviceprovider.h"
#include "minfos/soapcall.h"
#include "minfospharmacy.h"
#include "soap/minfossoap.h"
#include "standin_ScriptService.h"
#include "testenvironment.h"

#include <QXmlStreamReader>

#include <algorithm>

using namespace MinfosBench;

namespace {

constexpr int scriptCount = 7500;
constexpr int productRows = 5000;
// median takes index runs / 2, which is the middle run only because the count is odd: with 3 runs
// it is index 1.
constexpr int runs = 3;

namespace S = MinfosServer::Script;

S::Q1__Script fullScript(int code)
{
    // Every field is set so the reply carries the whole schema. Flags and codes vary with code
    // (for example, IsDeferred for multiples of 7), so records differ.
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


void serveScripts(MinfosStandIn &standIn)
{
    addScriptsAnswer(standIn, scriptCount);
}

void serveProducts(MinfosStandIn &standIn)
{
    standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        MinfosBench::addProductRows(pharmacy, productRows);
    });
}

// ourProducts requires every one of these six columns to be non-empty in every row.
const QStringList productColumns = {"prod_no", "mnpn", "name", "pack", "schedule", "barcode"};

Script::TNS__GetScripts getScripts()
{
    QList<int> codes;
    for (int i = 1; i <= scriptCount; ++i)
        codes << i;
    Script::ArrayOfint array;
    array.setInt(codes);
    Script::TNS__GetScriptsRequest request;
    request.setScriptCodes(array);
    Script::TNS__GetScripts wrapper;
    wrapper.setRequest(request);
    return wrapper;
}

Legacy::TNS__LegacyFindRecords productPage()
{
    using Provider = Minfos::ServiceProvider;
    // prod_no 1 to 999999, paged at productRows, so one page is expected to hold all 5,000
    // generated rows.
    return Provider::legacyFindRecords(QStringLiteral("PRODUCT7"), 1, Provider::legacyFields({{"prod_no", "1"}}),
                                       Provider::legacyFields({{"prod_no", "999999"}}), productRows);
}

Minfos::ServiceAccess benchAccess()
{
    Minfos::ServiceAccess access;
    access.user = QLatin1String(user);
    access.password = QLatin1String(password);
    // The same long timeout is used for every call so a large reply is not cut off.
    access.timeoutMs = 600000;
    return access;
}

// Ours: one call through the agent's SOAP path, answered in the client's
// Done signal; check looks at the typed values.
template <class Service, class Request, class Response>
bool ourCall(const QString &baseUrl, const QString &serviceName, const Request &request,
             void (Service::*done)(const Response &), const std::function<bool(const Response &)> &check)
{
    // Service must have a soapError signal and a Done signal for Response. The loop is the context
    // of both connections, so they end with this call.
    Service service;
    configure(service, baseUrl, serviceName);
    bool ok = false;
    QEventLoop loop;
    QObject::connect(&service, done, &loop, [&](const Response &response) {
        ok = check(response);
        loop.quit();
    });
    // On a SOAP error the loop quits without running check, so ok stays false.
    QObject::connect(&service, &Service::soapError, &loop, &QEventLoop::quit);
    Minfos::SoapCall::send(service, benchAccess(), request);
    loop.exec();
    return ok;
}

bool ourScripts(const QString &baseUrl)
{
    return ourCall<Script::ScriptService>(
        baseUrl, QStringLiteral("Script"), getScripts(), &Script::ScriptService::getScriptsDone,
        std::function([](const Script::TNS__GetScriptsResponse &response) {
            // Summing a top-level number, a string length and a nested field makes the check read
            // values at several depths. The call passes only with 7,500 scripts and a positive
            // sum.
            const QList<Script::TNS__Script> scripts = response.getScriptsResult().script();
            qint64 sum = 0;
            for (const Script::TNS__Script &s : scripts)
                sum += s.code() + s.scriptInstructions().size() + s.safetyNetNDayRuleScript().days();
            return scripts.size() == scriptCount && sum > 0;
        }));
}

// The page as the product scan reads it (LegacyPage), every column taken.
bool ourProducts(const QString &baseUrl)
{
    Legacy::LegacyDataAccessService service;
    configure(service, baseUrl, QStringLiteral("Legacy"));
    bool ok = false;
    QEventLoop loop;
    // Counts non-empty cells over all rows and the six columns. The check passes only with 5,000
    // rows and 5,000 × 6 = 30,000 filled cells.
    const auto check = [&](const Minfos::LegacyPage &page) {
        int filled = 0;
        for (int record = 0; record < page.size(); ++record) {
            for (const QString &column : productColumns)
                filled += page.value(record, column).isEmpty() ? 0 : 1;
        }
        ok = page.size() == productRows && filled == productRows * productColumns.size();
        loop.quit();
    };
    // A SOAP error quits the loop with ok still false, since check never runs.
    QObject::connect(&service, &Legacy::LegacyDataAccessService::soapError, &loop, &QEventLoop::quit);
    Minfos::SoapCall::sendAs<Minfos::LegacyPage>(service, benchAccess(), productPage(), check);
    loop.exec();
    return ok;
}

// The reference: a plain POST, then one stream-reader pass over the reply
// bytes that takes the text of every field as a string, counting the items.
bool plainCall(const QString &baseUrl, const QString &serviceName, const QString &operation, const QByteArray &body,
               const QString &item, int expected, const QString &replySizeFile)
{
    QNetworkAccessManager manager;
    bool ok = false;
    // plainPost sets ok; parsing still runs on whatever bytes came back, and the final check
    // rejects a failed post.
    const QByteArray reply = plainPost(manager, baseUrl, serviceName, operation, body, &ok);
    QXmlStreamReader xml(reply);
    int items = 0;
    qint64 texts = 0;
    while (!xml.atEnd()) {
        xml.readNext();
        // Only start elements with the given item name are counted ("Script" or "Record").
        // Whitespace-only text is ignored, so indentation adds nothing to the total.
        if (xml.isStartElement() && xml.name() == item)
            ++items;
        else if (xml.isCharacters() && !xml.isWhitespace())
            texts += xml.text().toString().size();
    }
    // The run happens in a child, so the reply size reaches the parent through this file. A failed
    // open or write fails the run.
    QFile file(replySizeFile);
    return ok && !xml.hasError() && items == expected && texts > 0 && file.open(QIODevice::WriteOnly)
        && file.write(QByteArray::number(reply.size())) > 0;
}

// The process up to its first request: the application, a network access
// manager and a generated client.
bool floorRun(const QString &baseUrl)
{
    // Nothing is sent; the objects are built and destroyed, giving the process's baseline time and
    // peak memory.
    QNetworkAccessManager manager;
    Script::ScriptService service;
    configure(service, baseUrl, QStringLiteral("Script"));
    return true;
}

// The median run of several, each in a child of its own.
Measurement median(const std::function<bool()> &work)
{
    QList<Measurement> all;
    for (int i = 0; i < runs; ++i)
        all << measureInChild(work);
    // The time median and the peak-memory median are chosen separately, so they may come from
    // different runs. ok holds only if every run succeeded.
    std::sort(all.begin(), all.end(), [](const Measurement &a, const Measurement &b) { return a.seconds < b.seconds; });
    Measurement m = all[runs / 2];
    QList<long> peaks;
    for (const Measurement &one : qAsConst(all)) {
        peaks << one.peakKiB;
        m.ok = m.ok && one.ok;
    }
    std::sort(peaks.begin(), peaks.end());
    m.peakKiB = peaks[runs / 2];
    return m;
}

bool report(const char *title, double replyBytes, const Measurement &floor, const Measurement &plain,
            const Measurement &ours)
{
    std::printf("%s, reply %.1f MB (medians of %d runs)\n", title, replyBytes / 1e6, runs);
    printRow("floor: the process before its first request", floor);
    printRow("plain POST + QXmlStreamReader, every field", plain);
    printRow("ours: traced exchange, typed values", ours);
    printRatio("time, ours / plain", ours.seconds, plain.seconds);
    printRatio("peak memory, ours / plain", double(ours.peakKiB), double(plain.peakKiB));
    // Memory added over the floor is set against the reply size. A peak of 100,000 KiB over a
    // 20,000 KiB floor, with a 20 MB reply (19,531 KiB), prints 4.10x.
    const double replyKiB = replyBytes / 1024;
    std::printf("  %-44s %9.2fx (plain %.2fx; goal <= 2x)\n", "peak over the floor, ours / reply",
                double(ours.peakKiB - floor.peakKiB) / replyKiB, double(plain.peakKiB - floor.peakKiB) / replyKiB);
    // The 2x goal is only printed; the return depends only on the three runs' ok flags.
    return floor.ok && plain.ok && ours.ok;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    const QString home = TestEnvironment::home();

    QString scriptsUrl;
    QString productsUrl;
    const pid_t scriptServer = startStandInProcess(argc, argv, serveScripts, &scriptsUrl);
    const pid_t productServer = startStandInProcess(argc, argv, serveProducts, &productsUrl);
    if (scriptServer <= 0 || productServer <= 0) {
        std::fprintf(stderr, "cannot start the Minfos stand-ins\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    // The envelopes written by the generated clients are captured here; plainCall posts these
    // bytes, so both paths send the same request.
    const QByteArray scriptsBody = captureRequest(home + QStringLiteral("/GetScripts.xml"), [](const QString &url) {
        Script::ScriptService service;
        configure(service, url, QStringLiteral("Script"));
        Minfos::SoapCall::call(service, benchAccess(), getScripts());
    });
    const QByteArray productsBody = captureRequest(home + QStringLiteral("/PRODUCT7.xml"), [](const QString &url) {
        Legacy::LegacyDataAccessService service;
        configure(service, url, QStringLiteral("Legacy"));
        Minfos::SoapCall::call(service, benchAccess(), productPage());
    });
    // Without a captured body the plain runs would have nothing to post, so the program stops.
    if (scriptsBody.isEmpty() || productsBody.isEmpty()) {
        std::fprintf(stderr, "cannot capture the requests\n");
        return 1;
    }

    const QString sizeFile = home + QStringLiteral("/reply-size");
    // For each reply the floor, plain and ours runs come in this order; the size file is read
    // right after the plain runs, which wrote it.
    const Measurement scriptsFloor = median([&] { return floorRun(scriptsUrl); });
    const Measurement scriptsPlain = median([&] {
        return plainCall(scriptsUrl, QStringLiteral("Script"), QStringLiteral("GetScripts"), scriptsBody,
                         QStringLiteral("Script"), scriptCount, sizeFile);
    });
    const double scriptsBytes = readFile(sizeFile).toDouble();
    const Measurement scriptsOurs = median([&] { return ourScripts(scriptsUrl); });
    stopStandInProcess(scriptServer);
    bool ok = report("GetScripts, 7,500 scripts", scriptsBytes, scriptsFloor, scriptsPlain, scriptsOurs);

    const Measurement productsFloor = median([&] { return floorRun(productsUrl); });
    const Measurement productsPlain = median([&] {
        return plainCall(productsUrl, QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"), productsBody,
                         QStringLiteral("Record"), productRows, sizeFile);
    });
    const double productsBytes = readFile(sizeFile).toDouble();
    const Measurement productsOurs = median([&] { return ourProducts(productsUrl); });
    stopStandInProcess(productServer);
    // report comes first in the condition so the product table is printed even when the script
    // runs have already failed.
    ok = report("LegacyFindRecords, a PRODUCT7 page of 5,000 rows", productsBytes, productsFloor, productsPlain,
                productsOurs)
        && ok;
    return ok ? 0 : 1;
}
