// MinfosApi against the loopback Minfos stand-in and its fixture pharmacy:
// call ids and prefixes, the connection test and activation, the setters,
// and how every read ends (records, or a failure; never an empty list that
// would read as "no records").
#include "minfos/minfosapi.h"
#include "minfos/minfoslog.h"
#include "minfos/serviceaccess.h"
#include "minfosinvoicefixture.h"
#include "minfosprovidertesting.h"
#include "minfosscriptfixture.h"

#include "log/logger.h"
#include "logcapture.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTest>
#include <QThreadPool>
#include <QtConcurrent>

#include <memory>

using namespace MinfosProviderTesting;

namespace {

// The fixed March window used by most reads; the call prefix embeds from and to, so `logged()`
// must be given exactly the values the read was started with.
const QDateTime windowFrom(QDate(2026, 3, 1), QTime(0, 0));
const QDateTime windowTo(QDate(2026, 3, 31), QTime(0, 0));

// Each call opens a new settings object, and the unique_ptr owns it; a temporary like
// `appSettings()->setValue(...)` deletes it at the end of that statement.
std::unique_ptr<QSettings> appSettings()
{
    return std::unique_ptr<QSettings>(AppSettings::open());
}

// The result of one `getScriptsSync` call. `ok` defaults to false, so the empty `SyncRead` that
// `readOnPool` returns on time-out reads as a failure with no records. `onPoolThread` proves the
// call really ran off the main thread.
struct SyncRead
{
    QList<IntegrationItem *> records;
    bool ok = false;
    bool onPoolThread = false;
};

// getScriptsSync on a worker of the global pool, as the 60-day calculator
// calls it; the main thread keeps serving events meanwhile.
SyncRead readOnPool(MinfosApi &api, const QDateTime &from, const QDateTime &to)
{
    // Captured before `run()` so the lambda, which runs on a pool worker, has the main thread to
    // compare against.
    QThread *mainThread = QThread::currentThread();
    // `from` and `to` are captured by value, and `api` by reference, so the `MinfosApi` must
    // outlive the wait below.
    QFuture<SyncRead> future = QtConcurrent::run(QThreadPool::globalInstance(), [&api, from, to, mainThread] {
        SyncRead read;
        read.onPoolThread = QThread::currentThread() != mainThread;
        // `getScriptsSync` reports success through the `ok` pointer; the third argument is passed
        // as `nullptr`.
        read.records = api.getScriptsSync(from, to, nullptr, &read.ok);
        return read;
    });
    // `qWaitFor` keeps the main event loop running while the worker blocks, so work on the main
    // thread can progress. After 60 s it gives up and returns an empty `SyncRead` (`ok` false, no
    // records).
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 60000))
        return {};
    return future.result();
}

} // namespace

class TestMinfosApi : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void callIds();
    void invoiceShift_data();
    void invoiceShift();
    void flow_data();
    void flow();
    void setActiveTwice();
    void sameValueSetter();
    void enablingDoesNotTest();
    void scriptOutcomes_data();
    void scriptOutcomes();
    void syncOutcomes_data();
    void syncOutcomes();
    void invoiceOutcomes_data();
    void invoiceOutcomes();
    void failedRunDeactivatesBeforeComplete();
    void destroyedMidRun();
    void dialogHost_data();
    void dialogHost();

private:
    // Writes the service user, password, time-out and an invoice batch of 10 into the app
    // settings. `init` calls it before the api exists, and tests call it again with 1 to make a
    // silent or unreachable host fail fast.
    void configure(int timeoutSeconds);
    // The log's line of prefix with words, and whether it is there.
    bool logged(const QString &operation, const QDateTime &from, const QDateTime &to, int callId,
                const QString &words) const;

    MinfosStandIn standIn;
    std::unique_ptr<LogCapture> log;
    std::unique_ptr<MinfosApi> api;
};

void TestMinfosApi::initTestCase()
{
    // The `Logger` is parented to the test object, so it lives for the whole test case.
    new Logger(false, this);
    standIn.setCredentials(QLatin1String(serviceUser), QLatin1String(servicePassword));
    QVERIFY(standIn.start());
    standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        MinfosScriptFixture::fill(pharmacy);
        MinfosInvoiceFixture::addSuppliersAndProducts(pharmacy);
        // One invoice header, "7", with one line; `invoiceOutcomes` expects it back as source id
        // "minfos-7".
        MinfosInvoiceFixture::addHeader(pharmacy, QStringLiteral("7"));
        MinfosInvoiceFixture::addLine(pharmacy, {QStringLiteral("7"), QStringLiteral("1"), QStringLiteral("2")});
    });
}

