/*
 * Exercises ZApi and ZLogin against ZStandIn, a local HTTP server whose replies each test sets.
 * The tests cover settings loading and setters, the daily login request and its outcomes, the
 * refresh timer and its interval, the API version query, and the buffer file names. Settings
 * persist between tests in AppSettings, so init clears the server's replies and requests, rewrites
 * the baseline through configure and empties the captured log. Tests that change any other key
 * remove it again at their end. The helpers in the anonymous namespace open a fresh QSettings on
 * each call.
 */
#include "rest/zapi.h"
#include "rest/zlogin.h"

#include "log/logger.h"
#include "logcapture.h"
#include "settings/appsettings.h"
#include "testenvironment.h"
#include "zstandin.h"

#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimeZone>
#include <QTimer>
#include <QtTest>

namespace {

// A null value removes the key, so a later read sees it as missing; any other value is written as
// given.
void writeSetting(const QString &key, const QVariant &value)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    if (value.isNull())
        settings->remove(key);
    else
        settings->setValue(key, value);
}

QVariant readSetting(const QString &key)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    return settings->value(key);
}

QTimer *refreshTimer(ZApi &api)
{
    // Found by object name among the ZApi's children; callers dereference the result unchecked, so
    // every ZApi built here must own a timer with this name.
    return api.findChild<QTimer *>(QStringLiteral("refreshTokenTimer"));
}

} // namespace

// The Z Software client itself: its settings, the daily login and its
// timer, the version query, against the loopback stand-in of the service.
class TestZApiLogin : public QObject
{
    Q_OBJECT

private:
    ZStandIn standIn;
    LogCapture log;

    // A fresh integration pointed at the stand-in, not enabled.
    void configure(const QString &url)
    {
        writeSetting(QStringLiteral("Integration/zApiLoginSecret"), ZStandIn::loginSecret());
        writeSetting(QLatin1String(ZApi::requestTimeoutKey), ZApi::defaultRequestTimeoutMs);
        writeSetting(QStringLiteral("Integration/zApiUrlString"), url);
        writeSetting(QStringLiteral("Integration/zApiAccessKey"), QStringLiteral("Pharmacy+Key=1 2"));
        writeSetting(QStringLiteral("Integration/zApiEnabled"), false);
        // Removing the token means no ZApi starts with a login left by an earlier test;
        // loginOutcome reads this key back to see what a reply stored.
        writeSetting(QStringLiteral("Integration/zAuthenticationToken"), QVariant());
    }

private slots:
    void initTestCase()
    {
        // Qt's messages reach the log as in the agent.
        qInstallMessageHandler(Logger::loggerMessageHandler);
        QVERIFY(standIn.start());
    }

    void init()
    {
        // Otherwise replies set by one test, such as a 401 or a silent login, would answer the
        // next test's requests.
        standIn.server().clearReplies();
        standIn.server().clearRequests();
        configure(standIn.url());
        log.clear();
    }

    void constructionSendsNothing()
    {
        ZApi api;
        QCOMPARE(api.dispensingName(), QStringLiteral("z"));
        QVERIFY(!api.isActive() && !api.isEnabled() && api.apiVersion().isNull());
        QVERIFY(api.tokenDate().isNull());
        QVERIFY(!refreshTimer(api)->isActive());
        // The wait gives any queued network call time to reach the server before the count is
        // taken; later tests use the same pattern to prove nothing was sent.
        QTest::qWait(100);
        QCOMPARE(standIn.server().requestCount(), 0);
    }

    void loadSettingsAppliesTheStoredValues()
    {
        writeSetting(QStringLiteral("Integration/zApiPrescriptionsEnabled"), false);
        writeSetting(QLatin1String(ZApi::requestTimeoutKey), 45000);
        ZApi api;
        QSignalSpy keyChanged(&api, &ZApi::accessKeyChanged);
        QSignalSpy invoicesChanged(&api, &IntegrationApi::invoicesEnabledChanged);
        api.loadSettings();
        QCOMPARE(api.accessKey(), QStringLiteral("Pharmacy+Key=1 2"));
        QCOMPARE(api.urlString(), standIn.url());
        QVERIFY(!api.isPrescriptionsEnabled());
        QVERIFY(api.isInvoicesEnabled()); // missing: true
        QCOMPARE(keyChanged.count(), 1);
        QCOMPARE(invoicesChanged.count(), 1);
        QCOMPARE(api.requestTimeoutMs(), 45000);
        // Not enabled: no login.
        QTest::qWait(100);
        QCOMPARE(standIn.server().requestCount(), 0);
        // Removed again so later tests find the prescriptions flag missing.
        writeSetting(QStringLiteral("Integration/zApiPrescriptionsEnabled"), QVariant());
    }

