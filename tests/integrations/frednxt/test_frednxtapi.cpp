// Fred NXT ("Dora Varezore Duvu") against the loopback stand-in of the
// partner's NXT scripts service: its settings and activation, the access
// keys, the peer status answer over a real loopback link, and the script
// history as the 60-day calculator reads it from a pool thread: the mapping
// of real JSON through the model into records, retries, failures and TLS.
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include "dvdfixtures.h"
#include "dvdstandin.h"
#include "frednxt/frednxtapi.h"
#include "frednxt/jobs/integrationmanager.h"
#include "frednxt/nxtscriptmapping.h"
#include "network/networkmanager.h"
#include "peertestkit.h"
#include "records/integrationitem.h"
#include "settings/appsettings.h"
#include "testcertificate.h"
#include "testenvironment.h"

namespace {

// The caller owns items and must delete them. okSet stays false only in the History returned when
// the wait times out, so a test can tell a finished read from one that never ended.
struct History
{
    QList<IntegrationItem *> items;
    bool ok = false;
    bool okSet = false;
};

// As the 60-day calculator asks: from a pool thread.
History readHistory(FredNxtApi &api, const QDateTime &from, const QDateTime &to)
{
    // The API is captured by reference, which holds because this function waits for the result
    // before returning. A null is passed as the third argument.
    QFuture<History> future = QtConcurrent::run([&api, from, to] {
        History h;
        bool ok = false;
        h.items = api.getScriptsSync(from, to, nullptr, &ok);
        h.ok = ok;
        h.okSet = true;
        return h;
    });
    // The read answers within the layer's time-out (shortened where a test
    // tries it); a big reply is then read into records, which on a loaded
    // machine takes its time. The bound only ends a read that never answers.
    if (!QTest::qWaitFor([&future] { return future.isFinished(); }, 120000))
        return {};
    // Reached only once the future has finished, so result() does not block.
    return future.result();
}

// Joins the objects into a compact JSON array, used as a reply body.
QByteArray array(const QList<QJsonObject> &objects)
{
    QJsonArray a;
    for (const QJsonObject &object : objects)
        a.append(object);
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

void setSetting(const QString &key, const QVariant &value)
{
    // An invalid value removes the key, so loadSettings sees it as absent.
    QScopedPointer<QSettings> settings(AppSettings::open());
    if (value.isValid())
        AppSettings::write(*settings, key, value);
    else
        settings->remove(key);
    // The sync writes the value out before another QSettings object opened elsewhere reads it.
    settings->sync();
}

QVariant storedSetting(const char *key)
{
    // A fresh QSettings reads what is stored in the file, not any object's cached state.
    QScopedPointer<QSettings> settings(AppSettings::open());
    return settings->value(QLatin1String(key));
}

using FieldReaders = QHash<QString, std::function<QVariant(const IntegrationItem &)>>;

// The record's fields by name, for the mapping table.
const FieldReaders &fieldReaders()
{
// The macro turns the accessor's name into the key and wraps its result in a QVariant, so a field
// name in the mapping data must match the accessor exactly.
#define READER(name) {QStringLiteral(#name), [](const IntegrationItem &i) { return QVariant::fromValue(i.name()); }}
    // Built once, on first use.
    static const FieldReaders readers = {
        READER(integrationQueueSourceID), READER(patientFirstName), READER(patientLastName),
        READER(patientDateOfBirth), READER(patientSex), READER(patientAddress), READER(patientCity),
        READER(patientMedicareNumber), READER(patientMedicareCardPosition), READER(doctorLastName),
        READER(doctorPrescriberNumber), READER(doctorWorkPhone), READER(pharmacistLastName), READER(pharmacistRole),
        READER(matchName), READER(incomingProductName), READER(pbsItemCode), READER(drugTPP), READER(quantity),
        READER(scriptNumber), READER(dispensedDate), READER(isOwing), READER(isDeferred), READER(isDeleted),
        READER(isS8),
    };
#undef READER
    return readers;
}

QVariant fieldOf(const IntegrationItem &item, const QString &field)
{
    const auto reader = fieldReaders().find(field);
    // An unknown name gives an invalid QVariant, which mapping then reports with the field name.
    return reader == fieldReaders().end() ? QVariant() : (*reader)(item);
}

// The default read range, from the start to the end of January 2024 in local time.
const QDateTime from(QDate(2024, 1, 1), QTime(0, 0));
const QDateTime to(QDate(2024, 1, 31), QTime(23, 59, 59));

} // namespace

class TestFredNxtApi : public QObject
{
    Q_OBJECT

