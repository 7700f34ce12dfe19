// Fred NXT on the handler's analytics road: a "frednxt" entry in the
// cloud's get-latest-upload answer brings the partner's patients and
// scripts from the loopback stand-in of its TPI service, compressed and
// uploaded to the cloud stand-in as the models write them.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QtTest>

#include "dvdmodels/patients.h"
#include "dvdmodels/tpiscripts.h"
#include "dvdstandin.h"
#include "frednxt/frednxtapi.h"
#include "frednxt/jobs/integrationmanager.h"
#include "handler/integrationhandler.h"
#include "openapi/core/gzipcodec.h"
#include "partnerlist.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

namespace {

// Joins the objects into one compact JSON array, used as a reply body.
QByteArray array(const QList<QJsonObject> &objects)
{
    QJsonArray a;
    for (const QJsonObject &object : objects)
        a.append(object);
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

// Reads each object into Model and writes it back. The expected upload is therefore what the
// models write, not the raw objects, so the test follows the models' handling of keys and types.
template <class Model>
QJsonArray asModelsWrite(const QList<QJsonObject> &objects)
{
    QJsonArray a;
    for (const QJsonObject &object : objects) {
        Model model;
        model.fromJsonObject(object);
        a.append(model.asJsonObject());
    }
    return a;
}

} // namespace

// One handler and both servers are set up once and shared by the tests, which run in order. Each
// test sets its own replies and clears the cloud's requests before it acts.
class TestFredNxtAnalytics : public QObject
{
    Q_OBJECT

