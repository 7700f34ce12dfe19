#include "database/database.h"
#include "exporter/tavrinexapi.h"
#include "handler/analyticsroad.h"
#include "handler/integrationhandler.h"
#include "log/secretmask.h"
#include "scheduler/integrationmanager.h"
#include "session/general.h"
#include "wrappers/apiguild.h"
#include "wrappers/apiupload.h"

#include "cloudhandlertesting.h"
#include "scriptedsqldriver.h"
#include "testcertificate.h"
#include "testenvironment.h"

#include <QDir>
#include <QMetaEnum>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtConcurrent>
#include <QtTest>

using namespace CloudHandlerTesting;
using namespace TavrinEXCloud;

namespace {

// 40 characters, with the three that a URL encodes.
const QString uploadToken = QStringLiteral("Ab3+Zx9/Qw7=Lm2+Np8/Rt5=Uv1+Wy6/Kc4=Hd0+");
// What the failing replies' tests log in with and are given.
const QString cloudPassword = QStringLiteral("c0rrect-Horse/9");
const QString cloudToken = QStringLiteral("eyJ0b2tlbi.Cloud-Session-42");

// Every form in which the token could reach a line.
QStringList tokenForms()
{
    return {uploadToken, QString::fromLatin1(QUrl::toPercentEncoding(uploadToken)),
            QString::fromLatin1(QUrl::toPercentEncoding(uploadToken)).toLower(), uploadToken.left(20)};
}

QString dayLogPath()
{
    return Logger::logFolder() + QLatin1Char('/') + Logger::logFileName();
}

// The day's log as the crash report copies it: the lines since start-up.
QString crashReportCopy(const QString &folder)
{
    QFile source(dayLogPath());
    QFile target(folder + QStringLiteral("/log.txt"));
    if (!Logger::readLogSince(source, target, QDateTime::currentDateTime().addDays(-1)))
        return {};
    QFile copy(target.fileName());
    return copy.open(QIODevice::ReadOnly) ? QString::fromUtf8(copy.readAll()) : QString();
}

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The files of the log folder (the day's log, reply files, buffers) that
// hold text.
QStringList logFolderFilesHolding(const QString &text)
{
    QStringList found;
    QDirIterator files(Logger::logFolder(), QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        if (fileText(path).contains(text))
            found << path;
    }
    return found;
}

// A loopback port that nothing listens on.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

const QString statsText = QStringLiteral("{CALL [Integration.GetStats]}");
const QString productsText = QStringLiteral("{CALL [Integration.GetProducts]}");
const QString drugRegisterText = QStringLiteral("{CALL [Integration.GetDrugRegisterEntries](:fromDate, :toDate)}");

ScriptedSql::Answer rows(const QList<QVariantList> &values)
{
    ScriptedSql::Answer answer;
    answer.sets.append({{QStringLiteral("Code")}, {QVariant::String}, values});
    return answer;
}

ScriptedSql::Answer answerWith(bool execFails, bool held)
{
    ScriptedSql::Answer answer = rows({{QStringLiteral("P1")}});
    answer.execFails = execFails;
    answer.held = held;
    return answer;
}

struct Stage
{
    int status;
    QString name;
    QString type;
};

} // namespace

Q_DECLARE_METATYPE(HttpReply)

// The cloud road against a loopback cloud: no secret in any log line on any
// path, only the current session's login counts, periods that cannot flood
// the queue, a guild wrapper that may go while its reply arrives, and an
// exporter whose database jobs cannot hold the analytics slot for good.
class TestCloudRoad : public QObject
{
    Q_OBJECT

    StandIn standIn;
    HttpServer &cloud = standIn.cloud;
    LogCapture *&log = standIn.log;
    Database *database = nullptr;

    // Uploads one file with the token on a session of base (time-out in ms)
    // and waits for its one result.
    bool uploadOnce(const QString &base, int timeoutMs, bool *succeeded)
    {
        auto session = General::create(base, timeoutMs, QStringLiteral("1.1"), 2);
        ApiUpload upload(session);
        QSignalSpy ok(&upload, &ApiUpload::uploadCompletedOK);
        QSignalSpy failed(&upload, &ApiUpload::uploadCompletedE);
        upload.upload(QDateTime::currentDateTimeUtc(), QStringLiteral("tavrinex"), QStringLiteral("stats"), false,
                      uploadToken, QByteArray("[]"), 1);
        const bool answered = QTest::qWaitFor([&] { return ok.count() + failed.count() > 0; }, 20000);
        *succeeded = ok.count() == 1;
        return answered && ok.count() + failed.count() == 1 && queueSettled();
    }

