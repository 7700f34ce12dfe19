// The 60-day calculation with Fred NXT the only active integration: the
// handler made from the partner list reads a year of the partner's history
// (the loopback stand-in of its NXT scripts service) in five-day windows
// through FredNxtApi on a pool thread, and posts its guild statistics to the
// cloud stand-in.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QUrlQuery>
#include <QtTest>

#include "dvdstandin.h"
#include "frednxt/frednxtapi.h"
#include "frednxt/jobs/integrationmanager.h"
#include "handler/integrationhandler.h"
#include "partnerlist.h"
#include "session/dispatcher.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

namespace {

// A year without 29 February: 73 windows of five days.
const QDate today(2023, 6, 15);

// One history record; ScriptNumber is 9000 plus the id, and only the date, patient and PBS code
// vary.
QJsonObject script(int id, const QDateTime &dispensed, const char *patient, const char *pbsCode)
{
    return QJsonObject{{"ScriptId", id},
                       {"ScriptNumber", 9000 + id},
                       {"PatientName", QLatin1String(patient)},
                       {"PatientGender", "F"},
                       {"PatientDateOfBirth", "1975-06-14"},
                       {"PBSCode", QLatin1String(pbsCode)},
                       {"DrugCode", "ACARB50"},
                       {"Quantity", 90},
                       {"ScriptStatus", "Dispensed"},
                       {"DispenseDate", dispensed.toString(Qt::ISODate)}};
}

// Compact JSON text of the objects, used as a reply body.
QByteArray array(const QList<QJsonObject> &objects)
{
    QJsonArray a;
    for (const QJsonObject &object : objects)
        a.append(object);
    return QJsonDocument(a).toJson(QJsonDocument::Compact);
}

} // namespace

class TestFredNxtSixtyDay : public QObject
{
    Q_OBJECT

