// The Minfos script runner against the stand-in's fixture pharmacy: the
// record of every script field by field, the batches the request log
// shows, every failing step, and two runs at once on two threads.
#include "minfosprovidertesting.h"
#include "minfosscriptfixture.h"

#include "logcapture.h"
#include "minfos/asyncscriptrunner.h"
#include "minfos/scriptrecord.h"
#include "testenvironment.h"

#include <QSignalSpy>
#include <QTest>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>

using namespace MinfosProviderTesting;
using namespace MinfosScriptFixture;

namespace {

// Made after the test environment has pinned the time zone.
QDateTime windowFrom()
{
    // Midnight at the start of 1 March 2026 in local time, the start of every run's window unless
    // a test shifts it.
    return QDateTime(QDate(2026, 3, 1), QTime(0, 0));
}

// The last second of 31 March, so the window covers the whole month.
QDateTime windowTo()
{
    return QDateTime(QDate(2026, 3, 31), QTime(23, 59, 59));
}
// Start of the log line each batch step writes: the count of codes still to fetch, the number of
// records so far and the call id follow; a run of three codes in one batch of 300 starts with "3,
// integrationItemList size 0".
const QString batchOperation = QStringLiteral("Minfos::AsyncScriptRunner::getScripts(scriptCodes size ");

QDateTime local(int day, int hour, int minute = 0, int ms = 0)
{
    // Dates are always in March 2026 and in local time, the form and time spec mapping checks for
    // dispensed dates.
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute, 0, ms), Qt::LocalTime);
}

QString windowPrefix(int callId)
{
    // The run's opening log prefix: both window ends in Qt::TextDate form and the call id,
    // followed by the four spaces the logged lines use before their message.
    return QStringLiteral("Minfos::AsyncScriptRunner::getScripts(%1, %2, callId %3)    ")
        .arg(windowFrom().toString(Qt::TextDate), windowTo().toString(Qt::TextDate))
        .arg(callId);
}

bool containsCode(const QVariantMap &arguments, const QString &name, int code)
{
    // A missing argument gives an empty list and so false.
    return arguments.value(name).toList().contains(QVariant(code));
}

} // namespace

class TestMinfosScriptRunner : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void mapping_data();
    void mapping();
    void unknownSexText();
    void searchRequest();
    void duplicateCodesGiveOneRequest();
    void batches_data();
    void batches();
    void partiesAskedEvenWhenNone();
    void productsLookedUpOncePerBatch();
    void invalidFromCompletesAtOnce();
    void noScriptsFound();
    void faults_data();
    void faults();
    void destroyedMidRun();
    void twoRunsOnTwoThreads_data();
    void twoRunsOnTwoThreads();

private:
    const ScriptRun &fixtureRun();

    // Made fresh in init and dropped in cleanup for each test function.
    std::unique_ptr<ProviderSetup> setup;
    std::unique_ptr<LogCapture> log;
    // The mapping rows share one run over the fixture.
    std::unique_ptr<ProviderSetup> mappingSetup;
    // Made on the first mapping row and kept, with mappingSetup, for the rest of the test object's
    // life; cleanup does not reset them.
    std::unique_ptr<ScriptRun> mappingRun;
};

void TestMinfosScriptRunner::init()
{
    // The capture exists before the provider starts, so startup lines are caught as well.
    log = std::make_unique<LogCapture>();
    setup = std::make_unique<ProviderSetup>();
    // The standIn must be started before its pharmacy is filled and its rules set.
    QVERIFY(setup->start());
    setup->standIn.editPharmacy(fill);
    // The default search answer; tests that need other codes replace it with setRule.
    setup->standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                           MinfosRule::answerWith(searchAnswer(searchCodes())));
}

void TestMinfosScriptRunner::cleanup()
{
    // The provider goes first, then objects queued with deleteLater are destroyed, and only then
    // is the log capture dropped, so their destruction happens while the capture still exists.
    setup.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    log.reset();
}

const ScriptRun &TestMinfosScriptRunner::fixtureRun()
{
    // A second provider setup, separate from the per-test one, so the shared run outlives init and
    // cleanup between mapping rows.
    if (!mappingRun) {
        mappingSetup = std::make_unique<ProviderSetup>();
        mappingSetup->start();
        mappingSetup->standIn.editPharmacy(fill);
        mappingSetup->standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                                      MinfosRule::answerWith(searchAnswer(searchCodes())));
        mappingRun = std::make_unique<ScriptRun>();
        // Batches of 4: records of several batches, products of each.
        runScripts(*mappingSetup->provider, windowFrom(), windowTo(), 4, *mappingRun);
    }
    return *mappingRun;
}

