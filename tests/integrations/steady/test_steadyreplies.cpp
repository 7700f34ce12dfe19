// Replies over a slow line. The partners that read through the shared reply
// reader (Z Software, Compound Direct, Rire VEZ Erudad) are bounded by the
// progress of a reply, not by its length: a large answer that keeps coming
// for several time-outs is read whole and its records reach the local
// database's queue, while a trickle and a silence still end about one
// time-out in, the window kept. Fred NXT and the cloud upload keep their
// whole-request timer: inside it a steady transfer completes, past it the
// request ends with the timer's time-out. Z Software's version document of
// several megabytes still gives the build, and with it the invoice poll's
// query by received change.
#include "cloudmodels/login.h"
#include "compounddirectstandin.h"
#include "dvdfixtures.h"
#include "frednxt/frednxtapi.h"
#include "frednxt/frednxtofficeapi.h"
#include "frednxt/jobs/integrationmanager.h"
#include "handlerfixture.h"
#include "rest/compounddirect.h"
#include "rest/zapi.h"
#include "rirestandin.h"
#include "session/dispatcher.h"
#include "session/general.h"
#include "testenvironment.h"
#include "wrappers/apiupload.h"
#include "zstandin.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QVersionNumber>
#include <QtConcurrent>
#include <QtTest>

#include <cstdio>
#include <functional>

namespace {

// The request time-out of the partners, short so that a reply lasting
// several of them is quick to send.
constexpr int timeoutMs = 2000;
// A steady answer lasts about this many time-outs.
constexpr int steadyTimeouts = 4;
// A trickle or a silence must have ended by then: the time-out and a
// margin for a loaded machine.
constexpr int endBoundMs = timeoutMs + 15000;
// How many records the steady answer brings.
constexpr int steadyRecords = 600;

// The partners that read through the shared reply reader.
enum class Reader { Z, CompoundDirect, Rire };
enum class Flow { Steady, Trickle, Silence };

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// A measured figure, on the error stream beside the test's own output.
void figure(const QString &text)
{
    std::fprintf(stderr, "figure: %s\n", qPrintable(text));
}

void store(const QString &key, const QVariant &value)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    settings->setValue(key, value);
    settings->sync();
}

// A Z Software script dispensed now, about as large as the service's own.
QJsonObject zScript(int id)
{
    return QJsonObject{
        {"id", id}, {"patientID", 11}, {"drugDispensedID", 7}, {"scriptNo", QStringLiteral("Z%1").arg(id)},
        {"tpp", "9001"}, {"quantity", 30}, {"isReg24", true}, {"repeatNo", 2}, {"active", true},
        {"scheduleCode", "S4"}, {"dispensedDate", QDateTime::currentDateTime().addSecs(-60).toString(Qt::ISODate)},
        {"prescribedDoctor", QJsonObject{{"surname", "Snow"}, {"prescriberNo", "123456"}}},
        {"directions", QString(800, QLatin1Char('d'))}};
}

// A Compound Direct script dispensed an hour ago (the handler drops what
// precedes its epoch date).
QJsonObject compoundScript(int id)
{
    QJsonObject script = CompoundDirectStandIn::script(id);
    script.insert(QStringLiteral("dispensedDate"),
                  QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODateWithMs));
    return script;
}

// Rire VEZ Erudad's order lines: one order of two lines per record, the
// drugs and the supplier of the orders fixture.
QJsonArray rireLines(int orders)
{
    QJsonArray lines;
    const QString date = QDateTime::currentDateTime().addSecs(-3600).toString(Qt::ISODate);
    for (int order = 0; order < orders; ++order) {
        for (const char *barcode : {"9300001", "9300002"}) {
            lines.append(QJsonObject{{"OrderNoCode", QStringLiteral("PO-%1").arg(5000 + order)},
                                     {"Barcode", barcode}, {"InvoiceQty", 2}, {"PackSize", 10},
                                     {"InvoiceDate", date}, {"InvoiceNoCode", QStringLiteral("INV-%1").arg(order)},
                                     {"SupplierId", "SIG"}});
        }
    }
    return lines;
}

