// The partner's generated API objects against the loopback stand-in of its
// NXT and TPI services: the addresses and headers they send, how each reply
// ends (signals, their order and the completion), TLS, the parameter
// styles, the objects' meta-objects and a log without keys.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaMethod>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include "dvdapi/businessintelligenceapi.h"
#include "dvdapi/medicationmanagementapi.h"
#include "dvdapi/patientsapi.h"
#include "dvdapi/prescribersapi.h"
#include "dvdapi/scriptsapi.h"
#include "dvdfixtures.h"
#include "dvdstandin.h"
#include "heldreplies.h"
#include "testcertificate.h"
#include "testenvironment.h"

using namespace DoraVarezoreDuvu;

namespace {

using Worker = DoraVarezoreDuvuHttpRequestWorker;
using MedicationManagement = DoraVarezoreDuvuMedicationManagementApi;
using Scripts = DoraVarezoreDuvuScriptsApi;

// The four operations the jobs send, by number in the tables.
enum Operation { History, Dispensed, Modified, Patients };

// What one API object reported: its events in order and what they carried.
struct Recorded
{
    // Events are appended in emission order, so a test compares the whole list to check both which
    // signals came and in what sequence.
    QStringList events;   // "Signal", "SignalFull", "SignalE", "SignalEFull", "completed"
    // Each model from a success list is written back through asJsonObject, so records show what
    // the model kept, not the raw reply.
    QJsonArray records;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    // -2 means no full signal arrived; either full signal overwrites it with the worker's HTTP
    // code, which the replies table expects to be -1 on a time-out.
    int statusInFull = -2;
};

// The api itself is the context of every connection, so the lambdas are dropped when the api is
// deleted and never write into r after that. r must outlive the api.
template <class Api, class List>
void recordInto(Api *api, Recorded *r, void (Api::*ok)(List), void (Api::*okFull)(Worker *, List),
                void (Api::*failed)(List, QNetworkReply::NetworkError, QString),
                void (Api::*failedFull)(Worker *, QNetworkReply::NetworkError, QString))
{
    QObject::connect(api, ok, api, [r](const List &list) {
        r->events << "Signal";
        for (const auto &model : list)
            r->records.append(model.asJsonObject());
    });
    QObject::connect(api, okFull, api, [r](Worker *worker, const List &) {
        r->events << "SignalFull";
        r->statusInFull = worker->getHttpResponseCode();
    });
    QObject::connect(api, failed, api, [r](const List &, QNetworkReply::NetworkError error, const QString &text) {
        r->events << "SignalE";
        r->error = error;
        r->errorText = text;
    });
    QObject::connect(api, failedFull, api, [r](Worker *worker, QNetworkReply::NetworkError, const QString &) {
        r->events << "SignalEFull";
        r->statusInFull = worker->getHttpResponseCode();
    });
    // The completion is per object, not per operation, so run's wait for "completed" covers
    // whichever operation was sent.
    QObject::connect(api, &Api::allPendingRequestsCompleted, api, [r] { r->events << "completed"; });
}

// Arguments of one call; QString() stands for an optional value not given.
struct Call
{
    Operation operation = History;
    QStringList arguments;
};

// A missing position gives a null QString, which optional turns into an unset parameter. An empty
// string such as "" is not null and is sent as given, as the "empty dates" row shows with
// "fromDate=&toDate=".
QString argument(const QStringList &arguments, int i)
{
    return i < arguments.size() ? arguments.at(i) : QString();
}

OptionalParam<QString> optional(const QStringList &arguments, int i)
{
    const QString value = argument(arguments, i);
    return value.isNull() ? OptionalParam<QString>() : OptionalParam<QString>(value);
}

// Makes the object for the operation, sends the call and waits for its
// completion; the object is deleted afterwards.
Recorded run(const DvdStandIn &standIn, const Call &call, int timeOutMs = 10000, const QString &nxtBase = {},
             const QString &tpiBase = {}, const QMap<QString, QString> &defaultHeaders = {})
{
    // owner holds the api, so it is deleted when run returns, after the wait; r, which the lambdas
    // capture by address, lives until then.
    Recorded r;
    const QStringList &a = call.arguments;
    std::unique_ptr<QObject> owner;
    if (call.operation == History) {
        auto *api = new Scripts(nxtBase.isEmpty() ? standIn.nxtBaseUrl() : nxtBase,
                                QLatin1String(DvdStandIn::nxtSubscriptionKey), timeOutMs);
        owner.reset(api);
        // The extra headers are set before the call so they travel with its request.
        for (auto it = defaultHeaders.cbegin(); it != defaultHeaders.cend(); ++it)
            api->addHeaders(it.key(), it.value());
        recordInto(api, &r, &Scripts::getScriptsHistorySignal, &Scripts::getScriptsHistorySignalFull,
                   &Scripts::getScriptsHistorySignalE, &Scripts::getScriptsHistorySignalEFull);
        // History takes three plain strings (from, to and the key) and an optional fourth, the
        // hospital-or-facility filter.
        api->getScriptsHistory(argument(a, 0), argument(a, 1), argument(a, 2), optional(a, 3));
    } else {
        auto *api = new MedicationManagement(tpiBase.isEmpty() ? standIn.tpiBaseUrl() : tpiBase,
                                             QLatin1String(DvdStandIn::tpiSubscriptionKey), timeOutMs);
        owner.reset(api);
        for (auto it = defaultHeaders.cbegin(); it != defaultHeaders.cend(); ++it)
            api->addHeaders(it.key(), it.value());
        using M = MedicationManagement;
        if (call.operation == Dispensed) {
            recordInto(api, &r, &M::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateSignal,
                       &M::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateSignalFull,
                       &M::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateSignalE,
                       &M::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateSignalEFull);
            api->getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodate(argument(a, 0), argument(a, 1),
                                                                                   optional(a, 2), optional(a, 3));
        } else if (call.operation == Modified) {
            recordInto(api, &r, &M::getV12DispensescriptsPiiFromdateFromdateTodateTodateSignal,
                       &M::getV12DispensescriptsPiiFromdateFromdateTodateTodateSignalFull,
                       &M::getV12DispensescriptsPiiFromdateFromdateTodateTodateSignalE,
                       &M::getV12DispensescriptsPiiFromdateFromdateTodateTodateSignalEFull);
            api->getV12DispensescriptsPiiFromdateFromdateTodateTodate(argument(a, 0), argument(a, 1), optional(a, 2),
                                                                      optional(a, 3));
        } else {
            recordInto(api, &r, &M::patientsSignal, &M::patientsSignalFull, &M::patientsSignalE,
                       &M::patientsSignalEFull);
            // Patients takes all five positions as optional: the key, then the four query values
            // in the order the addresses table shows.
            api->patients(optional(a, 0), optional(a, 1), optional(a, 2), optional(a, 3), optional(a, 4));
        }
    }
    // The object completes within its time-out of the transfer; reading the
    // records comes after, on the reader pool, and on a loaded machine can
    // take long. A generous bound costs nothing when the completion is early.
    if (!QTest::qWaitFor([&r] { return r.events.contains(QLatin1String("completed")); }, timeOutMs + 60000))
        qWarning("no completion");
    return r;
}

// The range used by most rows; the addresses table shows its percent-encoded form.
const QString from = QStringLiteral("2024-01-01T00:00:00");
const QString to = QStringLiteral("2024-01-31T23:59:59");

// Joins every Log-*.txt in the test's app data folder; a file that cannot be opened is skipped.
QString logFileText()
{
    QString text;
    const QDir folder(TestEnvironment::appDataFolder());
    for (const QString &name : folder.entryList({QStringLiteral("Log-*.txt")}, QDir::Files)) {
        QFile file(folder.filePath(name));
        if (file.open(QIODevice::ReadOnly))
            text += QString::fromUtf8(file.readAll());
    }
    return text;
}

// The signals of a meta-object from its own first method on, by name.
QStringList ownMethodNames(const QMetaObject &meta)
{
    QStringList names;
    // Starting at methodOffset leaves out methods inherited from QObject, so the list holds only
    // what the class declares, in declaration order.
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
        names << QString::fromLatin1(meta.method(i).name());
    return names;
}

// The records QJsonDocument gives for the same body: the model of each
// object element as it writes itself.
QJsonArray recordsOfTheWholeDocument(const QString &className, const QByteArray &body)
{
    QJsonArray records;
    // The reference reading: QJsonDocument parses the whole body at once and non-object elements
    // are dropped. Each object then goes through a fresh model's fromJsonObject and back out
    // through asJsonObject, the same round trip run records. An unparsable body gives no records.
    for (const QJsonValue element : QJsonDocument::fromJson(body).array()) {
        if (!element.isObject())
            continue;
        const auto model = DvdFixtures::classOf(className).create();
        model->fromJsonObject(element.toObject());
        records.append(model->asJsonObject());
    }
    return records;
}

} // namespace