void TestMinfosScriptRunner::mapping_data()
{
    QTest::addColumn<QString>("sourceId");
    QTest::addColumn<QVariantMap>("expected");

    // The only row compared key for key as well, so it lists every field a record has.
    QTest::newRow("a full script, every field") << "MinfosID-100" << QVariantMap{
        {"IntegrationQueueSourceID", "MinfosID-100"},
        {"PatientFirstName", "Zoë"},
        {"PatientLastName", "Ní Bhriain"},
        {"PatientDateOfBirth", QDate(1961, 2, 28)},
        {"PatientSex", "Female"},
        {"PatientAddress", "12 O'Brien St"},
        {"PatientCity", "Newtown"},
        {"PatientPostCode", "2042"},
        {"PatientState", "NSW"},
        {"PatientEmail", "zoe@example.invalid"},
        {"PatientPhoneNumber", "02 9000 0001"},
        {"PatientMobileNumber", "0400 000 001"},
        {"PatientMedicareNumber", "2123456701"},
        {"PatientMedicareCardPosition", "1"},
        {"DoctorFirstName", "Seán"},
        {"DoctorLastName", " O'Brien Jr"},
        {"DoctorSex", ""},
        {"DoctorPrescriberNumber", "PR10"},
        {"DoctorAhpra", ""},
        {"DoctorClinicName", ""},
        {"DoctorAddress", "1 King St Suite 2"},
        {"DoctorCity", "Town 10"},
        {"DoctorState", ""},
        {"DoctorPostCode", "2010"},
        {"DoctorWorkPhone", "02 9000 0000"},
        {"DoctorEmail", "dr@example.invalid"},
        {"PharmacistFirstName", "Ana"},
        {"PharmacistLastName", "María Müller"},
        {"PharmacistAhpra", "PHA0001234567"},
        {"PharmacistSex", ""},
        {"PharmacistDateOfBirth", QDate()},
        {"PharmacistEmail", ""},
        {"PharmacistHomePhoneNumber", ""},
        {"PharmacistMobileNumber", ""},
        {"PharmacistWorkPhoneNumber", ""},
        {"PharmacistRole", 2},
        {"DispensedDate", local(4, 10)},
        {"MatchName", "4321"},
        {"DrugTPP", "TPP-4321"},
        {"Quantity", 30.0},
        {"ScriptNumber", "S-100"},
        {"IncomingProductName", "Panadol 500 mg | 20 tabs"},
        {"IsOwing", true},
        {"IsDeferred", false},
        {"IsDeleted", true},
        {"IsS8", false},
        {"PBSItemCode", "1234X"},
    };
    // With MNPN 0 the product is found by its product code, giving the ProductCode_ match name.
    QTest::newRow("MNPN 0: the product by code, schedule 8; a UTC time shifted; empty medicare")
        << "MinfosID-101"
        << QVariantMap{{"MatchName", "ProductCode_4711"}, {"DrugTPP", "TPP-4711"}, {"IsS8", true},
                       {"DispensedDate", local(4, 21)}, {"PatientMedicareNumber", ""},
                       {"PatientMedicareCardPosition", ""}, {"DoctorFirstName", ""}, {"DoctorLastName", "Leading"},
                       {"DoctorAddress", "1 King St "}, {"Quantity", 4.0}};
    QTest::newRow("an unknown MNPN; a time without zone kept; 9-digit medicare; one-word name")
        << "MinfosID-102"
        << QVariantMap{{"MatchName", "9999"}, {"DrugTPP", "INVALID TPP"}, {"IsS8", false},
                       {"DispensedDate", local(4, 10)}, {"PatientMedicareNumber", "212345670"},
                       {"PatientMedicareCardPosition", "0"}, {"DoctorFirstName", "Single"}, {"DoctorLastName", ""},
                       {"DoctorAddress", " "}, {"IsDeferred", true}};
    QTest::newRow("an unknown product code; no dispensed date; 10-digit medicare; empty name")
        << "MinfosID-103"
        << QVariantMap{{"MatchName", "ProductCode_5555"}, {"DrugTPP", "INVALID TPP"}, {"DispensedDate", QDateTime()},
                       {"PatientMedicareNumber", "2123456701"}, {"PatientMedicareCardPosition", "1"},
                       {"DoctorFirstName", ""}, {"DoctorLastName", ""}};
    QTest::newRow("parties the services left out")
        << "MinfosID-104"
        << QVariantMap{{"PatientFirstName", ""}, {"PatientLastName", ""}, {"PatientDateOfBirth", QDate()},
                       {"PatientSex", "Unknown"}, {"PatientAddress", ""}, {"PatientMedicareNumber", ""},
                       {"DoctorFirstName", ""}, {"DoctorLastName", ""}, {"DoctorPrescriberNumber", ""},
                       {"DoctorAddress", " "}, {"DoctorCity", ""}, {"PharmacistFirstName", ""},
                       {"PharmacistAhpra", ""}, {"PharmacistRole", 2}, {"DrugTPP", "TPP-4321"}};
    QTest::newRow("20-character medicare; a later duplicate pharmacist; S8 without a TPP")
        << "MinfosID-105"
        << QVariantMap{{"PatientMedicareNumber", "2123456701"}, {"PatientMedicareCardPosition", "0"},
                       {"PharmacistFirstName", "Second"}, {"PharmacistLastName", "Version"},
                       {"PharmacistAhpra", "PHA2"}, {"DrugTPP", ""}, {"IsS8", true}};
    QTest::newRow("a later duplicate customer") << "MinfosID-106" << QVariantMap{{"PatientFirstName", "Later"}};
    QTest::newRow("sex Unknown") << "MinfosID-107" << QVariantMap{{"PatientSex", "Unknown"}};
    QTest::newRow("a birth date with a zone: its date as received")
        << "MinfosID-108" << QVariantMap{{"PatientDateOfBirth", QDate(1961, 2, 28)}, {"PatientSex", "Male"}};
    QTest::newRow("an invalid dispensed date") << "MinfosID-109" << QVariantMap{{"DispensedDate", QDateTime()}};
    QTest::newRow("fractions of a second") << "MinfosID-111" << QVariantMap{{"DispensedDate", local(4, 10, 0, 500)}};
    // Code 0 must still produce a record, with its own script number.
    QTest::newRow("script code 0") << "MinfosID-0" << QVariantMap{{"ScriptNumber", "S-0"}, {"DrugTPP", "TPP-4321"}};
}

