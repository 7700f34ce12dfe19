#include "cipher/cipher.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "odbc/corumclearapi.h"
#include "odbc/odbcstatement.h"
#include "partnerlist.h"
#include "session/dispatcher.h"
#include "settings/appsettings.h"

#include "corumclearfixture.h"
#include "httpserver.h"
#include "logcapture.h"
#include "standingate.h"
#include "lotsapitesting.h"
#include "lotsfixture.h"
#include "odbcstandin.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QScopedPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtTest>

namespace {

// The fixture year: the run of 15 June 2024 reads from 15 June 2023, a span
// that holds 29 February.
const QDate today(2024, 6, 15);

struct Progress
{
    double value;
    QString text;
};

// The lists the run counts against: the full list's 8189B earns 10.25 and is
// not short, 2345C earns 5.5, is short and has no medicine name; the first
// tranche's 8189B earns 12.0 and is short.
const char fullList[] = R"([
 {"PBS_CODE": "8189B", "BRAND_NAME": "Acarbose Mylan", "TPP": null, "TPP_PT": null, "MP": null, "MP_PT": "acarbose",
  "ATC": null, "ATC_DESC": null, "ATC_LVL1": "", "ATC_LVL1_DESC": "", "ATC_LVL2": "", "ATC_LVL2_DESC": "Drugs Used In Diabetes",
  "ATC_LVL3": "", "ATC_LVL3_DESC": "", "PBS_ARTGID": null, "TPP_ARTGID": null, "COST2P": null, "COST": 20.0,
  "DISPENSING_FEE": 8.0, "AHI_FEE": 2.25, "REVENUE": 10.25, "SHORT_SUPPLY": false},
 {"PBS_CODE": "2345C", "BRAND_NAME": "Pain Away", "TPP": null, "TPP_PT": null, "MP": null, "MP_PT": null,
  "ATC": null, "ATC_DESC": null, "ATC_LVL1": "", "ATC_LVL1_DESC": "", "ATC_LVL2": "", "ATC_LVL2_DESC": "Analgesics",
  "ATC_LVL3": "", "ATC_LVL3_DESC": "", "PBS_ARTGID": null, "TPP_ARTGID": null, "COST2P": null, "COST": 3.0,
  "DISPENSING_FEE": 5.0, "AHI_FEE": 0.5, "REVENUE": 5.5, "SHORT_SUPPLY": true}
])";
const char firstTrancheList[] = R"([
 {"PBS_CODE": "8189B", "BRAND_NAME": "Acarbose Mylan", "TPP": null, "TPP_PT": null, "MP": null, "MP_PT": "acarbose",
  "ATC": null, "ATC_DESC": null, "ATC_LVL1": "", "ATC_LVL1_DESC": "", "ATC_LVL2": "", "ATC_LVL2_DESC": "Drugs Used In Diabetes",
  "ATC_LVL3": "", "ATC_LVL3_DESC": "", "PBS_ARTGID": null, "TPP_ARTGID": null, "COST2P": null, "COST": 20.0,
  "DISPENSING_FEE": 10.0, "AHI_FEE": 2.0, "REVENUE": 12.0, "SHORT_SUPPLY": true}
])";