// Lets Operation values and meta-object pointers sit in QTest data columns and come back out
// through QFETCH.
Q_DECLARE_METATYPE(Operation)
Q_DECLARE_METATYPE(const QMetaObject *)

class TestDvdApi : public QObject
{
    Q_OBJECT

    DvdStandIn standIn;

private slots:
    // The log capture is parented to this test object, and the message handler stays installed for
    // every test.
    void initTestCase() { QVERIFY(standIn.start(this)); }

    // Every test starts with an empty-array default reply, so an unscripted request succeeds with
    // no records. reset fails the test if an earlier test's job is still queued.
    void init()
    {
        QVERIFY(standIn.reset());
        standIn.server.setDefaultReply(HttpReply::json("[]"));
    }

    // The address each operation sends: path and raw query as the server
    // received them.
    void addresses_data()
    {
        // path and query are compared byte for byte as the server received them, so the encoding
        // in each row is what went on the wire: a colon becomes %3A, a plus %2B, a space %20.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<QByteArray>("query");
        const QString none = QStringLiteral("None");
        QTest::newRow("history, the filter given")
            << History << QStringList{from, to, "key", none} << QByteArray(DvdStandIn::historyPath)
            << QByteArray("fromDate=2024-01-01T00%3A00%3A00&toDate=2024-01-31T23%3A59%3A59"
                          "&isHospitalOrFacilityPatient=None");
        QTest::newRow("history, the filter absent")
            << History << QStringList{from, to, "key"} << QByteArray(DvdStandIn::historyPath)
            << QByteArray("fromDate=2024-01-01T00%3A00%3A00&toDate=2024-01-31T23%3A59%3A59");
        QTest::newRow("dispensed, an offset")
            << Dispensed << QStringList{"2024-03-01T00:00:00+10:00", "2024-03-02T00:00:00+10:00", "key", none}
            << QByteArray(DvdStandIn::dispensedPath)
            << QByteArray("fromDate=2024-03-01T00%3A00%3A00%2B10%3A00&toDate=2024-03-02T00%3A00%3A00%2B10%3A00"
                          "&isHospitalOrFacilityPatient=None");
        // Empty but non-null dates still send both keys, with empty values.
        QTest::newRow("dispensed, empty dates") << Dispensed << QStringList{"", "", "key"}
                                                << QByteArray(DvdStandIn::dispensedPath)
                                                << QByteArray("fromDate=&toDate=");
        QTest::newRow("modified") << Modified << QStringList{from, to, "key", none}
                                  << QByteArray(DvdStandIn::modifiedPath)
                                  << QByteArray("fromDate=2024-01-01T00%3A00%3A00&toDate=2024-01-31T23%3A59%3A59"
                                                "&isHospitalOrFacilityPatient=None");
        // The key alone travels as a header, so no query is sent and rawQuery is empty.
        QTest::newRow("patients, no query") << Patients << QStringList{"key"} << QByteArray(DvdStandIn::patientsPath)
                                            << QByteArray();
        QTest::newRow("patients, the modified date-time alone")
            << Patients << QStringList{"key", QString(), QString(), QString(), "2024-03-01T10:00:00"}
            << QByteArray(DvdStandIn::patientsPath) << QByteArray("modifiedDateTime=2024-03-01T10%3A00%3A00");
        // The row name points at the lower-case "or" in isHospitalorFacilityPatient, spelled
        // differently from the other operations' isHospitalOrFacilityPatient.
        QTest::newRow("patients, every value, lower-case or")
            << Patients << QStringList{"key", "2953 71841 1", "O'Neil", "false", "2024-03-01T10:00:00"}
            << QByteArray(DvdStandIn::patientsPath)
            << QByteArray("medicareNumber=2953%2071841%201&lastName=O%27Neil&isHospitalorFacilityPatient=false"
                          "&modifiedDateTime=2024-03-01T10%3A00%3A00");
        // Characters that would split or end a query (&, =, #, +) are encoded, and so is the
        // slash; a non-ASCII letter goes as its UTF-8 bytes, é as %C3%A9.
        QTest::newRow("values that would split the query")
            << History << QStringList{"a&b=c", "d+e#f", "key", "x y/é"} << QByteArray(DvdStandIn::historyPath)
            << QByteArray("fromDate=a%26b%3Dc&toDate=d%2Be%23f&isHospitalOrFacilityPatient=x%20y%2F%C3%A9");
    }