void TestMinfosScriptRunner::mapping()
{
    QFETCH(QString, sourceId);
    QFETCH(QVariantMap, expected);
    const ScriptRun &run = fixtureRun();
    QVERIFY(run.ok);
    QCOMPARE(run.completions, 1);
    const IntegrationItem *record = run.record(sourceId);
    QVERIFY2(record, qPrintable(run.sourceIds().join(' ')));
    const QVariantMap fields = fieldsOf(*record);
    // Only the full row pins the key set; the other rows check just the keys they list.
    if (sourceId == QLatin1String("MinfosID-100"))
        QCOMPARE(fields.keys(), expected.keys());
    for (auto it = expected.constBegin(); it != expected.constEnd(); ++it) {
        const QVariant actual = fields.value(it.key());
        // QDateTime equality compares instants, so a UTC time for the same moment would pass; the
        // time spec is checked on its own for valid values.
        if (it.value().userType() == QMetaType::QDateTime) {
            const QDateTime want = it.value().toDateTime();
            QCOMPARE(actual.toDateTime(), want);
            if (want.isValid())
                QCOMPARE(actual.toDateTime().timeSpec(), Qt::LocalTime);
            continue;
        }
        // Every other value must equal as a QVariant, type included, and the message names the key
        // with both values.
        QVERIFY2(actual == it.value(), qPrintable(QStringLiteral("%1: %2, expected %3")
                                                      .arg(it.key(), actual.toString(), it.value().toString())));
    }
}