// What the cloud must receive for the fixture year, worked out by hand from
// the rows below: seven scripts of four patients on six visits; Ada (62,
// female) three listed scripts on two days, Bob (4, male) one, Pat1 (54,
// female) two on two days; Pat4's medicine is on neither list.
const char expectedBody[] = R"({
 "override": true, "total_scripts": 7, "total_patients": 4, "total_visits": 6,
 "guild_tranch_stats": [
  {"tranch": "all", "affected_scripts": 6, "affected_patients": 3, "affected_visits": 5, "affected_revenue": 56.75,
   "affected_shortage_scripts": 1, "affected_shortage_patients": 1,
   "sex": {"valid_scripts": 6, "valid_patients": 3,
           "male": {"scripts": 1, "patients": 1, "revenue": 10.25, "visits": 1},
           "female": {"scripts": 5, "patients": 2, "revenue": 46.5, "visits": 4}},
   "age": {"valid_scripts": 6, "valid_patients": 3, "category_list": [
     {"name": "0-4 years", "scripts": 1, "patients": 1, "revenue": 10.25, "valid_sex_patients": 1, "male_patients": 1,
      "female_patients": 0, "shortage_scripts": 0, "shortage_patients": 0, "visits": 1},
     {"name": "50-54 years", "scripts": 2, "patients": 1, "revenue": 20.5, "valid_sex_patients": 1, "male_patients": 0,
      "female_patients": 1, "shortage_scripts": 0, "shortage_patients": 0, "visits": 2},
     {"name": "60-64 years", "scripts": 3, "patients": 1, "revenue": 26.0, "valid_sex_patients": 1, "male_patients": 0,
      "female_patients": 1, "shortage_scripts": 1, "shortage_patients": 1, "visits": 2}]},
   "atc_lvl2": {"valid_scripts": 6, "valid_patients": 3, "category_list": [
     {"name": "Analgesics", "scripts": 1, "patients": 1, "revenue": 5.5, "valid_sex_patients": 1, "male_patients": 0,
      "female_patients": 1, "shortage_scripts": 1, "shortage_patients": 1, "visits": 1},
     {"name": "Drugs Used In Diabetes", "scripts": 5, "patients": 3, "revenue": 51.25, "valid_sex_patients": 3,
      "male_patients": 1, "female_patients": 2, "shortage_scripts": 0, "shortage_patients": 0, "visits": 4}]},
   "mp_pt": {"valid_scripts": 5, "valid_patients": 3, "category_list": [
     {"name": "acarbose", "scripts": 5, "patients": 3, "revenue": 51.25, "valid_sex_patients": 3, "male_patients": 1,
      "female_patients": 2, "shortage_scripts": 0, "shortage_patients": 0, "visits": 4}]}},
  {"tranch": "1", "affected_scripts": 5, "affected_patients": 3, "affected_visits": 4, "affected_revenue": 60.0,
   "affected_shortage_scripts": 5, "affected_shortage_patients": 3,
   "sex": {"valid_scripts": 5, "valid_patients": 3,
           "male": {"scripts": 1, "patients": 1, "revenue": 12.0, "visits": 1},
           "female": {"scripts": 4, "patients": 2, "revenue": 48.0, "visits": 3}},
   "age": {"valid_scripts": 5, "valid_patients": 3, "category_list": [
     {"name": "0-4 years", "scripts": 1, "patients": 1, "revenue": 12.0, "valid_sex_patients": 1, "male_patients": 1,
      "female_patients": 0, "shortage_scripts": 1, "shortage_patients": 1, "visits": 1},
     {"name": "50-54 years", "scripts": 2, "patients": 1, "revenue": 24.0, "valid_sex_patients": 1, "male_patients": 0,
      "female_patients": 1, "shortage_scripts": 2, "shortage_patients": 1, "visits": 2},
     {"name": "60-64 years", "scripts": 2, "patients": 1, "revenue": 24.0, "valid_sex_patients": 1, "male_patients": 0,
      "female_patients": 1, "shortage_scripts": 2, "shortage_patients": 1, "visits": 1}]},
   "atc_lvl2": {"valid_scripts": 5, "valid_patients": 3, "category_list": [
     {"name": "Drugs Used In Diabetes", "scripts": 5, "patients": 3, "revenue": 60.0, "valid_sex_patients": 3,
      "male_patients": 1, "female_patients": 2, "shortage_scripts": 5, "shortage_patients": 3, "visits": 4}]},
   "mp_pt": {"valid_scripts": 5, "valid_patients": 3, "category_list": [
     {"name": "acarbose", "scripts": 5, "patients": 3, "revenue": 60.0, "valid_sex_patients": 3, "male_patients": 1,
      "female_patients": 2, "shortage_scripts": 5, "shortage_patients": 3, "visits": 4}]}}
 ]
})";

