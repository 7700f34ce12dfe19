/*
 * Builds the table of REST operations that the hostile-reply tests run. Each entry gives a route,
 * a reply kind, a body the client accepts, and a runner. The runner writes that client's settings
 * to point at the loopback server, starts one operation and waits for it to end. Asynchronous
 * clients are watched through a pair of QSignalSpy objects on their completion and failure
 * signals. The Fred NXT history read is synchronous, so it runs on a pool thread while the test
 * thread keeps processing events. Z Software runners log in first by loading settings. Every
 * runner returns a SurfaceOutcome: whether the operation reported back, whether it succeeded, and
 * the client's reason when it gives one.
 */
#include "restsurfaces.h"

#include "cloudmodels/login.h"
#include "dvdstandin.h"
#include "frednxt/frednxtapi.h"
#include "frednxt/frednxtofficeapi.h"
#include "frednxt/jobs/integrationmanager.h"
#include "httpserver.h"
#include "log/logger.h"
#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"
#include "rest/compounddirect.h"
#include "rest/zapi.h"
#include "rest/zlogin.h"
#include "rirestandin.h"
#include "session/general.h"
#include "settings/appsettings.h"

#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QtConcurrent>

namespace {

// Longer than any deadline of the table: an operation that has not ended
// by then never would.
constexpr int endWaitMs = 60000;

// Shared read window, from 07:00 on the first day to 18:00 on the next, passed unchanged to every
// read below.
const QDateTime from(QDate(2024, 3, 5), QTime(7, 0));
const QDateTime to(QDate(2024, 3, 6), QTime(18, 0));
const QByteArray compoundDirectPath = CompoundDirect::scriptsPath;

// Writes each pair under its Latin-1 key into the application's settings, so a client built
// afterwards picks them up in loadSettings.
void store(std::initializer_list<std::pair<const char *, QVariant>> values)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    for (const auto &[key, value] : values)
        settings->setValue(QLatin1String(key), value);
    // Flushes before returning, so a client that opens the settings on its own sees these values.
    settings->sync();
}

// Waits for the one answer of an integration's asynchronous read.
template <typename Item>
SurfaceOutcome readOf(IntegrationApi &api, const std::function<void()> &start,
                      void (IntegrationApi::*complete)(QList<Item *>, bool),
                      void (IntegrationApi::*failed)(QDateTime, QDateTime, bool, QString))
{
    QSignalSpy done(&api, complete);
    QSignalSpy refused(&api, failed);
    start();
    SurfaceOutcome outcome;
    // qWaitFor keeps the event loop turning, so queued signals reach the spies; ended stays false
    // if neither signal arrives within endWaitMs.
    outcome.ended = QTest::qWaitFor([&] { return done.count() + refused.count() > 0; }, endWaitMs);
    outcome.ok = done.count() == 1;
    // A completion hands over its item list, which is deleted here. A refusal's fourth argument is
    // the client's message. If neither signal came, reason stays empty.
    if (outcome.ok)
        qDeleteAll(done.at(0).at(0).value<QList<Item *>>());
    else if (refused.count() == 1)
        outcome.reason = refused.at(0).at(3).toString();
    return outcome;
}

SurfaceOutcome cloudLogin(HttpServer &server, int timeoutMs)
{
    const auto session = TavrinEXCloud::General::create(server.baseUrl().toString(), timeoutMs, "1.1", 2);
    QSignalSpy ok(session.get(), &TavrinEXCloud::General::authorisationCompletedOK);
    QSignalSpy failed(session.get(), &TavrinEXCloud::General::authorisationCompletedE);
    TavrinEXCloud::TVXC_LoginRequest request;
    request.setName(QStringLiteral("pharmacy"));
    request.setPassword(QStringLiteral("secret"));
    request.setKey(QStringLiteral("location"));
    session->authorise(request);
    SurfaceOutcome outcome;
    outcome.ended = QTest::qWaitFor([&] { return ok.count() + failed.count() > 0; }, endWaitMs);
    outcome.ok = ok.count() == 1;
    // The failure signal carries the client's message as its third argument.
    if (failed.count() == 1)
        outcome.reason = failed.at(0).at(2).toString();
    return outcome;
}