    void settersWriteAndSignal()
    {
        ZApi api;
        QSignalSpy urlChanged(&api, &ZApi::urlStringChanged);
        api.setUrlString(QStringLiteral("http://h:8800"));
        api.setUrlString(QStringLiteral("http://h:8800"));
        QCOMPARE(urlChanged.count(), 2); // also when unchanged
        QCOMPARE(readSetting(QStringLiteral("Integration/zApiUrlString")).toString(), QStringLiteral("http://h:8800"));

        QSignalSpy prescriptions(&api, &IntegrationApi::prescriptionsEnabledChanged);
        // Setting the current value emits nothing, unlike the URL setter above; only the flip
        // emits and is written to settings.
        api.setPrescriptionsEnabled(api.isPrescriptionsEnabled());
        QCOMPARE(prescriptions.count(), 0);
        api.setPrescriptionsEnabled(!api.isPrescriptionsEnabled());
        QCOMPARE(prescriptions.count(), 1);
        QCOMPARE(readSetting(QStringLiteral("Integration/zApiPrescriptionsEnabled")).toBool(), api.isPrescriptionsEnabled());
        writeSetting(QStringLiteral("Integration/zApiPrescriptionsEnabled"), QVariant());

        QSignalSpy enabled(&api, &IntegrationApi::enabledChanged);
        api.setEnabled(false);
        QCOMPARE(enabled.count(), 1); // on every call
    }

    void passwordOfAKnownDay()
    {
        // printf '%s' '05032024Pharmacy+Key=1 2' | sha256sum
        const QString password = ZLogin::password(QDate(2024, 3, 5), QStringLiteral("Pharmacy+Key=1 2"),
                                                  ZStandIn::loginSecret());
        // The result is the 64-character uppercase hex SHA-256 of the date as ddMMyyyy followed by
        // the key, with the login secret appended raw; 172 − 64 means the secret is 108
        // characters.
        QCOMPARE(password, QStringLiteral("E8BEDEFE770F95CEB1F2583F84FCE342780D4456E99BDB0D350FD7EA11E76D1C")
                               + ZStandIn::loginSecret());
        QCOMPARE(password.size(), 172);
        // printf '%s' '31122023ключ' | sha256sum: the key is hashed as UTF-8.
        QCOMPARE(ZLogin::password(QDate(2023, 12, 31), QString::fromUtf8("ключ"), QString()),
                 QStringLiteral("382B17AC2970483D4F53B375EC1F7F26CB91A43FD108E836C0C76CADEBEFAE38"));
    }

    void loginOnTheWire()
    {
        standIn.acceptLogin();
        ZApi api;
        api.loadSettings();
        api.setEnabled(true); // switched on, without a login of its own
        api.getAuthenticationToken();
        QVERIFY(standIn.server().waitForRequests(1));
        const HttpRequest request = standIn.requestsTo("/Api/Login/user").value(0);
        QCOMPARE(request.method, QByteArray("POST"));
        // The credentials travel in the query string, not the body, although the content type is
        // form-encoded.
        QCOMPARE(request.body, QByteArray());
        QCOMPARE(request.header("Content-Type"), QByteArray("application/x-www-form-urlencoded"));
        QCOMPARE(request.header("accept"), QByteArray("application/json"));
        QVERIFY(!request.hasHeader("Authorization"));
        const QString password = ZLogin::password(QDateTime::currentDateTimeUtc().date(),
                                                  QStringLiteral("Pharmacy+Key=1 2"), ZStandIn::loginSecret());
        QByteArray secret = ZStandIn::loginSecret().toLatin1();
        secret.replace("+", "%2B").replace("/", "%2F").replace("=", "%3D");
        // Only the 64 hash characters appear unescaped; the appended secret has +, / and =
        // percent-encoded, and the space in the username becomes %20.
        QCOMPARE(request.rawQuery, "Username=Tavrin%20Hall&Password=" + password.left(64).toLatin1() + secret);
        // The reply is handled asynchronously, so activation is polled for rather than read at
        // once.
        QTRY_VERIFY(api.isActive());
        // Neither the secret nor the login's address reaches the log.
        const QString all = log.lines().join(QLatin1Char('\n'));
        QVERIFY(!all.contains(QStringLiteral("Ab3+/x9Z")));
        QVERIFY(!all.contains(password.left(64)));
        QVERIFY(!all.contains(QStringLiteral("/Api/Login/user")));
    }