void TestMinfosScriptRunner::unknownSexText()
{
    // A text the enum lacks reads as its first value (the typed stand-in
    // cannot send one).
    Customer::Q5__Sex sex;
    sex.deserialize(KDSoapValue(QStringLiteral("Sex"), QStringLiteral("NotASex")));
    Customer::Q1__Customer customer;
    customer.setSex(sex);
    // An empty script, prescriber and pharmacist with only the customer's sex set, so the record
    // shows that value alone.
    const std::unique_ptr<IntegrationItem> record(
        Minfos::scriptRecord(Script::Q1__Script(), customer, Prescriber::Q1__Prescriber(), Pharmacist::Q1__Pharmacist()));
    QCOMPARE(record->patientSex(), QStringLiteral("Unknown"));
    // A default script has product code 0 and no product, so the match name falls back to the
    // product code, as in the MNPN 0 row.
    QCOMPARE(record->matchName(), QStringLiteral("ProductCode_0"));
}

void TestMinfosScriptRunner::searchRequest()
{
    ScriptRun run;
    // The start is shifted by 999 ms, yet the search must carry 00:00:00, so the request holds
    // whole seconds only; call id 7 is passed through.
    runScripts(*setup->provider, windowFrom().addMSecs(999), windowTo(), 300, run, 7);
    const QList<MinfosRequest> searches =
        setup->standIn.requests(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"));
    QCOMPARE(searches.size(), 1);
    const QVariantMap arguments = searches[0].arguments;
    QCOMPARE(arguments.value(QStringLiteral("FromDateTime")).toString(), QStringLiteral("2026-03-01T00:00:00"));
    QCOMPARE(arguments.value(QStringLiteral("ToDateTime")).toString(), QStringLiteral("2026-03-31T23:59:59"));
    QCOMPARE(arguments.value(QStringLiteral("RestrictToAvailableRepeats")), QVariant(false));
    QCOMPARE(arguments.value(QStringLiteral("RestrictToScriptsOwing")), QVariant(false));
    // GetScripts carries the codes only.
    const QList<MinfosRequest> gets = setup->standIn.requests(QStringLiteral("Script"), QStringLiteral("GetScripts"));
    QCOMPARE(gets.size(), 1);
    QVERIFY(!gets[0].arguments.contains(QStringLiteral("ScriptNumbers")));
    // Every client is the provider's: the service user.
    for (const MinfosRequest &request : setup->standIn.requests())
        QCOMPARE(request.user, QLatin1String(serviceUser));
    // Each party service is asked once, because one batch of 300 holds every fixture code.
    QCOMPARE(setup->standIn.requests(QStringLiteral("Customer"), QStringLiteral("GetCustomers")).size(), 1);
    QCOMPARE(setup->standIn.requests(QStringLiteral("Prescriber"), QStringLiteral("GetPrescribers")).size(), 1);
    QCOMPARE(setup->standIn.requests(QStringLiteral("Pharmacist"), QStringLiteral("GetPharmacists")).size(), 1);
    // The constructor logs the batch size it was given.
    QVERIFY(log->contains("Minfos::AsyncScriptRunner::AsyncScriptRunner(batchSize: 300)"));
}

void TestMinfosScriptRunner::duplicateCodesGiveOneRequest()
{
    // Code 7 comes twice: GetScripts asks once with 7 and 9 in their first-seen order, while the
    // log still counts all three codes found.
    setup->standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                           MinfosRule::answerWith(searchAnswer({7, 7, 9})));
    ScriptRun run;
    runScripts(*setup->provider, windowFrom(), windowTo(), 300, run);
    QVERIFY(run.ok);
    const QList<QList<int>> expected{{7, 9}};
    QCOMPARE(codeLists(setup->standIn.requests(QStringLiteral("Script"), QStringLiteral("GetScripts")),
                       QStringLiteral("ScriptCodes")),
             expected);
    QVERIFY(log->contains(windowPrefix(0) + "Found total script codes: 3"));
}

void TestMinfosScriptRunner::batches_data()
{
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("batchSize");
    QTest::addColumn<QList<int>>("sizes");
    // 301 codes in batches of 300 give one full batch and one of a single code.
    QTest::newRow("301 codes, batches of 300") << 301 << 300 << QList<int>{300, 1};
    QList<int> tenThousand;
    // 10,000 codes are 33 batches of 300 and one of 100, so 34 GetScripts requests.
    for (int batch = 0; batch < 33; ++batch)
        tenThousand << 300;
    tenThousand << 100;
    QTest::newRow("10,000 codes, batches of 300") << 10000 << 300 << tenThousand;
    // A batch size below 1 is treated as 1 and logged, so three codes give three requests.
    QTest::newRow("3 codes, batch size 0 works as 1") << 3 << 0 << QList<int>{1, 1, 1};
    QTest::newRow("3 codes, batch size -5 works as 1") << 3 << -5 << QList<int>{1, 1, 1};
}