void TestMinfosApi::configure(int timeoutSeconds)
{
    const std::unique_ptr<QSettings> settings = appSettings();
    settings->setValue(QLatin1String(Minfos::ServiceAccess::userKey), QLatin1String(serviceUser));
    Minfos::ServiceAccess::storePassword(*settings, QLatin1String(servicePassword));
    settings->setValue(QLatin1String(Minfos::ServiceAccess::timeoutKey), timeoutSeconds);
    settings->setValue(QLatin1String(MinfosApi::invoiceBatchKey), 10);
}

void TestMinfosApi::init()
{
    configure(10);
    standIn.clearRules();
    // The search answers with ids 100, 101 and 103; this is where the three records the script
    // tests expect come from.
    standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                    MinfosRule::answerWith(MinfosScriptFixture::searchAnswer({100, 101, 103})));
    log = std::make_unique<LogCapture>();
    api = std::make_unique<MinfosApi>();
    api->setEnabled(true);
    api->start(standIn.baseUrl());
    // Every test begins from an active integration; tests that need it inactive switch it off
    // themselves.
    QVERIFY(api->isActive());
    standIn.clearRequests();
    log->clear();
}

void TestMinfosApi::cleanup()
{
    api.reset();
    log.reset();
}

// Builds the whole expected line, the call prefix followed by `words`, and requires an exact match
// in the captured lines, so `words` must be the full rest of the line.
bool TestMinfosApi::logged(const QString &operation, const QDateTime &from, const QDateTime &to, int callId,
                           const QString &words) const
{
    return log->lines().contains(MinfosApi::callPrefix(operation, from, to, callId) + words);
}

// One sequence for both script reads, one for invoices; each from 0.
void TestMinfosApi::callIds()
{
    // The completion signal's first argument is a list of heap items that the receiver owns; each
    // test frees them with `qDeleteAll`.
    QSignalSpy scripts(api.get(), &IntegrationApi::getScriptsComplete);
    api->getScripts(windowFrom, windowTo, false);
    QVERIFY(scripts.wait(30000));
    qDeleteAll(scripts.at(0).at(0).value<QList<IntegrationItem *>>());

    // This synchronous read takes call id 1 because it shares one sequence with the async read
    // before it, which took 0.
    const SyncRead read = readOnPool(*api, windowFrom, windowTo);
    QVERIFY(read.onPoolThread);
    QVERIFY(read.ok);
    QCOMPARE(read.records.size(), 3);
    qDeleteAll(read.records);

    // Invoices keep their own sequence, so this first invoice read is id 0 even after two script
    // reads.
    QSignalSpy invoices(api.get(), &IntegrationApi::getInvoicesComplete);
    api->getInvoices(windowFrom, windowTo, false);
    QVERIFY(invoices.wait(30000));
    qDeleteAll(invoices.at(0).at(0).value<QList<IntegrationInvoiceItem *>>());

    QVERIFY2(logged("MinfosApi::getScripts", windowFrom, windowTo, 0, "START"), qPrintable(log->text()));
    QVERIFY(logged("MinfosApi::getScripts", windowFrom, windowTo, 0, "COMPLETE"));
    QVERIFY(logged("MinfosApi::getScriptsSync", windowFrom, windowTo, 1, "START"));
    QVERIFY(logged("MinfosApi::getScriptsSync", windowFrom, windowTo, 1, "COMPLETE"));
    QVERIFY(logged("MinfosApi::getInvoices", windowFrom, windowTo, 0, "START"));
    // The invoice call's end is checked through its runner-deletion line rather than a COMPLETE
    // line.
    QVERIFY(log->contains(MinfosApi::callPrefix("MinfosApi::getInvoices", windowFrom, windowTo, 0)
                          + "Deleting runner "));
}