SurfaceOutcome fredNxtHistory(HttpServer &server, int timeoutMs)
{
    store({{DoraVarezoreDuvu::IntegrationManager::nxtBaseUrlKey, server.url(QLatin1String(DvdStandIn::nxtRoot))},
           {DoraVarezoreDuvu::IntegrationManager::nxtSubscriptionKeyKey, DvdStandIn::nxtSubscriptionKey},
           {FredNxtApi::sixtyDayKeyKey, QStringLiteral("sixty-day-key")},
           {FredNxtApi::enabledKey, true}});
    // This client's request time-out is set through the manager's test hook rather than through
    // the stored settings.
    DoraVarezoreDuvu::IntegrationManager::setRequestTimeoutForTesting(timeoutMs);
    FredNxtApi api;
    api.loadSettings();
    // As the 60-day calculator asks: from a pool thread.
    QFuture<bool> read = QtConcurrent::run([&api] {
        bool ok = false;
        // getScriptsSync blocks the pool thread until it returns; its items are deleted at once,
        // and only the ok flag is kept.
        qDeleteAll(api.getScriptsSync(from, to, nullptr, &ok));
        return ok;
    });
    SurfaceOutcome outcome;
    outcome.ended = QTest::qWaitFor([&] { return read.isFinished(); }, endWaitMs);
    // Even after giving up, this still blocks until the pool thread ends, because the lambda holds
    // api by reference and api lives in this frame.
    if (!outcome.ended)
        read.waitForFinished();
    // Only success is reported here; this surface never fills in a reason.
    outcome.ok = read.result();
    return outcome;
}

SurfaceOutcome rireOrders(HttpServer &server, int timeoutMs)
{
    store({{FredNxtOfficeApi::baseUrlKey, server.baseUrl().toString()},
           {FredNxtOfficeApi::requestTimeoutKey, timeoutMs},
           {FredNxtOfficeApi::apiKeyKey, QStringLiteral("pharmacy-key")},
           {FredNxtOfficeApi::enabledKey, true}});
    FredNxtOfficeApi api;
    api.loadSettings();
    return readOf<IntegrationInvoiceItem>(api, [&] { api.getInvoices(from, to, true); },
                                          &IntegrationApi::getInvoicesComplete, &IntegrationApi::getInvoicesFailed);
}

void storeZ(HttpServer &server, int timeoutMs)
{
    QString secret;
    // Repeats the eight-character pattern until the secret has at least 108 characters: 14 rounds
    // give 112, which left(108) then cuts back.
    while (secret.size() < 108)
        secret += QStringLiteral("Ab3+/x9Z");
    store({{ZLogin::secretKey, secret.left(108)},
           {ZApi::requestTimeoutKey, timeoutMs},
           {"Integration/zApiUrlString", server.baseUrl().toString()},
           {"Integration/zApiEnabled", true}});
}

// Loads the settings, which logs in, and waits for the login's answer.
bool zLogin(ZApi &api, SurfaceOutcome &outcome)
{
    QSignalSpy answered(&api, &IntegrationApi::activeChanged);
    api.loadSettings();
    outcome.ended = QTest::qWaitFor([&] { return answered.count() > 0; }, endWaitMs);
    // Success and reason are read from the client's state once activeChanged fires, or once the
    // wait gives up, not from the signal itself.
    outcome.ok = api.isActive();
    outcome.reason = api.error();
    return outcome.ok;
}

SurfaceOutcome zSoftwareLogin(HttpServer &server, int timeoutMs)
{
    storeZ(server, timeoutMs);
    ZApi api;
    SurfaceOutcome outcome;
    zLogin(api, outcome);
    return outcome;
}

// Logged in by a service that answers the login well, for what follows it.
bool zLoggedIn(HttpServer &server, int timeoutMs, ZApi &api, SurfaceOutcome &outcome)
{
    storeZ(server, timeoutMs);
    // A well-formed login reply lets the operation under test be reached; the test scripts that
    // operation's own route before calling the runner.
    server.setReply("POST", ZLogin::path, HttpReply::json("{\"token\":\"t0ken\"}"));
    return zLogin(api, outcome);
}

