/*
 * Tests the partner office API object against a loopback test server, with its settings written
 * through AppSettings before each object is built. The store and stored helpers open a fresh
 * QSettings on every call, so tests read and write the same persisted values that loadSettings,
 * start and the setters use. Before each test and each data row, init resets the server and the
 * captured log and removes the base URL and subscription-key settings, so every row starts from
 * the same state. signalsDuring records which change signals fire and in what order, so the order
 * in which the setters emit is checked as closely as their results.
 */
#include "frednxt/frednxtofficeapi.h"
#include "frednxt/fredpartnerdefaults.h"

#include "log/logger.h"
#include "settings/appsettings.h"

#include "logcapture.h"
#include "rirestandin.h"
#include "testenvironment.h"

#include <QNetworkReply>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Opens a new QSettings for each read; the scoped pointer deletes it on return, so nothing is
// cached between calls.
QVariant stored(const char *key)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    return settings->value(QLatin1String(key));
}

// An invalid QVariant removes the key instead of writing it, so a row holding QVariant() means
// nothing is stored.
void store(const char *key, const QVariant &value)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    if (value.isValid())
        settings->setValue(QLatin1String(key), value);
    else
        settings->remove(QLatin1String(key));
}

// The names of the signals api emitted while work ran, in order.
QStringList signalsDuring(FredNxtOfficeApi &api, const std::function<void()> &work)
{
    QStringList names;
    // The connections belong to this local context object, so they are dropped when it is
    // destroyed on return and the lambdas never touch names after the call.
    QObject context;
    // Each lambda appends a short tag, and the result is compared as an ordered list, so both the
    // order and the number of emissions count.
    QObject::connect(&api, &FredNxtOfficeApi::apiKeyChanged, &context, [&] { names << "apiKey"; });
    QObject::connect(&api, &IntegrationApi::enabledChanged, &context, [&] { names << "enabled"; });
    QObject::connect(&api, &IntegrationApi::invoicesEnabledChanged, &context, [&] { names << "invoices"; });
    QObject::connect(&api, &IntegrationApi::activeChanged, &context, [&] { names << "active"; });
    work();
    return names;
}

} // namespace

// Rire VEZ Erudad's settings, activation rule and the request every call
// sends, against the loopback stand-in of the partner's API.
class TestFredNxtOffice : public QObject
{
    Q_OBJECT

private:
    // Started once in initTestCase and reset before every test, so recorded requests and canned
    // replies never carry over.
    RireStandIn standIn;
    LogCapture log;
    // The exact log lines counted below; a change in wording makes the counts zero.
    const QString activated = QStringLiteral("Info: Rire VEZ Erudad API integration activated");
    const QString deactivated = QStringLiteral("Info: Rire VEZ Erudad API deactivated");

    // Settings as the dialog would have left them.
    void storeState(const QVariant &key, const QVariant &enabled, const QVariant &invoices = QVariant())
    {
        // invoices defaults to an invalid QVariant, which store turns into removing the key.
        store(FredNxtOfficeApi::apiKeyKey, key);
        store(FredNxtOfficeApi::enabledKey, enabled);
        store(FredNxtOfficeApi::invoicesEnabledKey, invoices);
    }

private slots:
    void initTestCase()
    {
        // Routes Qt messages through the application logger before any API object exists, so the
        // lines the tests count go through it.
        qInstallMessageHandler(Logger::loggerMessageHandler);
        QVERIFY(standIn.start());
    }

    void init()
    {
        // init runs before every test function and every data row, so a base URL or subscription
        // key left by one row cannot leak into the next.
        standIn.reset();
        log.clear();
        store(FredNxtOfficeApi::baseUrlKey, QVariant());
        store(FredPartnerDefaults::tpiSubscriptionKeyKey, QVariant());
    }

    void constructedQuietAndInactive()
    {
        // A key and the enabled flag are stored, but the constructor does not read them: every
        // flag stays off and the key empty until loadSettings runs.
        storeState("stored key", true);
        FredNxtOfficeApi api;
        QVERIFY(!api.isActive() && !api.isEnabled() && !api.isInvoicesEnabled() && !api.isPrescriptionsEnabled());
        QCOMPARE(api.apiKey(), QString());
        QCOMPARE(api.error(), QString());
        QCOMPARE(api.dispensingName(), QStringLiteral("fredNxtOffice"));
        // The default timeout is 300000 ms, five minutes; requestTimeoutSetting falls back to the
        // same value.
        QCOMPARE(api.requestTimeoutMs(), 300000);
        QCOMPARE(api.baseUrl(), QUrl(QStringLiteral("https://dvd-api.example.com")));
        // Construction must log nothing, not even a deactivation.
        QVERIFY(log.lines().isEmpty());
    }

