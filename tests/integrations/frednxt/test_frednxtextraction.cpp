// Fred NXT's analytics extractions against the loopback stand-in of the
// partner's TPI service: the month windows of a script extraction, the
// patient query (its date-time, key header and retries), and the buffer
// files, which hold the partner's records as the models write them or, on
// a failed read, are failed and never announced as complete.
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaType>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtConcurrent>
#include <QtTest>

#include "dvdmodels/patients.h"
#include "dvdmodels/tpiscripts.h"
#include "dvdstandin.h"
#include "frednxt/frednxtapi.h"
#include "frednxt/jobs/integrationmanager.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

// QFETCH needs this declaration to carry a Windows column through the data table.
Q_DECLARE_METATYPE(QList<FredNxtApi::Window>)

namespace {

using Windows = QList<FredNxtApi::Window>;

// Builds a local date-time, at midnight unless an hour is given. Every case here stays on whole
// hours.
QDateTime at(int year, int month, int day, int hour = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, 0));
}

// The settings are synced before the QSettings is dropped, so the api can read them when it loads.
void setSetting(const QString &key, const QVariant &value)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    AppSettings::write(*settings, key, value);
    settings->sync();
}

QByteArray array(const QList<QJsonObject> &objects)
{
    QJsonArray a;
    for (const QJsonObject &object : objects)
        a.append(object);
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

QJsonObject patient(int id)
{
    return {{"PatientId", id}, {"FirstName", "Ada"}, {"LastName", "Lovelace"}, {"MedicareNumber", 2123456781},
            {"UnknownKey", "dropped"}};
}

QJsonObject script(int id)
{
    // "IsOwing" is a string here, so the expected output is again taken from the model rather than
    // written by hand.
    return {{"ScriptId", id}, {"DrugCode", "ACARB50"}, {"Quantity", 90}, {"IsOwing", "false"}};
}

// The models' own writing of the stand-in's records.
template <class Model>
QJsonArray asModelsWrite(const QList<QJsonObject> &objects)
{
    QJsonArray a;
    for (const QJsonObject &object : objects) {
        // A fresh model for each object keeps fields from leaking between records.
        Model model;
        model.fromJsonObject(object);
        a.append(model.asJsonObject());
    }
    return a;
}

// Defaults describe a run that never finished: not complete, no file name.
struct Ending
{
    bool complete = false;
    QString fileName;
};

} // namespace

class TestFredNxtExtraction : public QObject
{
    Q_OBJECT

    DvdStandIn standIn;
    std::unique_ptr<FredNxtApi> api;

    // Runs one extraction on a pool thread, as the handler does, and says
    // how its file ended.
    Ending run(bool patients, const QDateTime &from, const QDateTime &to, bool initial)
    {
        // The spies are connected before the worker starts, so a signal emitted early is not
        // missed.
        QSignalSpy complete(api.get(), &IntegrationApi::writeToFileComplete);
        QSignalSpy failed(api.get(), &IntegrationApi::writeToFileFailed);
        QFuture<void> done = QtConcurrent::run([&] {
            if (patients)
                api->extractPatientData(from, to, initial, nullptr, QStringLiteral("token"));
            else
                api->extractScriptData(from, to, initial, nullptr, QStringLiteral("token"));
        });
        // qWaitFor keeps the event loop running while the pool thread works. On a 60 s timeout the
        // default Ending is returned and the caller's complete check fails.
        if (!QTest::qWaitFor([&] { return done.isFinished(); }, 60000))
            return {};
        // A short extra spin of the event loop before the spies are read.
        QTest::qWait(20);
        Ending ending;
        // Complete means exactly one completion and no failure. A file that both completed and
        // failed counts as not complete.
        ending.complete = complete.count() == 1 && failed.isEmpty();
        if (!complete.isEmpty())
            ending.fileName = complete.first().at(0).toString();
        return ending;
    }