// To today: this class moves from 3 days, the runner 3 more (the queue's
// source ids make the overlap harmless). The prefix keeps the given from.
void TestMinfosApi::invoiceShift_data()
{
    QTest::addColumn<int>("toDaysAgo");
    QTest::addColumn<int>("searchedDaysBeforeFrom");
    // For example, with today the 10th, "to today" asks for headers from the 4th, and "to
    // yesterday" from the 10th itself, with no shift.
    QTest::newRow("to today") << 0 << 6;
    QTest::newRow("to yesterday") << 1 << 0;
}

void TestMinfosApi::invoiceShift()
{
    QFETCH(int, toDaysAgo);
    QFETCH(int, searchedDaysBeforeFrom);
    const QDate today = QDate::currentDate();
    const QDateTime from(today, QTime(0, 0));
    // `to` is 23:00 on today minus `toDaysAgo`, while `from` is always today at midnight. In the
    // "to yesterday" row, `to` falls before `from`, and no shift happens.
    const QDateTime to(today.addDays(-toDaysAgo), QTime(23, 0));
    QSignalSpy invoices(api.get(), &IntegrationApi::getInvoicesComplete);
    api->getInvoices(from, to, false);
    QVERIFY(invoices.wait(30000));
    const QList<MinfosRequest> headers = standIn.legacyRequests(QStringLiteral("PORDER"));
    // Exactly one PORDER request means the window produced a single header search.
    QCOMPARE(headers.size(), 1);
    // The last BeginKeyFields entry carries the header search start as "tdate=yyyy-MM-dd".
    QCOMPARE(headers[0].arguments.value("BeginKeyFields").toStringList().last(),
             "tdate=" + today.addDays(-searchedDaysBeforeFrom).toString(QStringLiteral("yyyy-MM-dd")));
    // The log prefix still shows the unshifted `from`.
    QVERIFY(logged("MinfosApi::getInvoices", from, to, 0, "START"));
}

// start and the connection test: what is asked of the server, what is
// logged, and whether the integration ends active.
void TestMinfosApi::flow_data()
{
    QTest::addColumn<QString>("situation");
    QTest::addColumn<bool>("active");
    QTest::addColumn<int>("testRequests");
    QTest::addColumn<QString>("testOutcome");
    QTest::newRow("enabled") << "enabled" << true << 1 << "SUCCESS";
    QTest::newRow("disabled") << "disabled" << false << 0 << "";
    QTest::newRow("during a prebuild") << "prebuild" << false << 0 << "";
    QTest::newRow("a fault") << "fault" << false << 1 << "FAILURE";
    QTest::newRow("no result element") << "omit" << false << 1 << "FAILURE";
    QTest::newRow("a closed port") << "closed" << false << 0 << "FAILURE";
    QTest::newRow("the time-out") << "silent" << false << 1 << "FAILURE";
}