    // loadSettings: key, enabled (the invoices flag with it), the invoices
    // flag as stored, then active = enabled, a key or not.
    void loadSettings_data()
    {
        QTest::addColumn<QVariant>("key");
        QTest::addColumn<QVariant>("enabled");
        QTest::addColumn<QVariant>("invoices");
        QTest::addColumn<bool>("active");
        // The third row shows that active follows enabled alone, with no key. The fourth shows
        // that a stored invoices flag of true is overridden when the integration is disabled.
        QTest::newRow("nothing stored") << QVariant() << QVariant() << QVariant() << false;
        QTest::newRow("enabled with a key") << QVariant("k") << QVariant(true) << QVariant(false) << true;
        QTest::newRow("enabled without a key") << QVariant() << QVariant(true) << QVariant() << true;
        QTest::newRow("disabled, invoices stored on") << QVariant("k") << QVariant(false) << QVariant(true) << false;
    }

    void loadSettings()
    {
        QFETCH(QVariant, key);
        QFETCH(QVariant, enabled);
        QFETCH(QVariant, invoices);
        QFETCH(bool, active);
        storeState(key, enabled, invoices);
        FredNxtOfficeApi api;
        // Only loadSettings runs inside the recorder, so the construction above contributes no
        // names.
        const QStringList emitted = signalsDuring(api, [&] { api.loadSettings(); });
        // Disabling clears active on the way, and says so.
        const QStringList expected = enabled.toBool()
            ? QStringList{"apiKey", "enabled", "invoices", "invoices", "active"}
            : QStringList{"apiKey", "enabled", "active", "invoices", "invoices", "active"};
        // When disabled, disabling clears active first, then the invoices flag is set twice (once
        // by the enabled change, once from storage), then active is set again. Enabling never
        // touches active on the way, so that row has a single active at the end.
        QCOMPARE(emitted, expected);
        QCOMPARE(api.apiKey(), key.toString());
        QCOMPARE(api.isEnabled(), enabled.toBool());
        // The invoices flag ends equal to enabled, not to the stored value: in the last row, true
        // is stored and false comes out.
        QCOMPARE(api.isInvoicesEnabled(), enabled.toBool());
        QCOMPARE(api.isActive(), active);
        QVERIFY(!api.isPrescriptionsEnabled());
        QCOMPARE(stored(FredNxtOfficeApi::apiKeyKey).toString(), key.toString());
        // The stored invoices flag is rewritten to match, so the value kept in storage is
        // corrected as well.
        QCOMPARE(stored(FredNxtOfficeApi::invoicesEnabledKey).toBool(), enabled.toBool());
        // Exactly one activation line when active, none otherwise.
        QCOMPARE(log.count(activated), active ? 1 : 0);
    }

    // loadSettings activates without a key. testConnection only reports failure and leaves active
    // alone. refreshActive recomputes active, turns it off and logs once. Once a key is set, both
    // calls succeed and the integration reactivates.
    void enabledWithoutKeyIsDeactivatedByRefresh()
    {
        storeState(QVariant(), true);
        FredNxtOfficeApi api;
        api.loadSettings();
        QVERIFY(api.isActive());
        QVERIFY(!api.testConnection());
        QVERIFY(api.isActive()); // the test changes nothing
        QVERIFY(!api.refreshActive());
        QVERIFY(!api.isActive());
        QCOMPARE(log.count(deactivated), 1);
        api.setApiKey(QStringLiteral("k"));
        QVERIFY(api.testConnection());
        QVERIFY(api.refreshActive());
        QVERIFY(api.isActive());
    }

    void start_data()
    {
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("active");
        // start leaves the integration active only when it is enabled and the key is non-empty.
        QTest::newRow("enabled, a key") << true << "k" << true;
        QTest::newRow("enabled, empty key") << true << "" << false;
        QTest::newRow("disabled, a key") << false << "k" << false;
    }