void TestMinfosScriptRunner::batches()
{
    QFETCH(int, count);
    QFETCH(int, batchSize);
    QFETCH(QList<int>, sizes);
    QList<int> codes;
    // Codes run from 1000 to 1000 + count - 1, the same range addPlainScripts puts into the
    // pharmacy.
    for (int code = 1000; code < 1000 + count; ++code)
        codes << code;
    setup->standIn.editPharmacy([count](MinfosPharmacy &pharmacy) { addPlainScripts(pharmacy, 1000, count); });
    setup->standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                           MinfosRule::answerWith(searchAnswer(codes)));
    ScriptRun run;
    runScripts(*setup->provider, windowFrom(), windowTo(), batchSize, run);
    QVERIFY(run.ok);
    QCOMPARE(run.records.size(), count);
    const QList<QList<int>> batches =
        codeLists(setup->standIn.requests(QStringLiteral("Script"), QStringLiteral("GetScripts")),
                  QStringLiteral("ScriptCodes"));
    QCOMPARE(sizesOf(batches), sizes);
    QList<int> asked;
    for (const QList<int> &batch : batches)
        asked << batch;
    // Joined in request order the batches must give back the search's codes, so none is lost,
    // repeated or reordered.
    QCOMPARE(asked, codes);
    // The last batch step has no codes and ends the run with every record.
    const QString last = batchOperation + QStringLiteral("0, integrationItemList size %1, callId 0)    ").arg(count);
    QCOMPARE(log->linesAfter(last), (QStringList{"START", "COMPLETE"}));
    QCOMPARE(log->linesAfter(windowPrefix(0)).last(), QStringLiteral("COMPLETE"));
    if (batchSize < 1)
        QVERIFY(log->contains(QStringLiteral("Minfos::AsyncScriptRunner::AsyncScriptRunner    batchSize %1 is below 1; "
                                             "batches of 1 are used")
                                  .arg(batchSize)));
}

void TestMinfosScriptRunner::partiesAskedEvenWhenNone()
{
    // A script the service does not return: the batch's parties are asked
    // for with empty code lists all the same.
    setup->standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                           MinfosRule::answerWith(searchAnswer({424242})));
    ScriptRun run;
    runScripts(*setup->provider, windowFrom(), windowTo(), 300, run);
    QVERIFY(run.ok);
    QVERIFY(run.records.isEmpty());
    for (const auto &[service, operation] : QList<QPair<QString, QString>>{{"Customer", "GetCustomers"},
                                                                           {"Prescriber", "GetPrescribers"},
                                                                           {"Pharmacist", "GetPharmacists"}})
        QCOMPARE(setup->standIn.requests(service, operation).size(), 1);
    // No MNPN request reaches the service, though the log shows the product load called with no
    // MNPNs.
    QCOMPARE(setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProductsByMnpns")).size(), 0);
    QVERIFY(log->contains("Calling sp.createProdNoToProductHashFromMnpn with #mnpns 0"));
}

void TestMinfosScriptRunner::productsLookedUpOncePerBatch()
{
    // Three batches, each with a script whose MNPN the server lacks: each is
    // fetched once, by the batch load and by the one blocking fetch.
    setup->standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                           MinfosRule::answerWith(searchAnswer({102, 100, 102, 103})));
    ScriptRun run;
    runScripts(*setup->provider, windowFrom(), windowTo(), 1, run);
    QVERIFY(run.ok);
    QCOMPARE(run.sourceIds(), (QStringList{"MinfosID-102", "MinfosID-100", "MinfosID-103"}));
    QCOMPARE(codeLists(setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProductsByMnpns")),
                       QStringLiteral("Mnpns")),
             (QList<QList<int>>{{9999}, {9999}, {4321}, {0}}));
    QCOMPARE(codeLists(setup->standIn.requests(QStringLiteral("Product"), QStringLiteral("GetProducts")),
                       QStringLiteral("ProductCodes")),
             QList<QList<int>>{{5555}});
    QCOMPARE(log->count("mnpn 9999 is not found in the cache"), 1);
}