void TestMinfosApi::flow()
{
    QFETCH(QString, situation);
    QFETCH(bool, active);
    QFETCH(int, testRequests);
    QFETCH(QString, testOutcome);
    QString url = standIn.baseUrl();
    // The URL held before `start`, to prove the disabled row leaves it untouched.
    const QString stored = api->urlString();
    // Each row starts inactive, so `activeChanged` and `isActive` reflect only what this `start`
    // does.
    api->setActive(false);
    if (situation == "disabled") {
        api->setEnabled(false);
        // Port 1 on loopback is used so that any request made would fail. The row still expects no
        // connection test at all.
        url = QStringLiteral("http://127.0.0.1:1");
    } else if (situation == "prebuild") {
        // LegacyFindRecords is delayed 3 s so the product cache build is still running when
        // `start` is called. The prebuild key is set only long enough to launch that build.
        standIn.setRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"), MinfosRule::delay(3000));
        appSettings()->setValue(QLatin1String(MinfosApi::prebuildCacheKey), true);
        api->provider()->buildProductCache(true);
        QVERIFY(api->provider()->isBuildingProductCache());
        appSettings()->remove(QLatin1String(MinfosApi::prebuildCacheKey));
    } else if (situation == "fault") {
        standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"),
                        MinfosRule::fault(QStringLiteral("Server"), QStringLiteral("no scripts today")));
    } else if (situation == "omit") {
        standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::omitResult());
    } else if (situation == "closed") {
        QTcpServer closed;
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        url = QStringLiteral("http://127.0.0.1:%1").arg(closed.serverPort());
    } else if (situation == "silent") {
        configure(1);
        standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::silence());
    }
    standIn.clearRequests();
    log->clear();
    QSignalSpy activeChanged(api.get(), &IntegrationApi::activeChanged);
    QElapsedTimer timer;
    timer.start();
    // `isActive` and the request count are checked right after `start` returns, so `start` is
    // expected to finish the connection test before returning.
    api->start(url);
    QCOMPARE(api->isActive(), active);
    QCOMPARE(standIn.requests(QStringLiteral("Script"), QStringLiteral("GetScripts")).size(), testRequests);
    // Every row, the silent one included, must finish within the connection-test limit plus 5 s.
    QVERIFY2(timer.elapsed() < (MinfosApi::testTimeoutSeconds + 5) * 1000, qPrintable(QString::number(timer.elapsed())));
    const QString start = Minfos::prefix(QStringLiteral("MinfosApi::start"));
    const QString test = Minfos::prefix(QStringLiteral("MinfosApi::doTestConnection"));
    // The expected sequence is start START, then the test's START, outcome and COMPLETE when a
    // test runs, then start COMPLETE. The filter below drops every line without one of these two
    // prefixes.
    QStringList expected{start + "START"};
    if (!testOutcome.isEmpty())
        expected << test + "START" << test + testOutcome << test + "COMPLETE";
    expected << start + "COMPLETE";
    QStringList minfosLines;
    for (const QString &line : log->lines()) {
        if (line.startsWith(start) || line.startsWith(test))
            minfosLines << line;
    }
    QCOMPARE(minfosLines, expected);
    // Disabled keeps the old URL and emits nothing. Every other row stores the new URL on the
    // object and in settings, even when the test fails.
    if (situation == "disabled") {
        QCOMPARE(api->urlString(), stored);
        QCOMPARE(activeChanged.count(), 0);
    } else {
        QCOMPARE(api->urlString(), url);
        QCOMPARE(appSettings()->value(QLatin1String(MinfosApi::urlStringKey)).toString(), url);
    }
}

void TestMinfosApi::setActiveTwice()
{
    api->setActive(false);
    log->clear();
    QSignalSpy changed(api.get(), &IntegrationApi::activeChanged);
    // The second call sets the value it already has. Both calls emit `activeChanged`, but
    // "activated" is logged only for the transition.
    api->setActive(true);
    api->setActive(true);
    QCOMPARE(changed.count(), 2);
    QCOMPARE(log->count(QStringLiteral("Minfos integration activated")), 1);
}

void TestMinfosApi::sameValueSetter()
{
    // The key is removed first, so `contains` can show whether a setter wrote to settings.
    appSettings()->remove(QLatin1String(MinfosApi::prescriptionsEnabledKey));
    QSignalSpy changed(api.get(), &IntegrationApi::prescriptionsEnabledChanged);
    // Setting the current value emits nothing and writes nothing; only a real change does both.
    api->setPrescriptionsEnabled(api->isPrescriptionsEnabled());
    QCOMPARE(changed.count(), 0);
    QVERIFY(!appSettings()->contains(QLatin1String(MinfosApi::prescriptionsEnabledKey)));
    api->setPrescriptionsEnabled(!api->isPrescriptionsEnabled());
    QCOMPARE(changed.count(), 1);
    QVERIFY(appSettings()->contains(QLatin1String(MinfosApi::prescriptionsEnabledKey)));
}

// The Enabled switch stores the flag; activation waits for Apply or the
// engine's next refresh.
void TestMinfosApi::enablingDoesNotTest()
{
    api->setEnabled(false);
    QVERIFY(!api->isActive());
    standIn.clearRequests();
    QSignalSpy enabled(api.get(), &IntegrationApi::enabledChanged);
    api->setEnabled(true);
    QCOMPARE(enabled.count(), 1);
    QVERIFY(appSettings()->value(QLatin1String(MinfosApi::enabledKey)).toBool());
    // Enabling alone sends nothing to the server and leaves the integration inactive.
    QCOMPARE(standIn.requestCount(), 0);
    QVERIFY(!api->isActive());
    // `refreshActive` runs the connection test (one GetScripts) and reports success here.
    QVERIFY(api->refreshActive());
    QCOMPARE(standIn.requests(QStringLiteral("Script"), QStringLiteral("GetScripts")).size(), 1);
}