    // Logs the manager in on the loopback cloud with cloudPassword, so
    // that it holds cloudToken; then clears the log.
    bool loggedIn(IntegrationManager &manager)
    {
        store({{QStringLiteral("TavrinEXCloud/baseAddress"), cloud.baseUrl().toString()},
               {QStringLiteral("TavrinEXCloud/key"), QStringLiteral("LOC-7")},
               {QStringLiteral("TavrinEXCloud/user"), QStringLiteral("anna")},
               {QStringLiteral("TavrinEXCloud/psswd"), cloudPassword},
               {QStringLiteral("TavrinEXCloud/encrypted"), false},
               {QStringLiteral("TavrinEXCloud/timeout"), QVariant()},
               {QStringLiteral("TavrinEXCloud/uploadCheckInterval"), QVariant()}});
        cloud.setReply("POST", "/api/login",
                       HttpReply::json(QStringLiteral(R"({"access_token":"%1"})").arg(cloudToken).toUtf8()));
        manager.setParameters();
        manager.initialise();
        QSignalSpy answered(&manager, &IntegrationManager::authorisationCompletedOK);
        manager.authorise();
        const bool ok = answered.wait(20000) && queueSettled() && manager.general()->token() == cloudToken;
        log->clear();
        return ok;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standIn.start(this));
        ScriptedSql::install(QStringLiteral("QODBC3"));
        database = new Database(this);
        database->updateConnectionSettings(QStringLiteral("10.1.1.1"), QStringLiteral("1433"));
    }

    void init()
    {
        QVERIFY(queueSettled());
        cloud.clearReplies();
        cloud.clearRequests();
        cloud.setReply("POST", "/api/login", HttpReply::json(R"({"access_token":"tok-1"})"));
        log->clear();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            std::fprintf(stderr, "%s", qPrintable(log->text()));
        standIn.handler.reset();
    }