SurfaceOutcome zSoftwarePoll(HttpServer &server, int timeoutMs)
{
    ZApi api;
    SurfaceOutcome login;
    // A failed login returns the login's outcome, so the operation itself is never sent.
    if (!zLoggedIn(server, timeoutMs, api, login))
        return login;
    return readOf<IntegrationItem>(api, [&] { api.getScripts(from, to, true); }, &IntegrationApi::getScriptsComplete,
                                   &IntegrationApi::getScriptsFailed);
}

// Logs in, asks the service for its build and waits for the line that
// tells it: an answer that fails leaves the build unknown.
SurfaceOutcome zSoftwareVersion(HttpServer &server, int timeoutMs)
{
    ZApi api;
    SurfaceOutcome outcome;
    if (!zLoggedIn(server, timeoutMs, api, outcome))
        return outcome;
    bool told = false;
    // api is the connection's context, so the slot is dropped when api goes out of scope at the
    // end of this function.
    QObject::connect(Logger::instance(), &Logger::newMessageLogged, &api, [&told](const QString &line) {
        if (line.contains(QLatin1String("Z Software API version - Build:")))
            told = true;
    });
    api.requestApiVersion();
    outcome.ended = QTest::qWaitFor([&] { return told; }, endWaitMs);
    // Success depends on whether a version was stored. ended depends only on the log line, so it
    // stays false if that line never appears.
    outcome.ok = !api.apiVersion().isNull();
    return outcome;
}

void storeCompoundDirect(HttpServer &server, int timeoutMs)
{
    store({{CompoundDirect::urlStringKey, server.url(QLatin1String(compoundDirectPath)).toString()},
           {CompoundDirect::bearerTokenKey, QStringLiteral("Bearer key|secret")},
           {CompoundDirect::domainNameKey, QStringLiteral("pharmacy")},
           {CompoundDirect::enabledKey, false},
           {CompoundDirect::requestTimeoutKey, timeoutMs}});
}

SurfaceOutcome compoundDirectTest(HttpServer &server, int timeoutMs)
{
    storeCompoundDirect(server, timeoutMs);
    CompoundDirect api;
    api.loadSettings();
    SurfaceOutcome outcome;
    // testConnection returns only once the request is over, so ended is set without waiting.
    outcome.ok = api.testConnection();
    outcome.ended = true;
    outcome.reason = api.error();
    return outcome;
}

SurfaceOutcome compoundDirectPoll(HttpServer &server, int timeoutMs)
{
    storeCompoundDirect(server, timeoutMs);
    CompoundDirect api;
    api.loadSettings();
    return readOf<IntegrationItem>(api, [&] { api.getScripts(from, to, true); }, &IntegrationApi::getScriptsComplete,
                                   &IntegrationApi::getScriptsFailed);
}

} // namespace

QList<RestSurface> restSurfaces()
{
    using Kind = ReplyLimits::Kind;
    // The seventh field, wholeRequestTimer, is set only for the cloud login and the Fred NXT
    // history. For those two, a trickle is expected to end at the whole-request time-out rather
    // than through trickle detection.
    return {
        {QStringLiteral("cloud login"), "POST", "/api/login", Kind::Short, R"({"access_token":"cloud-token"})",
         cloudLogin, true},
        {QStringLiteral("Fred NXT script history"), "GET", DvdStandIn::historyPath, Kind::Data, "[]", fredNxtHistory,
         true},
        {QStringLiteral("Rire VEZ Erudad orders"), "GET", RireStandIn::ordersPath, Kind::Data, "[]", rireOrders},
        {QStringLiteral("Z Software login"), "POST", ZLogin::path, Kind::Short, R"({"token":"t0ken"})",
         zSoftwareLogin},
        {QStringLiteral("Z Software version query"), "GET", "/swagger/v1/swagger.json", Kind::Data,
         R"({"info":{"description":"Build 4.12.7"}})", zSoftwareVersion},
        {QStringLiteral("Z Software script poll"), "GET", "/Api/Script/Query", Kind::Data, "[]", zSoftwarePoll},
        {QStringLiteral("Compound Direct connection test"), "GET", compoundDirectPath, Kind::Short,
         R"({"scripts":[]})", compoundDirectTest},
        {QStringLiteral("Compound Direct poll"), "GET", compoundDirectPath, Kind::Data, R"({"scripts":[]})",
         compoundDirectPoll},
    };
}