void TestMinfosApi::scriptOutcomes_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("reason");
    QTest::newRow("ok") << "ok" << 3 << "";
    QTest::newRow("fault") << "fault" << -1 << "the Minfos script read failed";
    QTest::newRow("busy") << "busy" << -1 << "Async script runner is already executing";
    QTest::newRow("invalid from") << "invalid" << -1 << "Invalid fromDate";
}

void TestMinfosApi::scriptOutcomes()
{
    QFETCH(QString, outcome);
    QFETCH(int, records);
    QFETCH(QString, reason);
    QSignalSpy complete(api.get(), &IntegrationApi::getScriptsComplete);
    QSignalSpy failed(api.get(), &IntegrationApi::getScriptsFailed);
    QDateTime from = windowFrom;
    // A fault in the customer lookup fails the whole script read. This is the only row expected to
    // deactivate the integration.
    if (outcome == "fault")
        standIn.setRule(QStringLiteral("Customer"), QStringLiteral("GetCustomers"),
                        MinfosRule::fault(QStringLiteral("Server"), QStringLiteral("customers are away")));
    if (outcome == "busy") {
        // GetScripts is delayed 500 ms so the first run is still going when the second call
        // arrives. The second call takes call id 1 and is the one that fails.
        standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::delay(500));
        api->getScripts(windowFrom, windowTo, true);
    }
    if (outcome == "invalid")
        from = QDateTime();
    api->getScripts(from, windowTo, true);
    // Nothing is said during the call: the handler listens after asking.
    QCOMPARE(complete.count() + failed.count(), 0);
    if (records >= 0) {
        QVERIFY(complete.wait(30000));
        QCOMPARE(complete.at(0).at(0).value<QList<IntegrationItem *>>().size(), records);
        // The second argument echoes the flag passed to `getScripts`.
        QCOMPARE(complete.at(0).at(1).toBool(), true);
        QCOMPARE(failed.count(), 0);
        qDeleteAll(complete.at(0).at(0).value<QList<IntegrationItem *>>());
        QVERIFY(api->isActive());
        return;
    }
    QVERIFY(failed.wait(30000));
    // The failure signal carries `from`, `to`, the flag and a reason.
    QCOMPARE(failed.at(0).at(0).toDateTime(), from);
    QCOMPARE(failed.at(0).at(1).toDateTime(), windowTo);
    QCOMPARE(failed.at(0).at(2).toBool(), true);
    QCOMPARE(failed.at(0).at(3).toString(), reason);
    const int callId = outcome == "busy" ? 1 : 0;
    QStringList words{"START"};
    if (outcome == "busy")
        words << "Async script runner is already executing";
    if (outcome == "invalid")
        words << "FAILED: Invalid fromDate";
    words << "COMPLETE";
    for (const QString &word : qAsConst(words))
        QVERIFY2(logged("MinfosApi::getScripts", from, windowTo, callId, word), qPrintable(word));
    if (outcome == "busy") {
        // The first run goes on and delivers.
        QVERIFY(complete.wait(30000));
        QCOMPARE(complete.at(0).at(0).value<QList<IntegrationItem *>>().size(), 3);
        qDeleteAll(complete.at(0).at(0).value<QList<IntegrationItem *>>());
    } else {
        // A short wait shows that no late completion follows a failure.
        QTest::qWait(200);
        QCOMPARE(complete.count(), 0);
    }
    QCOMPARE(failed.count(), 1);
    // Busy and invalid calls leave the integration active; only the read fault deactivates it.
    QCOMPARE(api->isActive(), outcome != "fault");
}

void TestMinfosApi::syncOutcomes_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<int>("records");
    QTest::newRow("ok") << "ok" << true << 3;
    // Every failure gives `ok` false and an empty list, never a partial one.
    QTest::newRow("fault") << "fault" << false << 0;
    QTest::newRow("busy") << "busy" << false << 0;
    QTest::newRow("invalid from") << "invalid" << false << 0;
}