    void loginOutcome_data()
    {
        QTest::addColumn<QString>("route");   // token, noToken, notJson, 401, 500, closed, silent
        QTest::addColumn<bool>("active");
        QTest::addColumn<QString>("error");
        QTest::newRow("token") << "token" << true << "";
        // A missing token field and a non-JSON body give the same error, so both are judged only
        // by the lack of a usable token.
        QTest::newRow("no token") << "noToken" << false << "Invalid Response: no token";
        QTest::newRow("not JSON") << "notJson" << false << "Invalid Response: no token";
        // HTTP 401 maps to the access key message, while 500, a refused connection and a cancelled
        // request all map to Invalid Url; each message ends with the Qt network error name.
        QTest::newRow("401") << "401" << false << "Invalid Access Key: AuthenticationRequiredError";
        QTest::newRow("500") << "500" << false << "Invalid Url: InternalServerError";
        QTest::newRow("closed port") << "closed" << false << "Invalid Url: ConnectionRefusedError";
        QTest::newRow("time-out") << "silent" << false << "Invalid Url: OperationCanceledError";
    }

    void loginOutcome()
    {
        QFETCH(QString, route);
        QFETCH(bool, active);
        QFETCH(QString, error);
        if (route == QLatin1String("token"))
            standIn.acceptLogin();
        else if (route == QLatin1String("noToken"))
            standIn.acceptLogin("{\"tokn\":\"x\"}");
        else if (route == QLatin1String("notJson"))
            standIn.acceptLogin("<html>login</html>");
        else if (route == QLatin1String("401"))
            standIn.server().setReply("POST", "/Api/Login/user", HttpReply::json("{}", 401));
        else if (route == QLatin1String("500"))
            standIn.server().setReply("POST", "/Api/Login/user", HttpReply::json("{}", 500));
        else if (route == QLatin1String("closed"))
            configure(ZStandIn::closedUrl());
        else {
            HttpReply silent;
            silent.silent = true;
            standIn.server().setReply("POST", "/Api/Login/user", silent);
            // Waited out at a short time-out; every other answer has one no
            // busy machine reaches.
            writeSetting(QLatin1String(ZApi::requestTimeoutKey), 500);
        }
        ZApi api;
        api.loadSettings();
        api.setEnabled(true); // switched on, without a login of its own
        api.setActive(!active); // the reply must set it either way
        // Cleared after setup, so the activated and deactivated lines checked below can only come
        // from this login's reply.
        log.clear();
        QSignalSpy activeChanged(&api, &IntegrationApi::activeChanged);
        QSignalSpy errorChanged(&api, &ZApi::errorChanged);
        api.getAuthenticationToken();
        // Waits for the reply to flip the state set just above; for the silent row this comes
        // after the 500 ms time-out.
        QVERIFY(activeChanged.wait(30000));
        QCOMPARE(api.isActive(), active);
        QCOMPARE(api.error(), error);
        // errorChanged fires once on each failure and not at all on success, where the error stays
        // empty.
        QCOMPARE(errorChanged.count(), error.isEmpty() ? 0 : 1);
        QCOMPARE(api.testConnection(), active);
        // On success the stored value is the reply's token prefixed with Bearer and a space; on
        // failure the key stays empty because configure removed it.
        QCOMPARE(readSetting(QStringLiteral("Integration/zAuthenticationToken")).toString(),
                 active ? QStringLiteral("Bearer ") + QLatin1String(ZStandIn::token) : QString());
        // Either way the next login is armed.
        QVERIFY(refreshTimer(api)->isActive());
        QCOMPARE(log.lines().contains(QStringLiteral("Z Software integration activated")), active);
        QCOMPARE(log.lines().contains(QStringLiteral("Z Software integration deactivated")), !active);
    }