    DvdStandIn standIn;
    NetworkManager *network = nullptr;

    // A fresh integration on the stand-in, settings loaded.
    std::unique_ptr<FredNxtApi> integration(bool enabled = true)
    {
        // The enabled flag is written first, because loadSettings reads it.
        setSetting(QLatin1String(FredNxtApi::enabledKey), enabled);
        auto api = std::make_unique<FredNxtApi>();
        api->loadSettings();
        return api;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standIn.start(this));
        // The base URL and subscription key are stored once for all tests; overTls swaps the URL
        // only while its integration loads.
        setSetting(QLatin1String(DoraVarezoreDuvu::IntegrationManager::nxtBaseUrlKey), standIn.nxtBaseUrl());
        setSetting(QLatin1String(DoraVarezoreDuvu::IntegrationManager::nxtSubscriptionKeyKey),
                   QLatin1String(DvdStandIn::nxtSubscriptionKey));
        // The sixty-day key set here is the one aFullScript expects in its request header and
        // accessKeys sets again.
        setSetting(QLatin1String(FredNxtApi::sixtyDayKeyKey), QStringLiteral("sixty-day-key-41"));
        // Peers only over loopback links: no discovery broadcast.
        setSetting(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
        network = new NetworkManager(nullptr, this);
    }

    // Resets the server before each test, which gives replies and request counts a fresh start.
    void init() { QVERIFY(standIn.reset()); }

    // loadSettings: disabled by default; the two flags default to true.
    void loadSettingsWithoutKeys()
    {
        // Removes the three keys so loadSettings has to fall back on its defaults.
        for (const char *key : {FredNxtApi::enabledKey, FredNxtApi::prescriptionsEnabledKey,
                                FredNxtApi::invoicesEnabledKey})
            setSetting(QLatin1String(key), QVariant());
        FredNxtApi api;
        api.loadSettings();
        QVERIFY(!api.isEnabled());
        QVERIFY(!api.isActive());
        QVERIFY(api.isPrescriptionsEnabled());
        QVERIFY(api.isInvoicesEnabled());
        QCOMPARE(storedSetting(FredNxtApi::enabledKey).toBool(), false);
        QVERIFY(api.general());
        QCOMPARE(api.general()->nxtBaseUrl(), standIn.nxtBaseUrl());
        // The default time-out is 300000.
        QCOMPARE(api.general()->timeout(), 300000);
        QCOMPARE(api.dispensingName(), QStringLiteral("frednxt"));
        // A disabled integration fails its connection test.
        QVERIFY(!api.testConnection());
    }

    void activation()
    {
        auto api = integration(false);
        QSignalSpy active(api.get(), &IntegrationApi::activeChanged);
        QSignalSpy enabled(api.get(), &IntegrationApi::enabledChanged);
        api->setEnabled(true);
        QVERIFY(api->isActive() && api->testConnection());
        QCOMPARE(standIn.log->count(QStringLiteral("FRED NXT integration activated")), 1);
        api->setEnabled(true);   // logs nothing, writes and signals all the same
        QCOMPARE(standIn.log->count(QStringLiteral("FRED NXT integration activated")), 1);
        // Two calls to setEnabled(true) give two enabled and two active signals, though only the
        // first logs.
        QCOMPARE(enabled.size(), 2);
        QCOMPARE(active.size(), 2);
        QCOMPARE(storedSetting(FredNxtApi::enabledKey).toBool(), true);
        api->setEnabled(false);
        QVERIFY(!api->isActive());
        QCOMPARE(standIn.log->count(QStringLiteral("FRED NXT integration deactivated")), 1);
        QCOMPARE(storedSetting(FredNxtApi::enabledKey).toBool(), false);
        // The handler's re-test never switches it on again.
        QVERIFY(!api->refreshActive());
        QVERIFY(!api->isEnabled());
        QCOMPARE(storedSetting(FredNxtApi::enabledKey).toBool(), false);
        api->setEnabled(true);
        // Once re-enabled, the re-test answers true again.
        QVERIFY(api->refreshActive());
        // An unchanged flag writes and signals nothing.
        QSignalSpy prescriptions(api.get(), &IntegrationApi::prescriptionsEnabledChanged);
        api->setPrescriptionsEnabled(true);
        QCOMPARE(prescriptions.size(), 0);
        api->setPrescriptionsEnabled(false);
        QCOMPARE(prescriptions.size(), 1);
        QCOMPARE(storedSetting(FredNxtApi::prescriptionsEnabledKey).toBool(), false);
        // The flag is set back to true, because settings persist from one test to the next.
        api->setPrescriptionsEnabled(true);
    }