void TestMinfosApi::syncOutcomes()
{
    QFETCH(QString, outcome);
    QFETCH(bool, ok);
    QFETCH(int, records);
    QDateTime from = windowFrom;
    // A fault in the pharmacist lookup is enough to fail the synchronous read.
    if (outcome == "fault")
        standIn.setRule(QStringLiteral("Pharmacist"), QStringLiteral("GetPharmacists"),
                        MinfosRule::fault(QStringLiteral("Server"), QStringLiteral("pharmacists are away")));
    if (outcome == "invalid")
        from = QDateTime();
    SyncRead read;
    if (outcome == "busy") {
        // The first sync read runs on the global pool, with GetScripts held for 1 s. Waiting for
        // two requests ensures it is inside GetScripts before the second call.
        standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::delay(1000));
        QFuture<SyncRead> first = QtConcurrent::run([this] {
            SyncRead r;
            r.records = api->getScriptsSync(windowFrom, windowTo, nullptr, &r.ok);
            return r;
        });
        QVERIFY(standIn.waitForRequests(2, 10000));   // the search and the GetScripts under way
        // `ok` is preset to true, so the later comparison proves `getScriptsSync` itself wrote
        // false.
        read.ok = true;
        // The competing call runs on the main thread and returns at once, without disturbing the
        // first run.
        read.records = api->getScriptsSync(from, windowTo, nullptr, &read.ok);
        QVERIFY(log->contains("Sync script runner is already executing"));
        QVERIFY(QTest::qWaitFor([&] { return first.isFinished(); }, 30000));
        QVERIFY(first.result().ok);
        QCOMPARE(first.result().records.size(), 3);
        qDeleteAll(first.result().records);
    } else {
        read = readOnPool(*api, from, windowTo);
    }
    QCOMPARE(read.ok, ok);
    QCOMPARE(read.records.size(), records);
    qDeleteAll(read.records);
}

void TestMinfosApi::invoiceOutcomes_data()
{
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<int>("records");
    QTest::addColumn<QString>("reason");
    QTest::newRow("ok") << "ok" << 1 << "";
    QTest::newRow("fault") << "fault" << -1 << "the Minfos invoice read failed";
    QTest::newRow("no result element") << "omit" << -1 << "the Minfos invoice read failed";
    QTest::newRow("busy") << "busy" << -1 << "Async invoice runner is already executing";
    QTest::newRow("invalid from") << "invalid" << -1 << "Invalid fromDate";
}

void TestMinfosApi::invoiceOutcomes()
{
    QFETCH(QString, outcome);
    QFETCH(int, records);
    QFETCH(QString, reason);
    QSignalSpy complete(api.get(), &IntegrationApi::getInvoicesComplete);
    QSignalSpy failed(api.get(), &IntegrationApi::getInvoicesFailed);
    QDateTime from = windowFrom;
    // A fault, or an answer without its result element, in LegacyFindRecords yields the same
    // generic reason.
    if (outcome == "fault")
        standIn.setRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"),
                        MinfosRule::fault(QStringLiteral("Server"), QStringLiteral("the tables are locked")));
    if (outcome == "omit")
        standIn.setRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"), MinfosRule::omitResult());
    if (outcome == "busy") {
        standIn.setRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"), MinfosRule::delay(500));
        // LegacyFindRecords is delayed 500 ms so the first invoice run is still busy when the
        // second call arrives.
        api->getInvoices(windowFrom, windowTo, false);
    }
    if (outcome == "invalid")
        from = QDateTime();
    api->getInvoices(from, windowTo, false);
    QCOMPARE(complete.count() + failed.count(), 0);
    if (records >= 0) {
        QVERIFY(complete.wait(30000));
        const auto invoices = complete.at(0).at(0).value<QList<IntegrationInvoiceItem *>>();
        QCOMPARE(invoices.size(), records);
        // The fixture's header "7" comes back as "minfos-7".
        QCOMPARE(invoices.first()->invoiceSourceID(), QStringLiteral("minfos-7"));
        qDeleteAll(invoices);
        return;
    }
    QVERIFY(failed.wait(30000));
    QCOMPARE(failed.at(0).at(0).toDateTime(), from);
    QCOMPARE(failed.at(0).at(3).toString(), reason);
    if (outcome == "busy") {
        // The refused call is the second in the invoice sequence, hence call id 1.
        QVERIFY(logged("MinfosApi::getInvoices", from, windowTo, 1, "Async invoice runner is already executing"));
        QVERIFY(complete.wait(30000));
        qDeleteAll(complete.at(0).at(0).value<QList<IntegrationInvoiceItem *>>());
    }
    if (outcome == "invalid")
        QVERIFY(logged("MinfosApi::getInvoices", from, windowTo, 0, "FAILED: Invalid fromDate"));
    QCOMPARE(failed.count(), 1);
    // Fault and missing result deactivate; the busy and invalid calls leave the integration
    // active.
    QCOMPARE(api->isActive(), outcome == "busy" || outcome == "invalid");
}