    void noSecretNoLogin()
    {
        // With the secret empty, getAuthenticationToken fails before returning: the state and
        // error are checked with no event loop run, and nothing is sent.
        writeSetting(QStringLiteral("Integration/zApiLoginSecret"), QString());
        standIn.acceptLogin();
        ZApi api;
        api.loadSettings();
        api.getAuthenticationToken();
        QVERIFY(!api.isActive());
        QCOMPARE(api.error(), QStringLiteral("No login secret: set Integration/zApiLoginSecret"));
        QTest::qWait(100);
        QCOMPARE(standIn.server().requestCount(), 0);
    }

    void enabledAtLoadLogsInAndArmsTheTimer()
    {
        writeSetting(QStringLiteral("Integration/zApiEnabled"), true);
        standIn.acceptLogin();
        ZApi api;
        api.loadSettings();
        QTRY_VERIFY(api.isActive());
        // The daily login runs from a single-shot timer, and loginOutcome shows it armed again
        // after each reply.
        QVERIFY(refreshTimer(api)->isSingleShot());
        const qint64 expected = ZLogin::refreshIntervalMs(QDateTime::currentDateTime());
        // The 5 s tolerance covers the time between arming the timer and computing the expected
        // interval here.
        QVERIFY(qAbs(refreshTimer(api)->remainingTime() - expected) < 5000);
        // The debug line carries refreshText of the timer's own interval, so it reads as "Today's
        // token will be refreshed in" followed by the time.
        const QString armed = QStringLiteral("Debug: ZApi::startRefreshTokenTimer ")
                              + ZLogin::refreshText(refreshTimer(api)->interval());
        QVERIFY2(log.lines().contains(armed), qPrintable(log.lines().join(QLatin1Char('\n'))));
    }

    // Enabled later from the dialog, the integration still gets its daily
    // login: the timer is wired whatever the setting was at load.
    void timerLogsInWhenEnabledLater()
    {
        standIn.acceptLogin();
        ZApi api;
        api.loadSettings();
        QVERIFY(!api.isEnabled());
        api.setEnabled(true);
        api.start(QStringLiteral("key"), standIn.url());
        QTRY_VERIFY(api.isActive());
        standIn.server().clearRequests();
        // Restarting the timer at 1 ms makes it fire at once; the login request that follows
        // proves its timeout is connected, although the integration was disabled at load.
        refreshTimer(api)->start(1);
        QVERIFY(standIn.server().waitForRequests(1));
        QCOMPARE(standIn.server().requests().first().path, QByteArray("/Api/Login/user"));
    }

    void startLogsInOnlyWhenEnabled()
    {
        standIn.acceptLogin();
        ZApi api;
        // While disabled, start still stores the typed access key but sends no login.
        api.start(QStringLiteral("typed"), standIn.url());
        QTest::qWait(200);
        QCOMPARE(standIn.server().requestCount(), 0);
        QCOMPARE(readSetting(QStringLiteral("Integration/zApiAccessKey")).toString(), QStringLiteral("typed"));
        api.setEnabled(true);
        api.start(QStringLiteral("typed"), standIn.url());
        QVERIFY(standIn.server().waitForRequests(1));
        QTRY_VERIFY(api.isActive());
    }

    void refreshActiveAnswersFromThePreviousLogin()
    {
        standIn.acceptLogin();
        ZApi api;
        api.loadSettings();
        api.setEnabled(true); // switched on, without a login of its own
        QVERIFY(!api.refreshActive()); // no login yet
        QTRY_VERIFY(api.isActive());   // its reply
        QVERIFY(api.refreshActive());
    }

    void disablingDeactivates()
    {
        standIn.acceptLogin();
        ZApi api;
        api.loadSettings();
        api.setEnabled(true); // switched on, without a login of its own
        api.getAuthenticationToken();
        QTRY_VERIFY(api.isActive());
        log.clear();
        QSignalSpy activeChanged(&api, &IntegrationApi::activeChanged);
        // One activeChanged signal and one deactivated line: turning the integration off drops the
        // active state before the call returns.
        api.setEnabled(false);
        QVERIFY(!api.isActive());
        QCOMPARE(activeChanged.count(), 1);
        QCOMPARE(log.lines().count(QStringLiteral("Z Software integration deactivated")), 1);
    }