// A version document of about bytes, as the service describes itself: the
// build in its description and every operation under "paths".
QByteArray versionDocument(qint64 bytes, const QByteArray &build)
{
    QByteArray document = "{\"openapi\":\"3.0.1\",\"info\":{\"title\":\"Z Office API\","
                          "\"description\":\"Z Office REST API. Build " + build + "\",\"version\":\"v1\"},\"paths\":{";
    const QByteArray summary(400, 's');
    for (int operation = 0; document.size() < bytes; ++operation) {
        document += "\"/Api/Operation" + QByteArray::number(operation)
            + "\":{\"get\":{\"summary\":\"" + summary + "\",\"responses\":{\"200\":{\"description\":\"Success\"}}}},";
    }
    document.back() = '}';
    return document + "}";
}

// A file of bytes, as an analytics upload streams it from disk.
bool writeFile(const QString &path, qint64 bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray piece(64 * 1024, Qt::Uninitialized);
    for (int i = 0; i < piece.size(); ++i)
        piece[i] = char(i * 7919 % 251);
    for (qint64 written = 0; written < bytes; written += piece.size()) {
        if (file.write(piece) != piece.size())
            return false;
    }
    return true;
}

// What one request under a whole-request timer came to.
struct TimedOutcome
{
    bool ended = false;
    bool ok = false;
    QString reason;
    int records = 0;
    qint64 elapsedMs = 0;
};

} // namespace

Q_DECLARE_METATYPE(Reader)
Q_DECLARE_METATYPE(Flow)

class TestSteadyReplies : public QObject
{
    Q_OBJECT

private:
    HandlerFixture agent;
    ZStandIn z;
    CompoundDirectStandIn compound;
    RireStandIn rire;
    QJsonObject rireFixture;
    ZApi *zApi = nullptr;
    CompoundDirect *compoundApi = nullptr;
    FredNxtOfficeApi *rireApi = nullptr;

    IntegrationApi *api(Reader partner) const
    {
        switch (partner) {
        case Reader::Z: return zApi;
        case Reader::CompoundDirect: return compoundApi;
        case Reader::Rire: return rireApi;
        }
        return nullptr;
    }

    static IntegrationHandler::PollKind kindOf(Reader partner)
    {
        return partner == Reader::Rire ? IntegrationHandler::PollKind::Invoices
                                        : IntegrationHandler::PollKind::Prescriptions;
    }

    // Every route of every stand-in answered well and quickly.
    void serveAll()
    {
        z.server().clearReplies();
        z.acceptLogin();
        z.answer("/Api/Client/DispenseInfo", compact({QJsonObject{{"id", 11}, {"firstName", "Ann"}, {"sex", "F"}}}));
        z.answer("/Api/Stock/Query", compact({QJsonObject{{"id", 7}, {"name", "Amoxicillin 500 mg"}}}));
        z.answer("/Api/Script/Query", "[]");
        z.answer("/Api/Order/Stocks", "[]");
        compound.server().clearReplies();
        compound.answerPages({CompoundDirectStandIn::page({})});
        rire.reset();
        rire.serveFixture(rireFixture);
    }

    // Only partner is asked in the rounds of its kind, and it is active.
    bool onlyAsked(Reader partner)
    {
        for (Reader each : {Reader::Z, Reader::CompoundDirect, Reader::Rire}) {
            IntegrationApi *integration = api(each);
            const bool asked = each == partner;
            integration->setPrescriptionsEnabled(asked && kindOf(each) == IntegrationHandler::PollKind::Prescriptions);
            integration->setInvoicesEnabled(asked && kindOf(each) == IntegrationHandler::PollKind::Invoices);
        }
        IntegrationApi *integration = api(partner);
        if (!integration->isActive())
            integration->refreshActive();
        return QTest::qWaitFor([integration] { return integration->isActive(); }, 30000);
    }

    // The large answer of records records on partner's route, sent as flow.
    int serveLarge(Reader partner, Flow flow)
    {
        QByteArray body;
        HttpServer *server = nullptr;
        QByteArray path;
        switch (partner) {
        case Reader::Z: {
            QJsonArray scripts;
            for (int id = 1; id <= steadyRecords; ++id)
                scripts.append(zScript(id));
            body = compact(scripts);
            server = &z.server();
            path = "/Api/Script/Query";
            break;
        }
        case Reader::CompoundDirect: {
            QJsonArray scripts;
            for (int id = 1; id <= steadyRecords; ++id)
                scripts.append(compoundScript(id));
            body = CompoundDirectStandIn::page(scripts);
            server = &compound.server();
            path = CompoundDirectStandIn::path;
            break;
        }
        case Reader::Rire:
            body = compact(rireLines(steadyRecords));
            server = &rire.server();
            path = RireStandIn::ordersPath;
            break;
        }
        HttpReply reply = HttpReply::json(body);
        switch (flow) {
        case Flow::Steady:
            reply = HttpReply::steady(reply, int(body.size() * 1000 / (qint64(steadyTimeouts) * timeoutMs)));
            break;
        case Flow::Trickle:
            // Never silent for a time-out: only the bytes it brings can tell.
            reply = HttpReply::trickle(timeoutMs / 3, body.left(1));
            break;
        case Flow::Silence:
            reply.silent = true;
            break;
        }
        server->setReply("GET", path, reply);
        return body.size();
    }