    // The key setters write and signal, also when the text is unchanged;
    // the properties read the file.
    void accessKeys()
    {
        auto api = integration();
        QSignalSpy sixty(api.get(), &FredNxtApi::fredNxtSixtyDayDispensingAccessKeyChanged);
        QSignalSpy pro(api.get(), &FredNxtApi::fredNxtTavrinProAccessKeyChanged);
        api->setFredNxtApiTavrinProAccessKey(QStringLiteral("pro-key-1"));
        api->setFredNxtApiTavrinProAccessKey(QStringLiteral("pro-key-1"));
        // The same key set twice gives two signals, even though the text is unchanged.
        QCOMPARE(pro.size(), 2);
        QCOMPARE(storedSetting(FredNxtApi::tavrinProKeyKey).toString(), QStringLiteral("pro-key-1"));
        QCOMPARE(api->property("fredNxtTavrinProAccessKey").toString(), QStringLiteral("pro-key-1"));
        // This is the value initTestCase already stored, yet it still signals.
        api->setFredNxtApiSixtyDayDispensingAccessKey(QStringLiteral("sixty-day-key-41"));
        QCOMPARE(sixty.size(), 1);
        QCOMPARE(api->property("fredNxtSixtyDayDispensingAccessKey").toString(), QStringLiteral("sixty-day-key-41"));
        // The key's text must never reach the log.
        QVERIFY(!standIn.log->contains(QStringLiteral("pro-key-1")));
    }

    // A peer's status query (22) is answered with 23, on the active flag
    // alone, whatever the query's text; other types get nothing.
    void peerStatusAnswer()
    {
        auto api = integration(false);
        // Listens while still disabled, so the first answer shows the inactive state.
        network->addListener(api.get());
        RawPeer peer;
        QVERIFY(peer.connectTo(network->serverPort()));
        // The greeting comes first, before any typed message.
        peer.write(Cbor::greeting("till-22"));
        const quint16 port = peer.socket.localPort();
        // Waits until the server has registered the connection from the peer's own port before
        // sending.
        QVERIFY(QTest::qWaitFor([&] { return network->hasConnection(QHostAddress::LocalHost, port); }, 5000));
        peer.write(Cbor::message(22, "anything at all"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(23, QStringLiteral("false"))));
        api->setEnabled(true);
        // A type-21 message and a type-22 message arrive in one write; only the 22 may be
        // answered.
        peer.write(Cbor::message(21, "?") + Cbor::message(22, ""));
        QTRY_VERIFY(peer.messages().contains(qMakePair(23, QStringLiteral("true"))));
        // The pause leaves time for any extra answer to arrive before counting, so the count of 2
        // shows one answer per type-22 message.
        QTest::qWait(100);
        int answers = 0;
        for (const auto &message : peer.messages())
            answers += message.first == 23 ? 1 : 0;
        QCOMPARE(answers, 2);
        // The listener is removed before the API is destroyed at scope end.
        network->removeListener(api.get());
    }