    void refreshInterval_data()
    {
        QTest::addColumn<QByteArray>("zone");
        QTest::addColumn<QDateTime>("local");
        QTest::addColumn<QString>("text");
        const auto at = [](const char *zone, int y, int m, int d, int h, int min, int s) {
            // Builds a wall-clock time in a named IANA zone, so each row fixes its own UTC offset
            // and daylight saving state.
            return QDateTime(QDate(y, m, d), QTime(h, min, s), QTimeZone(zone));
        };
        // A UTC+10 pharmacy at 08:00 is two hours before UTC midnight.
        QTest::newRow("Sydney 08:00 winter") << QByteArray("Australia/Sydney") << at("Australia/Sydney", 2024, 6, 10, 8, 0, 0)
                                             << "02 hours 00 minutes and 03 seconds";
        // 15:00 in a Sydney winter is 05:00 UTC, 19 hours before the next UTC midnight, plus the 3
        // s margin.
        QTest::newRow("Sydney 15:00 winter") << QByteArray("Australia/Sydney") << at("Australia/Sydney", 2024, 6, 10, 15, 0, 0)
                                             << "19 hours 00 minutes and 03 seconds";
        // In January Sydney is on UTC+11, so 08:00 is 21:00 UTC and the wait grows to three hours.
        QTest::newRow("Sydney 08:00 summer") << QByteArray("Australia/Sydney") << at("Australia/Sydney", 2024, 1, 10, 8, 0, 0)
                                             << "03 hours 00 minutes and 03 seconds";
        // One second to midnight plus the 3 s margin gives 4 s.
        QTest::newRow("UTC 23:59:59") << QByteArray("UTC") << at("UTC", 2024, 6, 10, 23, 59, 59)
                                      << "00 hours 00 minutes and 04 seconds";
        // Exactly at midnight the target is the following one, a full day away, not zero.
        QTest::newRow("UTC midnight") << QByteArray("UTC") << at("UTC", 2024, 6, 10, 0, 0, 0)
                                      << "24 hours 00 minutes and 03 seconds";
        // West of UTC the next UTC midnight can fall on the same local evening.
        QTest::newRow("New York 19:30") << QByteArray("America/New_York") << at("America/New_York", 2024, 6, 10, 19, 30, 0)
                                        << "00 hours 30 minutes and 03 seconds";
        // Under daylight saving, 21:00 in New York is 01:00 UTC, just past midnight, so the wait
        // runs to the next midnight 23 hours later.
        QTest::newRow("New York 21:00") << QByteArray("America/New_York") << at("America/New_York", 2024, 6, 10, 21, 0, 0)
                                        << "23 hours 00 minutes and 03 seconds";
    }

    void refreshInterval()
    {
        QFETCH(QDateTime, local);
        QFETCH(QString, text);
        const qint64 interval = ZLogin::refreshIntervalMs(local);
        QVERIFY(interval > 0);
        QCOMPARE(ZLogin::refreshText(interval), QStringLiteral("Today's token will be refreshed in ") + text);
        // It lands 3 s after a UTC midnight.
        const QDateTime fires = local.addMSecs(interval).toUTC();
        // Checked in UTC, so whatever the zone, the timer lands at 00:00:03 UTC.
        QCOMPARE(fires.time(), QTime(0, 0, 3));
    }