    void start()
    {
        QFETCH(bool, enabled);
        QFETCH(QString, key);
        QFETCH(bool, active);
        FredNxtOfficeApi api;
        api.setEnabled(enabled);
        // Forcing active on first makes the rows prove that start turns it off, rather than merely
        // never turning it on.
        api.setActive(true);
        api.start(key);
        QCOMPARE(api.apiKey(), key);
        // start stores the key even when it is empty.
        QCOMPARE(stored(FredNxtOfficeApi::apiKeyKey).toString(), key);
        QCOMPARE(api.isActive(), active);
    }

    void setEnabledMovesTheInvoicesFlag()
    {
        storeState("k", false, false);
        FredNxtOfficeApi api;
        QStringList emitted = signalsDuring(api, [&] { api.setEnabled(true); });
        // Enabling emits enabled and then invoices; active is not emitted at all.
        QCOMPARE(emitted, (QStringList{"enabled", "invoices"}));
        QVERIFY(api.isInvoicesEnabled());
        QVERIFY(stored(FredNxtOfficeApi::enabledKey).toBool());
        QVERIFY(stored(FredNxtOfficeApi::invoicesEnabledKey).toBool());
        QVERIFY(!api.isActive()); // enabling does not activate

        // Disabling an inactive integration logs nothing but still says so.
        emitted = signalsDuring(api, [&] { api.setEnabled(false); });
        // Disabling emits active between enabled and invoices even though active was already
        // false.
        QCOMPARE(emitted, (QStringList{"enabled", "active", "invoices"}));
        QVERIFY(!log.contains(deactivated));
        QVERIFY(!stored(FredNxtOfficeApi::invoicesEnabledKey).toBool());

        // Once the integration is actually active, disabling turns it off and logs the
        // deactivation exactly once.
        api.setEnabled(true);
        api.setActive(true);
        api.setEnabled(false);
        QVERIFY(!api.isActive());
        QCOMPARE(log.count(deactivated), 1);
    }

    void setActiveLogsChangesOnly()
    {
        FredNxtOfficeApi api;
        api.setEnabled(true);
        // activeChanged fires on every setActive call, including a repeat of the same value, while
        // the log records only real transitions.
        QSignalSpy changed(&api, &IntegrationApi::activeChanged);
        api.setActive(true);
        api.setActive(true);
        // Two emissions for two identical calls, but only one activation line below.
        QCOMPARE(changed.count(), 2);
        QCOMPARE(log.count(activated), 1);
        api.setActive(false);
        api.setActive(false);
        QCOMPARE(changed.count(), 4);
        QCOMPARE(log.count(deactivated), 1);
    }

    // The headers of every request, in their order, the key sent even when
    // empty; the subscription key from the partner layer's setting.
    void requestHeaders_data()
    {
        QTest::addColumn<QString>("apiKey");
        QTest::addColumn<QVariant>("subscriptionKey");
        // The first two rows keep no subscription-key setting, so the compiled default from
        // FredPartnerDefaults is expected; the third row overrides it.
        QTest::newRow("the built-in subscription key") << "pharmacy-key" << QVariant();
        QTest::newRow("empty API key") << "" << QVariant();
        QTest::newRow("subscription key from the setting") << "pharmacy-key" << QVariant("0123456789abcdef");
    }

    void requestHeaders()
    {
        QFETCH(QString, apiKey);
        QFETCH(QVariant, subscriptionKey);
        store(FredPartnerDefaults::tpiSubscriptionKeyKey, subscriptionKey);
        FredNxtOfficeApi api;
        // Points the object at the loopback server.
        standIn.configure(api);
        api.setApiKey(apiKey);
        // The caller owns the returned reply and deletes it once finished.
        QNetworkReply *reply = api.sendGetRequest(api.partnerUrl(QStringLiteral("/tpi/v1.2/Orders")));
        QTRY_VERIFY(reply->isFinished());
        delete reply;
        // value(0) yields a default HttpRequest when nothing arrived, so a missing request fails
        // the method comparison instead of crashing.
        const HttpRequest request = standIn.server().requests().value(0);
        QCOMPARE(request.method, QByteArray("GET"));
        QByteArrayList ours;
        const QByteArrayList names{"Content-Type", "Accept", "Cache-Control", "Ocp-Apim-Subscription-Key", "FredApiKey"};
        // Only the five named headers are kept, in arrival order, so headers the network stack
        // adds on its own do not affect the comparison.
        for (const auto &header : request.headers) {
            if (names.contains(header.first))
                ours << header.first + ": " + header.second;
        }
        // The expected key is either the setting's bytes or the compiled default.
        const QByteArray key = subscriptionKey.isValid() ? subscriptionKey.toByteArray()
                                                         : QByteArray(FredPartnerDefaults::defaultTpiSubscriptionKey);
        // An empty API key still produces the FredApiKey header, with nothing after the colon.
        QCOMPARE(ours, (QByteArrayList{"Content-Type: application/json", "Accept: */*", "Cache-Control: no-cache",
                                       "Ocp-Apim-Subscription-Key: " + key, "FredApiKey: " + apiKey.toUtf8()}));
        // Keys are never logged.
        QVERIFY(!log.contains(QString::fromLatin1(key)));
    }