// A Corum Clear row of the view; the view keeps UTC times.
QVariantHash clearRow(const QString &number, const QDateTime &localDispensed, const QString &code,
                      const QVariantHash &patient = {})
{
    QVariantHash row = CorumClearFixture::sampleRow(number, localDispensed.toUTC());
    row.insert(QStringLiteral("PBSItemCode"), code);
    for (auto it = patient.cbegin(); it != patient.cend(); ++it)
        row.insert(it.key(), it.value());
    return row;
}

} // namespace

// The 60-day calculation end to end: Corum Clear (a PostgreSQL view behind
// the PostgreSQL ODBC driver) and Corum LOTS (a SQLite fixture behind the
// SQLite ODBC driver), both read window by window through their own
// getScriptsSync on a pool thread; the login and the guild post at the
// cloud stand-in, the progress and the result file.
class TestSixtyDayRun : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    CorumClearFixture clear;
    QScopedPointer<LotsFixture> fixture;
    HttpServer cloud;
    LogCapture *log = nullptr;
    IntegrationHandler *handler = nullptr;
    LotsApiUnderTest *lots = nullptr;
    QList<Progress> progress;
    QList<QPair<int, QString>> responses;

    // Starts a run and waits for its answer (a response or a progress at
    // 1.0), then for its pool job to end: the result file is written after
    // the answer, and a file written late would land in the next case.
    bool run(const QString &user = "anna", const QString &password = "pw", const QString &key = "LOC-7")
    {
        progress.clear();
        responses.clear();
        handler->sixtyDayDispensingCalculate(user, password, key);
        return ended();
    }

    bool ended()
    {
        return QTest::qWaitFor([&] { return !responses.isEmpty() || (!progress.isEmpty() && progress.last().value >= 1.0); },
                               120000)
               && QTest::qWaitFor([] { return QThreadPool::globalInstance()->activeThreadCount() == 0; }, 30000);
    }

    QList<HttpRequest> posts() const
    {
        QList<HttpRequest> found;
        for (const HttpRequest &request : cloud.requests()) {
            if (request.path == "/api/upload-guildcalc")
                found << request;
        }
        return found;
    }

    // The logins sent with this user's name. The session's token refresh
    // runs on its own timer (the 3 s time-out's period here) and can fall
    // inside any case: counting every request would count it too.
    int loginsOf(const QString &user) const
    {
        int found = 0;
        for (const HttpRequest &request : cloud.requests()) {
            if (request.method == "POST" && request.path == "/api/login"
                && QJsonDocument::fromJson(request.body).object().value("name").toString() == user)
                ++found;
        }
        return found;
    }

    // Every request's method and path, for a failure's message.
    QByteArray requestLines() const
    {
        QByteArrayList lines;
        for (const HttpRequest &request : cloud.requests())
            lines << request.method + ' ' + request.path;
        return lines.join(", ");
    }

    static QString resultFile(const QDate &day = today)
    {
        return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/60-Day-Calculator-Stats-"
               + day.toString("dd-MM-yyyy") + ".txt";
    }

    QString writeList(const char *name, const char *content)
    {
        QFile file(dir.filePath(QLatin1String(name)));
        if (!file.open(QIODevice::WriteOnly))
            return {};
        file.write(content);
        return file.fileName();
    }