    void versionQuery_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("version");
        // The version is the dotted number inside info.description; the surrounding words, a
        // leading v and a -beta suffix are dropped.
        QTest::newRow("build") << 200 << QByteArray(R"j({"info":{"description":"Z Office API Build 1.0.194 (2024)"}})j") << "1.0.194";
        QTest::newRow("beta") << 200 << QByteArray(R"({"info":{"description":"v1.0.194-beta"}})") << "1.0.194";
        // A description with no number, a missing info object, a non-JSON body and a 404 all leave
        // the version empty.
        QTest::newRow("no number") << 200 << QByteArray(R"({"info":{"description":"none"}})") << "";
        QTest::newRow("no info") << 200 << QByteArray(R"({"openapi":"3.0.1"})") << "";
        QTest::newRow("not JSON") << 200 << QByteArray("<html>") << "";
        QTest::newRow("404") << 404 << QByteArray("{}") << "";
    }

    void versionQuery()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, version);
        standIn.server().setReply("GET", "/swagger/v1/swagger.json", HttpReply::json(body, status));
        ZApi api;
        api.loadSettings();
        api.setEnabled(true); // switched on, without a login of its own
        api.setActive(false);
        QTest::qWait(50);
        QCOMPARE(standIn.server().requestCount(), 0); // inactive: no query
        api.setActive(true);
        // The log line is written in every row, with an empty build when no version was found.
        QTRY_VERIFY(log.lines().contains(QStringLiteral("Z Software API version - Build: ") + version));
        QCOMPARE(api.apiVersion().toString(), version);
        const HttpRequest request = standIn.requestsTo("/swagger/v1/swagger.json").value(0);
        QVERIFY(!request.hasHeader("Authorization"));
    }

    void everyActivationAsksForTheVersion()
    {
        standIn.server().setReply("GET", "/swagger/v1/swagger.json",
                                  HttpReply::json(R"({"info":{"description":"1.2.3"}})"));
        ZApi api;
        api.loadSettings();
        api.setEnabled(true); // switched on, without a login of its own
        QSignalSpy activeChanged(&api, &IntegrationApi::activeChanged);
        api.setActive(true);
        api.setActive(true);
        // setActive emits on every call, even with an unchanged value, and each call asks for the
        // version, so two requests arrive; the activated line is still logged only once.
        QCOMPARE(activeChanged.count(), 2);
        QCOMPARE(log.lines().count(QStringLiteral("Z Software integration activated")), 1);
        QVERIFY(standIn.server().waitForRequests(2));
    }

    // The address is used as typed; the network library sends the path with
    // its doubled slash merged.
    void addressWithATrailingSlash()
    {
        standIn.acceptLogin();
        configure(standIn.url() + QStringLiteral("/"));
        ZApi api;
        api.loadSettings();
        api.setEnabled(true); // switched on, without a login of its own
        api.getAuthenticationToken();
        QVERIFY(standIn.server().waitForRequests(1));
        QCOMPARE(standIn.server().requests().first().path, QByteArray("/Api/Login/user"));
        QTRY_VERIFY(api.isActive());
    }

    void hostOfTheAddress_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("host");
        QTest::newRow("empty") << "" << "";
        QTest::newRow("host and port") << "http://h:8800" << "h";
        QTest::newRow("no colon") << "nocolon" << "";
    }

    void hostOfTheAddress()
    {
        QFETCH(QString, url);
        QFETCH(QString, host);
        QCOMPARE(ZApi::hostOf(url), host);
        // urlForHost rebuilds the address with the http scheme and port 8800, the reverse of the
        // middle row.
        QCOMPARE(ZApi::urlForHost(QStringLiteral("h")), QStringLiteral("http://h:8800"));
    }

    void bufferFileNames()
    {
        // A local subclass of ZApi lists the names of its buffer and zip file members in a fixed
        // order, so one comparison covers them all.
        struct Names : ZApi
        {
            QStringList all() const
            {
                return {scriptBufferFile.fileName(), patientBufferFile.fileName(), scriptZipFile.fileName(),
                        patientZipFile.fileName(), ordersBufferFile.fileName(), ordersZipFile.fileName(),
                        orderStocksBufferFile.fileName(), orderStocksZipFile.fileName(),
                        receiptsBufferFile.fileName(), receiptsZipFile.fileName(),
                        receiptItemsBufferFile.fileName(), receiptItemsZipFile.fileName(),
                        nursingHomeBufferFile.fileName(), nursingHomeZipFile.fileName(),
                        claimScriptsBufferFile.fileName(), claimScriptsZipFile.fileName()};
            }
        } api;
        QStringList expected;
        // Expected order: Script and Patient .json, then their .gzip, then a .json and .gzip pair
        // for each later kind, matching all().
        for (const char *kind : {"Script", "Patient"})
            expected << QStringLiteral("z_initialBuffer%1.json").arg(QLatin1String(kind));
        for (const char *kind : {"Script", "Patient"})
            expected << QStringLiteral("z_initialBuffer%1.gzip").arg(QLatin1String(kind));
        for (const char *kind : {"Orders", "OrderStocks", "Receipts", "ReceiptItems", "NursingHome", "ClaimScripts"})
            expected << QStringLiteral("z_initialBuffer%1.json").arg(QLatin1String(kind))
                     << QStringLiteral("z_initialBuffer%1.gzip").arg(QLatin1String(kind));
        // Every file sits directly in the application's writable data folder.
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QLatin1Char('/');
        for (QString &name : expected)
            name.prepend(folder);
        QCOMPARE(api.all(), expected);
    }
};

TAVRIN_TEST_CORE_MAIN(TestZApiLogin)
#include "test_zapilogin.moc"