    void ordersQuery_data()
    {
        // The from value is widened to the start of its day and the to value to the end of its
        // day: 07:08:09 becomes T00:00:00 and 01:02:03 becomes T23:59:59. A null bound is left
        // out, and two null bounds give an empty query.
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QByteArray>("query");
        const QDateTime from(QDate(2024, 3, 5), QTime(7, 8, 9));
        const QDateTime to(QDate(2024, 3, 6), QTime(1, 2, 3));
        QTest::newRow("both") << from << to << QByteArray("fromDate=2024-03-05T00:00:00&toDate=2024-03-06T23:59:59");
        QTest::newRow("from only") << from << QDateTime() << QByteArray("fromDate=2024-03-05T00:00:00");
        QTest::newRow("to only") << QDateTime() << to << QByteArray("toDate=2024-03-06T23:59:59");
        QTest::newRow("neither") << QDateTime() << QDateTime() << QByteArray();
    }

    void ordersQuery()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QByteArray, query);
        FredNxtOfficeApi api;
        standIn.configure(api);
        // An empty order list lets the import succeed without any further lookups, so only the
        // orders request is recorded.
        standIn.orders(QJsonArray());
        ImportResult result;
        runImport(api, from, to, result);
        QVERIFY(result.ok);
        const QList<HttpRequest> requests = standIn.requestsTo(RireStandIn::ordersPath);
        // Exactly one orders request per import.
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().path, QByteArray(RireStandIn::ordersPath));
        QCOMPARE(requests.first().rawQuery, query);
    }

    // Each key is one path segment on the wire, whatever it holds; ordinary
    // keys look as they are.
    void pathSegments_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QByteArray>("segment");
        // Unreserved characters (letters, digits, "-", "_", ".", "~") pass through. "/", "?", "=",
        // "#" and spaces are percent-encoded, and non-ASCII text is sent as UTF-8 bytes, so é
        // becomes %C3%A9.
        QTest::newRow("barcode") << "9300601123456" << QByteArray("9300601123456");
        QTest::newRow("code with a dash") << "SIG-01_x.y~" << QByteArray("SIG-01_x.y~");
        QTest::newRow("slash") << "93/01" << QByteArray("93%2F01");
        QTest::newRow("query and fragment") << "93?a=1#f" << QByteArray("93%3Fa%3D1%23f");
        QTest::newRow("climbing inside") << "../Vendors" << QByteArray("..%2FVendors");
        QTest::newRow("blanks") << " 93 01 " << QByteArray("%2093%2001%20");
        QTest::newRow("non-ASCII") << QStringLiteral("93é01") << QByteArray("93%C3%A901");
        // A "%" already in the key is encoded again, so "%2F" reaches the server as the literal
        // text "%252F" and never as a slash.
        QTest::newRow("percent") << "93%2F01" << QByteArray("93%252F01");
    }

    void pathSegments()
    {
        QFETCH(QString, key);
        QFETCH(QByteArray, segment);
        FredNxtOfficeApi api;
        standIn.configure(api);
        // Both lookups start at once and run together.
        auto drugs = api.getDrugsByBarcodes({key});
        auto vendor = api.getVendorByCode(key);
        // Waits for both requests to arrive, then for both results to be ready.
        QTRY_COMPARE(standIn.server().requestCount(), 2);
        QTRY_VERIFY(drugs.isReady() && vendor.isReady());
        const QList<HttpRequest> requests = standIn.server().requests();
        QByteArrayList paths{requests.at(0).path, requests.at(1).path};
        // The arrival order of the two requests is not fixed, so the paths are sorted before they
        // are compared.
        std::sort(paths.begin(), paths.end());
        QCOMPARE(paths, (QByteArrayList{RireStandIn::drugsPath + segment, RireStandIn::vendorsPath + segment}));
        // The key never spills into a query string, even when it contains "?".
        QVERIFY(requests.at(0).rawQuery.isEmpty() && requests.at(1).rawQuery.isEmpty());
    }

    // "." and ".." would name another resource however they are written:
    // no request, and no such record.
    void dotSegmentsAreNotAskedFor()
    {
        FredNxtOfficeApi api;
        standIn.configure(api);
        for (const QString &key : {QStringLiteral("."), QStringLiteral("..")}) {
            auto drugs = api.getDrugsByBarcodes({key});
            auto vendor = api.getVendorByCode(key);
            // Both results are ready at once, with no network round trip.
            QVERIFY(drugs.isReady() && vendor.isReady());
        }
        // Gives any request that was sent anyway time to reach the server before the count is
        // checked.
        QTest::qWait(50);
        QCOMPARE(standIn.server().requestCount(), 0);
        // Two keys times two lookups give four refusal lines.
        QCOMPARE(log.count(QStringLiteral("cannot be looked up")), 4);
    }

    void baseUrlSetting_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<QUrl>("base");
        QTest::addColumn<bool>("warned");
        // Only the scheme, host and port are kept, and any path is dropped. A value with no
        // scheme, or with a scheme other than http or https, falls back to the built-in base URL
        // and logs a warning.
        QTest::newRow("missing") << QVariant() << QUrl("https://dvd-api.example.com") << false;
        QTest::newRow("host and port") << QVariant("http://127.0.0.1:8123") << QUrl("http://127.0.0.1:8123") << false;
        QTest::newRow("path ignored") << QVariant("https://h.example.net/tpi") << QUrl("https://h.example.net") << false;
        QTest::newRow("no scheme") << QVariant("h.example.net") << QUrl("https://dvd-api.example.com") << true;
        QTest::newRow("ftp") << QVariant("ftp://h.example.net") << QUrl("https://dvd-api.example.com") << true;
    }

    void baseUrlSetting()
    {
        QFETCH(QVariant, setting);
        QFETCH(QUrl, base);
        QFETCH(bool, warned);
        store(FredNxtOfficeApi::baseUrlKey, setting);
        FredNxtOfficeApi api;
        api.loadSettings();
        QCOMPARE(api.baseUrl(), base);
        QCOMPARE(api.partnerUrl(QStringLiteral("/tpi/v1.2/Orders")).toString(),
                 base.toString() + QStringLiteral("/tpi/v1.2/Orders"));
        // The warning is detected by the setting's key appearing in the log.
        QCOMPARE(log.contains(QLatin1String(FredNxtOfficeApi::baseUrlKey)), warned);
    }

    void requestTimeoutSetting_data()
    {
        QTest::addColumn<QVariant>("setting");
        QTest::addColumn<int>("timeout");
        // Only a positive integer is used; zero, negative and non-numeric values fall back to
        // 300000.
        QTest::newRow("missing") << QVariant() << 300000;
        QTest::newRow("set") << QVariant(1500) << 1500;
        QTest::newRow("zero") << QVariant(0) << 300000;
        QTest::newRow("negative") << QVariant(-5) << 300000;
        QTest::newRow("text") << QVariant("soon") << 300000;
    }

    void requestTimeoutSetting()
    {
        QFETCH(QVariant, setting);
        QFETCH(int, timeout);
        store(FredNxtOfficeApi::requestTimeoutKey, setting);
        // Points the request at the loopback server so it never leaves the machine.
        store(FredNxtOfficeApi::baseUrlKey, standIn.server().baseUrl().toString());
        FredNxtOfficeApi api;
        api.loadSettings();
        QCOMPARE(api.requestTimeoutMs(), timeout);
        QNetworkReply *reply = api.sendGetRequest(api.partnerUrl(QStringLiteral("/x")));
        // The timeout travels with the request itself, where RestRequest::timeoutOf reads it back.
        QCOMPARE(RestRequest::timeoutOf(reply->request()), timeout);
        // Only the outgoing request is checked, so the reply is aborted rather than awaited.
        reply->abort();
        delete reply;
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredNxtOffice)
#include "test_frednxtoffice.moc"
