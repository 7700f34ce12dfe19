#include "rest/compounddirect.h"

#include "compounddirectstandin.h"
#include "core/restreply.h"
#include "heldreplies.h"
#include "asyncread.h"
#include "log/logger.h"
#include "logcapture.h"
#include "records/integrationitem.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

#include <utility>

using QueryItems = QList<QPair<QString, QString>>;
// These declarations let QueryItems, HttpReply and lists of replies travel through QTest data
// columns.
Q_DECLARE_METATYPE(QueryItems)
Q_DECLARE_METATYPE(HttpReply)
Q_DECLARE_METATYPE(QList<HttpReply>)

namespace {

using Read = ReadAnswer<IntegrationItem>;

QSettings *settingsFile()
{
    return AppSettings::open();
}

// Each read and each write opens its own settings object and closes it at scope end, so a value is
// stored before the integration reads it.
QVariant stored(const char *key)
{
    QScopedPointer<QSettings> settings(settingsFile());
    return settings->value(QLatin1String(key));
}

void store(const char *key, const QVariant &value)
{
    QScopedPointer<QSettings> settings(settingsFile());
    // An invalid QVariant removes the key, which lets a case make a setting absent rather than
    // empty.
    if (value.isValid())
        settings->setValue(QLatin1String(key), value);
    else
        settings->remove(QLatin1String(key));
}

// Every answer gets a time-out no busy machine reaches; a silence is
// waited out at the short one.
constexpr int requestTimeoutMs = 60000;
// 500 ms keeps a silent reply's wait short, and it is the figure the expected "no answer within
// 500 ms" messages quote.
constexpr int silenceTimeoutMs = 500;

// Builds a page from ids alone: page({1, 2}, "p2") holds scripts 1 and 2 and the token "p2".
QByteArray page(std::initializer_list<int> ids, const QString &token = QString())
{
    QJsonArray scripts;
    for (int id : ids)
        scripts.append(CompoundDirectStandIn::script(id));
    return CompoundDirectStandIn::page(scripts, token);
}

} // namespace

// Compound Direct against its TLS stand-in on loopback: the settings and
// their setters, the address made from the domain, the query of each page,
// the paging and every way a poll fails, and the connection test.
class TestCompoundDirect : public QObject
{
    Q_OBJECT

private:
    CompoundDirectStandIn standIn;
    LogCapture log;
    QScopedPointer<CompoundDirect> api;
    // from and to fall on different days, and from carries 4 ms, so the milliseconds of startDate
    // are checked too.
    const QDateTime from{QDate(2024, 3, 5), QTime(7, 8, 9, 4)};
    const QDateTime to{QDate(2024, 3, 6), QTime(18, 30)};
    // Set when a row switched to the short time-out, so that the next init restores the long one.
    bool silenceTimeoutSet = false;

    void read(Read &result, const QDateTime &start, const QDateTime &end)
    {
        // ignoreRemoved is passed as true, and waitForRead checks that it comes back in the
        // signal.
        waitForRead<IntegrationItem>(*api, [&] { api->getScripts(start, end, true); },
                                     &IntegrationApi::getScriptsComplete, &IntegrationApi::getScriptsFailed, result);
    }

    // What connect() stored, back in the file and in the object.
    void restore(int timeoutMs = requestTimeoutMs)
    {
        CompoundDirectStandIn::storeSettings(standIn.url(), timeoutMs);
        // The host key is removed so that a host stored by a case does not linger into the next
        // one.
        store(CompoundDirect::apiHostKey, QVariant());
        // Loading runs the connection test, so an empty page must be scripted first or the object
        // would not become active.
        standIn.answerPages({CompoundDirectStandIn::page({})});
        api->loadSettings();
        QVERIFY(api->isActive());
    }

