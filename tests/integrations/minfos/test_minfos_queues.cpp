// A run's records through the Database's queue calls into the PostgreSQL
// stand-in's two queues: every field arrives as the fixture pharmacy says.
#include "minfosprovidertesting.h"
#include "minfosinvoicefixture.h"
#include "minfosscriptfixture.h"

#include "database/database.h"
#include "log/logger.h"
#include "pgstandin.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace MinfosProviderTesting;
using namespace MinfosScriptFixture;

class TestMinfosQueues : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void recordsArriveInTheQueue();
    void invoicesArriveInTheQueue();

private:
    // Started once for the whole case; its recorded rows are read back after each queue call.
    PgStandIn server;
    // Created in initTestCase with the test object as parent, so both test functions share this
    // one connection setup.
    Database *db = nullptr;
};

void TestMinfosQueues::initTestCase()
{
    // The port is only known after a successful start, and the database settings below depend on
    // it.
    QVERIFY2(server.start(), qPrintable(server.errorText()));
    new Logger(false, this);
    db = new Database(this);
    db->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(server.port()));
}

void TestMinfosQueues::recordsArriveInTheQueue()
{
    ProviderSetup setup;
    QVERIFY(setup.start());
    setup.standIn.editPharmacy(fill);
    // The search answers with three ids, so the run should produce one record per id: 100, 101 and
    // 103.
    setup.standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                          MinfosRule::answerWith(searchAnswer({100, 101, 103})));
    ScriptRun run;
    runScripts(*setup.provider, QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 31), QTime(0, 0)),
               300, run);
    QVERIFY(run.ok);
    // The records are queued in this order, and the recorded rows are later compared position by
    // position.
    QCOMPARE(run.records.size(), 3);

    bool done = false;
    bool ok = false;
    QList<QVariantMap> results;
    // The callback only sets flags; qWaitFor below spins the event loop so the reply can be
    // delivered, and it gives up after 120000 ms, that is two minutes.
    db->dbAsyncCall(db,
                    [&](QList<QVariantMap> answer, bool ran) {
                        results = answer;
                        ok = ran;
                        done = true;
                    },
                    &Database::addIntegrationItem, run.records, false);
    QVERIFY(QTest::qWaitFor([&] { return done; }, 120000));
    QVERIFY(ok);
    // One result per record sent; each must report that its record was queued.
    QCOMPARE(results.size(), 3);
    for (const QVariantMap &result : qAsConst(results))
        QVERIFY(Database::wasQueued(result));

    // Rows are read in recorded order, so row 0 must be id 100, row 1 id 101 and row 2 id 103.
    const QJsonArray rows = server.recordedScripts();
    QCOMPARE(rows.size(), 3);
    // Only the keys listed are checked. Values match exactly, so the leading space in " O'Brien
    // Jr", the accented names and the empty pharmacist birth date must arrive unchanged.
    const QJsonObject full{
        {"IntegrationQueueSourceID", "MinfosID-100"},
        {"PatientFirstName", "Zoë"},
        {"PatientLastName", "Ní Bhriain"},
        {"PatientDateOfBirth", "1961-02-28"},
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
        {"DoctorPrescriberNumber", "PR10"},
        {"DoctorAddress", "1 King St Suite 2"},
        {"DoctorCity", "Town 10"},
        {"DoctorPostCode", "2010"},
        {"DoctorWorkPhone", "02 9000 0000"},
        {"DoctorEmail", "dr@example.invalid"},
        {"PharmacistFirstName", "Ana"},
        {"PharmacistLastName", "María Müller"},
        {"PharmacistAhpra", "PHA0001234567"},
        {"PharmacistDateOfBirth", ""},
        {"PharmacistRole", 2},
        {"DispensedDate", "2026-03-04 10:00:00:000"},
        {"IncomingProductName", "Panadol 500 mg | 20 tabs"},
        {"MatchName", "4321"},
        {"DrugTPP", "TPP-4321"},
        {"Quantity", 30},
        {"ScriptNumber", "S-100"},
        {"IsOwing", true},
        {"IsDeferred", false},
        {"IsDeleted", true},
        {"IsS8", false},
        {"IgnoreRemoved", false},
    };
    // Id 101 is expected to match by a ProductCode_ name rather than a bare number, and to be
    // flagged S8.
    const QJsonObject byCode{
        {"IntegrationQueueSourceID", "MinfosID-101"},
        {"DispensedDate", "2026-03-04 21:00:00:000"},
        {"MatchName", "ProductCode_4711"},
        {"DrugTPP", "TPP-4711"},
        {"IsS8", true},
    };
    // Id 103 expects an empty dispense date and the literal "INVALID TPP".
    const QJsonObject notFound{
        {"IntegrationQueueSourceID", "MinfosID-103"},
        {"DispensedDate", ""},
        {"MatchName", "ProductCode_5555"},
        {"DrugTPP", "INVALID TPP"},
        {"IsS8", false},
    };
    const QList<QJsonObject> expected{full, byCode, notFound};
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonObject row = rows[i].toObject();
        // The failure message wraps the actual value in a one-element array, because QJsonDocument
        // can only serialize an array or object; this lets strings, numbers, booleans and nulls
        // all print.
        for (auto it = expected[i].begin(); it != expected[i].end(); ++it)
            QVERIFY2(row.value(it.key()) == it.value(),
                     qPrintable(it.key() + QStringLiteral(": ")
                                + QString::fromUtf8(QJsonDocument(QJsonArray{row.value(it.key())})
                                                        .toJson(QJsonDocument::Compact))));
    }
}