    DvdStandIn standIn;
    HttpServer cloud;
    // Made once in initTestCase with this test object as its parent, and used by the test that
    // follows.
    IntegrationHandler *handler = nullptr;
    // Every progress signal as a (value, text) pair; the run counts as done once a value reaches
    // 1.0.
    QList<QPair<double, QString>> progress;

private slots:
    void initTestCase()
    {
        // Runs with a cloud time-out below the agent's floor, so its timers fire within the test.
        TavrinEXCloud::IntegrationManager::setMinimumPeriodForTesting(100);
        QVERIFY(standIn.start(this));
        QVERIFY(cloud.start());
        {
            // The settings object goes out of scope before the handler is built from the partner
            // list.
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue(QLatin1String(FredNxtApi::enabledKey), true);
            settings->setValue(QLatin1String(FredNxtApi::sixtyDayKeyKey), "sixty-day-key");
            settings->setValue(QLatin1String(DoraVarezoreDuvu::IntegrationManager::nxtBaseUrlKey), standIn.nxtBaseUrl());
            settings->setValue("TavrinEXCloud/baseAddress", cloud.baseUrl().toString());
            settings->setValue("TavrinEXCloud/timeout", 3000);
        }
        // Exactly one integration may be active, and it must be frednxt.
        handler = new IntegrationHandler(this, nullptr, Partners::list());
        // Fixing today makes the windows the same on every run: they start at 00:00 on 15 June
        // 2022.
        handler->setSixtyDayToday([] { return today; });
        handler->setSixtyDayLists(QStringLiteral(TAVRIN_DRUG_LISTS "/60days_drugs.json"),
                                  QStringLiteral(TAVRIN_DRUG_LISTS "/60days_drugs_tranch_1.json"));
        handler->setSixtyDayWait(10000);
        int active = 0;
        for (const auto &integration : handler->integrations())
            active += integration && integration->isActive() ? 1 : 0;
        QCOMPARE(active, 1);
        QVERIFY(handler->integrations().value("frednxt")->isActive());
        connect(handler, &IntegrationHandler::sixtyDayDispensingCalculateProgress, this,
                [this](double value, const QString &text) { progress << qMakePair(value, text); });
        // The login answers with a token and the upload accepts anything.
        cloud.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"tok\"}"));
        cloud.setReply("POST", "/api/upload-guildcalc", HttpReply::json("{}"));
    }

    void aYearInFiveDayWindows()
    {
        // Scripts in the first, a middle and the last window; one of a drug
        // of neither list; every other window answers with none.
        const QDateTime start(today.addYears(-1), QTime(0, 0));
        // One reply per window; an empty list means no scripts.
        QList<HttpReply> replies;
        for (int window = 0; window < 73; ++window)
            replies << HttpReply::json("[]");
        replies[0] = HttpReply::json(array({script(1, start.addSecs(3600), "Ada Lovelace", "8189B")}));
        // Days 151 and 152 lie in window 30, which covers days 150 to 154; day 364 lies in window
        // 72, the last one, which covers days 360 to 364.
        replies[30] = HttpReply::json(array({script(2, start.addDays(151), "Bo Diddley", "8189B"),
                                             script(3, start.addDays(152), "Bo Diddley", "8189B"),
                                             script(4, start.addDays(152), "Cy Young", "1234X")}));
        replies[72] = HttpReply::json(array({script(5, start.addDays(364), "Di Prince", "8189B")}));
        standIn.server.setReplies("GET", DvdStandIn::historyPath, replies);

        handler->sixtyDayDispensingCalculate("anna", "pw", "LOC-7");
        QVERIFY(QTest::qWaitFor([this] { return !progress.isEmpty() && progress.last().first >= 1.0; }, 120000));
        QCOMPARE(progress.last().second, QStringLiteral("Complete! An email has been sent with your results"));

        // 73 requests, abutting five-day windows, each with the key.
        const QList<HttpRequest> requests = standIn.server.requests();
        QCOMPARE(requests.size(), 73);
        // At most one request was open at a time, so the windows are requested one after another.
        QCOMPARE(standIn.server.mostOpenAtOnce(), 1);
        QDateTime previousEnd;
        for (int i = 0; i < requests.size(); ++i) {
            const QUrlQuery query = requests[i].query();
            const QDateTime from = QDateTime::fromString(query.queryItemValue("fromDate", QUrl::FullyDecoded), Qt::ISODate);
            const QDateTime to = QDateTime::fromString(query.queryItemValue("toDate", QUrl::FullyDecoded), Qt::ISODate);
            QVERIFY2(from.isValid() && to.isValid(), requests[i].rawQuery.constData());
            // Window i starts 5i days after the start and ends one second before the next window
            // begins; for example, window 1 runs from 20 June 00:00 to 24 June 23:59:59.
            QCOMPARE(from, start.addDays(5 * i));
            QCOMPARE(to.addSecs(1), from.addDays(5));
            if (previousEnd.isValid())
                QCOMPARE(previousEnd.addSecs(1), from);
            previousEnd = to;
            QCOMPARE(query.queryItemValue("isHospitalOrFacilityPatient"), QStringLiteral("None"));
            QCOMPARE(requests[i].header("fredAccessKey"), QByteArray("sixty-day-key"));
        }

        // The guild body counts the stand-in's scripts of the listed drug.
        QList<HttpRequest> posts;
        for (const HttpRequest &request : cloud.requests()) {
            if (request.path == "/api/upload-guildcalc")
                posts << request;
        }
        QCOMPARE(posts.size(), 1);
        const QJsonObject body = QJsonDocument::fromJson(posts.first().body).object();
        // Five scripts in all. The four patients are Ada, Bo (twice), Cy and Di. Four scripts are
        // of 8189B; Cy's 1234X is not counted there.
        QCOMPARE(body.value("total_scripts").toInt(), 5);
        QCOMPARE(body.value("total_patients").toInt(), 4);
        const QJsonArray tranches = body.value("guild_tranch_stats").toArray();
        QCOMPARE(tranches.at(0).toObject().value("affected_scripts").toInt(), 4);
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredNxtSixtyDay)
#include "test_frednxtsixtyday.moc"