    void addresses()
    {
        QFETCH(Operation, operation);
        QFETCH(QStringList, arguments);
        const Recorded r = run(standIn, {operation, arguments});
        // Under the empty-array default, each call ends with the success pair and then the
        // completion.
        QCOMPARE(r.events, (QStringList{"Signal", "SignalFull", "completed"}));
        // Exactly one request per call: nothing is retried or sent twice.
        QCOMPARE(standIn.server.requestCount(), 1);
        const HttpRequest request = standIn.server.requests().first();
        QCOMPARE(request.method, QByteArray("GET"));
        QTEST(request.path, "path");
        QTEST(request.rawQuery, "query");
    }

    // A base address with a trailing path keeps it; the query opens with "?".
    void aBaseAddressWithAPath()
    {
        // The TPI base carries an extra path segment, and the operation's path is appended after
        // it, not put in its place.
        const Recorded r = run(standIn, {Patients, {"key"}}, 10000, {},
                               standIn.server.url(QStringLiteral("/partner/tpi")).toString());
        QCOMPARE(r.events.last(), QStringLiteral("completed"));
        QCOMPARE(standIn.server.requests().first().path, QByteArray("/partner/tpi/v1.2/Patients"));
    }

    // The key goes with the subscription key, or neither goes.
    void headers_data()
    {
        // An empty keyValue means the key header must be absent, and an empty subscription means
        // the same for Ocp-Apim-Subscription-Key. The rows expect the subscription key only when a
        // non-empty access key is given.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("keyHeader");
        QTest::addColumn<QByteArray>("keyValue");
        QTest::addColumn<QByteArray>("subscription");
        QTest::newRow("history, a key") << History << QStringList{from, to, "access-1"} << QByteArray("fredAccessKey")
                                        << QByteArray("access-1") << QByteArray(DvdStandIn::nxtSubscriptionKey);
        QTest::newRow("history, an empty key") << History << QStringList{from, to, ""} << QByteArray("fredAccessKey")
                                               << QByteArray() << QByteArray();
        QTest::newRow("TPI scripts, a key") << Dispensed << QStringList{from, to, "access-2"} << QByteArray("FredApiKey")
                                            << QByteArray("access-2") << QByteArray(DvdStandIn::tpiSubscriptionKey);
        QTest::newRow("TPI scripts, an empty key") << Dispensed << QStringList{from, to, ""} << QByteArray("FredApiKey")
                                                   << QByteArray() << QByteArray();
        // Only two arguments, so the key position is a null string.
        QTest::newRow("TPI scripts, no key") << Modified << QStringList{from, to} << QByteArray("FredApiKey")
                                             << QByteArray() << QByteArray();
        QTest::newRow("patients, a key") << Patients << QStringList{"access-3"} << QByteArray("FredApiKey")
                                         << QByteArray("access-3") << QByteArray(DvdStandIn::tpiSubscriptionKey);
        QTest::newRow("patients, no key") << Patients << QStringList{} << QByteArray("FredApiKey") << QByteArray()
                                          << QByteArray();
    }