// "deactivated" comes before the call's "COMPLETE"; deactivation frees the
// runner flags.
void TestMinfosApi::failedRunDeactivatesBeforeComplete()
{
    standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"),
                    MinfosRule::fault(QStringLiteral("Server"), QStringLiteral("gone")));
    QSignalSpy failed(api.get(), &IntegrationApi::getScriptsFailed);
    api->getScripts(windowFrom, windowTo, false);
    QVERIFY(failed.wait(30000));
    const QStringList lines = log->lines();
    // `indexOf` gives -1 when a line is absent. `deactivated` is checked to be present, and a
    // missing COMPLETE (-1) fails the comparison.
    const int deactivated = lines.indexOf(QStringLiteral("Minfos integration deactivated"));
    const int complete = lines.indexOf(MinfosApi::callPrefix("MinfosApi::getScripts", windowFrom, windowTo, 0)
                                       + "COMPLETE");
    QVERIFY(deactivated >= 0);
    QVERIFY2(deactivated < complete, qPrintable(log->text()));
}

// At exit a run may be in flight: it goes with the object, and nothing
// calls back.
void TestMinfosApi::destroyedMidRun()
{
    // Both reads are held 300 ms. Waiting for both requests means two runs are in flight when the
    // api is destroyed.
    standIn.setRule(QStringLiteral("Script"), QStringLiteral("GetScripts"), MinfosRule::delay(300));
    standIn.setRule(QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"), MinfosRule::delay(300));
    api->getScripts(windowFrom, windowTo, false);
    api->getInvoices(windowFrom, windowTo, false);
    QVERIFY(standIn.waitForRequests(2, 10000));
    api.reset();
    // 800 ms is well past both delays, so any surviving runner would have finished and logged its
    // deletion by now.
    QTest::qWait(800);
    QVERIFY(!log->contains("Deleting runner"));
}

// Apply with the host typed: a plain host is tested on the fixed port; a
// host that could send the credentials elsewhere is refused.
void TestMinfosApi::dialogHost_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("refused");
    // Loopback names only: the test is really made.
    QTest::newRow("a host") << "localhost" << "http://localhost:4434" << false;
    QTest::newRow("blanks around") << "  127.0.0.1 " << "http://127.0.0.1:4434" << false;
    QTest::newRow("empty") << "" << "http://:4434" << false;
    QTest::newRow("a user part") << "evil@host" << "" << true;
    QTest::newRow("a path") << "host/x" << "" << true;
    QTest::newRow("a port") << "host:80" << "" << true;
    QTest::newRow("a blank inside") << "ho st" << "" << true;
}

void TestMinfosApi::dialogHost()
{
    QFETCH(QString, typed);
    QFETCH(QString, url);
    QFETCH(bool, refused);
    // Disabled: start only logs, so nothing is asked of a real host.
    api->setEnabled(false);
    const QString before = api->urlString();
    // While disabled, `applyHost` only checks the host: `error()` is non-empty exactly when the
    // host is refused.
    api->applyHost(typed);
    QCOMPARE(!api->error().isEmpty(), refused);
    api->setEnabled(true);
    if (!refused) {
        // A 1 s time-out, so an applied host that does not answer fails quickly.
        configure(1);
        api->applyHost(typed);
        QCOMPARE(api->urlString(), url);
        // `hostOf` gives back the typed host with the blanks trimmed.
        QCOMPARE(MinfosApi::hostOf(api->urlString()), typed.trimmed());
    } else {
        // A refused host leaves the stored URL as it was.
        QCOMPARE(api->urlString(), before);
    }
}

TAVRIN_TEST_CORE_MAIN(TestMinfosApi)
#include "test_minfosapi.moc"