void TestMinfosScriptRunner::invalidFromCompletesAtOnce()
{
    // Built directly rather than through runScripts so the completion signal can be watched from
    // the call itself.
    Minfos::AsyncScriptRunner runner(setup->provider.get(), false, 300);
    QSignalSpy complete(&runner, &Minfos::AsyncScriptRunner::getScriptsComplete);
    runner.getScripts(QDateTime(), windowTo(), 3);
    // The signal has already fired when getScripts returns, so no event loop is needed before
    // counting it.
    QCOMPARE(complete.count(), 1);
    QVERIFY(complete[0][0].value<QList<IntegrationItem *>>().isEmpty());
    // The second signal argument is true even though no scripts were read.
    QCOMPARE(complete[0][1].toBool(), true);
    const QString logPrefix = QStringLiteral("Minfos::AsyncScriptRunner::getScripts(, %1, callId 3)    ")
                                  .arg(windowTo().toString(Qt::TextDate));
    // The empty from date shows as nothing before the comma in the log prefix.
    QCOMPARE(log->linesAfter(logPrefix), (QStringList{"START", "FAILED: Invalid fromDate", "COMPLETE"}));
    // The wait gives any queued request time to arrive, so the zero count also rules out a late
    // call.
    QTest::qWait(50);
    QCOMPARE(setup->standIn.requestCount(), 0);
}

void TestMinfosScriptRunner::noScriptsFound()
{
    setup->standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                           MinfosRule::answerWith(searchAnswer({})));
    ScriptRun run;
    runScripts(*setup->provider, windowFrom(), windowTo(), 300, run);
    QVERIFY(run.ok);
    QVERIFY(run.records.isEmpty());
    QCOMPARE(log->linesAfter(windowPrefix(0)),
             (QStringList{"START", "Found total script codes: 0", "No scripts found", "COMPLETE"}));
    QCOMPARE(setup->standIn.requests(QStringLiteral("Script"), QStringLiteral("GetScripts")).size(), 0);
}

void TestMinfosScriptRunner::faults_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("call");
    QTest::addColumn<bool>("omitResult");
    QTest::addColumn<bool>("inBatch");      // the batch prefix logs the failure
    QTest::addColumn<QString>("failed");    // method + " Failed: ", after the prefix
    QTest::addColumn<QString>("faultText");
    // How many GetScripts requests are made before the run stops: none when the search fails, two
    // when batch 2 fails.
    QTest::addColumn<int>("getScriptsCalls");

    const QString refused = QStringLiteral("refused by the stand-in");
    // A search fault stops the run before any GetScripts request.
    QTest::newRow("search") << "Script" << "SearchForScriptsByDispenseDate" << 1 << false << false
                            << "searchForScriptsByDispenseDate Failed: " << refused << 0;
    QTest::newRow("search without its result")
        << "Script" << "SearchForScriptsByDispenseDate" << 1 << true << false << "searchForScriptsByDispenseDate Failed: "
        << "The reply holds no SearchForScriptsByDispenseDateResult" << 0;
    QTest::newRow("GetScripts") << "Script" << "GetScripts" << 1 << false << true << "getScripts Failed: " << refused
                                << 1;
    QTest::newRow("GetScripts without its result")
        << "Script" << "GetScripts" << 1 << true << true << "getScripts Failed: "
        << "The reply holds no GetScriptsResult" << 1;
    QTest::newRow("GetCustomers") << "Customer" << "GetCustomers" << 1 << false << true << "getCustomers Failed: "
                                  << refused << 1;
    QTest::newRow("GetCustomers without its result")
        << "Customer" << "GetCustomers" << 1 << true << true << "getCustomers Failed: "
        << "The reply holds no GetCustomersResult" << 1;
    QTest::newRow("GetPrescribers") << "Prescriber" << "GetPrescribers" << 1 << false << true
                                    << "getPrescribers Failed: " << refused << 1;
    QTest::newRow("GetPharmacists without its result")
        << "Pharmacist" << "GetPharmacists" << 1 << true << true << "getPharmacists Failed: "
        << "The reply holds no GetPharmacistsResult" << 1;
    QTest::newRow("GetPharmacists") << "Pharmacist" << "GetPharmacists" << 1 << false << true
                                    << "getPharmacists Failed: " << refused << 1;
    // The product load logs under the provider's own method, so the expected text carries that
    // prefix.
    QTest::newRow("the product load")
        << "Product" << "GetProductsByMnpns" << 1 << false << true
        << "Minfos::ServiceProvider::createProdNoToProductHashFromMnpn    getProductsByMnpns Failed: " << refused << 1;
    // With batches of one and codes 100, 101 and 102, the second GetPrescribers call belongs to
    // the second batch.
    QTest::newRow("GetPrescribers in batch 2 of 3")
        << "Prescriber" << "GetPrescribers" << 2 << false << true << "getPrescribers Failed: " << refused << 2;
}