private slots:
    void initTestCase()
    {
        // Runs with a cloud time-out below the agent's floor, so its timers fire within the test.
        TavrinEXCloud::IntegrationManager::setMinimumPeriodForTesting(100);
        qInstallMessageHandler(Logger::loggerMessageHandler);
        log = new LogCapture(this);
        // Corum Clear's cluster lists the PostgreSQL driver under the SQL
        // Server driver's name; Corum LOTS, made after it, finds the SQLite
        // driver under a newer one.
        QVERIFY2(clear.start(), qPrintable(clear.errorText()));
        CorumClearApi::setClientDirectoryForTesting(clear.clientDirectory());
        const TSqlRewriter rewriter({QStringLiteral("Lots"), QStringLiteral("Tavrinhall")});
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });

        // Corum Clear keeps UTC; the times are chosen on the same UTC and
        // local day, as the partner hands them over as local times.
        const QVariantHash bob{{"Givennames", "Bob"}, {"Surname", "Marley"}, {"DateOfBirth", QDate(2019, 6, 16)},
                               {"PatientSex", "M"}, {"MedicareNum", "3123456702"}};
        QVariantHash cancelled = clearRow("CC-4", QDateTime(QDate(2023, 12, 1), QTime(13, 0)), "8189B");
        cancelled.insert("Cancelled", true);
        QVERIFY(clear.addRows({
            // Ada: two scripts on the first day of the year, one on 29 February.
            clearRow("CC-1", QDateTime(QDate(2023, 6, 15), QTime(12, 0)), "8189B"),
            clearRow("CC-2", QDateTime(QDate(2023, 6, 15), QTime(15, 0)), "8189B"),
            clearRow("CC-3", QDateTime(QDate(2024, 2, 29), QTime(13, 0)), "2345C"),
            // Bob's number is also Corum LOTS's: Corum Clear comes first.
            clearRow("S000003", QDateTime(QDate(2023, 11, 2), QTime(14, 0)), "8189B", bob),
            cancelled,
            // A year and a day before.
            clearRow("CC-6", QDateTime(QDate(2023, 6, 14), QTime(18, 0)), "8189B"),
        }));

        fixture.reset(new LotsFixture(dir.filePath(QStringLiteral("lots.db"))));
        QVERIFY(fixture->isValid());
        const QList<QPair<int, QPair<QDateTime, QString>>> scripts{
            {1, {QDateTime(QDate(2023, 8, 1), QTime(10, 0)), "8189B"}},
            {2, {QDateTime(QDate(2024, 6, 14), QTime(23, 0)), "8189B"}},   // the last window
            {3, {QDateTime(QDate(2023, 11, 2), QTime(15, 0)), "8189B"}},
            {4, {QDateTime(QDate(2024, 1, 10), QTime(10, 0)), "0000Z"}},   // on neither list
            {5, {QDateTime(QDate(2023, 6, 14), QTime(9, 0)), "8189B"}}};   // before the year
        for (const auto &s : scripts) {
            QVERIFY(fixture->addScript(s.first, {{"DateTimeDispensed", s.second.first},
                                                 {"NHSCodeDispensed", s.second.second},
                                                 {"PersonID", s.first == 2 ? 1 : s.first}}));
        }

        QVERIFY(cloud.start());
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            Cipher cipher;
            settings->setValue("Integration/CorumClearEnabled", true);
            settings->setValue("Integration/CorumLotsServerName", "127.0.0.1");
            settings->setValue("Integration/CorumLotsDatabaseName", fixture->path());
            settings->setValue("Integration/CorumLotsUsername", "lots");
            settings->setValue("Integration/CorumLotsPassword", cipher.encrypt("not-a-real-secret"));
            settings->setValue("Integration/CorumLotsEnabled", true);
            settings->setValue("TavrinEXCloud/baseAddress", cloud.baseUrl().toString());
            // A silent cloud holds the request queue until this time-out.
            settings->setValue("TavrinEXCloud/timeout", 3000);
        }
        PartnerList partners = Partners::list();
        const QString driverFolder = clear.server().odbcIniFolder();
        for (Partner &partner : partners) {
            if (partner.publishedName == QLatin1String("CorumLotsApi")) {
                partner.make = [driverFolder](QObject *parent, const QList<IntegrationApi *> &) -> IntegrationApi * {
                    if (!OdbcStandIn::addDriver(driverFolder, QStringLiteral("ODBC Driver 19 for SQL Server"),
                                                OdbcStandIn::sqliteDriver()))
                        return nullptr;
                    return new LotsApiUnderTest(parent);
                };
            }
        }
        handler = new IntegrationHandler(this, nullptr, partners);
        handler->setSixtyDayLists(writeList("full.json", fullList), writeList("first.json", firstTrancheList));
        auto *corumClear = handler->integrations().value("corumclear").data();
        lots = dynamic_cast<LotsApiUnderTest *>(handler->integrations().value("corumlots").data());
        QVERIFY(corumClear && lots);
        QTRY_VERIFY(corumClear->isActive());
        QTRY_VERIFY(lots->isActive());
        connect(handler, &IntegrationHandler::sixtyDayDispensingCalculateProgress, this,
                [this](double value, const QString &text) { progress << Progress{value, text}; });
        connect(handler, &IntegrationHandler::sixtyDayDispensingCalculateResponse, this,
                [this](int id, const QString &text) { responses << qMakePair(id, text); });
    }

    void init()
    {
        auto *dispatcher = TavrinEXCloud::Dispatcher::instance();
        // A silent case's request ends at the client's 3 s time-out.
        QVERIFY(QTest::qWaitFor([dispatcher] { return !dispatcher->isProcessing() && dispatcher->waiting() == 0; },
                                20000));
        cloud.clearReplies();
        cloud.clearRequests();
        cloud.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"tok\"}"));
        cloud.setReply("POST", "/api/upload-guildcalc", HttpReply::json("{}"));
        QFile::remove(resultFile());
        handler->setSixtyDayToday([] { return today; });
        handler->setSixtyDayWait(10000);
        log->clear();
    }

    void aWholeYear()
    {
        QVERIFY(run());
        QVERIFY(responses.isEmpty());
        QCOMPARE(progress.first().text, QString("Connecting to your dispensing system..."));
        QCOMPARE(progress.first().value, 0.0);
        QCOMPARE(progress.at(progress.size() - 2).text, QString("Preparing your results..."));
        QCOMPARE(progress.at(progress.size() - 2).value, 0.99);
        QCOMPARE(progress.last().text, QString("Complete! An email has been sent with your results"));
        QCOMPARE(progress.last().value, 1.0);

        const QList<HttpRequest> sent = posts();
        QCOMPARE(sent.size(), 1);
        QCOMPARE(sent.first().header("authorization"), QByteArray("Bearer tok"));
        QJsonParseError error;
        const QJsonObject expected = QJsonDocument::fromJson(expectedBody, &error).object();
        QCOMPARE(error.error, QJsonParseError::NoError);
        const QJsonObject body = QJsonDocument::fromJson(sent.first().body).object();
        QCOMPARE(body, expected);
        QFile file(resultFile());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QJsonDocument::fromJson(file.readAll()).object(), expected);
    }

    // Five-day windows from a year before today: 73 of them, or 74 when the
    // span holds 29 February (the first then reports -1/365 and the last
    // reaches four days past today).
    void windows_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<int>("windows");
        QTest::addColumn<int>("firstDaysAgo");
        QTest::newRow("365 days") << QDate(2023, 6, 15) << 73 << 365;
        QTest::newRow("across 29 February") << QDate(2024, 6, 15) << 74 << 366;
        QTest::newRow("today is 29 February") << QDate(2024, 2, 29) << 74 << 366;
    }

    void windows()
    {
        QFETCH(QDate, day);
        QFETCH(int, windows);
        QFETCH(int, firstDaysAgo);
        handler->setSixtyDayToday([day] { return day; });
        QVERIFY(run());
        QList<double> values;
        for (const Progress &p : progress) {
            if (p.text == "Processing prescriptions...")
                values << p.value;
        }
        QList<double> expected;
        for (int w = 0; w < windows; ++w)
            expected << (365 - (firstDaysAgo - 5 * w)) / 365.0;
        QCOMPARE(values, expected);
        QVERIFY(QFile::exists(resultFile(day)));
        QFile::remove(resultFile(day));
    }

    void refusedLogins_data()
    {
        QTest::addColumn<QString>("password");
        QTest::addColumn<int>("status");
        QTest::addColumn<int>("logins");
        QTest::newRow("the cloud refuses") << "pw" << 401 << 1;
        QTest::newRow("no password: no login at all") << "" << 200 << 0;
    }

    void refusedLogins()
    {
        QFETCH(QString, password);
        QFETCH(int, status);
        QFETCH(int, logins);
        cloud.setReply("POST", "/api/login", HttpReply::json("{}", status));
        QVERIFY(run("anna", password));
        QCOMPARE(responses, (QList<QPair<int, QString>>{{-1, "Invalid credentials"}}));
        QVERIFY(progress.isEmpty());
        const int sent = loginsOf("anna");
        QVERIFY2(sent == logins, qPrintable(QString("%1 logins as anna, %2 expected; requests: %3")
                                                .arg(sent).arg(logins).arg(QString::fromLatin1(requestLines()))));
        QVERIFY(!QFile::exists(resultFile()));
    }

    // Another login (the one at start, a re-login) fails while the run's
    // own waits behind it in the queue: the run takes only its own answer.
    void anotherLoginsFailureIsNotTheRunsAnswer()
    {
        StandInGate gate;
        cloud.setGate(&gate);
        const auto ungate = qScopeGuard([&] {
            cloud.setGate(nullptr);
            gate.release();
        });
        gate.holdReply(1);
        cloud.setReplies("POST", "/api/login",
                         {HttpReply::json("{}", 401), HttpReply::json("{\"access_token\":\"tok\"}")});
        const QString asked = QStringLiteral("TavrinEXCloud::General::authorise");
        // Sent at once from an idle queue, so its reply is the one held (the
        // token refresh's timer may queue a request at any time).
        auto *dispatcher = TavrinEXCloud::Dispatcher::instance();
        QVERIFY(QTest::qWaitFor([dispatcher] { return !dispatcher->isProcessing() && dispatcher->waiting() == 0; },
                                20000));
        handler->cloudManager().authorise("front-desk", "pw", "LOC-7");
        QVERIFY(cloud.waitForRequests(1, 15000));
        progress.clear();
        responses.clear();
        handler->sixtyDayDispensingCalculate("anna", "pw", "LOC-7");
        // The run's login is asked for while the first is still unanswered.
        QVERIFY2(QTest::qWaitFor([&] { return log->count(asked) == 2; }, 15000), qPrintable(log->text()));
        gate.release();
        QVERIFY(ended());
        QVERIFY2(responses.isEmpty(), qPrintable(responses.value(0).second));
        QCOMPARE(progress.last().text, QString("Complete! An email has been sent with your results"));
        QCOMPARE(loginsOf("front-desk"), 1);
        QCOMPARE(loginsOf("anna"), 1);
    }

    void uploadOutcomes_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("sent");
        QTest::addColumn<QString>("last");
        QTest::newRow("401 then 200") << QList<int>{401, 200} << 2 << "Complete! An email has been sent with your results";
        QTest::newRow("500") << QList<int>{500} << 1 << "Failed to send email";
    }

    void uploadOutcomes()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, sent);
        QFETCH(QString, last);
        QList<HttpReply> replies;
        for (int status : statuses)
            replies << HttpReply::json("{}", status);
        cloud.setReplies("POST", "/api/upload-guildcalc", replies);
        QVERIFY(run());
        QCOMPARE(progress.last().text, last);
        QCOMPARE(posts().size(), sent);
        if (sent == 2)
            QCOMPARE(posts().at(0).body, posts().at(1).body);
        QVERIFY(QFile::exists(resultFile()));   // written whatever the outcome
    }

    // A stand-in that never answers ends neither wait for good.
    void silentCloudEndsTheWaits_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<bool>("loggedIn");
        QTest::newRow("login") << QByteArray("/api/login") << false;
        QTest::newRow("upload") << QByteArray("/api/upload-guildcalc") << true;
    }

    void silentCloudEndsTheWaits()
    {
        QFETCH(QByteArray, path);
        QFETCH(bool, loggedIn);
        // Shorter than the client's own time-out (3 s from sending), so the
        // run's wait is what ends; long enough for a loaded machine's login.
        handler->setSixtyDayWait(2500);
        HttpReply silent;
        silent.silent = true;
        cloud.setReply("POST", path, silent);
        QVERIFY(run());
        if (loggedIn) {
            QVERIFY(responses.isEmpty());
            QCOMPARE(progress.last().text, QString("Failed to send email"));
            QVERIFY(QFile::exists(resultFile()));
        } else {
            QCOMPARE(responses, (QList<QPair<int, QString>>{{-1, "Invalid credentials"}}));
        }
    }

    // A result file that cannot be written says so in the log; the upload
    // has already gone.
    void unwritableResultFile()
    {
        QVERIFY(QDir().mkpath(resultFile()));   // a folder where the file would go
        QVERIFY(run());
        QCOMPARE(progress.last().text, QString("Complete! An email has been sent with your results"));
        QCOMPARE(posts().size(), 1);
        QVERIFY(QTest::qWaitFor([this] { return log->contains("cannot write the result file"); }, 5000));
        QVERIFY(log->contains(resultFile()));
        QVERIFY(QDir().rmdir(resultFile()));
    }

    // A reader holding Corum LOTS's lock makes a window fail once: it is read
    // again; held for good, the run stops with nothing sent.
    void windowsThatFailToRead_data()
    {
        QTest::addColumn<int>("holdMs");
        QTest::addColumn<bool>("completes");
        QTest::newRow("fails once") << 1200 << true;
        QTest::newRow("fails for good") << 60000 << false;
    }

    void windowsThatFailToRead()
    {
        QFETCH(int, holdMs);
        QFETCH(bool, completes);
        auto lock = std::make_shared<std::unique_lock<QMutex>>(lots->connectionLock(), std::defer_lock);
        // Taken on this thread (the run's thread waits until it is held)
        // before the first window is read.
        connect(handler, &IntegrationHandler::sixtyDayDispensingCalculateProgress, this,
                [this, lock, holdMs](double, const QString &text) {
                    if (text != "Connecting to your dispensing system...")
                        return;
                    QMetaObject::invokeMethod(this, [this, lock, holdMs] {
                        lock->lock();
                        QTimer::singleShot(holdMs, this, [lock] { if (lock->owns_lock()) lock->unlock(); });
                    }, Qt::BlockingQueuedConnection);
                }, Qt::DirectConnection);
        QVERIFY(run());
        if (lock->owns_lock())
            lock->unlock();
        disconnect(handler, &IntegrationHandler::sixtyDayDispensingCalculateProgress, this, nullptr);
        connect(handler, &IntegrationHandler::sixtyDayDispensingCalculateProgress, this,
                [this](double value, const QString &text) { progress << Progress{value, text}; });
        if (completes) {
            QCOMPARE(progress.last().text, QString("Complete! An email has been sent with your results"));
            // The window read again counts as once.
            const QJsonObject body = QJsonDocument::fromJson(posts().first().body).object();
            QCOMPARE(body.value("total_scripts").toInt(), 7);
        } else {
            QCOMPARE(progress.last().text, QString("Could not read scripts from corumlots; nothing was sent"));
            QCOMPARE(posts().size(), 0);
            QVERIFY(!QFile::exists(resultFile()));
        }
    }
};

TAVRIN_TEST_CORE_MAIN(TestSixtyDayRun)
#include "test_sixtydayrun.moc"