    // Real JSON through the model into records, one row per case of the
    // mapping.
    void mapping_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("value");
        const auto row = [](const char *name, const QJsonObject &script, const char *field, const QVariant &value) {
            QTest::newRow(name) << script << QString::fromLatin1(field) << value;
        };
        // The source id is "fredNxt_" plus the ScriptId as a number: "0042" read as text gives 42,
        // and a missing id gives 0.
        row("source id", {{"ScriptId", 42}}, "integrationQueueSourceID", "fredNxt_42");
        row("source id without leading zeros", {{"ScriptId", "0042"}}, "integrationQueueSourceID", "fredNxt_42");
        row("source id missing", {}, "integrationQueueSourceID", "fredNxt_0");
        // Names are split on single blanks: the first word is the first name and the second word
        // the last name. A third word is dropped, so a three-word name gives its middle word as
        // the last name.
        row("two words", {{"PatientName", "Olivia Nguyen"}}, "patientFirstName", "Olivia");
        row("two words, last", {{"PatientName", "Olivia Nguyen"}}, "patientLastName", "Nguyen");
        row("three words", {{"PatientName", "Olivia Grace Nguyen"}}, "patientLastName", "Grace");
        row("one word", {{"PatientName", "Olivia"}}, "patientLastName", "");
        // A double blank makes the second piece empty, so the last name is empty while the first
        // name is kept.
        row("a double blank", {{"PatientName", "Olivia  Nguyen"}}, "patientLastName", "");
        row("a double blank, first", {{"PatientName", "Olivia  Nguyen"}}, "patientFirstName", "Olivia");
        row("many blanks", {{"PatientName", "   "}}, "patientFirstName", "");
        row("prescriber", {{"PrescriberName", "Dr Samuel Okafor"}}, "doctorLastName", "Samuel");
        row("pharmacist", {{"OperatorName", "Jana Moreau"}}, "pharmacistLastName", "Moreau");
        row("sex trimmed", {{"PatientGender", " F "}}, "patientSex", "F");
        // Only ISO dates are read; "14/06/1975" gives a null date.
        row("birth date", {{"PatientDateOfBirth", "1975-06-14"}}, "patientDateOfBirth", QDate(1975, 6, 14));
        row("birth date not ISO", {{"PatientDateOfBirth", "14/06/1975"}}, "patientDateOfBirth", QDate());
        const QJsonObject medicare{{"MedicareNumber", " 29537184111 "}, {"IsMedicareNumberValid", "true"}};
        // The number is trimmed, the first ten characters become the number and the last character
        // the card position. " 29537184111 " gives "2953718411" and "1", and the short "29537"
        // gives position "7".
        row("medicare, eleven digits in blanks", medicare, "patientMedicareNumber", "2953718411");
        row("medicare card position", medicare, "patientMedicareCardPosition", "1");
        // Validity is accepted as the text "true" or the boolean true; "True" is refused, and so
        // the number comes out empty.
        row("medicare \"True\"", {{"MedicareNumber", "29537184111"}, {"IsMedicareNumberValid", "True"}},
            "patientMedicareNumber", "");
        row("medicare as a boolean", {{"MedicareNumber", "29537184111"}, {"IsMedicareNumberValid", true}},
            "patientMedicareNumber", "2953718411");
        row("medicare short", {{"MedicareNumber", "29537"}, {"IsMedicareNumberValid", "true"}},
            "patientMedicareCardPosition", "7");
        row("medicare empty", {{"MedicareNumber", ""}, {"IsMedicareNumberValid", "true"}},
            "patientMedicareCardPosition", "");
        row("medicare not valid", {{"MedicareNumber", "29537184111"}, {"IsMedicareNumberValid", "false"}},
            "patientMedicareCardPosition", "");
        // The role is 2 even for an empty script.
        row("pharmacist role", {}, "pharmacistRole", 2);
        row("match name", {{"DrugCode", "ATORV20"}}, "matchName", "ATORV20");
        row("incoming product name", {{"DrugCode", "ATORV20"}}, "incomingProductName", "ATORV20");
        row("PBS item code", {{"PBSCode", "8215N"}}, "pbsItemCode", "8215N");
        row("TPP", {{"TPPSnomed", "925896011000036109"}}, "drugTPP", "925896011000036109");
        row("quantity", {{"Quantity", 30.5}}, "quantity", 30.5);
        // Quantity given as text is not converted and comes out as 0.
        row("quantity as text", {{"Quantity", "30"}}, "quantity", 0.0);
        row("script number", {{"ScriptNumber", 9912345}}, "scriptNumber", "9912345");
        row("dispense date", {{"DispenseDate", "2024-03-01T10:15:30"}}, "dispensedDate",
            QDateTime(QDate(2024, 3, 1), QTime(10, 15, 30)));
        row("dispense date missing", {}, "dispensedDate", QDateTime());
        // The owing flag matches "true" case-sensitively, so "True" gives false.
        row("owing \"true\"", {{"IsOwing", "true"}}, "isOwing", true);
        row("owing \"True\"", {{"IsOwing", "True"}}, "isOwing", false);
        row("deferred", {{"IsDeferred", true}}, "isDeferred", true);
        // The status match ignores case but not blanks, so "Cancelled " with a trailing blank is
        // not deleted.
        row("Cancelled", {{"ScriptStatus", "Cancelled"}}, "isDeleted", true);
        row("CANCELLED", {{"ScriptStatus", "CANCELLED"}}, "isDeleted", true);
        row("\"Cancelled \"", {{"ScriptStatus", "Cancelled "}}, "isDeleted", false);
        row("Dispensed", {{"ScriptStatus", "Dispensed"}}, "isDeleted", false);
        // isS8 stays false whatever the report flag says.
        row("S8 stays false", {{"IsS8Report", "true"}}, "isS8", false);
        row("prescriber number", {{"PrescriberNumber", 2345671}}, "doctorPrescriberNumber", "2345671");
        row("address", {{"PatientStreetAddress", "14 Wattle St"}}, "patientAddress", "14 Wattle St");
        row("suburb as city", {{"PatientSuburb", "Marrickville"}}, "patientCity", "Marrickville");
        row("doctor phone", {{"PrescriberPhone", "02 9550 1234"}}, "doctorWorkPhone", "02 9550 1234");
    }

