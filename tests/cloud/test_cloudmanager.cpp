/*
 * Exercises IntegrationManager against the settings file opened through AppSettings and the local
 * HttpServer held by StandIn. resetSettings writes a settings file before each manager is built.
 * The start helper then calls setParameters, initialise and authorise in that order and waits for
 * initialisationCompletedOK. The tests check the defaults and warnings setParameters applies to
 * bad values, and how the stored password is rewritten in encrypted form. They also check the
 * order of relayed login signals and how each /api/get-latest-upload answer becomes requestUpload
 * signals. The rest cover the upload check timer's ticks.
 */
#include "cipher/cipher.h"
#include "cloudtesting.h"
#include "httpserver.h"
#include "log/logger.h"
#include "logcapture.h"
#include "scheduler/integrationmanager.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

#include <QScopedPointer>
#include <QSettings>
#include <QTimer>
#include <QtTest>

using namespace TavrinEXCloud;
using namespace CloudTesting;

// The upload scheduler against the settings file and the loopback stand-in:
// what it reads and rewrites, how it logs in, and which upload requests it
// makes of the cloud's answers.
class TestCloudManager : public QObject
{
    Q_OBJECT

    StandIn standIn;
    HttpServer &cloud = standIn.cloud;
    LogCapture *&log = standIn.log;

    // clear removes keys left by earlier tests. sync writes the file before the manager opens its
    // own QSettings.
    static void resetSettings(const QVariantMap &values)
    {
        QScopedPointer<QSettings> settings(AppSettings::open());
        settings->clear();
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings->setValue(it.key(), it.value());
        settings->sync();
    }

    // A fresh QSettings is opened for each read, so it sees what the manager has written.
    static QVariant stored(const QString &key)
    {
        QScopedPointer<QSettings> settings(AppSettings::open());
        return settings->value(key);
    }

    // The baseline holds a plain password with encrypted set to false. Entries in more replace or
    // add keys, because QVariantMap::insert overwrites an existing key.
    QVariantMap cloudSettings(const QVariantMap &more = {}) const
    {
        QVariantMap values{{"TavrinEXCloud/baseAddress", cloud.baseUrl().toString()},
                           {"TavrinEXCloud/key", "LOC-7"},
                           {"TavrinEXCloud/user", "anna"},
                           {"TavrinEXCloud/psswd", "plain-pw"},
                           {"TavrinEXCloud/encrypted", false}};
        for (auto it = more.cbegin(); it != more.cend(); ++it)
            values.insert(it.key(), it.value());
        return values;
    }

    // A manager configured, initialised and logged in.
    static bool start(IntegrationManager &manager)
    {
        manager.setParameters();
        manager.initialise();
        // The spy is attached before authorise, so an answer emitted during the call is still
        // counted.
        QSignalSpy ok(&manager, &IntegrationManager::initialisationCompletedOK);
        manager.authorise();
        // Returns false if the login does not succeed within 5 s or the queue does not settle.
        return ok.wait(5000) && queueSettled();
    }

    // window is inserted as raw text, so it must be empty or end with a comma. For example,
    // entry("nothing", "") yields an object with no update_request at all.
    static QByteArray entry(const QByteArray &source, const QByteArray &window, const QByteArray &token = "tok")
    {
        return "{\"data_source\":\"" + source + "\"," + window + "\"initial_upload\":true,\"token\":\"" + token
               + "\",\"last_updated\":\"x\"}";
    }

private slots:
    void initTestCase()
    {
        // Runs with time-outs and intervals below the agent's floor, so its timers fire within the test.
        TavrinEXCloud::IntegrationManager::setMinimumPeriodForTesting(100);
        QVERIFY(standIn.start(this));
    }

    void init()
    {
        QVERIFY(standIn.reset());
        // The default answer is an empty list, so checks made by the timer request no uploads.
        cloud.setReply("POST", "/api/get-latest-upload", HttpReply::json("[]"));
    }