    // For a row that waits out a silence: the short time-out, until the
    // next row begins.
    void waitOutSilences()
    {
        restore(silenceTimeoutMs);
        silenceTimeoutSet = true;
        // restore's own connection test and its log lines are cleared, so the row sees only its
        // own requests.
        standIn.server().clearRequests();
        log.clear();
    }

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Logger::loggerMessageHandler);
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        api.reset(new CompoundDirect);
        QVERIFY(standIn.connect(*api, requestTimeoutMs));
    }

    void init()
    {
        // std::exchange clears the flag as it reads it, so the long time-out is restored only
        // once, at the row after a silence.
        if (std::exchange(silenceTimeoutSet, false))
            restore();
        standIn.server().clearReplies();
        standIn.server().clearRequests();
        // A case that ended with the object inactive does not carry that state into the next case.
        if (!api->isActive())
            api->setActive(true);
        log.clear();
    }

    void cleanupTestCase()
    {
        api.reset();
        // Every IntegrationItem created during the run must be gone once the integration is
        // deleted.
        QCOMPARE(IntegrationItem::liveCount(), 0);
    }

    // What QML sees, in order: the error signal, the four invokable
    // operations, and the properties active, enabled and error.
    void metaObject()
    {
        const QMetaObject &meta = CompoundDirect::staticMetaObject;
        QStringList own;
        // Starting at methodOffset takes only the methods CompoundDirect declares itself, leaving
        // out inherited ones.
        for (int i = meta.methodOffset(); i < meta.methodCount(); ++i)
            own << QString::fromLatin1(meta.method(i).methodSignature());
        QCOMPARE(own, QStringList({"errorChanged()", "start(QString,QString,QString)", "getApiKey()", "getApiSecret()",
                                   "getDomainName()"}));
        QStringList properties;
        for (int i = 0; i < meta.propertyCount(); ++i) {
            const QMetaProperty property = meta.property(i);
            // objectName belongs to QObject and is skipped; a trailing "=" marks a writable
            // property, so enabled is the only one that can be set.
            if (QLatin1String(property.name()) != QLatin1String("objectName"))
                properties << QString::fromLatin1(property.name()) + (property.isWritable() ? "=" : "");
        }
        QCOMPARE(properties, QStringList({"active", "enabled=", "error"}));
        QCOMPARE(api->dispensingName(), QStringLiteral("compounddirect"));
        // The time-out stored by initTestCase arrived through loadSettings.
        QCOMPARE(api->requestTimeoutMs(), requestTimeoutMs);
    }

    void keyAndSecret_data()
    {
        QTest::addColumn<QString>("token");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("secret");
        // The rows fix how the token splits: the exact "Bearer " prefix is dropped, even when it
        // appears twice; a second bar keeps the key but empties the secret; a leading bar gives an
        // empty key.
        QTest::newRow("key and secret") << "Bearer k3y|s3cret" << "k3y" << "s3cret";
        QTest::newRow("no |") << "Bearer k3y" << "k3y" << "";
        QTest::newRow("two |") << "Bearer k3y|s3|cret" << "k3y" << "";
        QTest::newRow("empty key and secret") << "Bearer |" << "" << "";
        QTest::newRow("empty token") << "" << "" << "";
        QTest::newRow("Bearer twice") << "Bearer Bearer k|s" << "k" << "s";
        QTest::newRow("lower-case bearer stays") << "bearer k|s" << "bearer k" << "s";
        QTest::newRow("| first") << "|s" << "" << "s";
    }

    void keyAndSecret()
    {
        QFETCH(QString, token);
        QFETCH(QString, key);
        QFETCH(QString, secret);
        const QString before = api->bearerToken();
        api->setBearerToken(token);
        QCOMPARE(api->getApiKey(), key);
        QCOMPARE(api->getApiSecret(), secret);
        // setBearerToken writes straight through to the settings.
        QCOMPARE(stored(CompoundDirect::bearerTokenKey).toString(), token);
        api->setBearerToken(before);
    }

    // start() on an integration that is switched off: it stores, and never
    // tests.
    void startComposesTheUrl_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("domain");
        QTest::addColumn<QString>("storedDomain");
        QTest::addColumn<QString>("url");
        const QString path = QLatin1String(CompoundDirect::scriptsPath);
        const QString host = QStringLiteral("api.partner.example");
        QTest::newRow("domain") << host << "pharmacy42" << "pharmacy42" << "https://pharmacy42." + host + path;
        QTest::newRow("trimmed") << host << " \tPharm-42 " << "Pharm-42" << "https://Pharm-42." + host + path;
        QTest::newRow("63 characters") << host << QString(63, 'a') << QString(63, 'a')
                                       << "https://" + QString(63, 'a') + "." + host + path;
        QTest::newRow("host trimmed") << " " + host + " " << "p" << "p" << "https://p." + host + path;
    }

    void startComposesTheUrl()
    {
        QFETCH(QString, host);
        QFETCH(QString, domain);
        QFETCH(QString, storedDomain);
        QFETCH(QString, url);
        store(CompoundDirect::apiHostKey, host);
        // A fresh object is used instead of api, so the shared one keeps its connection; this one
        // has never loaded settings and is disabled.
        CompoundDirect other;
        QVERIFY(!other.isEnabled());
        other.start(QStringLiteral("the key"), QStringLiteral("a+secret|"), domain);
        QCOMPARE(other.urlString(), url);
        QCOMPARE(other.getDomainName(), storedDomain);
        // The key and secret are joined with "|" exactly as given, so a secret that contains "+"
        // or "|" is stored unchanged.
        QCOMPARE(other.bearerToken(), QStringLiteral("Bearer the key|a+secret|"));
        QCOMPARE(other.error(), QString());
        QCOMPARE(stored(CompoundDirect::urlStringKey).toString(), url);
        QCOMPARE(stored(CompoundDirect::domainNameKey).toString(), storedDomain);
        QCOMPARE(stored(CompoundDirect::bearerTokenKey).toString(), QStringLiteral("Bearer the key|a+secret|"));
        // The wait gives any stray connection test time to arrive before the request count is
        // checked.
        QTest::qWait(50);
        QCOMPARE(standIn.server().requestCount(), 0);
        restore();
    }

    // A domain that is more than one host label would move the bearer token
    // to another host: refused, nothing stored.
    void refusedDomains_data()
    {
        QTest::addColumn<QString>("domain");
        QTest::newRow("path") << "evil.example/";
        QTest::newRow("user info") << "x@evil.example#";
        QTest::newRow("two labels") << "pharmacy.evil";
        QTest::newRow("port") << "pharmacy:443";
        QTest::newRow("blank inside") << "phar macy";
        QTest::newRow("empty") << "";
        QTest::newRow("blanks only") << "   ";
        QTest::newRow("64 characters") << QString(64, 'a');
        QTest::newRow("non-ASCII") << QStringLiteral("ph\u00e4rmacy");
        QTest::newRow("query") << "p?x=1";
    }

    void refusedDomains()
    {
        QFETCH(QString, domain);
        // A valid host is stored, so the refusal can only come from the domain.
        store(CompoundDirect::apiHostKey, QStringLiteral("api.partner.example"));
        const QString token = api->bearerToken();
        const QString url = api->urlString();
        QSignalSpy errorChanged(api.data(), &CompoundDirect::errorChanged);
        api->start(QStringLiteral("key"), QStringLiteral("secret"), domain);
        // errorChanged fires once, and everything else, both stored and in the object, stays as
        // connect() left it, with the object still active and no request sent.
        QCOMPARE(errorChanged.count(), 1);
        QVERIFY(api->error().startsWith(QLatin1String("Invalid pharmacy domain")));
        QCOMPARE(api->bearerToken(), token);
        QCOMPARE(api->urlString(), url);
        QCOMPARE(api->getDomainName(), QStringLiteral("standin"));
        QCOMPARE(stored(CompoundDirect::bearerTokenKey).toString(), token);
        QCOMPARE(stored(CompoundDirect::urlStringKey).toString(), url);
        QCOMPARE(stored(CompoundDirect::domainNameKey).toString(), QStringLiteral("standin"));
        QVERIFY(api->isActive());
        QCOMPARE(standIn.server().requestCount(), 0);
        restore();
        // restore's successful load clears the error again.
        QCOMPARE(api->error(), QString());
    }

    // Without the partner's host there is no address: the credentials are
    // kept, the old address goes, and error says what is missing.
    void startWithoutAnApiHost()
    {
        // An empty host string is stored rather than the key being removed.
        store(CompoundDirect::apiHostKey, QString());
        QVERIFY(api->isEnabled());
        api->start(QStringLiteral("new key"), QStringLiteral("new secret"), QStringLiteral("pharmacy7"));
        QCOMPARE(api->bearerToken(), QStringLiteral("Bearer new key|new secret"));
        QCOMPARE(api->getDomainName(), QStringLiteral("pharmacy7"));
        QCOMPARE(api->urlString(), QString());
        QCOMPARE(stored(CompoundDirect::urlStringKey).toString(), QString());
        const QString error = api->error();
        QVERIFY(error.contains(QLatin1String(CompoundDirect::apiHostKey)));
        QVERIFY(!api->isActive());
        // A later test (the handler's poll asks again) sends nothing and still says why.
        QVERIFY(!api->refreshActive());
        // refreshActive keeps the earlier message instead of replacing it.
        QCOMPARE(api->error(), error);
        QTest::qWait(50);
        QCOMPARE(standIn.server().requestCount(), 0);
        restore();
    }

    // Enabled, start tests the connection at the address it made. The domain
    // "127" and the host "0.0.1:<port>" make the stand-in's own address.
    void startTestsWhenEnabled()
    {
        store(CompoundDirect::apiHostKey, QStringLiteral("0.0.1:%1").arg(standIn.server().port()));
        // The object is made inactive first, so becoming active can only come from start's own
        // test.
        api->setActive(false);
        standIn.answerPages({CompoundDirectStandIn::page({})});
        api->start(QStringLiteral("k"), QStringLiteral("s"), QStringLiteral("127"));
        QCOMPARE(api->urlString(), standIn.url());
        QVERIFY(api->isActive());
        // Exactly one request is sent, the connection test, and it carries the new key and secret.
        QCOMPARE(standIn.requests().size(), 1);
        QCOMPARE(standIn.requests().first().header("Authorization"), QByteArray("Bearer k|s"));
        QVERIFY(log.contains(QStringLiteral("Compound Direct integration activated")));
        restore();
    }

    // loadSettings reads the five keys in order and writes the three texts
    // back; a missing enabled flag is not written, prescriptions default on.
    void loadSettingsWithNothingStored()
    {
        // Every key is removed, so nothing stored by connect() can reach the fresh object.
        for (const char *key : {CompoundDirect::bearerTokenKey, CompoundDirect::urlStringKey,
                                CompoundDirect::domainNameKey, CompoundDirect::enabledKey,
                                CompoundDirect::prescriptionsEnabledKey, CompoundDirect::requestTimeoutKey})
            store(key, QVariant());
        CompoundDirect fresh;
        QSignalSpy prescriptions(&fresh, &IntegrationApi::prescriptionsEnabledChanged);
        fresh.loadSettings();
        QVERIFY(!fresh.isEnabled());
        QVERIFY(!fresh.isActive());
        QVERIFY(fresh.isPrescriptionsEnabled());
        // Loading announces the prescriptions default once, even though nothing was stored.
        QCOMPARE(prescriptions.count(), 1);
        QCOMPARE(fresh.requestTimeoutMs(), CompoundDirect::defaultRequestTimeoutMs);
        QScopedPointer<QSettings> settings(settingsFile());
        for (const char *key : {CompoundDirect::bearerTokenKey, CompoundDirect::urlStringKey,
                                CompoundDirect::domainNameKey}) {
            // The three texts are written back as empty strings, so their keys exist afterwards.
            QVERIFY2(settings->contains(QLatin1String(key)), key);
            QCOMPARE(settings->value(QLatin1String(key)).toString(), QString());
        }
        QVERIFY(!settings->contains(QLatin1String(CompoundDirect::enabledKey)));
        QVERIFY(!settings->contains(QLatin1String(CompoundDirect::prescriptionsEnabledKey)));
        QCOMPARE(standIn.server().requestCount(), 0);
        restore();
    }

    void requestTimeoutSetting_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<int>("timeoutMs");
        QTest::newRow("stored") << QVariant(1234) << 1234;
        // Zero, negative and non-numeric values all fall back to the default; only the positive
        // stored number is used as it is.
        QTest::newRow("zero") << QVariant(0) << CompoundDirect::defaultRequestTimeoutMs;
        QTest::newRow("negative") << QVariant(-5) << CompoundDirect::defaultRequestTimeoutMs;
        QTest::newRow("text") << QVariant("soon") << CompoundDirect::defaultRequestTimeoutMs;
    }

    void requestTimeoutSetting()
    {
        QFETCH(QVariant, value);
        QFETCH(int, timeoutMs);
        store(CompoundDirect::requestTimeoutKey, value);
        // Disabled, so loadSettings makes no connection test and the object sends nothing by
        // itself.
        store(CompoundDirect::enabledKey, false);
        CompoundDirect other;
        other.loadSettings();
        QCOMPARE(other.requestTimeoutMs(), timeoutMs);
        // The time-out is read from the request that the sent reply carries, as RestRequest
        // records it; the reply is then aborted at once.
        QNetworkReply *reply = other.sendGetRequest(standIn.url(), QUrlQuery());
        QCOMPARE(RestRequest::timeoutOf(reply->request()), timeoutMs);
        reply->abort();
        restore();
    }

    // Only a change is acted on: written, signalled, and a switch-off clears active.
    void setEnabledOnAChangeOnly()
    {
        QVERIFY(api->isEnabled());
        QSignalSpy enabled(api.data(), &IntegrationApi::enabledChanged);
        // A marker value that any write would overwrite: setting the same state must leave it in
        // place.
        store(CompoundDirect::enabledKey, QStringLiteral("untouched"));
        api->setEnabled(true);
        QCOMPARE(enabled.count(), 0);
        QCOMPARE(stored(CompoundDirect::enabledKey).toString(), QStringLiteral("untouched"));

        api->setEnabled(false);
        QCOMPARE(enabled.count(), 1);
        QCOMPARE(stored(CompoundDirect::enabledKey).toBool(), false);
        // Switching off also clears active and writes a single deactivation line.
        QVERIFY(!api->isActive());
        QCOMPARE(log.count(QStringLiteral("Compound Direct integration deactivated")), 1);

        // Switching on does not test the connection.
        api->setEnabled(true);
        QCOMPARE(enabled.count(), 2);
        QCOMPARE(stored(CompoundDirect::enabledKey).toBool(), true);
        QVERIFY(!api->isActive());
        QCOMPARE(standIn.server().requestCount(), 0);
    }

    void activationLinesOnAChangeOnly()
    {
        api->setActive(false);
        log.clear();
        QSignalSpy active(api.data(), &IntegrationApi::activeChanged);
        // Starting from inactive, these four calls change the state only twice. The spy still
        // counts four, because activeChanged is emitted on every call, while a log line is written
        // only on a real change.
        api->setActive(false);
        api->setActive(true);
        api->setActive(true);
        api->setActive(false);
        QCOMPARE(active.count(), 4);
        QCOMPARE(log.lines(), QStringList({"Compound Direct integration activated",
                                           "Compound Direct integration deactivated"}));
    }

    void query_data()
    {
        QTest::addColumn<QDateTime>("start");
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QueryItems>("items");
        const QDateTime now = QDateTime::currentDateTime();
        const QString startUtc = QStringLiteral("2024-03-04T20:08:09.004"); // 07:08 in Sydney's summer
        // When the end is today, no endDate is sent; in every row, limit 20 comes last.
        QTest::newRow("ends today") << from << now
                                    << QueryItems{{"startDate", startUtc}, {"limit", "20"}};
        QTest::newRow("ends yesterday") << from << now.addDays(-1)
                                        << QueryItems{{"startDate", startUtc},
                                                      {"endDate", CompoundDirect::queryDateTime(now.addDays(-1))},
                                                      {"limit", "20"}};
        // Local times are converted to UTC and formatted with milliseconds: 18:30 local at +11
        // becomes 07:30 UTC.
        QTest::newRow("ends on another day") << from << to
                                             << QueryItems{{"startDate", startUtc},
                                                           {"endDate", "2024-03-06T07:30:00.000"},
                                                           {"limit", "20"}};
        // Sydney leaves daylight saving on 7 April 2024 (+11 to +10) and
        // enters it on 6 October 2024 (+10 to +11).
        QTest::newRow("across the end of daylight saving")
            << QDateTime(QDate(2024, 4, 6), QTime(12, 0)) << QDateTime(QDate(2024, 4, 8), QTime(12, 0))
            << QueryItems{{"startDate", "2024-04-06T01:00:00.000"}, {"endDate", "2024-04-08T02:00:00.000"},
                          {"limit", "20"}};
        QTest::newRow("across the start of daylight saving")
            << QDateTime(QDate(2024, 10, 5), QTime(12, 0)) << QDateTime(QDate(2024, 10, 7), QTime(12, 0, 0, 999))
            << QueryItems{{"startDate", "2024-10-05T02:00:00.000"}, {"endDate", "2024-10-07T01:00:00.999"},
                          {"limit", "20"}};
        // Times given in UTC pass through unchanged.
        QTest::newRow("given in UTC") << QDateTime(QDate(2024, 4, 7), QTime(15, 30), Qt::UTC)
                                      << QDateTime(QDate(2024, 4, 8), QTime(23, 59, 59), Qt::UTC)
                                      << QueryItems{{"startDate", "2024-04-07T15:30:00.000"},
                                                    {"endDate", "2024-04-08T23:59:59.000"},
                                                    {"limit", "20"}};
    }

    void query()
    {
        QFETCH(QDateTime, start);
        QFETCH(QDateTime, end);
        QFETCH(QueryItems, items);
        standIn.answerPages({CompoundDirectStandIn::page({})});
        Read result;
        read(result, start, end);
        QVERIFY(result.ok);
        // One empty page means one request.
        QCOMPARE(standIn.requests().size(), 1);
        const HttpRequest request = standIn.requests().first();
        QCOMPARE(CompoundDirectStandIn::formItems(request), items);
        QCOMPARE(request.method, QByteArray("GET"));
        QCOMPARE(request.header("accept"), QByteArray("application/json"));
        QCOMPARE(request.header("Authorization"), QByteArray(CompoundDirectStandIn::bearerToken));
    }

    // Every later page sends the first page's items again, unchanged, with
    // its token last; the token arrives as the partner sent it.
    void pageTokens_data()
    {
        QTest::addColumn<QString>("token");
        QTest::newRow("plain") << "token-1";
        // These tokens would break naive encoding with "+", "/", "=", "&", a look-alike item, a
        // literal "%20" and non-ASCII text; decoding the query must give back exactly the text the
        // page sent.
        QTest::newRow("base64 with + / =") << "a+b/c==";
        QTest::newRow("ampersand") << "x&y";
        QTest::newRow("item-like") << "t&limit=5000";
        QTest::newRow("blank and percent") << "a b%20c";
        QTest::newRow("non-ASCII") << QStringLiteral("\u00e9t\u00e9");
    }

    void pageTokens()
    {
        QFETCH(QString, token);
        standIn.answerPages({page({1}, token), page({2}, token + QStringLiteral("-2")), page({3})});
        Read result;
        read(result, from, to);
        QVERIFY(result.ok);
        const QList<HttpRequest> requests = standIn.requests();
        QCOMPARE(requests.size(), 3);
        const QueryItems first = CompoundDirectStandIn::formItems(requests.at(0));
        // The first page sends exactly startDate, endDate and limit, in that order.
        QCOMPARE(CompoundDirectStandIn::keys(requests.at(0)), QStringList({"startDate", "endDate", "limit"}));
        // Later pages must match the first page item for item, followed by the token from the page
        // before.
        QueryItems second = first, third = first;
        second.append({QStringLiteral("nextToken"), token});
        third.append({QStringLiteral("nextToken"), token + QStringLiteral("-2")});
        QCOMPARE(CompoundDirectStandIn::formItems(requests.at(1)), second);
        QCOMPARE(CompoundDirectStandIn::formItems(requests.at(2)), third);
    }

    void paging_data()
    {
        QTest::addColumn<QList<HttpReply>>("replies");
        QTest::addColumn<int>("requests");
        QTest::addColumn<QStringList>("ids");  // of a complete poll
        QTest::addColumn<QString>("reason");   // of a failed poll
        QTest::addColumn<bool>("deactivates");
        const auto json = [](const QByteArray &body, int status = 200) { return HttpReply::json(body, status); };
        HttpReply silent;
        silent.silent = true;

        QTest::newRow("one empty page") << QList<HttpReply>{json(page({}))} << 1 << QStringList() << "" << false;
        QTest::newRow("three pages")
            << QList<HttpReply>{json(page({1, 2}, "p2")), json(page({3}, "p3")), json(page({4, 5}))} << 3
            << QStringList({"compDirect-1", "compDirect-2", "compDirect-3", "compDirect-4", "compDirect-5"}) << ""
            << false;
        QTest::newRow("empty middle page")
            << QList<HttpReply>{json(page({1}, "p2")), json(page({}, "p3")), json(page({2}))} << 3
            << QStringList({"compDirect-1", "compDirect-2"}) << "" << false;
        // A nextToken that is not a string counts as no token, so the poll completes with page 1's
        // script.
        QTest::newRow("token not a string ends the poll")
            << QList<HttpReply>{json(R"({"scripts":[{"id":9}],"nextToken":42})")} << 1
            << QStringList({"compDirect-9"}) << "" << false;
        // HTTP failures, the time-out included, deactivate the integration; content errors fail
        // the poll but leave it active.
        QTest::newRow("HTTP 500 on page 3")
            << QList<HttpReply>{json(page({1}, "p2")), json(page({2}, "p3")), json("{}", 500)} << 3 << QStringList()
            << "Page 3: InternalServerError (HTTP 500)" << true;
        QTest::newRow("HTTP 401 on page 2")
            << QList<HttpReply>{json(page({1}, "p2")), json(R"({"message":"bad key"})", 401)} << 2 << QStringList()
            << "Page 2: AuthenticationRequiredError (HTTP 401)" << true;
        // The message quotes 500 ms because the silent last reply makes the row switch to the
        // short time-out.
        QTest::newRow("time-out on page 2") << QList<HttpReply>{json(page({1}, "p2")), silent} << 2 << QStringList()
                                            << "Page 2: OperationCanceledError (no answer within 500 ms)" << true;
        // Token t1 comes back on page 3, so paging stops with a failure instead of asking for page
        // 2 again.
        QTest::newRow("repeated token")
            << QList<HttpReply>{json(page({1}, "t1")), json(page({2}, "t2")), json(page({3}, "t1"))} << 3
            << QStringList() << "Page 3 repeated an earlier nextToken" << false;
        QTest::newRow("page that is not an object")
            << QList<HttpReply>{json(page({1}, "p2")), json("[]")} << 2 << QStringList()
            << "Invalid response on page 2" << false;
        QTest::newRow("page without scripts")
            << QList<HttpReply>{json(page({1}, "p2")), json(R"({"items":[]})")} << 2 << QStringList()
            << "Invalid response on page 2" << false;
        QTest::newRow("scripts not an array")
            << QList<HttpReply>{json(R"({"scripts":{"id":1}})")} << 1 << QStringList() << "Invalid response on page 1"
            << false;
        QTest::newRow("not JSON") << QList<HttpReply>{HttpReply::text("<html>busy</html>")} << 1 << QStringList()
                                  << "Invalid response on page 1" << false;
        QTest::newRow("empty body") << QList<HttpReply>{json("")} << 1 << QStringList() << "Invalid response on page 1"
                                    << false;
    }

    void paging()
    {
        QFETCH(QList<HttpReply>, replies);
        QFETCH(int, requests);
        QFETCH(QStringList, ids);
        QFETCH(QString, reason);
        QFETCH(bool, deactivates);
        // A silent last reply means the row waits out a request time-out, so the short one is set
        // first.
        if (replies.last().silent)
            waitOutSilences();
        standIn.answerReplies(replies);
        const int liveBefore = IntegrationItem::liveCount();
        Read result;
        read(result, from, to);
        QTest::qWait(50); // nothing follows
        QCOMPARE(standIn.requests().size(), requests);
        // Log lines are compared from the poll's own prefix on, so lines from earlier cases do not
        // count.
        const QString prefix = CompoundDirect::logPrefix(from, to);
        if (reason.isEmpty()) {
            QVERIFY2(result.ok, qPrintable(result.reason));
            QStringList delivered;
            for (IntegrationItem *item : qAsConst(result.items)) {
                // Delivered items have no parent, and the ReadAnswer deletes them when it goes.
                QCOMPARE(item->parent(), nullptr);
                delivered << item->integrationQueueSourceID();
            }
            QCOMPARE(delivered, ids);
            QCOMPARE(log.linesAfter(prefix),
                     QStringList({"    START", QStringLiteral("    Found %1 script(s)").arg(ids.size()), "    COMPLETE"}));
            // Exactly the delivered items are still alive at this point.
            QCOMPARE(IntegrationItem::liveCount(), liveBefore + ids.size());
        } else {
            QVERIFY(!result.ok);
            QVERIFY2(result.reason.startsWith(reason), qPrintable(result.reason));
            QVERIFY(result.items.isEmpty());
            // What earlier pages collected is freed, not dropped.
            QCOMPARE(IntegrationItem::liveCount(), liveBefore);
            QCOMPARE(log.linesAfter(prefix), QStringList({"    START"}));
        }
        QCOMPARE(api->isActive(), !deactivates);
        QCOMPARE(log.count(QStringLiteral("Compound Direct integration deactivated")), deactivates ? 1 : 0);
        // A deactivating failure also writes a debug script error line.
        if (deactivates)
            QVERIFY2(log.text().contains(QStringLiteral("Debug: Script Error: ")), qPrintable(log.text()));
    }

    // The reply of a failed page reports the signal with the poll's own window.
    void failureNamesTheWindow()
    {
        standIn.answerReplies({HttpReply::json("{}", 503)});
        QSignalSpy failed(api.data(), &IntegrationApi::getScriptsFailed);
        // Called with false, and the third argument of the failure signal echoes that value.
        api->getScripts(from, to, false);
        // The 503 fails the first page; the signal must carry the requested window, not one
        // derived from a page.
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().at(0).toDateTime(), from);
        QCOMPARE(failed.first().at(1).toDateTime(), to);
        QCOMPARE(failed.first().at(2).toBool(), false);
    }

    void invalidFromSendsNothing()
    {
        Read result;
        // A null from is refused before any request is made, and the object stays active.
        read(result, QDateTime(), to);
        QVERIFY(!result.ok);
        QCOMPARE(result.reason, QStringLiteral("Invalid fromDate"));
        QCOMPARE(standIn.server().requestCount(), 0);
        QCOMPARE(log.linesAfter(CompoundDirect::logPrefix(QDateTime(), to)),
                 QStringList({"    START", "    FAILED: Invalid fromDate"}));
        QVERIFY(api->isActive());
    }

    // Asked from a thread that cannot send, the poll fails on the object's
    // own thread instead of sending nothing and saying nothing.
    void noRequestObject()
    {
        QSignalSpy failed(api.data(), &IntegrationApi::getScriptsFailed);
        QSignalSpy complete(api.data(), &IntegrationApi::getScriptsComplete);
        // getScripts is called on a plain worker thread, yet the failure still arrives where the
        // spies wait, and it deactivates the object.
        QScopedPointer<QThread> worker(QThread::create([this] { api->getScripts(from, to, true); }));
        worker->start();
        QVERIFY(worker->wait(5000));
        QVERIFY(failed.wait(5000));
        QCOMPARE(failed.first().at(3).toString(), QStringLiteral("Page 1: no request could be sent"));
        QCOMPARE(failed.first().at(0).toDateTime(), from);
        QCOMPARE(complete.count(), 0);
        QVERIFY(!api->isActive());
        QCOMPARE(standIn.server().requestCount(), 0);
        QCOMPARE(log.linesAfter(CompoundDirect::logPrefix(from, to)), QStringList({"    START"}));
    }

    // A poll deleted with its integration frees what it had collected.
    void deletedMidPoll()
    {
        const int liveBefore = IntegrationItem::liveCount();
        {
            CompoundDirect doomed;
            standIn.answerPages({page({})});
            doomed.loadSettings();
            QVERIFY(doomed.isActive());
            // Page 1 carries a token, so page 2 is asked for; clearing the record drops doomed's
            // connection test.
            standIn.answerReplies({HttpReply::json(page({1}, "p2")), HttpReply::json(page({2}))});
            standIn.server().clearRequests();
            // The second page is held back: the object goes while it is asked for.
            HeldReplies held(standIn.server(), 2);
            QSignalSpy complete(&doomed, &IntegrationApi::getScriptsComplete);
            doomed.getScripts(from, to, false);
            // The two requests are page 1 and page 2, because the connection test was cleared;
            // page 2's reply is still held.
            QVERIFY(standIn.server().waitForRequests(2));
            QCOMPARE(complete.count(), 0);
            // Page 1's single record is alive while page 2 is pending; it must be freed when
            // doomed goes out of scope.
            QCOMPARE(IntegrationItem::liveCount(), liveBefore + 1);
        }
        QCOMPARE(IntegrationItem::liveCount(), liveBefore);
    }

    void fiveHundredPages()
    {
        // 500 pages of 2 scripts give ids 1 to 1000; the last page has no token, so the poll stops
        // at request 500.
        standIn.answerPages(CompoundDirectStandIn::pages(500, 2));
        Read result;
        read(result, from, to);
        QVERIFY2(result.ok, qPrintable(result.reason));
        QCOMPARE(result.items.size(), 1000);
        QCOMPARE(result.items.last()->integrationQueueSourceID(), QStringLiteral("compDirect-1000"));
        QCOMPARE(standIn.requests().size(), 500);
    }

    void testConnection_data()
    {
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<bool>("passes");
        QTest::addColumn<QString>("error");
        HttpReply silent;
        silent.silent = true;
        // A "scripts" member is enough to pass, even when it is null; an array or a missing member
        // fails.
        QTest::newRow("scripts") << HttpReply::json(R"({"scripts":null})") << true << "";
        QTest::newRow("no scripts") << HttpReply::json(R"({"items":[]})") << false
                                    << "Connection test failed: the answer holds no scripts";
        QTest::newRow("not an object") << HttpReply::json(R"([{"scripts":[]}])") << false
                                       << "Connection test failed: the answer holds no scripts";
        QTest::newRow("401") << HttpReply::json(R"({"scripts":[]})", 401) << false
                             << "Connection test failed: AuthenticationRequiredError (HTTP 401)";
        QTest::newRow("silent") << silent << false
                                << "Connection test failed: OperationCanceledError (no answer within 500 ms)";
    }

    void testConnection()
    {
        QFETCH(HttpReply, reply);
        QFETCH(bool, passes);
        QFETCH(QString, error);
        if (reply.silent)
            waitOutSilences();
        standIn.answer(reply);
        // One millisecond is allowed before now, because the sent time is truncated to whole
        // milliseconds.
        const QDateTime before = QDateTime::currentDateTimeUtc().addMSecs(-1);
        QCOMPARE(api->testConnection(), passes);
        QCOMPARE(api->error(), error);
        QCOMPARE(standIn.requests().size(), 1);
        const HttpRequest request = standIn.requests().first();
        // The connection test sends startDate only, with no endDate and no limit.
        QCOMPARE(CompoundDirectStandIn::keys(request), QStringList({"startDate"}));
        QDateTime sent = QDateTime::fromString(CompoundDirectStandIn::value(request, "startDate"),
                                               QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // The text carries no zone, so it is read as UTC, the zone the query uses.
        sent.setTimeSpec(Qt::UTC);
        QVERIFY2(sent >= before && sent <= QDateTime::currentDateTimeUtc(), qPrintable(sent.toString(Qt::ISODateWithMs)));
        QCOMPARE(request.header("Authorization"), QByteArray(CompoundDirectStandIn::bearerToken));
        // Rows that answer with a status other than 200 must also log a debug script error.
        if (!passes && reply.status != 200)
            QVERIFY(log.text().contains(QStringLiteral("Debug: Script Error: ")));
        restore();
    }

    // A certificate nobody trusts fails the handshake: the product never
    // ignores TLS errors.
    void untrustedCertificate()
    {
        // A second certificate that was never trusted in this process, served by its own TLS
        // server.
        QTemporaryDir folder;
        TestCertificate other;
        QVERIFY2(other.create(folder.path()), qPrintable(other.error()));
        HttpServer untrusted;
        QVERIFY(untrusted.startTls(other.certificate(), other.key()));
        untrusted.setReply("GET", CompoundDirectStandIn::path, HttpReply::json(R"({"scripts":[]})"));
        api->setUrlString(untrusted.url(QLatin1String(CompoundDirectStandIn::path)).toString());
        // The handshake fails, so the connection test fails with no request reaching the server.
        QVERIFY(!api->refreshActive());
        QCOMPARE(api->error(), QStringLiteral("Connection test failed: SslHandshakeFailedError"));
        QVERIFY(log.text().contains(QStringLiteral("Debug: Script Error: SslHandshakeFailedError")));

        // Forced active so that getScripts really tries; the handshake failure then deactivates
        // the object again.
        api->setActive(true);
        Read result;
        read(result, from, to);
        QVERIFY(!result.ok);
        QCOMPARE(result.reason, QStringLiteral("Page 1: SslHandshakeFailedError"));
        QVERIFY(!api->isActive());
        QCOMPARE(untrusted.requestCount(), 0); // no request went over the refused link
        restore();
    }
};

TAVRIN_TEST_CORE_MAIN(TestCompoundDirect)
#include "test_compounddirect.moc"