    // The forms a secret takes in a URL, an error text or a header value.
    void maskedForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("shown");
        QTest::newRow("query values, any case")
            << "Error transferring https://h/api/upload-stream?data_type=stats&TOKEN=a%2Bb%3D&Key=k1&secret=s"
               "&Password=p&code=c&access_token=t&x=1 - server replied: Internal Server Error"
            << "Error transferring https://h/api/upload-stream?data_type=stats&TOKEN=****&Key=****&secret=****"
               "&Password=****&code=****&access_token=****&x=1 - server replied: Internal Server Error";
        QTest::newRow("user information") << "https://anna:pw@h:8443/tpi?fromDate=1"
                                          << "https://****@h:8443/tpi?fromDate=1";
        QTest::newRow("JSON fields of a reply body") << R"(500, {"error":"x","token": "a/b=","barcode":"9"})"
                                                     << R"(500, {"error":"x","token": "****","barcode":"9"})";
        QTest::newRow("authorisation values") << "authorization: Bearer eyJ.a-b_c, basic dXNlcg=="
                                              << "authorization: Bearer ****, basic ****";
        QTest::newRow("authorisation value, percent-encoded or quoted")
            << "auth=Bearer%20a%2Bb, {\"h\":\"Bearer eyJ9\"}, {\\\"h\\\":\\\"Bearer eyJ8\\\"}"
            << "auth=****, {\"h\":\"Bearer ****\"}, {\\\"h\\\":\\\"Bearer ****\\\"}";
        QTest::newRow("a challenge's parameters are no credentials")
            << "Bearer realm=\"tavrin\", error=\"invalid_token\", Basic realm=x, Bearer realm=\\\"y\\\""
            << "Bearer realm=\"tavrin\", error=\"invalid_token\", Basic realm=x, Bearer realm=\\\"y\\\"";
        QTest::newRow("\"code\" only alone, \"key\" anywhere in a name")
            << "barcode=93001&postcode=2000&monkeys=3" << "barcode=93001&postcode=2000&monkeys=****";
        QTest::newRow("nothing secret") << "Connection refused" << "Connection refused";
    }

    void maskedForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, shown);
        QCOMPARE(SecretMask::text(text), shown);
        QCOMPARE(SecretMask::text(shown), shown);
    }

    // Every answer an upload can meet: the token in the query (and echoed by
    // the cloud in a header and the body of a 500) never reaches the day's
    // log or the crash report's copy of it, as sent or percent-encoded.
    void noTokenInTheLog_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QList<HttpReply>>("replies");
        QTest::addColumn<bool>("succeeds");
        QTest::addColumn<bool>("addressLogged");   // the error text quotes the request's address
        HttpReply ok = HttpReply::json("{}");
        HttpReply refused = HttpReply::json(R"({"message":"Unauthorized"})", 401);
        HttpReply denied = HttpReply::json(R"({"message":"Forbidden"})", 403);
        HttpReply broken = HttpReply::json(
            QStringLiteral(R"({"error":"upload failed","token":"%1","url":"/api/upload-stream?token=%2"})")
                .arg(uploadToken, QString::fromLatin1(QUrl::toPercentEncoding(uploadToken)))
                .toUtf8(),
            500);
        broken.headers = {{"X-Upload-Token", uploadToken.toUtf8()}};
        HttpReply silent;
        silent.silent = true;
        QTest::newRow("200") << "http" << QList<HttpReply>{ok} << true << false;
        QTest::newRow("401 twice") << "http" << QList<HttpReply>{refused, refused} << false << false;
        QTest::newRow("403") << "http" << QList<HttpReply>{denied, denied} << false << true;
        QTest::newRow("500") << "http" << QList<HttpReply>{broken} << false << true;
        QTest::newRow("time-out") << "http" << QList<HttpReply>{silent} << false << false;
        QTest::newRow("connection refused") << "closed" << QList<HttpReply>{} << false << false;
        QTest::newRow("TLS, certificate not trusted") << "tls" << QList<HttpReply>{ok} << false << false;
    }

    void noTokenInTheLog()
    {
        QFETCH(QString, path);
        QFETCH(QList<HttpReply>, replies);
        QFETCH(bool, succeeds);
        QFETCH(bool, addressLogged);
        QString base = cloud.baseUrl().toString();
        TestCertificate untrusted;
        QTemporaryDir certificateFolder;
        HttpServer tls;
        if (path == "closed") {
            base = QStringLiteral("http://127.0.0.1:%1").arg(closedPort());
        } else if (path == "tls") {
            if (!untrusted.create(certificateFolder.path()))
                QSKIP(qPrintable(untrusted.error()));
            QVERIFY(tls.startTls(untrusted.certificate(), untrusted.key()));
            base = tls.baseUrl().toString();
        } else {
            cloud.setReplies("POST", "/api/upload-stream", replies);
        }
        const qint64 logSizeBefore = QFileInfo(dayLogPath()).size();
        bool succeeded = false;
        QVERIFY(uploadOnce(base, path == "http" && replies.first().silent ? 500 : 20000, &succeeded));
        QCOMPARE(succeeded, succeeds);
        if (path == "http")
            QCOMPARE(requestsTo(cloud, "/api/upload-stream"), replies.size() == 2 ? 2 : 1);

        QVERIFY(log->contains("TavrinEXCloud::ApiUpload::upload -> Completed"));
        QVERIFY(QFileInfo(dayLogPath()).size() > logSizeBefore);
        QTemporaryDir reportFolder;
        const QString report = crashReportCopy(reportFolder.path());
        QVERIFY(!report.isEmpty());
        for (const QString &form : tokenForms()) {
            QVERIFY2(!log->text().contains(form), qPrintable(form));
            QVERIFY2(!fileText(dayLogPath()).contains(form), qPrintable(form));
            QVERIFY2(!report.contains(form), qPrintable(form));
        }
        // The address was logged, masked: the line is there, its token not.
        if (addressLogged)
            QVERIFY(log->contains("&token=****"));
    }

    // Two applies in a row while another request holds the queue, the first
    // with a wrong password: the second's login runs first (both jump the
    // queue), and the first's late refusal no longer sets the status.
    void onlyTheCurrentSessionsLoginCounts()
    {
        QVERIFY(standIn.reset());
        IntegrationHandler &handler = *standIn.handler;
        cloud.setReplies("POST", "/api/login",
                         {HttpReply::json(R"({"access_token":"tok-2"})"),
                          HttpReply::json(R"({"message":"Unauthorized"})", 401)});
        QSignalSpy changed(&handler, &IntegrationHandler::isCloudActiveChanged);
        Client::enqueue([] {});   // an upload holding the queue
        const QString base = cloud.baseUrl().toString();
        handler.setCloudParameters(base, QStringLiteral("LOC-7"), QStringLiteral("anna"), QStringLiteral("wrong"), 3);
        handler.setCloudParameters(base, QStringLiteral("LOC-7"), QStringLiteral("anna"), QStringLiteral("right"), 3);
        Client::requestCompleted();
        QVERIFY(cloud.waitForRequests(2, 10000));
        QVERIFY(queueSettled());
        QTRY_COMPARE(changed.count(), 1);
        QVERIFY(handler.isCloudActive());
        const QList<HttpRequest> logins = cloud.requests();
        QVERIFY(logins.at(0).body.contains("right"));
        QVERIFY(logins.at(1).body.contains("wrong"));
        // The refusal was answered (and logged); it only did not count.
        QVERIFY(log->contains("TavrinEXCloud::General::authorise -> Error"));
        QVERIFY(handler.isCloudActive());
    }

    // A period of 1 ms is raised to the floor with one warning per key; the
    // file keeps its 1, and the next reading of it warns no more.
    void periodsHaveAFloor()
    {
        store({{QStringLiteral("TavrinEXCloud/baseAddress"), cloud.baseUrl().toString()},
               {QStringLiteral("TavrinEXCloud/key"), QStringLiteral("LOC-7")},
               {QStringLiteral("TavrinEXCloud/timeout"), 1},
               {QStringLiteral("TavrinEXCloud/uploadCheckInterval"), 1}});
        IntegrationManager manager;
        manager.setParameters();
        manager.setParameters();
        const qint64 floor = IntegrationManager::minimumPeriodMs;
        QCOMPARE(manager.timeout(), floor);
        QCOMPARE(manager.uploadCheckInterval(), floor);
        for (const char *key : {"TavrinEXCloud/timeout", "TavrinEXCloud/uploadCheckInterval"}) {
            QCOMPARE(log->count(QStringLiteral("\"%1\" 1 is below the minimum").arg(QLatin1String(key))), 1);
            QCOMPARE(stored(QLatin1String(key)).toLongLong(), qint64(1));
        }
        manager.initialise();
        QCOMPARE(manager.uploadCheckTimer()->interval(), int(floor));
        QCOMPARE(manager.general()->timeout(), int(floor));
        QVERIFY(queueSettled());
    }

    // The same with a floor a test can wait for: the check is still sent,
    // on its own timer, between the refreshes.
    void uploadsAreStillCheckedAtTheFloor()
    {
        IntegrationManager::setMinimumPeriodForTesting(300);
        store({{QStringLiteral("TavrinEXCloud/baseAddress"), cloud.baseUrl().toString()},
               {QStringLiteral("TavrinEXCloud/key"), QStringLiteral("LOC-7")},
               {QStringLiteral("TavrinEXCloud/timeout"), 1},
               {QStringLiteral("TavrinEXCloud/uploadCheckInterval"), 1}});
        cloud.setReply("POST", "/api/get-latest-upload", HttpReply::json("[]"));
        cloud.setReply("POST", "/api/refresh", HttpReply::json(R"({"access_token":"tok-2"})"));
        {
            IntegrationManager manager;
            manager.setParameters();
            QCOMPARE(manager.timeout(), qint64(300));
            QCOMPARE(manager.uploadCheckInterval(), qint64(300));
            manager.initialise();
            QVERIFY(QTest::qWaitFor([&] { return requestsTo(cloud, "/api/get-latest-upload") >= 2; }, 20000));
        }
        IntegrationManager::setMinimumPeriodForTesting(IntegrationManager::minimumPeriodMs);
        QVERIFY(queueSettled());
    }

    // A time-out and an upload-check interval below the floor, as an
    // administrator may write them: the run uses the floor, and the settings
    // file is byte for byte as written after the agent's start, its login,
    // an upload check and its end.
    void theFloorsLeaveTheFileAsWritten()
    {
        // A first start writes what any start writes (the poll delays, the
        // last update times, the password's cipher text).
        QVERIFY(standIn.reset({{QStringLiteral("TavrinEXCloud/key"), QStringLiteral("LOC-7")},
                               {QStringLiteral("TavrinEXCloud/user"), QStringLiteral("anna")},
                               {QStringLiteral("TavrinEXCloud/psswd"), QStringLiteral("pw")}}));
        standIn.handler.reset();
        QVERIFY(queueSettled());
        store({{QStringLiteral("TavrinEXCloud/timeout"), 30000},
               {QStringLiteral("TavrinEXCloud/uploadCheckInterval"), 30000}});
        const auto fileBytes = [] {
            QFile file(AppSettings::filePath());
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
        };
        const QByteArray written = fileBytes();
        QVERIFY2(written.contains("timeout=30000") && written.contains("uploadCheckInterval=30000"),
                 written.constData());
        cloud.clearRequests();
        log->clear();

        auto handler = std::make_unique<IntegrationHandler>(nullptr, nullptr, PartnerList{});
        QVERIFY(QTest::qWaitFor([&] { return requestsTo(cloud, "/api/login") == 1; }, 10000));
        QVERIFY(queueSettled());
        QVERIFY(log->contains("TavrinEXCloud::General::authorise -> OK"));
        IntegrationManager &manager = handler->cloudManager();
        const qint64 floor = IntegrationManager::minimumPeriodMs;
        QCOMPARE(manager.timeout(), floor);
        QCOMPARE(manager.uploadCheckInterval(), floor);
        QCOMPARE(manager.general()->timeout(), int(floor));
        QCOMPARE(manager.uploadCheckTimer()->interval(), int(floor));
        manager.checkCloudUploadRequirement();
        QVERIFY(QTest::qWaitFor([&] { return requestsTo(cloud, "/api/get-latest-upload") == 1; }, 10000));
        QVERIFY(queueSettled());
        handler.reset();

        QCOMPARE(fileBytes(), written);
        for (const char *key : {"TavrinEXCloud/timeout", "TavrinEXCloud/uploadCheckInterval"})
            QCOMPARE(log->count(QStringLiteral("\"%1\" 30000 is below the minimum; using %2")
                                    .arg(QLatin1String(key))
                                    .arg(floor)),
                     1);
    }

    // The 60-day wait gives up and destroys its guild wrapper on its pool
    // thread just as the reply is handled on the main thread: nothing
    // reaches the wrapper once it is gone, and the queue moves on.
    void guildWrapperMayGoWhileItsReplyArrives()
    {
        auto session = General::create(cloud.baseUrl().toString(), 20000, QStringLiteral("1.1"), 2);
        HttpReply late = HttpReply::json("{}");
        late.delayMs = 20;
        cloud.setReply("POST", "/api/upload-guildcalc", late);
        constexpr int rounds = 20;
        std::atomic<int> onTheWire{0};
        for (int round = 0; round < rounds; ++round) {
            const int before = cloud.requestCount();
            QFuture<void> run = QtConcurrent::run([&] {
                auto *guild = new ApiGuild(session);
                guild->postUploadGuildcalc(TVXC_GuildStats(), 1);
                // The wait times out once the request is on the wire.
                onTheWire += QTest::qWaitFor([&] { return cloud.requestCount() > before; }, 10000);
                delete guild;
            });
            QVERIFY(QTest::qWaitFor([&] { return run.isFinished(); }, 15000));
            QVERIFY(queueSettled());
        }
        QCOMPARE(onTheWire.load(), rounds);
        // Every reply was handled and released the queue.
        QTRY_COMPARE(log->count("TavrinEXCloud::ApiGuild::postUploadGuildcalc -> OK"), rounds);
        QCOMPARE(log->count("TavrinEXCloud::ApiGuild::postUploadGuildcalc -> Completed"), rounds);
    }

    // The exporter's request meets a database job that fails and one that
    // never answers: within the answer time-out every file is announced,
    // the slot is free and the next request runs; the late answer, once it
    // comes, counts for no request.
    void exporterSlotFreedWithinTheTimeOut()
    {
        TavrinEXApi::setDatabaseAnswerTimeoutForTesting(3000);
        ScriptedSql::clear();
        ScriptedSql::Answer handshake;
        handshake.outputs = {{QStringLiteral(":DatabaseVersion"), 7},
                             {QStringLiteral(":DatabaseIntegrationVersion"), QStringLiteral(TAVRIN_APP_VERSION)}};
        ScriptedSql::setAnswer(
            QStringLiteral("{CALL AuthorizeIntegration(:IntegrationVersion,:DatabaseVersion,:DatabaseIntegrationVersion)}"),
            handshake);
        ScriptedSql::setAnswers(statsText, {answerWith(true, false), answerWith(false, false)});
        ScriptedSql::setAnswers(productsText, {answerWith(false, true), answerWith(false, false)});
        ScriptedSql::setAnswer(drugRegisterText, rows({}));

        auto *exporter = new TavrinEXApi(this);
        IntegrationRegistry registry{{QString::fromLatin1(TavrinEXApi::name), exporter}};
        IntegrationManager manager;
        AnalyticsRoad road(registry, manager);
        road.connectIntegration(QString::fromLatin1(TavrinEXApi::name), exporter);
        QList<Stage> stages;
        connect(&road, &AnalyticsRoad::fileTransferStatusUpdate, this,
                [&](IntegrationHandler::FileTransferStatus status, const QString &name, const QString &type) {
                    stages << Stage{status, name, type};
                });
        QList<bool> announced;   // complete or not, in order
        connect(exporter, &IntegrationApi::dataExtractionComplete, this, [&] { announced << true; });
        connect(exporter, &IntegrationApi::dataExtractionFailed, this, [&] { announced << false; });

        const QDateTime from(QDate(2024, 1, 1), QTime(0, 0));
        road.extract(QStringLiteral("tavrinex"), from, from.addDays(1), false, uploadToken);
        road.extract(QStringLiteral("tavrinex"), from, from.addDays(2), false, uploadToken);
        // The first request's three files fail: the statistics at once, the
        // product list and the drug register (behind it) at the time-out.
        QVERIFY(QTest::qWaitFor([&] { return announced.size() >= 3; }, 20000));
        QCOMPARE(announced.mid(0, 3), (QList<bool>{false, false, false}));
        QVERIFY(log->contains("did not answer the product list within 3000 ms"));
        // The second request started: its statistics are asked for.
        QVERIFY(QTest::qWaitFor([&] { return log->count("Recieved request to upload") == 2; }, 5000));
        ScriptedSql::release();
        QVERIFY(QTest::qWaitFor([&] { return announced.size() >= 6; }, 20000));
        QTest::qWait(200);   // room for a stray late answer
        QCOMPARE(announced, (QList<bool>{false, false, false, true, true, true}));
        int errors = 0;
        for (const Stage &stage : qAsConst(stages))
            errors += stage.status == IntegrationHandler::ExtractionError;
        QCOMPARE(errors, 3);
        TavrinEXApi::setDatabaseAnswerTimeoutForTesting(TavrinEXApi::defaultDatabaseAnswerTimeoutMs);
        delete exporter;
    }

    // The window reads the stages by name from the handler's QML type, and
    // a refused window names each file type it would have written.
    void fileTransferStatusIsTheHandlersEnum()
    {
        const QMetaObject &handler = IntegrationHandler::staticMetaObject;
        const QMetaEnum status = handler.enumerator(handler.indexOfEnumerator("FileTransferStatus"));
        QVERIFY(status.isValid());
        const char *names[] = {"None", "ExtractionProcessing", "ExtractionError", "ExtractionComplete",
                               "UploadProcessing", "UploadError", "UploadComplete"};
        QCOMPARE(status.keyCount(), int(std::size(names)));
        for (int value = 0; value < int(std::size(names)); ++value)
            QCOMPARE(status.keyToValue(names[value]), value);

        IntegrationRegistry registry;
        IntegrationManager manager;
        AnalyticsRoad road(registry, manager);
        QList<Stage> stages;
        connect(&road, &AnalyticsRoad::fileTransferStatusUpdate, this,
                [&](IntegrationHandler::FileTransferStatus s, const QString &name, const QString &type) {
                    stages << Stage{s, name, type};
                });
        const QDateTime day(QDate(2024, 1, 2), QTime(0, 0));
        road.extract(QStringLiteral("corumlots"), day, day.addDays(-1), false, uploadToken);
        road.extract(QStringLiteral("tavrinex"), QDateTime(), day, false, uploadToken);
        QStringList shown;
        for (const Stage &stage : qAsConst(stages)) {
            QCOMPARE(stage.status, int(IntegrationHandler::ExtractionError));
            shown << stage.name + " - " + stage.type;
        }
        QCOMPARE(shown, (QStringList{"corumlots - patient", "corumlots - script", "corumlots - pos",
                                     "tavrinex - stats", "tavrinex - productlist", "tavrinex - drugregister"}));
    }

    // -- Failing replies in the log: their secrets and their bodies --

    // Every shape in which a failing reply brought a secret into the log,
    // on the refresh and the upload check alike: the secret is in no line
    // and no file of the log folder, while both failures are logged.
    void noSecretOfAFailingReply_data()
    {
        QTest::addColumn<HttpReply>("failure");
        QTest::addColumn<QString>("secret");
        // The session's token and the configured password are held by the
        // agent; the other secrets it never saw, so their shape alone tells.
        HttpReply reason = HttpReply::json("{}", 500);
        reason.reason = "Internal Server Error (token " + cloudToken.toUtf8() + ")";
        HttpReply challenge = HttpReply::json("{}", 500);
        challenge.headers = {{"WWW-Authenticate", "Bearer realm=\"tavrin\", error=\"invalid_token\", "
                                                  "error_description=\"token tk-Unseen-4711 has expired\""}};
        QTest::newRow("token in the reason phrase") << reason << cloudToken;
        QTest::newRow("token in a WWW-Authenticate challenge") << challenge << "tk-Unseen-4711";
        QTest::newRow("pass=") << HttpReply::text("login refused: user=anna&pass=Unseen-Pass-9", 500)
                               << "Unseen-Pass-9";
        QTest::newRow("pwd=") << HttpReply::text("no database: Server=db;UID=anna;PWD=Unseen-Pwd-8;", 500)
                              << "Unseen-Pwd-8";
        QTest::newRow("single-quoted JSON")
            << HttpReply::text("{'user': 'anna', 'password': 'Unseen-Quoted-7'}", 500) << "Unseen-Quoted-7";
        QTest::newRow("configured password, bare")
            << HttpReply::text("check failed for " + cloudPassword.toUtf8(), 500) << cloudPassword;
    }

    void noSecretOfAFailingReply()
    {
        QFETCH(HttpReply, failure);
        QFETCH(QString, secret);
        IntegrationManager manager;
        QVERIFY(loggedIn(manager));
        cloud.setReply("POST", "/api/refresh", failure);
        cloud.setReply("POST", "/api/get-latest-upload", failure);
        manager.general()->refresh();
        manager.checkCloudUploadRequirement();
        // (Sessions of earlier tests may still refresh on their timers.)
        QVERIFY(QTest::qWaitFor(
            [&] {
                return log->contains("TavrinEXCloud::General::refresh -> Error")
                    && log->contains("TavrinEXCloud::ApiUpload::postGetLatestUpload -> Error")
                    && log->contains("Unable to get last upload details:");
            },
            20000));
        QVERIFY(queueSettled());
        for (const QString &form : {secret, QString::fromLatin1(QUrl::toPercentEncoding(secret))}) {
            QVERIFY2(!log->text().contains(form), qPrintable(log->text()));
            QCOMPARE(logFolderFilesHolding(form), QStringList());
        }
    }

    // A 5 MB error body on the upload check: one line shows its head and
    // names its size (its first 1,000 bytes and the line's own words, about
    // 1,400 bytes); the scheduler's own line names the failure alone.
    void aFailingReplysBodyIsLoggedOnceAndCut()
    {
        IntegrationManager manager;
        QVERIFY(loggedIn(manager));
        const QByteArray body = "{\"error\":\"" + QByteArray(5 * 1024 * 1024 - 12, 'x') + "\"}";
        cloud.setReply("POST", "/api/get-latest-upload", HttpReply::json(body, 500));
        const qint64 fileBefore = QFileInfo(dayLogPath()).size();
        manager.checkCloudUploadRequirement();
        QVERIFY(QTest::qWaitFor([&] { return log->contains("Unable to get last upload details:"); }, 20000));
        QVERIFY(queueSettled());
        const QStringList withBody = log->lines().filter(QStringLiteral("{\\\"error\\\":\\\"xxxx"));
        QCOMPARE(withBody.size(), 1);
        const QString line = withBody.first();
        QVERIFY(line.startsWith("Debug: TavrinEXCloud::ApiUpload::postGetLatestUpload -> Error"));
        QVERIFY(line.contains(QStringLiteral("(%1 bytes in all)").arg(body.size())));
        QVERIFY2(line.toUtf8().size() <= 1500, qPrintable(QString::number(line.toUtf8().size())));
        QCOMPARE(log->count("Unable to get last upload details:"), 1);
        QVERIFY2(QFileInfo(dayLogPath()).size() - fileBefore < 4000,
                 qPrintable(QString::number(QFileInfo(dayLogPath()).size() - fileBefore)));
    }
};

TAVRIN_TEST_CORE_MAIN(TestCloudRoad)
#include "test_cloudroad.moc"