void TestMinfosScriptRunner::faults()
{
    QFETCH(QString, service);
    QFETCH(QString, operation);
    QFETCH(int, call);
    QFETCH(bool, omitResult);
    QFETCH(bool, inBatch);
    QFETCH(QString, failed);
    QFETCH(QString, faultText);
    QFETCH(int, getScriptsCalls);

    // Either a reply without its result element or a server fault with the row's text, restricted
    // by onCall to the numbered call.
    MinfosRule rule = omitResult ? MinfosRule::omitResult() : MinfosRule::fault(QStringLiteral("s:Server"), faultText);
    // Rules apply in the order added: the failing one comes first.
    setup->standIn.setRule(service, operation, rule.onCall(call));
    // When the search is not the operation that fails, its answer is set to three codes so that
    // later steps run.
    if (operation != QLatin1String("SearchForScriptsByDispenseDate"))
        setup->standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                               MinfosRule::answerWith(searchAnswer({100, 101, 102})));
    ScriptRun run;
    // Batches of one: the second of three fails in its second batch.
    runScripts(*setup->provider, windowFrom(), windowTo(), call == 2 ? 1 : 300, run);
    // A failing run still completes exactly once, as a failure, and hands back no records.
    QCOMPARE(run.completions, 1);
    QVERIFY(!run.ok);
    QVERIFY(run.records.isEmpty());
    QCOMPARE(setup->standIn.requests(QStringLiteral("Script"), QStringLiteral("GetScripts")).size(), getScriptsCalls);

    const QStringList window = log->linesAfter(windowPrefix(0));
    QCOMPARE(window.last(), QStringLiteral("COMPLETE"));
    QString failedLine;
    if (inBatch) {
        // With batches of one the second batch starts with 2 codes left and 1 record made; with
        // one batch of 300 it starts with 3 left and none made.
        const QString batchPrefix =
            batchOperation + (call == 2 ? QStringLiteral("2, integrationItemList size 1, callId 0)    ")
                                        : QStringLiteral("3, integrationItemList size 0, callId 0)    "));
        const QStringList lines = log->linesAfter(batchPrefix);
        QVERIFY2(lines.size() >= 3, qPrintable(log->text()));
        // The failure is the next-to-last line after the batch prefix, COMPLETE being the last.
        failedLine = lines[lines.size() - 2];
        QCOMPARE(lines.last(), QStringLiteral("COMPLETE"));
    } else {
        // A search failure is logged under the run's window prefix instead, again just before
        // COMPLETE.
        failedLine = window[window.size() - 2];
    }
    QVERIFY2(failedLine.startsWith(failed) && failedLine.contains(faultText), qPrintable(failedLine));
    // Nothing more is asked.
    const int requests = setup->standIn.requestCount();
    // After the wait the request count must not have moved, so no step continues after the
    // failure.
    QTest::qWait(200);
    QCOMPARE(setup->standIn.requestCount(), requests);
}

void TestMinfosScriptRunner::destroyedMidRun()
{
    // GetPrescribers is held back by 500 ms, so batch 2's request is still pending when the runner
    // is deleted.
    setup->standIn.addRule(QStringLiteral("Prescriber"), QStringLiteral("GetPrescribers"), MinfosRule::delay(500));
    setup->standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                           MinfosRule::answerWith(searchAnswer({100, 101, 102})));
    // Batches of one over three codes, so there are several steps in which to delete the runner.
    auto *runner = new Minfos::AsyncScriptRunner(setup->provider.get(), false, 1);
    QSignalSpy complete(runner, &Minfos::AsyncScriptRunner::getScriptsComplete);
    runner->getScripts(windowFrom(), windowTo(), 0);
    // Batch 2's prescribers are on their way; batch 1's record exists.
    QTRY_COMPARE_WITH_TIMEOUT(setup->standIn.requests(QStringLiteral("Prescriber"), QStringLiteral("GetPrescribers")).size(),
                              2, 20000);
    delete runner;
    QTest::qWait(1000);
    // After the deletion no completion is signalled, and batch 2 never reaches its pharmacist
    // request, so the count stays at batch 1's single request.
    QCOMPARE(complete.count(), 0);
    QCOMPARE(setup->standIn.requests(QStringLiteral("Pharmacist"), QStringLiteral("GetPharmacists")).size(), 1);
}