    void headers()
    {
        QFETCH(Operation, operation);
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, keyHeader);
        QFETCH(QByteArray, keyValue);
        QFETCH(QByteArray, subscription);
        // A custom default header goes along to check it travels beside the generated ones.
        const Recorded r = run(standIn, {operation, arguments}, 10000, {}, {}, {{"X-Tavrin-Trace", "t-1"}});
        QCOMPARE(r.events.last(), QStringLiteral("completed"));
        const HttpRequest request = standIn.server.requests().first();
        // Checking hasHeader as well as the value separates an absent header from one sent empty.
        QCOMPARE(request.hasHeader(keyHeader), !keyValue.isEmpty());
        QCOMPARE(request.header(keyHeader), keyValue);
        QCOMPARE(request.hasHeader("Ocp-Apim-Subscription-Key"), !subscription.isEmpty());
        QCOMPARE(request.header("Ocp-Apim-Subscription-Key"), subscription);
        QCOMPARE(request.header("X-Tavrin-Trace"), QByteArray("t-1"));
        // Asking for identity keeps the reply body uncompressed on the wire.
        QCOMPARE(request.header("Accept-Encoding"), QByteArray("identity"));
        QCOMPARE(request.header("User-Agent"), QByteArray("OpenAPI-Generator/1.0.0/cpp-qt"));
        // The other client's key header never goes.
        QVERIFY(!request.hasHeader(keyHeader == "FredApiKey" ? "fredAccessKey" : "FredApiKey"));
    }

    // How each reply ends: the signals in order, what they carry, and the
    // completion once the worker is gone.
    void replies_data()
    {
        // errorTextHolds is checked with contains, so an empty expectation matches any text.
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<int>("records");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("errorTextHolds");
        const QStringList ok{"Signal", "SignalFull", "completed"};
        const QStringList failed{"SignalE", "SignalEFull", "completed"};
        const QByteArray page = "<html><body>Gateway says hello</body></html>";
        QTest::newRow("an empty array") << History << HttpReply::json("[]") << ok << 0 << 0 << 200 << QString();
        // A non-object element is skipped, not treated as an error: this array yields one record
        // and still succeeds.
        QTest::newRow("an object and a number")
            << Patients << HttpReply::json(R"([{"FirstName": "Ada"}, 1])") << ok << 1 << 0 << 200 << QString();
        QTest::newRow("numbers and nulls") << Dispensed << HttpReply::json("[1, null, 2]") << ok << 0 << 0 << 200
                                           << QString();
        // The "mended" rows expect a 200 reply whose body is not a JSON array to become a failure
        // with UnknownContentError, while the full signal still reports 200.
        QTest::newRow("mended: an object with 200")
            << History << HttpReply::json("{}") << failed << 0 << int(QNetworkReply::UnknownContentError) << 200
            << "JSON object";
        QTest::newRow("mended: a page with 200")
            << Modified << HttpReply{200, "text/html", {}, page} << failed << 0
            << int(QNetworkReply::UnknownContentError) << 200 << "Gateway says hello";
        QTest::newRow("mended: cut-off JSON with 200")
            << Patients << HttpReply::json("[{\"FirstName\": \"Ada\"}, {\"FirstN") << failed << 0
            << int(QNetworkReply::UnknownContentError) << 200 << "not JSON";
        QTest::newRow("mended: an empty body with 200")
            << Patients << HttpReply::json("") << failed << 0 << int(QNetworkReply::UnknownContentError) << 200
            << "not JSON";
        // A 204 with no body is a success with no records, unlike the empty body with 200 above.
        QTest::newRow("204 with an empty body") << Dispensed << HttpReply{204, "", {}, {}} << ok << 0 << 0 << 204
                                                << QString();
        // The expected text ", Access denied" shows the body appended to the error text after a
        // separator.
        QTest::newRow("401 with a body") << History << HttpReply::text("Access denied", 401) << failed << 0
                                         << int(QNetworkReply::AuthenticationRequiredError) << 401 << ", Access denied";
        QTest::newRow("403 with a page") << Patients << HttpReply{403, "text/html", {}, page} << failed << 0
                                         << int(QNetworkReply::ContentAccessDenied) << 403 << "Gateway says hello";
        QTest::newRow("500") << Dispensed << HttpReply::json(R"({"message": "down"})", 500) << failed << 0
                             << int(QNetworkReply::InternalServerError) << 500 << "down";
        // A silent reply never answers; replies gives it a 400 ms time-out, and the full signal
        // reports -1 because no status ever arrived.
        HttpReply silent;
        silent.silent = true;
        QTest::newRow("a time-out") << History << silent << failed << 0 << int(QNetworkReply::TimeoutError) << -1
                                    << "Timed out waiting for response, ";
    }

    void replies()
    {
        QFETCH(Operation, operation);
        QFETCH(HttpReply, reply);
        QFETCH(QStringList, events);
        QFETCH(int, records);
        QFETCH(int, status);
        standIn.server.setDefaultReply(reply);
        // Silent rows get a short time-out so they end quickly; run's wait still allows its extra
        // minute for the completion.
        const Recorded r = run(standIn, {operation, {from, to, "key"}}, reply.silent ? 400 : 10000);
        QCOMPARE(r.events, events);
        QCOMPARE(r.records.size(), records);
        QTEST(int(r.error), "error");
        QCOMPARE(r.statusInFull, status);
        QFETCH(QString, errorTextHolds);
        QVERIFY2(r.errorText.contains(errorTextHolds), qPrintable(r.errorText));
        // One request even on failure: no row is retried.
        QCOMPARE(standIn.server.requestCount(), 1);
    }

    // Each list operation's reply is read element by element: the records
    // are exactly those of the models QJsonDocument's reading gives.
    void listRepliesReadAsTheWholeDocument_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QString>("className");
        QTest::newRow("history") << History << "DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script";
        QTest::newRow("dispensed") << Dispensed << "DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script";
        QTest::newRow("modified") << Modified << "DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script";
        QTest::newRow("patients") << Patients << "DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient";
    }

    void listRepliesReadAsTheWholeDocument()
    {
        QFETCH(Operation, operation);
        QFETCH(QString, className);
        // The body is variedReply's nine elements; the expected records come from the reference
        // reading of the same bytes.
        const QByteArray body = DvdFixtures::variedReply(className);
        const QJsonArray expected = recordsOfTheWholeDocument(className, body);
        // Six of the nine elements are objects, so the reference reading gives six records.
        QCOMPARE(expected.size(), 6);
        standIn.server.setDefaultReply(HttpReply::json(body));
        const Recorded r = run(standIn, {operation, {from, to, "key"}});
        QCOMPARE(r.events, (QStringList{"Signal", "SignalFull", "completed"}));
        QCOMPARE(r.records, expected);
        // The three non-object elements are logged once, as a count.
        QCOMPARE(standIn.debugLines("DoraVarezoreDuvu: reply elements that are not objects skipped: 3").size(), 1);
    }

    void skippedElementsAreCounted()
    {
        // Two objects and two non-objects, so the logged count is 2.
        standIn.server.setDefaultReply(HttpReply::json(R"([{"FirstName": "Ada"}, 1, "x", {"FirstName": "Bo"}])"));
        const Recorded r = run(standIn, {Patients, {"key"}});
        QCOMPARE(r.records.size(), 2);
        QCOMPARE(standIn.debugLines("DoraVarezoreDuvu: reply elements that are not objects skipped: 2").size(), 1);
    }

    // A 50 MB array is read whole: every record arrives, in order, the last
    // one intact. Long names keep the records to 50,000; a record costs far
    // more to make than its bytes cost to receive, and it is the size that
    // is tried here.
    void bigReplies()
    {
        // Each record is the fixed text plus the 960-byte name, about 1,040 bytes, so 50,000
        // records pass 50,000,000 bytes.
        const int count = 50000;
        const QByteArray name(960, 'n');
        QByteArray body = "[";
        body.reserve(51 * 1000 * 1000);
        for (int i = 0; i < count; ++i)
            body += "{\"StoreNumber\": \"0412\", \"ScriptId\": " + QByteArray::number(i) + ", \"PatientName\": \""
                    + name + "\", \"Quantity\": 1.5},";
        // The last record's trailing comma becomes the closing bracket.
        body.back() = ']';
        QVERIFY(body.size() >= 50 * 1000 * 1000);
        standIn.server.setDefaultReply(HttpReply::json(body));
        // A 60 s time-out for the transfer itself; run adds its own minute for reading.
        const Recorded r = run(standIn, {History, {from, to, "key"}}, 60000);
        QCOMPARE(r.events, (QStringList{"Signal", "SignalFull", "completed"}));
        QCOMPARE(r.records.size(), count);
        // Checking every ScriptId in order shows no record was dropped or reordered.
        for (int i = 0; i < count; ++i)
            QCOMPARE(r.records.at(i)[QLatin1String("ScriptId")].toVariant().toLongLong(), qint64(i));
        QCOMPARE(r.records.last()[QLatin1String("PatientName")].toString(), QString::fromLatin1(name));
    }

    // Each built operation over TLS, then a certificate for another host.
    void tls()
    {
        // When the certificate cannot be made, the test is skipped with its error rather than
        // failed.
        TrustedTlsServer tls;
        if (!tls.create())
            QSKIP(qPrintable(tls.certificate.error()));
        QVERIFY(tls.listen());
        HttpServer &secure = tls.server;
        secure.setDefaultReply(HttpReply::json(R"([{"ScriptId": 7}])"));
        const QString nxt = secure.url(QLatin1String(DvdStandIn::nxtRoot)).toString();
        const QString tpi = secure.url(QStringLiteral("/tpi")).toString();
        QVERIFY(nxt.startsWith(QLatin1String("https://127.0.0.1:")));
        for (const Operation operation : {History, Dispensed, Modified, Patients}) {
            const Recorded r = run(standIn, {operation, {from, to, "key"}}, 10000, nxt, tpi);
            QCOMPARE(r.events, (QStringList{"Signal", "SignalFull", "completed"}));
            QCOMPARE(r.records.size(), 1);
        }
        QCOMPARE(secure.requestCount(), 4);

        // The certificate names 127.0.0.1 only.
        QString otherHost = nxt;
        otherHost.replace(QLatin1String("127.0.0.1"), QLatin1String("localhost"));
        // Only the NXT base switches to localhost, so the History handshake fails the host check.
        // The count stays 4 because no HTTP request reaches the server.
        const Recorded refused = run(standIn, {History, {from, to, "key"}}, 10000, otherHost);
        QCOMPARE(refused.events, (QStringList{"SignalE", "SignalEFull", "completed"}));
        QCOMPARE(refused.error, QNetworkReply::SslHandshakeFailedError);
        QCOMPARE(secure.requestCount(), 4);
    }

    // The completion follows the last of an object's requests, after its
    // worker is gone; an abort deletes the workers without result signals.
    void completionOfTwoCalls()
    {
        // Two calls on one object, with the second reply delayed 300 ms, so the completion has to
        // wait for the slower one.
        Recorded r;
        auto *api = new Scripts(standIn.nxtBaseUrl(), QStringLiteral("sub"), 10000);
        recordInto(api, &r, &Scripts::getScriptsHistorySignal, &Scripts::getScriptsHistorySignalFull,
                   &Scripts::getScriptsHistorySignalE, &Scripts::getScriptsHistorySignalEFull);
        int workersWhenCompleted = -1;
        connect(api, &Scripts::allPendingRequestsCompleted, this,
                [&] { workersWhenCompleted = api->findChildren<Worker *>().size(); });
        HttpReply slow = HttpReply::json("[]");
        slow.delayMs = 300;
        standIn.server.setReplies("GET", DvdStandIn::historyPath, {HttpReply::json("[]"), slow});
        api->getScriptsHistory(from, to, QStringLiteral("k"));
        api->getScriptsHistory(from, to, QStringLiteral("k"));
        QTRY_COMPARE(r.events.count(QStringLiteral("completed")), 1);
        QCOMPARE(r.events, (QStringList{"Signal", "SignalFull", "Signal", "SignalFull", "completed"}));
        QCOMPARE(workersWhenCompleted, 0);
        // Waiting past the delay confirms no second completion follows.
        QTest::qWait(100);
        QCOMPARE(r.events.count(QStringLiteral("completed")), 1);
        // The api has no parent here, so it is deleted by hand.
        delete api;
    }

    void abortGivesNoResult()
    {
        Recorded r;
        auto *api = new Scripts(standIn.nxtBaseUrl(), QStringLiteral("sub"), 10000);
        recordInto(api, &r, &Scripts::getScriptsHistorySignal, &Scripts::getScriptsHistorySignalFull,
                   &Scripts::getScriptsHistorySignalE, &Scripts::getScriptsHistorySignalEFull);
        HttpReply silent;
        silent.silent = true;
        standIn.server.setDefaultReply(silent);
        api->getScriptsHistory(from, to, QStringLiteral("k"));
        // The abort is sent only once the server holds the request, so it hits a request in
        // flight.
        QVERIFY(standIn.server.waitForRequests(1));
        emit api->abortRequestsSignal();
        // Only the completion comes: the aborted request gives neither a success nor an error
        // signal.
        QTRY_COMPARE(r.events, QStringList{"completed"});
        QTest::qWait(100);
        QCOMPARE(r.events, QStringList{"completed"});
        delete api;
    }

    void deletingAnObjectInFlightEmitsNothing()
    {
        Recorded r;
        auto *api = new MedicationManagement(standIn.tpiBaseUrl(), QStringLiteral("sub"), 10000);
        recordInto(api, &r, &MedicationManagement::patientsSignal, &MedicationManagement::patientsSignalFull,
                   &MedicationManagement::patientsSignalE, &MedicationManagement::patientsSignalEFull);
        standIn.server.setDefaultReply(HttpReply::json("[]"));
        HeldReplies held(standIn.server);
        api->patients(OptionalParam<QString>(QStringLiteral("k")));
        QVERIFY(standIn.server.waitForRequests(1));
        // The api is deleted before held.release(), so any answer arrives after it is gone; its
        // connections died with it, so nothing may be recorded.
        delete api;
        held.release();
        // 400 ms gives a late reply time to arrive and be dropped.
        QTest::qWait(400);
        QVERIFY(r.events.isEmpty());
    }

    void paramStyles_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("exploded");
        QTest::addColumn<QString>("joined");
        // The columns are the prefix, the suffix, the delimiter when exploded with the name x, and
        // the delimiter when joined. The rows expect "none" where a style has no such part, and
        // for empty or unknown style names.
        QTest::newRow("matrix") << "matrix" << ";" << "=" << ";x=" << ",";
        QTest::newRow("label") << "label" << "." << "" << "." << ",";
        QTest::newRow("form") << "form" << "&" << "=" << "&x=" << ",";
        QTest::newRow("simple") << "simple" << "" << "" << "," << ",";
        QTest::newRow("spaceDelimited") << "spaceDelimited" << "&" << "=" << "&x=" << " ";
        QTest::newRow("pipeDelimited") << "pipeDelimited" << "&" << "=" << "&x=" << "|";
        QTest::newRow("deepObject") << "deepObject" << "none" << "none" << "&" << "none";
        QTest::newRow("empty") << "" << "none" << "none" << "none" << "none";
        QTest::newRow("unknown") << "csv" << "none" << "none" << "none" << "none";
    }

    void paramStyles()
    {
        QFETCH(QString, style);
        QTEST(Scripts::getParamStylePrefix(style), "prefix");
        QTEST(Scripts::getParamStyleSuffix(style), "suffix");
        QTEST(Scripts::getParamStyleDelimiter(style, QStringLiteral("x"), true), "exploded");
        // The joined form is asked of the other class, so the helpers of both generated classes
        // are checked.
        QTEST(MedicationManagement::getParamStyleDelimiter(style, QStringLiteral("x"), false), "joined");
    }

    void serverConfigurations()
    {
        // Every TPI operation id resolves to the base address given, whatever the id.
        const MedicationManagement tpi(QStringLiteral("https://dvd.example.com/tpi"), QStringLiteral("s"), 1000);
        QCOMPARE(tpi.operationIds(), (QStringList{"getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodate",
                                                  "getV12DispensescriptsPiiFromdateFromdateTodateTodate",
                                                  "getV12DispensescriptsPiiPatientPatientidFromdateFromdateTodateToda",
                                                  "patients", "products"}));
        for (const QString &id : tpi.operationIds())
            QCOMPARE(tpi.serverUrl(id), QStringLiteral("https://dvd.example.com/tpi"));
        // The "initialized" debug line appears once after the TPI object is made, and still only
        // once after the NXT object follows.
        QCOMPARE(standIn.debugLines("initialized").size(), 1);
        const Scripts nxt(QStringLiteral("https://dvd.example.com/nxt"), QStringLiteral("s"), 1000);
        QCOMPARE(nxt.operationIds(),
                 (QStringList{"getDispenseScripts", "getScriptsByPatientId", "getScriptsByScriptNumber",
                              "getScriptsHistory"}));
        QCOMPARE(standIn.debugLines("initialized").size(), 1);
        QCOMPARE(QString::fromLatin1(Scripts::serverDescription), QStringLiteral("No description provided"));
        QVERIFY(tpi.apiKeys().isEmpty());
        QVERIFY(tpi.defaultHeaders().isEmpty());
        QCOMPARE(tpi.timeOut(), 1000);
        QCOMPARE(tpi.subscriptionKey(), QStringLiteral("s"));
    }

    // The flow members open nothing: the OAuth redirect port stays closed.
    void noListeningSocket()
    {
        const MedicationManagement tpi(QStringLiteral("https://dvd.example.com/tpi"), QStringLiteral("s"), 1000);
        const Scripts nxt(QStringLiteral("https://dvd.example.com/nxt"), QStringLiteral("s"), 1000);
        QTcpSocket probe;
        probe.connectToHost(QStringLiteral("127.0.0.1"), 9999);
        QVERIFY(!probe.waitForConnected(1000));
    }

    void tokenAvailableWithoutAMethod()
    {
        MedicationManagement tpi(QStringLiteral("https://dvd.example.com/tpi"), QStringLiteral("s"), 1000);
        tpi.setBearerToken(QStringLiteral("bearer-1"));
        QCOMPARE(tpi.bearerToken(), QStringLiteral("bearer-1"));
        // The slot is invoked by name through the meta-object; with no OAuth method set it only
        // logs, and no request reaches the server.
        QVERIFY(QMetaObject::invokeMethod(&tpi, "tokenAvailable"));
        QCOMPARE(standIn.debugLines("No Oauth method set!").size(), 1);
        QCOMPARE(standIn.server.requestCount(), 0);
    }

    // The meta-objects are the classes' contract: signal names and order,
    // then the one slot.
    void metaObjects_data()
    {
        QTest::addColumn<const QMetaObject *>("meta");
        QTest::addColumn<QStringList>("operations");
        QTest::newRow("scripts") << &Scripts::staticMetaObject
                                 << QStringList{"getDispenseScripts", "getScriptsByPatientId",
                                                "getScriptsByScriptNumber", "getScriptsHistory"};
        QTest::newRow("medication management")
            << &MedicationManagement::staticMetaObject
            << QStringList{"getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodate",
                           "getV12DispensescriptsPiiFromdateFromdateTodateTodate",
                           "getV12DispensescriptsPiiPatientPatientidFromdateFromdateTodateToda",
                           "getV12DispensescriptsPiiScriptnumber",
                           "listPrescribers",
                           "patientById",
                           "patients",
                           "prescribersById",
                           "products"};
        QTest::newRow("patients") << &DoraVarezoreDuvuPatientsApi::staticMetaObject
                                  << QStringList{"getPatientById", "getPatients"};
        QTest::newRow("prescribers") << &DoraVarezoreDuvuPrescribersApi::staticMetaObject
                                     << QStringList{"getPrescriberById", "getPrescribers"};
        QTest::newRow("business intelligence")
            << &DoraVarezoreDuvuBusinessIntelligenceApi::staticMetaObject
            << QStringList{"getV12DispensescriptsDispenseddateFromdateFromdateTodateTodate",
                           "getV12DispensescriptsFromdateFromdateTodateTodate", "productById",
                           "productPricesAndStock", "products"};
    }

    void metaObjects()
    {
        QFETCH(const QMetaObject *, meta);
        QFETCH(QStringList, operations);
        QStringList expected;
        // The expected order is every operation's Signal, then every SignalFull, then every
        // SignalE, then every SignalEFull, each in the operations' order. The abort signal, the
        // completion signal and the slot follow. For Scripts that is 4×4+3 = 19 methods.
        for (const char *suffix : {"Signal", "SignalFull", "SignalE", "SignalEFull"}) {
            for (const QString &operation : operations)
                expected << operation + QLatin1String(suffix);
        }
        expected << "abortRequestsSignal" << "allPendingRequestsCompleted" << "tokenAvailable";
        QCOMPARE(ownMethodNames(*meta), expected);
        for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
            const QMetaMethod method = meta->method(i);
            // Only the last own method is a slot; every method before it is a signal.
            QCOMPARE(method.methodType(), i == meta->methodCount() - 1 ? QMetaMethod::Slot : QMetaMethod::Signal);
        }
    }

    // The meta-object spells the argument types without the namespace.
    void signatures_data()
    {
        QTest::addColumn<const QMetaObject *>("meta");
        QTest::addColumn<int>("index");
        QTest::addColumn<QByteArray>("signature");
        const QMetaObject *tpi = &MedicationManagement::staticMetaObject;
        // Indexes count from methodOffset. In MedicationManagement's nine operations, 0-8 are
        // Signal, 9-17 SignalFull, 18-26 SignalE and 27-35 SignalEFull, then 36 abort and 37
        // completion. So 6 is patientsSignal, 9 the first SignalFull, 24 = 18+6 is
        // patientsSignalE, and 37 is allPendingRequestsCompleted.
        QTest::newRow("scripts 2") << &Scripts::staticMetaObject << 2
                                   << QByteArray("getScriptsByScriptNumberSignal("
                                                 "DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script)");
        // Scripts has four operations, so its signal variants take indexes 0-15 and 15 is the last
        // SignalEFull, getScriptsHistory's.
        QTest::newRow("scripts 15")
            << &Scripts::staticMetaObject << 15
            << QByteArray("getScriptsHistorySignalEFull(DoraVarezoreDuvuHttpRequestWorker*,QNetworkReply::NetworkError,"
                          "QString)");
        QTest::newRow("medication management 6")
            << tpi << 6 << QByteArray("patientsSignal(QList<DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient>)");
        QTest::newRow("medication management 9")
            << tpi << 9
            << QByteArray("getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateSignalFull("
                          "DoraVarezoreDuvuHttpRequestWorker*,QList<DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script>)");
        QTest::newRow("medication management 24")
            << tpi << 24
            << QByteArray("patientsSignalE(QList<DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient>,"
                          "QNetworkReply::NetworkError,QString)");
        QTest::newRow("medication management 37") << tpi << 37 << QByteArray("allPendingRequestsCompleted()");
        QTest::newRow("business intelligence 3")
            << &DoraVarezoreDuvuBusinessIntelligenceApi::staticMetaObject << 3
            << QByteArray("productPricesAndStockSignal(DoraVarezoreDuvuTPI_Integration_Api_Models_ProductSubset)");
    }

    void signatures()
    {
        QFETCH(const QMetaObject *, meta);
        QFETCH(int, index);
        // methodSignature has no spaces and no argument names: types only, as each row spells
        // them.
        QTEST(meta->method(meta->methodOffset() + index).methodSignature(), "signature");
    }

    // Keys go as headers, and neither the log nor the day's log file holds them.
    void noKeyInTheLog()
    {
        // The key is a distinctive string, so any match in the log can only come from it.
        const QString accessKey = QStringLiteral("access-key-7c21d9");
        run(standIn, {History, {from, to, accessKey}});
        run(standIn, {Patients, {accessKey}});
        // The first request is the History call, which carried the key in fredAccessKey.
        QCOMPARE(standIn.server.requests().first().header("fredAccessKey"), accessKey.toUtf8());
        // URL lines are logged, so the absence checks below run over a log that did record the
        // requests.
        QVERIFY(standIn.log->contains(QStringLiteral("URL : ")));
        for (const QString &secret : {accessKey, QString::fromLatin1(DvdStandIn::nxtSubscriptionKey),
                                      QString::fromLatin1(DvdStandIn::tpiSubscriptionKey)}) {
            QVERIFY2(!standIn.log->contains(secret), qPrintable(secret));
            // Checked in the captured log and in every log file in the app data folder.
            QVERIFY2(!logFileText().contains(secret), qPrintable(secret));
        }
    }
};

TAVRIN_TEST_CORE_MAIN(TestDvdApi)
#include "test_dvdapi.moc"