    void mapping()
    {
        QFETCH(QJsonObject, script);
        QFETCH(QString, field);
        QFETCH(QVariant, value);
        auto api = integration();
        // The reply holds just this row's object, so the read must give exactly one record.
        standIn.server.setReply("GET", DvdStandIn::historyPath, HttpReply::json(array({script})));
        const History h = readHistory(*api, from, to);
        QVERIFY(h.ok);
        QCOMPARE(h.items.size(), 1);
        const QVariant actual = fieldOf(*h.items.first(), field);
        QVERIFY2(actual.isValid(), qPrintable(field));
        QCOMPARE(actual, value);
        // The records belong to the test and are deleted here.
        qDeleteAll(h.items);
    }

    // The whole record of the full fixture, and the request that fetched it.
    void aFullScript()
    {
        auto api = integration();
        const QJsonObject script = DvdFixtures::dataObject(QStringLiteral("nxtscript.json"));
        // Two copies of the same script give two records; nothing is merged by ScriptId.
        standIn.server.setReply("GET", DvdStandIn::historyPath, HttpReply::json(array({script, script})));
        // The range is given in UTC, so the query below carries "Z" times.
        const History h = readHistory(*api, QDateTime(QDate(2024, 1, 1), QTime(0, 0), Qt::UTC),
                                      QDateTime(QDate(2024, 1, 31), QTime(23, 59, 59), Qt::UTC));
        QVERIFY(h.ok);
        QCOMPARE(h.items.size(), 2);
        const IntegrationItem *item = h.items.first();
        QCOMPARE(item->integrationQueueSourceID(), QStringLiteral("fredNxt_5000123456"));
        QCOMPARE(item->patientFirstName(), QStringLiteral("Olivia"));
        QCOMPARE(item->patientLastName(), QStringLiteral("Grace"));
        QCOMPARE(item->patientMedicareNumber(), QStringLiteral("2953 71841"));
        QCOMPARE(item->patientMedicareCardPosition(), QStringLiteral("1"));
        QCOMPARE(item->doctorFirstName(), QStringLiteral("Dr"));
        QCOMPARE(item->pharmacistFirstName(), QStringLiteral("Jana"));
        QCOMPARE(item->patientState(), QStringLiteral("NSW"));
        QCOMPARE(item->doctorPostCode(), QStringLiteral("2042"));
        QVERIFY(item->isOwing());
        QVERIFY(!item->isDeleted());
        QVERIFY(item->patientEmail().isEmpty() && item->doctorAhpra().isEmpty());
        QVERIFY(item->pharmacistDateOfBirth().isNull());
        QCOMPARE(item->parent(), nullptr);
        qDeleteAll(h.items);

        const HttpRequest request = standIn.server.requests().first();
        QCOMPARE(request.path, QByteArray(DvdStandIn::historyPath));
        // Colons are percent-encoded, and the filter on hospital or facility patients is always
        // sent as None.
        QCOMPARE(request.rawQuery, QByteArray("fromDate=2024-01-01T00%3A00%3A00Z&toDate=2024-01-31T23%3A59%3A59Z"
                                              "&isHospitalOrFacilityPatient=None"));
        QCOMPARE(request.header("fredAccessKey"), QByteArray("sixty-day-key-41"));
        QCOMPARE(request.header("Ocp-Apim-Subscription-Key"), QByteArray(DvdStandIn::nxtSubscriptionKey));
        // The header's key must never reach the log.
        QVERIFY(!standIn.log->contains(QStringLiteral("sixty-day-key-41")));
    }