void TestMinfosScriptRunner::twoRunsOnTwoThreads_data()
{
    QTest::addColumn<bool>("faultInSync");
    QTest::newRow("the synchronous run's product load fails") << true;
    QTest::newRow("the asynchronous run's product load fails") << false;
}

void TestMinfosScriptRunner::twoRunsOnTwoThreads()
{
    QFETCH(bool, faultInSync);
    // The pool thread's run reads the scripts 100 and 106 (MNPN 4321), the
    // main thread's 105 and 110 (MNPN 8888). The failing load is slow, so
    // both runs wait for their products at once.
    setup->standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                           MinfosRule::answerWith(searchAnswer({100, 106})).onlyIf([](const QVariantMap &arguments) {
                               return arguments.value(QStringLiteral("FromDateTime")).toString().startsWith("2026-02");
                           }));
    setup->standIn.addRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                           MinfosRule::answerWith(searchAnswer({105, 110})));
    const int failingMnpn = faultInSync ? 4321 : 8888;
    // Only the product load asking for the failing MNPN gets the fault, and only after 600 ms, so
    // both runs are loading products at the same time.
    setup->standIn.addRule(QStringLiteral("Product"), QStringLiteral("GetProductsByMnpns"),
                           MinfosRule::fault(QStringLiteral("s:Server"), QStringLiteral("this load fails"))
                               .after(600)
                               .onlyIf([failingMnpn](const QVariantMap &arguments) {
                                   return containsCode(arguments, QStringLiteral("Mnpns"), failingMnpn);
                               }));
    // Every other product load is slowed by 200 ms to keep the two loads overlapping.
    setup->standIn.addRule(QStringLiteral("Product"), QStringLiteral("GetProductsByMnpns"), MinfosRule::delay(200));

    Minfos::ServiceProvider *provider = setup->provider.get();
    QThread *const mainThread = QThread::currentThread();
    // If the task ever ran on the main thread it returns a marker and false, so the test fails
    // instead of running both runs on one thread.
    const QFuture<QPair<QStringList, bool>> sync = QtConcurrent::run([provider, mainThread] {
        ScriptRun run;
        if (QThread::currentThread() == mainThread)
            return qMakePair(QStringList{"ran on the main thread"}, false);
        // Call id 1 here and 2 for the main thread's run keep the two runs apart in the log.
        runScripts(*provider, QDateTime(QDate(2026, 2, 1), QTime(0, 0)), windowTo(), 300, run, 1);
        // The runner's released clients go before the pool thread idles.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return qMakePair(run.sourceIds(), run.ok);
    });
    ScriptRun async;
    runScripts(*provider, windowFrom(), windowTo(), 300, async, 2);
    // QTRY keeps the main thread's event loop running while it waits up to 30 seconds for the pool
    // thread's run.
    QTRY_VERIFY_WITH_TIMEOUT(sync.isFinished(), 30000);

    const QPair<QStringList, bool> syncRun = sync.result();
    if (faultInSync) {
        // The run whose load failed gives no ids and false, while the other still returns both of
        // its records.
        QCOMPARE(syncRun, qMakePair(QStringList(), false));
        QVERIFY(async.ok);
        QCOMPARE(async.sourceIds(), (QStringList{"MinfosID-105", "MinfosID-110"}));
        QCOMPARE(async.record(QStringLiteral("MinfosID-110"))->isS8(), true);
    } else {
        QCOMPARE(syncRun, qMakePair(QStringList{"MinfosID-100", "MinfosID-106"}, true));
        QVERIFY(!async.ok);
        QVERIFY(async.records.isEmpty());
    }
}

TAVRIN_TEST_CORE_MAIN(TestMinfosScriptRunner)
#include "test_minfos_scriptrunner.moc"