    void setParameters_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QString>("base");
        QTest::addColumn<qint64>("timeout");
        QTest::addColumn<qint64>("interval");
        QTest::addColumn<QString>("warning");
        const QString fallback = IntegrationManager::defaultBaseAddress;
        // With no stored settings the base address falls back to defaultBaseAddress and both
        // periods to 3600000 ms, with no warning.
        QTest::newRow("first start") << QVariantMap() << fallback << qint64(3600000) << qint64(3600000) << "";
        QTest::newRow("empty base address") << QVariantMap{{"TavrinEXCloud/baseAddress", ""}} << fallback
                                            << qint64(3600000) << qint64(3600000) << "";
        QTest::newRow("stored values") << QVariantMap{{"TavrinEXCloud/baseAddress", "https://c.example.invalid/"},
                                                      {"TavrinEXCloud/timeout", "120000"},
                                                      {"TavrinEXCloud/uploadCheckInterval", 900000}}
                                       << "https://c.example.invalid/" << qint64(120000) << qint64(900000) << "";
        // Zero, a negative number, text and 3000000000 (beyond the 32-bit int maximum of
        // 2147483647) are each rejected for both keys. Each falls back to 3600000 ms and logs a
        // warning naming the key.
        for (const char *value : {"0", "-5", "soon", "3000000000"}) {
            QTest::addRow("time-out %s", value) << QVariantMap{{"TavrinEXCloud/timeout", value}} << fallback
                                                << qint64(3600000) << qint64(3600000) << "TavrinEXCloud/timeout";
            QTest::addRow("interval %s", value) << QVariantMap{{"TavrinEXCloud/uploadCheckInterval", value}}
                                                << fallback << qint64(3600000) << qint64(3600000)
                                                << "TavrinEXCloud/uploadCheckInterval";
        }
    }

    void setParameters()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(QString, base);
        QFETCH(qint64, timeout);
        QFETCH(qint64, interval);
        QFETCH(QString, warning);
        resetSettings(settings);
        IntegrationManager manager;
        manager.setParameters();
        QCOMPARE(manager.baseAddress(), base);
        QCOMPARE(manager.timeout(), timeout);
        QCOMPARE(manager.uploadCheckInterval(), interval);
        // setParameters leaves key and user empty when the settings hold none.
        QVERIFY(manager.key().isEmpty() && manager.user().isEmpty());
        // Even with no password stored, setParameters leaves the encrypted flag true and psswd
        // holding the encrypted empty string.
        QCOMPARE(stored("TavrinEXCloud/encrypted").toBool(), true);
        QCOMPARE(stored("TavrinEXCloud/psswd").toString(), Cipher().encrypt(QString()));
        if (!warning.isEmpty())
            QVERIFY2(log->contains("Warning: Setting \"" + warning + "\""), qPrintable(log->text()));
    }

    void passwordForms_data()
    {
        QTest::addColumn<QVariantMap>("settings");
        QTest::addColumn<QByteArray>("sent");   // the password the login sends; empty: refused
        // The plain form is sent as stored and afterwards rewritten encrypted. The later checks
        // verify this through decrypt.
        QTest::newRow("plain, not yet encrypted") << QVariantMap() << QByteArray("plain-pw");
        QTest::newRow("encrypted") << QVariantMap{{"TavrinEXCloud/psswd", Cipher().encrypt("pw;}ü")},
                                                  {"TavrinEXCloud/encrypted", true}}
                                   << QByteArray("pw;}ü");
        // A value that does not decrypt leads to initialisationCompletedE with no request sent.
        QTest::newRow("undecryptable") << QVariantMap{{"TavrinEXCloud/psswd", "NOT-HEX"}, {"TavrinEXCloud/encrypted", true}}
                                       << QByteArray();
    }

    void passwordForms()
    {
        QFETCH(QVariantMap, settings);
        QFETCH(QByteArray, sent);
        resetSettings(cloudSettings(settings));
        IntegrationManager manager;
        manager.setParameters();
        manager.initialise();
        QSignalSpy ok(&manager, &IntegrationManager::initialisationCompletedOK);
        QSignalSpy failed(&manager, &IntegrationManager::initialisationCompletedE);
        manager.authorise();
        // Waits for either outcome, so the refused row does not need the full 5 s.
        QVERIFY(QTest::qWaitFor([&] { return ok.count() + failed.count() > 0; }, 5000));
        QVERIFY(queueSettled());
        if (sent.isEmpty()) {
            QCOMPARE(failed.count(), 1);
            QCOMPARE(cloud.requestCount(), 0);
        } else {
            QCOMPARE(ok.count(), 1);
            // The body is indented JSON, so the password appears after a colon and a space.
            QVERIFY2(cloud.requests().first().body.contains("\"password\": \"" + sent + "\""),
                     cloud.requests().first().body.constData());
            QCOMPARE(Cipher().decrypt(stored("TavrinEXCloud/psswd").toString()), QString::fromUtf8(sent));
            QCOMPARE(stored("TavrinEXCloud/encrypted").toBool(), true);
        }
    }

    // Refused before sending: the answer still comes, on a later turn, and
    // the session's own signals stay silent.
    void refusedLoginStillAnswers()
    {
        resetSettings(cloudSettings());
        IntegrationManager manager;
        manager.setParameters();
        manager.initialise();
        QStringList order;
        connect(&manager, &IntegrationManager::initialisationCompletedE, this, [&] { order << "initE"; });
        connect(&manager, &IntegrationManager::authorisationCompletedE, this, [&] { order << "authE"; });
        QSignalSpy sessionFailed(manager.general().get(), &General::authorisationCompletedE);
        manager.authorise("anna", "", "LOC-7");
        // Nothing is emitted during the call itself; both failure signals come later.
        QVERIFY(order.isEmpty());
        // On failure the initialisation signal comes before the authorisation signal.
        QTRY_COMPARE(order, (QStringList{"initE", "authE"}));
        // The session's own failure signal stays silent because no request was made.
        QCOMPARE(sessionFailed.count(), 0);
        QCOMPARE(cloud.requestCount(), 0);
        // The three-text form leaves the manager's own credentials alone.
        QCOMPARE(manager.user(), QString("anna"));
    }

    void loginRelaysInOrder()
    {
        resetSettings(cloudSettings());
        IntegrationManager manager;
        QStringList order;
        connect(&manager, &IntegrationManager::authorisationCompletedOK, this, [&] { order << "authOK"; });
        connect(&manager, &IntegrationManager::initialisationCompletedOK, this, [&] { order << "initOK"; });
        QVERIFY(start(manager));
        // On success the order is the reverse of failure: authorisation first, then
        // initialisation.
        QCOMPARE(order, (QStringList{"authOK", "initOK"}));
        // Later logins are refused with 401, which drives the failure order below.
        cloud.setReply("POST", "/api/login", HttpReply::json("{}", 401));
        order.clear();
        connect(&manager, &IntegrationManager::authorisationCompletedE, this, [&] { order << "authE"; });
        connect(&manager, &IntegrationManager::initialisationCompletedE, this, [&] { order << "initE"; });
        manager.authorise();
        QTRY_COMPARE(order, (QStringList{"initE", "authE"}));
    }

    void uploadRequestsFromTheAnswer()
    {
        resetSettings(cloudSettings());
        IntegrationManager manager;
        QVERIFY(start(manager));
        // The answer has three entries. corumlots has a Z-suffixed window, nothing has no
        // update_request, and frednxt has a window without a zone plus a token containing
        // URL-special characters.
        cloud.setReply("POST", "/api/get-latest-upload",
                       HttpReply::json("[" + entry("corumlots", "\"update_request\":{\"from\":\"2023-01-01T00:00:00.000Z\",\"to\":\"2023-02-01T00:00:00.000Z\"},")
                                       + "," + entry("nothing", "") + ","
                                       + entry("frednxt", "\"update_request\":{\"from\":\"2024-03-01T09:30:00.000\",\"to\":\"2024-03-02T09:30:00.000\"},", "a+b/c=d&e")
                                       + "]"));
        QSignalSpy requests(&manager, &IntegrationManager::requestUpload);
        manager.checkCloudUploadRequirement();
        // Only entries with an update_request produce a request, so nothing is skipped and two
        // arrive.
        QTRY_COMPARE(requests.count(), 2);
        QVERIFY(queueSettled());
        // Signal arguments as used here are: 0 the start of the window, 2 the data source, 3
        // initial_upload and 4 the token.
        QCOMPARE(requests.at(0).at(2).toString(), QString("corumlots"));
        // A Z-suffixed time equals that UTC instant but is delivered with a local time spec.
        QCOMPARE(requests.at(0).at(0).toDateTime(), QDateTime(QDate(2023, 1, 1), QTime(0, 0), Qt::UTC));
        QCOMPARE(requests.at(0).at(0).toDateTime().timeSpec(), Qt::LocalTime);
        QCOMPARE(requests.at(1).at(2).toString(), QString("frednxt"));
        // A time without a zone is read as local time.
        QCOMPARE(requests.at(1).at(0).toDateTime(), QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::LocalTime));
        QCOMPARE(requests.at(1).at(3).toBool(), true);
        // The token is passed on exactly as received.
        QCOMPARE(requests.at(1).at(4).toString(), QString("a+b/c=d&e"));
        QVERIFY(log->contains("Info: TavrinEXCloud::IntegrationManager::processLastUploadStatsResponse Request upload of  "
                              "\"corumlots\"  From  \"2023-01-01T00:00:00.000Z\"  To  \"2023-02-01T00:00:00.000Z\""));
        // The check is the last request sent. It carries the session's bearer token and the
        // version header "1.1".
        const HttpRequest check = cloud.requests().last();
        QCOMPARE(check.path, QByteArray("/api/get-latest-upload"));
        QCOMPARE(check.header("authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(check.header("version"), QByteArray("1.1"));
    }

    void oddAnswers_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("expected");
        QTest::addColumn<bool>("initial");
        const QByteArray window = "\"update_request\":{\"from\":\"2024-01-01T00:00:00.000Z\",\"to\":\"2024-01-02T00:00:00.000Z\"},";
        // Bodies that are not an array of objects produce no request.
        QTest::newRow("[]") << QByteArray("[]") << 0 << false;
        QTest::newRow("{}") << QByteArray("{}") << 0 << false;
        QTest::newRow("empty body") << QByteArray() << 0 << false;
        QTest::newRow("text") << QByteArray("\"go\"") << 0 << false;
        QTest::newRow("elements not objects") << QByteArray("[1,\"a\",null,[]]") << 0 << false;
        // A text "true" still yields one request, but initial_upload is then false.
        QTest::newRow("initial_upload as text")
            << QByteArray("[{\"data_source\":\"x\"," + window + "\"initial_upload\":\"true\",\"token\":\"t\"}]") << 1
            << false;
        // An unparsable from date drops the entry and logs a warning naming the data source.
        QTest::newRow("unparsable from")
            << QByteArray("[{\"data_source\":\"x\",\"update_request\":{\"from\":\"yesterday\",\"to\":\"2024-01-02T00:00:00.000Z\"}}]")
            << 0 << false;
        QByteArray many = "[";
        for (int i = 0; i < 3000; ++i)
            many += entry("corumlots", window) + ",";
        // The final comma is replaced so the list closes as valid JSON.
        many.back() = ']';
        QTest::newRow("3000 entries") << many << 3000 << true;
    }

    void oddAnswers()
    {
        QFETCH(QByteArray, body);
        QFETCH(int, expected);
        QFETCH(bool, initial);
        resetSettings(cloudSettings());
        IntegrationManager manager;
        QVERIFY(start(manager));
        cloud.setReply("POST", "/api/get-latest-upload", HttpReply::json(body));
        QSignalSpy requests(&manager, &IntegrationManager::requestUpload);
        manager.checkCloudUploadRequirement();
        // The two requests are the login made by start and the check.
        QVERIFY(cloud.waitForRequests(2));
        QVERIFY(queueSettled());
        // Gives any requestUpload emissions that follow the reply time to arrive before counting.
        QTest::qWait(20);
        QCOMPARE(requests.count(), expected);
        if (expected > 0)
            QCOMPARE(requests.first().at(3).toBool(), initial);
        if (QByteArray(QTest::currentDataTag()) == "unparsable from")
            QVERIFY(log->contains("Warning: Upload request of \"x\" skipped"));
    }

    void noKeyNoCheck()
    {
        // With an empty key no check is sent, only an info line is logged.
        resetSettings(cloudSettings({{"TavrinEXCloud/key", ""}}));
        IntegrationManager manager;
        manager.setParameters();
        manager.initialise();
        manager.checkCloudUploadRequirement();
        // A short wait, long enough for a check to reach the server had one been sent.
        QTest::qWait(50);
        QCOMPARE(cloud.requestCount(), 0);
        QVERIFY(log->contains("Info:  Location Key is missing- Not checking for latest upload"));
    }

    void failedCheckIsLogged()
    {
        resetSettings(cloudSettings());
        IntegrationManager manager;
        QVERIFY(start(manager));
        // A 500 answer produces no upload request, only a debug log line.
        cloud.setReply("POST", "/api/get-latest-upload", HttpReply::json("{\"e\":1}", 500));
        manager.checkCloudUploadRequirement();
        QVERIFY(QTest::qWaitFor([&] { return log->contains("Unable to get last upload details:"); }, 5000));
        QVERIFY(log->contains("Debug: TavrinEXCloud::IntegrationManager::checkCloudUploadRequirement::<lambda_2>::"
                              "operator ()  Unable to get last upload details:"));
        QVERIFY(queueSettled());
    }

    // initialise and authorise again and again: still one check per tick
    // and one relay per login.
    void repeatedCallsAddNoConnections()
    {
        // A 400 ms interval lets several ticks pass within the test.
        resetSettings(cloudSettings({{"TavrinEXCloud/uploadCheckInterval", 400}}));
        IntegrationManager manager;
        manager.setParameters();
        // Calling initialise three times must not connect the timer more than once.
        for (int i = 0; i < 3; ++i)
            manager.initialise();
        QSignalSpy ok(&manager, &IntegrationManager::authorisationCompletedOK);
        manager.authorise();
        manager.authorise();
        // Two authorise calls give exactly two OK signals, with no duplicated relays.
        QTRY_COMPARE(ok.count(), 2);
        QVERIFY(queueSettled());
        // Counted against the ticks themselves, however late a busy machine
        // lets them come: one check per tick. A tick may fall between the
        // count's start and the clearing of what was sent before, so either
        // end may be one off; a tick that sent two checks would be far off.
        QSignalSpy ticks(manager.uploadCheckTimer(), &QTimer::timeout);
        cloud.clearRequests();
        QTRY_VERIFY_WITH_TIMEOUT(ticks.count() >= 3, 30000);
        const int ticked = ticks.count();
        QVERIFY(queueSettled());
        int checks = 0;
        for (const HttpRequest &request : cloud.requests())
            checks += request.path == "/api/get-latest-upload";
        // For example, with 3 ticks counted the check count may lie between 2 and one more than
        // the final tick count.
        QVERIFY2(checks >= ticked - 1 && checks <= ticks.count() + 1,
                 qPrintable(QStringLiteral("%1 checks, %2 ticks").arg(checks).arg(ticks.count())));
        // No extra login relays appeared while the timer ran.
        QCOMPARE(ok.count(), 2);
    }

    void timerChecksAfterOneInterval()
    {
        resetSettings(cloudSettings({{"TavrinEXCloud/uploadCheckInterval", 300}}));
        IntegrationManager manager;
        manager.setParameters();
        manager.initialise();
        // The interval read from settings is used as the timer period in milliseconds.
        QCOMPARE(manager.uploadCheckTimer()->interval(), 300);
        // initialise starts the timer without checking at once. The first check comes only after
        // one interval.
        QCOMPARE(cloud.requestCount(), 0);
        QVERIFY(cloud.waitForRequests(1));
        QCOMPARE(cloud.requests().first().path, QByteArray("/api/get-latest-upload"));
    }
};

TAVRIN_TEST_CORE_MAIN(TestCloudManager)
#include "test_cloudmanager.moc"