    // A read that fails is never "no scripts": ok is false, no records,
    // and the integration goes inactive (once).
    void failedReads_data()
    {
        QTest::addColumn<QList<HttpReply>>("replies");
        QTest::addColumn<int>("requests");
        // A single listed reply serves every request of the row. A 401 is tried three times in
        // all, and every other failure only once.
        QTest::newRow("401 three times") << QList<HttpReply>{HttpReply::text("no", 401)} << 3;
        QTest::newRow("500") << QList<HttpReply>{HttpReply::text("down", 500)} << 1;
        QTest::newRow("not JSON") << QList<HttpReply>{HttpReply{200, "text/html", {}, "<html>gateway</html>"}} << 1;
        QTest::newRow("an object") << QList<HttpReply>{HttpReply::json(R"({"ScriptId": 1})")} << 1;
        // A reply cut short fails as a whole, even though two complete scripts come before the
        // break.
        QTest::newRow("cut off after two scripts")
            << QList<HttpReply>{HttpReply::json("[{\"ScriptId\": 1}, {\"ScriptId\": 2}, {\"Scr")} << 1;
    }

    void failedReads()
    {
        QFETCH(QList<HttpReply>, replies);
        auto api = integration();
        QVERIFY(api->isActive());
        // Counting live records before the read lets the check below show that the partial records
        // were deleted.
        const int recordsBefore = IntegrationItem::liveCount();
        standIn.server.setReplies("GET", DvdStandIn::historyPath, replies);
        const History h = readHistory(*api, from, to);
        QVERIFY(h.okSet);
        QVERIFY(!h.ok);
        QVERIFY(h.items.isEmpty());
        // Records made before the reply turned out unreadable are gone too.
        QTRY_COMPARE(IntegrationItem::liveCount(), recordsBefore);
        QTRY_VERIFY(!api->isActive());
        // Going inactive logs exactly once.
        QCOMPARE(standIn.log->count(QStringLiteral("FRED NXT integration deactivated")), 1);
        QTEST(standIn.server.requestCount(), "requests");
        QVERIFY(dvdQueueSettled());
    }

    // The history reads its reply element by element into records: they
    // are those the models of QJsonDocument's reading map to, in order.
    void recordsAreThoseOfTheWholeDocument()
    {
        auto api = integration();
        const QByteArray body =
            DvdFixtures::variedReply(QStringLiteral("DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script"));
        QList<IntegrationItem *> expected;
        // The expected records are built from the whole document, skipping any element that is not
        // an object.
        for (const QJsonValue element : QJsonDocument::fromJson(body).array()) {
            if (!element.isObject())
                continue;
            DoraVarezoreDuvu::DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script script;
            script.fromJsonObject(element.toObject());
            expected.append(NxtScriptMapping::itemOf(script));
        }
        // The varied reply holds six object elements.
        QCOMPARE(expected.size(), 6);
        standIn.server.setReply("GET", DvdStandIn::historyPath, HttpReply::json(body));
        const History h = readHistory(*api, from, to);
        QVERIFY(h.ok);
        QCOMPARE(h.items.size(), expected.size());
        for (int i = 0; i < expected.size(); ++i) {
            // Every named field is compared at the same index, so the records must also keep the
            // reply's order.
            for (auto reader = fieldReaders().cbegin(); reader != fieldReaders().cend(); ++reader)
                QCOMPARE((*reader)(*h.items.at(i)), (*reader)(*expected.at(i)));
        }
        qDeleteAll(expected);
        qDeleteAll(h.items);
    }

    void aRefusalThenTheScripts()
    {
        auto api = integration();
        standIn.server.setReplies("GET", DvdStandIn::historyPath,
                                  {HttpReply::text("no", 401), HttpReply::json(array({{{"ScriptId", 7}}}))});
        const History h = readHistory(*api, from, to);
        QVERIFY(h.ok);
        QCOMPARE(h.items.size(), 1);
        QCOMPARE(h.items.first()->integrationQueueSourceID(), QStringLiteral("fredNxt_7"));
        // A refusal followed by success leaves the integration active, after two requests.
        QVERIFY(api->isActive());
        QCOMPARE(standIn.server.requestCount(), 2);
        qDeleteAll(h.items);
    }