    int queued(Reader partner)
    {
        return kindOf(partner) == IntegrationHandler::PollKind::Invoices ? agent.server.recordedInvoices().size()
                                                                         : agent.server.recordedScripts().size();
    }

    QDateTime partnerTime(Reader partner) const
    {
        return agent.handler->partnerLastUpdate(kindOf(partner), api(partner)->dispensingName());
    }

    void setLastUpdate(Reader partner, const QDateTime &when)
    {
        if (kindOf(partner) == IntegrationHandler::PollKind::Invoices)
            agent.handler->setInvoiceLastUpdate(when);
        else
            agent.handler->setPrescriptionLastUpdate(when);
    }

    // Fred NXT's script history, as the 60-day calculator reads it from a
    // pool thread, with the REST runtime's time-out set to requestTimeoutMs.
    static TimedOutcome fredNxtHistory(HttpServer &server, int requestTimeoutMs)
    {
        store(DoraVarezoreDuvu::IntegrationManager::nxtBaseUrlKey, server.url(QStringLiteral("/nxt")));
        store(DoraVarezoreDuvu::IntegrationManager::nxtSubscriptionKeyKey, QStringLiteral("nxt-key"));
        store(FredNxtApi::sixtyDayKeyKey, QStringLiteral("sixty-day-key"));
        store(FredNxtApi::enabledKey, true);
        DoraVarezoreDuvu::IntegrationManager::setRequestTimeoutForTesting(requestTimeoutMs);
        FredNxtApi nxt;
        nxt.loadSettings();
        DoraVarezoreDuvu::IntegrationManager::setRequestTimeoutForTesting(0);
        const QDateTime from = QDateTime::currentDateTime().addDays(-1);
        const QDateTime to = QDateTime::currentDateTime();
        QElapsedTimer clock;
        clock.start();
        QFuture<QPair<bool, int>> read = QtConcurrent::run([&nxt, from, to] {
            bool ok = false;
            const QList<IntegrationItem *> items = nxt.getScriptsSync(from, to, nullptr, &ok);
            const int count = items.size();
            qDeleteAll(items);
            return qMakePair(ok, count);
        });
        TimedOutcome outcome;
        outcome.ended = QTest::qWaitFor([&] { return read.isFinished(); }, 120000);
        read.waitForFinished();
        outcome.elapsedMs = clock.elapsed();
        outcome.ok = read.result().first;
        outcome.records = read.result().second;
        return outcome;
    }

    // A transfer lasting sendMs under a whole-request timer of
    // requestTimeoutMs: well inside it, and past it.
    static void wholeRequestTimerRows()
    {
        QTest::addColumn<int>("requestTimeoutMs");
        QTest::addColumn<int>("sendMs");
        QTest::addColumn<bool>("completes");
        QTest::newRow("inside the timer") << 10000 << 2500 << true;
        QTest::newRow("past the timer") << 2000 << 8000 << false;
    }