    DvdStandIn standIn;
    // An HTTP server on loopback that answers login, get-latest-upload and upload-stream, and
    // records each request.
    HttpServer cloud;
    IntegrationHandler *handler = nullptr;

private slots:
    void initTestCase()
    {
        // Both servers start before the settings are written, because the settings take their
        // addresses.
        QVERIFY(standIn.start(this));
        QVERIFY(cloud.start());
        cloud.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"tok-1\"}"));
        // The default answer asks for nothing, so starting the handler triggers no extraction.
        cloud.setReply("POST", "/api/get-latest-upload", HttpReply::json("[]"));
        cloud.setReply("POST", "/api/upload-stream", HttpReply::json("{}"));
        {
            // The settings sit in their own scope, so the QSettings object is destroyed, and its
            // writes flushed, before the handler reads them.
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue(QLatin1String(FredNxtApi::enabledKey), true);
            settings->setValue(QLatin1String(FredNxtApi::tavrinProKeyKey), "pro-key-77");
            settings->setValue(QLatin1String(DoraVarezoreDuvu::IntegrationManager::tpiBaseUrlKey), standIn.tpiBaseUrl());
            settings->setValue("TavrinEXCloud/baseAddress", cloud.baseUrl().toString());
            settings->setValue("TavrinEXCloud/key", "LOC-7");
            settings->setValue("TavrinEXCloud/user", "anna");
            settings->setValue("TavrinEXCloud/psswd", "pw");
            settings->setValue("TavrinEXCloud/encrypted", false);
        }
        // The handler is built only after every setting it reads is in place.
        handler = new IntegrationHandler(this, nullptr, Partners::list());
        // The integration is active from the enabled setting written above.
        QVERIFY(handler->integrations().value("frednxt")->isActive());
        // Waits until the cloud has seen a request, so the tests start once the handler has made
        // contact.
        QVERIFY(cloud.waitForRequests(1));
    }

    // Picks the uploads out of everything the cloud server recorded, in the order they came.
    QList<HttpRequest> uploads() const
    {
        QList<HttpRequest> found;
        for (const HttpRequest &request : cloud.requests()) {
            if (request.path == "/api/upload-stream")
                found << request;
        }
        return found;
    }

    static QJsonArray inflated(const HttpRequest &upload)
    {
        QByteArray out;
        QString error;
        // A body that fails to inflate, or is not a JSON array, gives an empty array.
        return OpenApi::Gzip::inflate(upload.body, out, error) ? QJsonDocument::fromJson(out).array() : QJsonArray();
    }

    void aFrednxtEntryBringsTwoUploads()
    {
        const QList<QJsonObject> patients{{{"PatientId", 7}, {"LastName", "Lovelace"}, {"MedicareNumber", 2123456781}}};
        const QList<QJsonObject> scripts{{{"ScriptId", 11}, {"DrugCode", "ACARB50"}, {"Quantity", 90}}};
        standIn.server.setReply("GET", DvdStandIn::patientsPath, HttpReply::json(array(patients)));
        standIn.server.setReply("GET", DvdStandIn::dispensedPath, HttpReply::json(array(scripts)));
        // Clearing the cloud's requests makes uploads() count only this test's requests.
        cloud.clearRequests();
        // The answer names "frednxt" as its data source, with a one-day range and initial_upload
        // set to true.
        cloud.setReply("POST", "/api/get-latest-upload",
                       HttpReply::json("[{\"data_source\":\"frednxt\",\"update_request\":{\"from\":\"2024-03-01T09:30:00.000\","
                                       "\"to\":\"2024-03-02T09:30:00.000\"},\"initial_upload\":true,\"token\":\"t-1\","
                                       "\"last_updated\":\"x\"}]"));
        handler->cloudManager().checkCloudUploadRequirement();
        // Exactly two uploads, one for patients and one for scripts, within 30 s while events are
        // processed.
        QVERIFY(QTest::qWaitFor([&] { return uploads().size() == 2; }, 30000));
        QMap<QString, QJsonArray> bodies;
        for (const HttpRequest &upload : uploads()) {
            QCOMPARE(upload.query().queryItemValue("dispensing"), QString("frednxt"));
            // Bodies are keyed by their data_type query item, so the upload order does not matter.
            bodies.insert(upload.query().queryItemValue("data_type"), inflated(upload));
        }
        QCOMPARE(bodies.value("patient"),
                 asModelsWrite<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient>(patients));
        QCOMPARE(bodies.value("script"),
                 asModelsWrite<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script>(scripts));
        // An initial upload: patients without a modification date.
        for (const HttpRequest &request : standIn.server.requests()) {
            // Because the request is an initial upload, no patient request may carry a
            // modifiedDateTime item.
            if (request.path == DvdStandIn::patientsPath)
                QVERIFY(!request.query().hasQueryItem("modifiedDateTime"));
        }
    }

    // Two requests while the partner is slow: each file is written whole,
    // one extraction after the other, and all four are uploaded.
    void overlappingRequestsDoNotInterleave()
    {
        QList<QJsonObject> patients;
        for (int id = 1; id <= 50; ++id)
            patients << QJsonObject{{"PatientId", id}, {"LastName", "Lovelace"}};
        HttpReply slow = HttpReply::json(array(patients));
        // A delay of 200 ms keeps the first extraction busy while the second one is requested.
        slow.delayMs = 200;
        standIn.server.setReply("GET", DvdStandIn::patientsPath, slow);
        standIn.server.setReply("GET", DvdStandIn::modifiedPath, HttpReply::json("[]"));
        cloud.clearRequests();
        const QDateTime from(QDate(2024, 3, 1), QTime(0, 0));
        // The two calls differ only in their end date and last argument, and come one right after
        // the other.
        handler->extractAnalyticsData("frednxt", from, from.addDays(1), false, "first");
        handler->extractAnalyticsData("frednxt", from, from.addDays(2), false, "second");
        // Four uploads are expected: two from each extraction.
        QVERIFY(QTest::qWaitFor([&] { return uploads().size() == 4; }, 30000));
        const QJsonArray expected =
            asModelsWrite<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient>(patients);
        for (const HttpRequest &upload : uploads()) {
            if (upload.query().queryItemValue("data_type") == "patient")
                QCOMPARE(inflated(upload), expected);
            else
                QCOMPARE(inflated(upload), QJsonArray());
        }
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredNxtAnalytics)
#include "test_frednxtanalytics.moc"