    void anEmptyHistory()
    {
        auto api = integration();
        standIn.server.setReply("GET", DvdStandIn::historyPath, HttpReply::json("[]"));
        const History h = readHistory(*api, from, to);
        // An empty array is a successful read with no records, and the integration stays active.
        QVERIFY(h.ok);
        QVERIFY(h.items.isEmpty());
        QVERIFY(api->isActive());
    }

    // A silent partner: the layer's time-out, shortened through its seam.
    void aSilentPartner()
    {
        // The seam is set before the integration loads and cleared straight after. The API keeps
        // the 300 it loaded, and later tests get the default.
        DoraVarezoreDuvu::IntegrationManager::setRequestTimeoutForTesting(300);
        auto api = integration();
        DoraVarezoreDuvu::IntegrationManager::setRequestTimeoutForTesting(0);
        QCOMPARE(api->general()->timeout(), 300);
        HttpReply silent;
        silent.silent = true;
        // Set as the default reply, so any request the API makes gets the silent reply.
        standIn.server.setDefaultReply(silent);
        const History h = readHistory(*api, from, to);
        QVERIFY(h.okSet && !h.ok);
        QTRY_VERIFY(!api->isActive());
        // One request: a time-out is not retried.
        QCOMPARE(standIn.server.requestCount(), 1);
    }

    void fiftyThousandScripts()
    {
        auto api = integration();
        // The full script's text is made once; each element is it with its
        // own ScriptId in front.
        QJsonObject script = DvdFixtures::dataObject(QStringLiteral("nxtscript.json"));
        // Removing ScriptId and dropping the leading brace leaves the rest of the members followed
        // by the closing brace, ready to follow each element's own id.
        script.remove(QStringLiteral("ScriptId"));
        const QByteArray rest = QJsonDocument(script).toJson(QJsonDocument::Compact).mid(1);
        QByteArray body = "[";
        // 20 bytes per element cover the prefix "{\"ScriptId\":" (12 bytes), an id of at most 5
        // digits and the two commas.
        body.reserve(50000 * (rest.size() + 20));
        for (int i = 0; i < 50000; ++i)
            body += "{\"ScriptId\":" + QByteArray::number(i) + ',' + rest + ',';
        // The last element's trailing comma becomes the closing bracket.
        body.back() = ']';
        standIn.server.setReply("GET", DvdStandIn::historyPath, HttpReply::json(body));
        const History h = readHistory(*api, from, to);
        QVERIFY(h.ok);
        QCOMPARE(h.items.size(), 50000);
        // The last record carries the last id, 49999, so the order is kept across all 50000.
        QCOMPARE(h.items.last()->integrationQueueSourceID(), QStringLiteral("fredNxt_49999"));
        qDeleteAll(h.items);
    }

    void overTls()
    {
        TrustedTlsServer tls;
        // The test is skipped when no certificate can be made on this machine.
        if (!tls.create())
            QSKIP(qPrintable(tls.certificate.error()));
        QVERIFY(tls.listen());
        HttpServer &secure = tls.server;
        secure.setDefaultReply(HttpReply::json(array({{{"ScriptId", 11}}})));
        // The TLS address is in place only while the integration loads, then put back. The API
        // keeps the address it loaded.
        setSetting(QLatin1String(DoraVarezoreDuvu::IntegrationManager::nxtBaseUrlKey),
                   secure.url(QLatin1String(DvdStandIn::nxtRoot)).toString());
        auto api = integration();
        setSetting(QLatin1String(DoraVarezoreDuvu::IntegrationManager::nxtBaseUrlKey), standIn.nxtBaseUrl());
        const History h = readHistory(*api, from, to);
        QVERIFY(h.ok);
        QCOMPARE(h.items.size(), 1);
        // The request reached the TLS server on the history path.
        QCOMPARE(secure.requests().first().path, QByteArray(DvdStandIn::historyPath));
        qDeleteAll(h.items);
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredNxtApi)
#include "test_frednxtapi.moc"