    // One analytics file of fileBytes uploaded to the cloud stand-in under
    // a session whose time-out is requestTimeoutMs.
    static TimedOutcome cloudUpload(HttpServer &cloud, int requestTimeoutMs, qint64 fileBytes)
    {
        TimedOutcome outcome;
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("z_initialBufferScript.gzip"));
        if (!writeFile(file, fileBytes))
            return outcome;
        cloud.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"tok-1\"}"));
        cloud.setReply("POST", "/api/refresh", HttpReply::json("{\"access_token\":\"tok-2\"}"));
        cloud.setReply("POST", "/api/upload-stream", HttpReply::json("{}"));
        auto session = TavrinEXCloud::General::create(cloud.baseUrl().toString(), requestTimeoutMs, "1.1", 2);
        QSignalSpy loggedIn(session.get(), &TavrinEXCloud::General::authorisationCompletedOK);
        TavrinEXCloud::TVXC_LoginRequest login;
        login.setName(QStringLiteral("pharmacy"));
        login.setPassword(QStringLiteral("secret"));
        login.setKey(QStringLiteral("location"));
        session->authorise(login);
        if (!loggedIn.wait(30000))
            return outcome;
        TavrinEXCloud::ApiUpload upload(session);
        QObject context;
        QObject::connect(&upload, &TavrinEXCloud::ApiUpload::uploadCompletedOK, &context,
                         [&outcome](TavrinEXCloud::TVXC_HttpRequestWorker *) { outcome.ok = outcome.ended = true; });
        QObject::connect(&upload, &TavrinEXCloud::ApiUpload::uploadCompletedE, &context,
                         [&outcome](TavrinEXCloud::TVXC_HttpRequestWorker *, QNetworkReply::NetworkError error,
                                    const QString &text) {
                             outcome.ended = true;
                             outcome.reason = RestReply::errorName(error) + QStringLiteral(": ") + text;
                         });
        QElapsedTimer clock;
        clock.start();
        upload.uploadFile(QDateTime::currentDateTimeUtc(), QStringLiteral("z"), QStringLiteral("script"), true,
                          QStringLiteral("t"), file, 1);
        if (QTest::qWaitFor([&outcome] { return outcome.ended; }, 120000))
            outcome.elapsedMs = clock.elapsed();
        // The queue is shared: the next case starts with it idle.
        auto *dispatcher = TavrinEXCloud::Dispatcher::instance();
        if (!QTest::qWaitFor([dispatcher] { return !dispatcher->isProcessing() && dispatcher->waiting() == 0; }, 30000))
            outcome.ended = false;
        return outcome;
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(agent.start(this), qPrintable(agent.failure));
        QVERIFY(z.start());
        QVERIFY2(compound.start(), qPrintable(compound.error()));
        QVERIFY(rire.start());
        rireFixture = RireStandIn::loadFixture();
        QVERIFY(!rireFixture.isEmpty());
        serveAll();
        // As the dialogs would have stored them, with the short time-out.
        store(QStringLiteral("Integration/zApiEnabled"), true);
        store(QStringLiteral("Integration/zApiUrlString"), z.url());
        store(QStringLiteral("Integration/zApiAccessKey"), QStringLiteral("pharmacy key"));
        store(QStringLiteral("Integration/zApiLoginSecret"), ZStandIn::loginSecret());
        store(QLatin1String(ZApi::requestTimeoutKey), timeoutMs);
        CompoundDirectStandIn::storeSettings(compound.url(), timeoutMs);
        store(QLatin1String(FredNxtOfficeApi::enabledKey), true);
        store(QLatin1String(FredNxtOfficeApi::apiKeyKey), QStringLiteral("pharmacy key"));
        store(QLatin1String(FredNxtOfficeApi::baseUrlKey), rire.server().baseUrl().toString());
        store(QLatin1String(FredNxtOfficeApi::requestTimeoutKey), timeoutMs);

        PartnerList partners;
        for (const Partner &partner : Partners::list()) {
            if (QStringList{"ZApi", "CompoundDirectApi", "FredNxtOfficeApi"}.contains(partner.publishedName))
                partners << partner;
        }
        agent.makeHandler(this, partners);
        zApi = agent.partner<ZApi>(QStringLiteral("z"));
        compoundApi = agent.partner<CompoundDirect>(QStringLiteral("compounddirect"));
        rireApi = agent.partner<FredNxtOfficeApi>(QStringLiteral("fredNxtOffice"));
        QVERIFY(zApi && compoundApi && rireApi);
        QTRY_VERIFY_WITH_TIMEOUT(zApi->isActive() && compoundApi->isActive() && rireApi->isActive(), 30000);
    }

    void init()
    {
        serveAll();
        z.server().clearRequests();
        compound.server().clearRequests();
        agent.server.clearRecords();
        agent.log.clear();
    }

    // Each partner's first read of a timer poll answered as flow: a steady
    // answer lasting several time-outs is read whole, queued, and the
    // partner's window moves on; a trickle and a silence fail the read
    // about one time-out in, each with its own line, and keep the window.
    void partnerReplies_data()
    {
        QTest::addColumn<Reader>("partner");
        QTest::addColumn<Flow>("flow");
        const QList<QPair<const char *, Reader>> partners{
            {"Z Software", Reader::Z}, {"Compound Direct", Reader::CompoundDirect}, {"Rire VEZ Erudad", Reader::Rire}};
        const QList<QPair<const char *, Flow>> flows{
            {"steady", Flow::Steady}, {"trickle", Flow::Trickle}, {"silence", Flow::Silence}};
        for (const auto &partner : partners) {
            for (const auto &flow : flows)
                QTest::addRow("%s: %s", partner.first, flow.first) << partner.second << flow.second;
        }
    }

    void partnerReplies()
    {
        QFETCH(Reader, partner);
        QFETCH(Flow, flow);
        QVERIFY(onlyAsked(partner));
        const int bodyBytes = serveLarge(partner, flow);
        const QDateTime lastUpdate = QDateTime::currentDateTime().addSecs(-600);
        setLastUpdate(partner, lastUpdate);
        agent.log.clear();

        QElapsedTimer clock;
        clock.start();
        const HandlerFixture::PollEnd end = agent.timerPoll(kindOf(partner), 120000);
        const qint64 elapsed = clock.elapsed();
        const QString tag = QString::fromLatin1(QTest::currentDataTag());

        if (flow == Flow::Steady) {
            QVERIFY2(end == HandlerFixture::Complete, qPrintable(agent.log.text().right(3000)));
            QCOMPARE(queued(partner), steadyRecords);
            QVERIFY(partnerTime(partner) > lastUpdate);
            // The answer was sent at its pace: longer than the time-out.
            QVERIFY2(elapsed > 2 * timeoutMs, qPrintable(QString::number(elapsed)));
            figure(QStringLiteral("%1: %2 bytes at %3 bytes/s, time-out %4 ms: complete after %5 ms, %6 queued")
                       .arg(tag)
                       .arg(bodyBytes)
                       .arg(bodyBytes * 1000 / (qint64(steadyTimeouts) * timeoutMs))
                       .arg(timeoutMs)
                       .arg(elapsed)
                       .arg(queued(partner)));
            return;
        }
        QCOMPARE(end, HandlerFixture::Incomplete);
        QCOMPARE(queued(partner), 0);
        QCOMPARE(partnerTime(partner), lastUpdate);
        const QString cut = flow == Flow::Trickle
            ? QStringLiteral(" abandoned: a trickle: ")
            : QStringLiteral(" abandoned: silent: nothing arrived for %1 ms").arg(timeoutMs);
        QVERIFY2(agent.log.contains(cut), qPrintable(agent.log.text().right(3000)));
        QVERIFY(agent.log.contains(QStringLiteral("; it will be asked again")));
        figure(QStringLiteral("%1: time-out %2 ms: failed after %3 ms").arg(tag).arg(timeoutMs).arg(elapsed));
        QVERIFY2(elapsed < endBoundMs, qPrintable(QString::number(elapsed)));
    }

    // A version document past the login's cap still gives the build, and
    // an invoice poll of today then asks by received change.
    void largeVersionDocument_data()
    {
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("1.1 MB") << qint64(1100000);
        QTest::newRow("5 MB") << qint64(5000000);
    }

    void largeVersionDocument()
    {
        QFETCH(qint64, bytes);
        QVERIFY(bytes > ReplyLimits::defaultShortBytes);
        QVERIFY(onlyAsked(Reader::Z));
        zApi->setInvoicesEnabled(true);
        z.server().setReply("GET", "/swagger/v1/swagger.json", HttpReply::json(versionDocument(bytes, "1.0.215")));
        // A new login asks for the version again.
        zApi->setActive(false);
        QVERIFY(zApi->refreshActive() || QTest::qWaitFor([this] { return zApi->isActive(); }, 30000));
        QVERIFY2(QTest::qWaitFor([this] { return agent.log.contains(QStringLiteral("Build: 1.0.215")); }, 30000),
                 qPrintable(agent.log.text().right(3000)));
        QCOMPARE(zApi->apiVersion(), QVersionNumber(1, 0, 215));

        const QDateTime now = QDateTime::currentDateTime();
        QCOMPARE(agent.pollInvoices(now.addSecs(-3600), now), HandlerFixture::Complete);
        const QList<HttpRequest> polls = z.requestsTo("/Api/Order/Stocks");
        QCOMPARE(polls.size(), 1);
        QVERIFY2(polls.first().rawQuery.startsWith("FromReceivedLastModified="), polls.first().rawQuery.constData());
    }

    // Fred NXT's script history under the REST runtime's whole-request
    // timer: a steady answer inside it is read whole, one lasting past it
    // ends with the timer's time-out.
    void fredNxtWholeRequestTimer_data() { wholeRequestTimerRows(); }

    void fredNxtWholeRequestTimer()
    {
        QFETCH(int, requestTimeoutMs);
        QFETCH(int, sendMs);
        QFETCH(bool, completes);
        HttpServer nxt;
        QVERIFY(nxt.start());
        QJsonObject script = DvdFixtures::dataObject(QStringLiteral("nxtscript.json"));
        script.remove(QStringLiteral("ScriptId"));
        const QByteArray rest = QJsonDocument(script).toJson(QJsonDocument::Compact).mid(1);
        QByteArray body = "[";
        for (int i = 0; i < 1000; ++i)
            body += "{\"ScriptId\":" + QByteArray::number(i) + ',' + rest + ',';
        body.back() = ']';
        nxt.setReply("GET", "/nxt/DispenseScripts/DispensedDate",
                     HttpReply::steady(HttpReply::json(body), int(qint64(body.size()) * 1000 / sendMs)));

        const TimedOutcome outcome = fredNxtHistory(nxt, requestTimeoutMs);
        QVERIFY(outcome.ended);
        QCOMPARE(nxt.requestCount(), 1);
        figure(QStringLiteral("Fred NXT history of %1 bytes over %2 ms, timer %3 ms: %4 after %5 ms")
                   .arg(body.size())
                   .arg(sendMs)
                   .arg(requestTimeoutMs)
                   .arg(outcome.ok ? QStringLiteral("complete") : QStringLiteral("failed"))
                   .arg(outcome.elapsedMs));
        if (completes) {
            QVERIFY(outcome.ok);
            QCOMPARE(outcome.records, 1000);
            return;
        }
        QVERIFY(!outcome.ok);
        QVERIFY2(agent.log.contains(QStringLiteral("abandoned: no complete answer within %1 ms").arg(requestTimeoutMs)),
                 qPrintable(agent.log.text().right(3000)));
        QVERIFY2(outcome.elapsedMs < requestTimeoutMs + 15000, qPrintable(QString::number(outcome.elapsedMs)));
    }

    // The cloud upload under the session's time-out: a file sent over a
    // slow line inside it is delivered, one that takes longer ends with
    // the time-out.
    void cloudUploadWholeRequestTimer_data() { wholeRequestTimerRows(); }

    void cloudUploadWholeRequestTimer()
    {
        QFETCH(int, requestTimeoutMs);
        QFETCH(int, sendMs);
        QFETCH(bool, completes);
        constexpr qint64 fileBytes = 2 * 1024 * 1024;
        constexpr int pieceMs = 50;
        HttpServer cloud;
        cloud.setReadPace(int(fileBytes * pieceMs / sendMs), pieceMs);
        QVERIFY(cloud.start());

        const TimedOutcome outcome = cloudUpload(cloud, requestTimeoutMs, fileBytes);
        QVERIFY2(outcome.ended, "the upload never ended");
        figure(QStringLiteral("cloud upload of %1 bytes over %2 ms, timer %3 ms: %4 after %5 ms")
                   .arg(fileBytes)
                   .arg(sendMs)
                   .arg(requestTimeoutMs)
                   .arg(outcome.ok ? QStringLiteral("complete") : outcome.reason)
                   .arg(outcome.elapsedMs));
        if (completes) {
            QVERIFY2(outcome.ok, qPrintable(outcome.reason));
            QList<HttpRequest> uploads;
            for (const HttpRequest &request : cloud.requests()) {
                if (request.path == "/api/upload-stream")
                    uploads << request;
            }
            QCOMPARE(uploads.size(), 1);
            QCOMPARE(uploads.first().body.size(), fileBytes);
            return;
        }
        QVERIFY(!outcome.ok);
        QVERIFY2(outcome.reason.contains(QStringLiteral("TimeoutError: Timed out waiting for response")),
                 qPrintable(outcome.reason));
        QVERIFY2(outcome.elapsedMs < requestTimeoutMs + 15000, qPrintable(QString::number(outcome.elapsedMs)));
    }
};

TAVRIN_TEST_CORE_MAIN(TestSteadyReplies)
#include "test_steadyreplies.moc"