    static QJsonArray fileArray(const QString &name)
    {
        QFile file(name);
        // A missing file gives an empty array, and so does unreadable JSON through QJsonDocument.
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(file.readAll()).array();
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standIn.start(this));
        setSetting(QLatin1String(DoraVarezoreDuvu::IntegrationManager::tpiBaseUrlKey), standIn.tpiBaseUrl());
        setSetting(QLatin1String(DoraVarezoreDuvu::IntegrationManager::tpiSubscriptionKeyKey),
                   QLatin1String(DvdStandIn::tpiSubscriptionKey));
        // Only the Tavrin Pro key is set. The patients test expects it in the FredApiKey header.
        setSetting(QLatin1String(FredNxtApi::tavrinProKeyKey), QStringLiteral("pro-key-77"));
        setSetting(QLatin1String(FredNxtApi::enabledKey), true);
        api = std::make_unique<FredNxtApi>();
        api->loadSettings();
    }

    void cleanupTestCase() { api.reset(); }

    // A reset before each slot makes requests() count only that slot's calls and clears its queued
    // replies.
    void init() { QVERIFY(standIn.reset()); }

    void monthWindows_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<Windows>("expected");
        // 2024 is a leap year, so 31 Jan clamps to 29 Feb. From there the day carried on is 29,
        // giving 29 Mar, not 31 Mar. The last window is then cut at 15 Apr.
        QTest::newRow("31 Jan to 15 Apr")
            << at(2024, 1, 31) << at(2024, 4, 15)
            << Windows{{at(2024, 1, 31), at(2024, 2, 29)}, {at(2024, 2, 29), at(2024, 3, 29)},
                       {at(2024, 3, 29), at(2024, 4, 15)}};
        // Equal bounds still give one zero-length window.
        QTest::newRow("from = to") << at(2024, 5, 1, 9) << at(2024, 5, 1, 9)
                                   << Windows{{at(2024, 5, 1, 9), at(2024, 5, 1, 9)}};
        QTest::newRow("from after to") << at(2024, 5, 2) << at(2024, 5, 1) << Windows{};
        // The end point itself yields a final zero-length window, 1 Mar to 1 Mar, after the two
        // whole months.
        QTest::newRow("whole months")
            << at(2024, 1, 1) << at(2024, 3, 1)
            << Windows{{at(2024, 1, 1), at(2024, 2, 1)}, {at(2024, 2, 1), at(2024, 3, 1)},
                       {at(2024, 3, 1), at(2024, 3, 1)}};
        // An invalid bound on either side gives no windows.
        QTest::newRow("invalid from") << QDateTime() << at(2024, 3, 1) << Windows{};
        QTest::newRow("invalid to") << at(2024, 3, 1) << QDateTime() << Windows{};
    }

    void monthWindows()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(Windows, expected);
        QCOMPARE(FredNxtApi::monthWindows(from, to), expected);
    }

    void theListTypesHaveTheirShortNames()
    {
        using namespace DoraVarezoreDuvu;
        // The lookup by the model's bare type name must return the id of the list of that model.
        QCOMPARE(QMetaType::type("DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient"),
                 qMetaTypeId<QList<DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient>>());
        QCOMPARE(QMetaType::type("DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script"),
                 qMetaTypeId<QList<DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script>>());
    }

    void patients_data()
    {
        QTest::addColumn<bool>("initial");
        QTest::addColumn<QString>("modified");
        QTest::newRow("initial upload") << true << QString();
        // A later upload sends the window start, 1 Mar 08:00, as modifiedDateTime.
        QTest::newRow("later upload") << false << QStringLiteral("2024-03-01T08:00:00");
    }

    void patients()
    {
        QFETCH(bool, initial);
        QFETCH(QString, modified);
        const QList<QJsonObject> records{patient(1), patient(2)};
        standIn.server.setReply("GET", DvdStandIn::patientsPath, HttpReply::json(array(records)));
        // A one-day window yields one patient request.
        const Ending ending = run(true, at(2024, 3, 1, 8), at(2024, 3, 2, 8), initial);
        QVERIFY(ending.complete);
        QCOMPARE(fileArray(ending.fileName),
                 asModelsWrite<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient>(records));
        const QList<HttpRequest> requests = standIn.server.requests();
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests[0].header("FredApiKey"), QByteArray("pro-key-77"));
        QCOMPARE(requests[0].header("Ocp-Apim-Subscription-Key"), QByteArray(DvdStandIn::tpiSubscriptionKey));
        const QUrlQuery query = requests[0].query();
        // An initial upload omits the parameter. queryItemValue then returns an empty string,
        // which matches the empty QString in the data row.
        QCOMPARE(query.hasQueryItem("modifiedDateTime"), !initial);
        QCOMPARE(query.queryItemValue("modifiedDateTime", QUrl::FullyDecoded), modified);
        QCOMPARE(standIn.debugLines("DoraVarezoreDuvu::ApiPatients::getPatientsForTavrinPro").size() > 0, true);
    }

    void failedPatientReads_data()
    {
        QTest::addColumn<QList<HttpReply>>("replies");
        QTest::addColumn<int>("requests");
        // A single configured reply is reused for each request. A 401 is retried until three
        // requests have been made, whereas a 500 or a non-array body ends the read after one.
        QTest::newRow("401 three times") << QList<HttpReply>{HttpReply::json("{}", 401)} << 3;
        QTest::newRow("500 at once") << QList<HttpReply>{HttpReply::json("{}", 500)} << 1;
        QTest::newRow("not an array") << QList<HttpReply>{HttpReply::json("{\"a\":1}")} << 1;
    }

    void failedPatientReads()
    {
        QFETCH(QList<HttpReply>, replies);
        QFETCH(int, requests);
        standIn.server.setReplies("GET", DvdStandIn::patientsPath, replies);
        const Ending ending = run(true, at(2024, 3, 1), at(2024, 3, 2), false);
        // In every row the file is not reported complete.
        QVERIFY(!ending.complete);
        QCOMPARE(standIn.server.requests().size(), requests);
        QVERIFY(standIn.log->contains("FredNxtApi::extractPatientData::<lambda_2>::operator () Error getting scripts from:"));
        QVERIFY(dvdQueueSettled());
    }

    void scriptsMonthByMonth_data()
    {
        QTest::addColumn<bool>("initial");
        QTest::addColumn<QString>("path");
        // Initial extractions query by dispensed date, later ones by modification. Only the path
        // differs.
        QTest::newRow("initial: by dispensed date") << true << QString(DvdStandIn::dispensedPath);
        QTest::newRow("later: by modification") << false << QString(DvdStandIn::modifiedPath);
    }

    void scriptsMonthByMonth()
    {
        QFETCH(bool, initial);
        QFETCH(QString, path);
        // The second window gets an empty array, so the file should hold scripts 1, 3 and 4 in
        // window order.
        const QList<QJsonObject> first{script(1)}, third{script(3), script(4)};
        standIn.server.setReplies("GET", path.toLatin1(),
                                  {HttpReply::json(array(first)), HttpReply::json("[]"),
                                   HttpReply::json(array(third))});
        const Ending ending = run(false, at(2024, 1, 31), at(2024, 4, 15), initial);
        QVERIFY(ending.complete);
        QCOMPARE(fileArray(ending.fileName),
                 asModelsWrite<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script>(first + third));
        const QList<HttpRequest> requests = standIn.server.requests();
        QCOMPARE(requests.size(), 3);
        // These dates are the windows from the "31 Jan to 15 Apr" row, one request per window,
        // sent in order.
        const QStringList starts{"2024-01-31T00:00:00", "2024-02-29T00:00:00", "2024-03-29T00:00:00"};
        const QStringList ends{"2024-02-29T00:00:00", "2024-03-29T00:00:00", "2024-04-15T00:00:00"};
        for (int i = 0; i < 3; ++i) {
            const QUrlQuery query = requests[i].query();
            QCOMPARE(requests[i].path, path.toLatin1());
            QCOMPARE(query.queryItemValue("fromDate", QUrl::FullyDecoded), starts[i]);
            QCOMPARE(query.queryItemValue("toDate", QUrl::FullyDecoded), ends[i]);
            QCOMPARE(requests[i].header("FredApiKey"), QByteArray("pro-key-77"));
        }
    }

    // A gap would be uploaded as a complete history.
    void aFailedWindowFailsTheFile()
    {
        standIn.server.setReplies("GET", DvdStandIn::modifiedPath,
                                  {HttpReply::json(array({script(1)})), HttpReply::json("{}", 500),
                                   HttpReply::json("[]")});
        // The same three windows as scriptsMonthByMonth, so a failure on the second one cuts the
        // run short.
        const Ending ending = run(false, at(2024, 1, 31), at(2024, 4, 15), false);
        QVERIFY(!ending.complete);
        // Two requests show the run stopped at the failed window. The third reply is never
        // requested.
        QCOMPARE(standIn.server.requests().size(), 2);
        QVERIFY(standIn.log->contains("FredNxtApi::getModifiedScripts::<lambda_2>::operator () Error getting scripts from:"));
    }

    void noWindowsGiveAnEmptyFile_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        // Without windows there is nothing to request, yet the file is still reported complete and
        // holds an empty array.
        QTest::newRow("from after to") << at(2024, 5, 2) << at(2024, 5, 1);
        QTest::newRow("invalid from") << QDateTime() << at(2024, 5, 1);
    }

    void noWindowsGiveAnEmptyFile()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        const Ending ending = run(false, from, to, true);
        QVERIFY(ending.complete);
        QCOMPARE(fileArray(ending.fileName), QJsonArray());
        QCOMPARE(standIn.server.requests().size(), 0);
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredNxtExtraction)
#include "test_frednxtextraction.moc"