// Two orders of the invoice fixture: every field and line of their records
// as the invoice queue procedure receives them.
void TestMinfosQueues::invoicesArriveInTheQueue()
{
    using namespace MinfosInvoiceFixture;
    ProviderSetup setup;
    QVERIFY(setup.start());
    // Order 41 gets three lines, one with the non-numeric quantity "abc"; order 42 gets a single
    // line for product 999.
    setup.standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        addSuppliersAndProducts(pharmacy);
        // The d/MM/yyyy date "5/03/2026" is expected back as 2026-03-05T00:00:00, and the code
        // "SIG" as the Sigma supplier fields.
        addHeader(pharmacy, QStringLiteral("41"), QStringLiteral(" Q "), QStringLiteral("5/03/2026"),
                  QStringLiteral("SIG"), QStringLiteral("PO-2024-000123"));
        addLine(pharmacy, {QStringLiteral("41"), QStringLiteral("20"), QStringLiteral("2")});
        addLine(pharmacy, {QStringLiteral("41"), QStringLiteral("30"), QStringLiteral("0.1")});
        addLine(pharmacy, {QStringLiteral("41"), QStringLiteral("3"), QStringLiteral("abc")});
        addHeader(pharmacy, QStringLiteral("42"), QStringLiteral("P"), QStringLiteral("2026-03-06"),
                  QStringLiteral("API"), QStringLiteral("INV9"));
        addLine(pharmacy, {QStringLiteral("42"), QStringLiteral("999"), QStringLiteral("1")});
    });
    InvoiceRun run;
    runInvoices(*setup.provider, QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 31), QTime(0, 0)),
                10, run);
    QVERIFY(run.ok);
    // Source ids are the header ids with a "minfos-" prefix, in header order.
    QCOMPARE(run.sourceIds(), QStringList({"minfos-41", "minfos-42"}));

    server.clearRecords();
    bool done = false;
    bool ok = false;
    QList<QVariantMap> results;
    db->dbAsyncCall(db,
                    [&](QList<QVariantMap> answer, bool ran) {
                        results = answer;
                        ok = ran;
                        done = true;
                    },
                    &Database::addIntegrationInvoiceItem, run.records, false);
    QVERIFY(QTest::qWaitFor([&] { return done; }, 120000));
    QVERIFY(ok);
    // Both orders are queued, including 42 whose only line was dropped.
    QCOMPARE(results.size(), 2);
    for (const QVariantMap &result : qAsConst(results))
        QVERIFY(Database::wasQueued(result));

    const QJsonArray rows = server.recordedInvoices();
    QCOMPARE(rows.size(), 2);
    // Per-line fields are joined with "|" in line order. The empty middle TPP keeps its slot
    // ("TPP-20||TPP-3"), and the "abc" line still appears, with quantity 0.0000000000.
    const QJsonObject withLines{
        {"InvoiceSourceID", "minfos-41"},
        {"InvoiceNumber", "024-000123"},
        {"DateReceived", "2026-03-05T00:00:00"},
        {"TransferType", 0},
        {"SupplierOrganisationName", "Sigma Pharmaceuticals"},
        {"SupplierWorkPhone", "03 9839 2800"},
        {"SupplierEmail", "orders@sigma.invalid"},
        {"SupplierState", "VIC"},
        {"SupplierCity", "Croydon South"},
        {"SupplierPostCode", "3136"},
        {"SupplierAddress", "96 Merrindale Dr Building 2"},
        {"ProductTPPs", "TPP-20||TPP-3"},
        {"IncomingProductNames", "Oxycodone 5 mg|Saline|Product 3"},
        {"MatchNames", "ProductCode_20|730|703"},
        {"Quantities", "12.0000000000|1.0000000000|0.0000000000"},
        {"S8", "1|0|0"},
        {"IgnoreRemoved", false},
    };
    // An unknown product drops its line; the order still comes, and a date
    // that is not d/MM/yyyy is no date.
    const QJsonObject noLines{
        {"InvoiceSourceID", "minfos-42"},
        {"InvoiceNumber", "INV9"},
        {"SupplierOrganisationName", "API"},
        {"SupplierAddress", "1 Main St"},
        {"ProductTPPs", ""},
    };
    const QList<QJsonObject> expected{withLines, noLines};
    for (int i = 0; i < expected.size(); ++i) {
        const QJsonObject row = rows[i].toObject();
        for (auto it = expected[i].begin(); it != expected[i].end(); ++it)
            QVERIFY2(row.value(it.key()) == it.value(),
                     qPrintable(it.key() + QStringLiteral(": ")
                                + QString::fromUtf8(QJsonDocument(QJsonArray{row.value(it.key())})
                                                        .toJson(QJsonDocument::Compact))));
    }
    // isNull holds only for an explicit JSON null, not for an absent key, so the row must carry
    // DateReceived as null rather than leave it out.
    QVERIFY(rows[1].toObject().value("DateReceived").isNull());
}

TAVRIN_TEST_CORE_MAIN(TestMinfosQueues)
#include "test_minfos_queues.moc"
