/*
 * Runs Corum LOTS analytics extraction end to end through IntegrationHandler. The partner database
 * is a SQLite file served by the SQLite ODBC driver registered under the SQL Server name, its
 * T-SQL is rewritten before preparing, and a local HttpServer answers as the cloud. initTestCase
 * writes the settings, swaps the partner factory for LotsApiUnderTest, waits for activation and
 * the start-up login, then records every fileTransferStatusUpdate in stages. init waits for the
 * dispatcher to go idle before clearing stages, requests and the log, so each test inspects only
 * its own request. The helpers read stages and the server's requests to check stage order, upload
 * parameters and gzip bodies.
 */
#include "cipher/cipher.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "odbc/corumlotsapi.h"
#include "odbc/odbcstatement.h"
#include "openapi/core/gzipcodec.h"
#include "partnerlist.h"
#include "session/dispatcher.h"
#include "settings/appsettings.h"

#include "filesizelimit.h"
#include "httpserver.h"
#include "lotsapitesting.h"
#include "lotsfixture.h"
#include "logcapture.h"
#include "odbcstandin.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// Window bounds with non-zero milliseconds, so a read or upload that drops sub-second precision
// misses a script at an edge or sends a different datetime.
QDateTime windowStart()
{
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0, 250));
}

QDateTime windowEnd()
{
    return QDateTime(QDate(2024, 3, 5), QTime(18, 30, 15, 750));
}

// One fileTransferStatusUpdate as received; status is kept as an int so stageText can turn it into
// the enumerator's name.
struct Stage
{
    int status;
    QString name;
    QString type;
};

// Looks the value up in the FileTransferStatus meta-enum, e.g. IntegrationHandler::UploadComplete
// gives "UploadComplete"; a value with no enumerator gives an empty string.
QString stageText(int status)
{
    return QString::fromLatin1(QMetaEnum::fromType<IntegrationHandler::FileTransferStatus>().valueToKey(status));
}

} // namespace

// The analytics road with Corum LOTS (a SQLite fixture behind the SQLite
// ODBC driver) and the cloud stand-in: the handler's extraction on the pool,
// the compression of each finished file and its upload, and every stage
// reported to the window.
class TestCorumLotsAnalytics : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Owns the SQLite database in dir for the whole run; scripts 1 and 2 sit on the window's two
    // edges.
    QScopedPointer<LotsFixture> fixture;
    HttpServer cloud;
    // Parented to the test object; captures the logger's lines so tests can check what was
    // written.
    LogCapture *log = nullptr;
    IntegrationHandler *handler = nullptr;
    // Not owned: points into the handler's integrations, cast to the test type for its connection
    // lock and archive names.
    LotsApiUnderTest *lots = nullptr;
    // Appended in arrival order by the handler's signal; cleared by init.
    QList<Stage> stages;

    // Stage names of one file type in arrival order, e.g. a clean run of "patient" gives
    // ExtractionProcessing, ExtractionComplete, UploadProcessing, UploadComplete.
    QStringList stagesOf(const QString &type) const
    {
        QStringList seen;
        for (const Stage &stage : stages) {
            if (stage.type == type)
                seen << stageText(stage.status);
        }
        return seen;
    }

    // Waits until every listed file type reached an end (uploaded, failed).
    bool waitForEnds(const QStringList &types, int timeoutMs = 30000) const
    {
        return QTest::qWaitFor(
            [&] {
                for (const QString &type : types) {
                    const QStringList seen = stagesOf(type);
                    if (!seen.contains("UploadComplete") && !seen.contains("UploadError")
                        && !seen.contains("ExtractionError"))
                        return false;
                }
                return true;
            },
            timeoutMs);
    }

    // Keeps the cloud's requests to the upload path in the order the server received them.
    QList<HttpRequest> uploads() const
    {
        QList<HttpRequest> found;
        for (const HttpRequest &request : cloud.requests()) {
            if (request.path == "/api/upload-stream")
                found << request;
        }
        return found;
    }

    // Gunzips the body and parses it as a JSON array; a body that fails to inflate or is not an
    // array gives an empty array, which the callers treat as a failure.
    static QJsonArray inflated(const HttpRequest &upload)
    {
        QByteArray out;
        QString error;
        if (!OpenApi::Gzip::inflate(upload.body, out, error))
            return {};
        return QJsonDocument::fromJson(out).array();
    }

    // True once the dispatcher neither processes nor holds waiting work, within 10 s; called
    // before clearing so that no upload of one test arrives after the next has cleared the
    // requests.
    static bool settled()
    {
        auto *dispatcher = TavrinEXCloud::Dispatcher::instance();
        return QTest::qWaitFor([dispatcher] { return !dispatcher->isProcessing() && dispatcher->waiting() == 0; },
                               10000);
    }

private slots:
    void initTestCase()
    {
        // Runs with an upload-check interval below the agent's floor, so its timers fire within the test.
        TavrinEXCloud::IntegrationManager::setMinimumPeriodForTesting(100);
        // Done before any connection: the SQLite driver answers connections made for the SQL
        // Server driver, and every statement then passes through the rewriter.
        QVERIFY(OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()));
        qInstallMessageHandler(Logger::loggerMessageHandler);
        log = new LogCapture(this);
        const TSqlRewriter rewriter({QStringLiteral("Lots"), QStringLiteral("Tavrinhall")});
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });
        fixture.reset(new LotsFixture(dir.filePath(QStringLiteral("lots.db"))));
        QVERIFY(fixture->isValid());
        // Both scripts lie exactly on the window's bounds, so the script upload carries two rows
        // only if both bounds are kept inclusive to the millisecond.
        QVERIFY(fixture->addScript(1, {{"DateTimeDispensed", windowStart()}}));
        QVERIFY(fixture->addScript(2, {{"DateTimeDispensed", windowEnd()}}));

        QVERIFY(cloud.start());
        cloud.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"tok-1\"}"));
        cloud.setReply("POST", "/api/get-latest-upload", HttpReply::json("[]"));
        cloud.setReply("POST", "/api/upload-stream", HttpReply::json("{}"));
        {
            // Settings go in through a scoped QSettings that is destroyed, and so written out,
            // before the handler reads them.
            QScopedPointer<QSettings> settings(AppSettings::open());
            Cipher cipher;
            settings->setValue("Integration/CorumLotsServerName", "127.0.0.1");
            settings->setValue("Integration/CorumLotsDatabaseName", fixture->path());
            settings->setValue("Integration/CorumLotsUsername", "lots");
            // The partner password is stored through Cipher; the cloud password is stored plain,
            // with encrypted set to false.
            settings->setValue("Integration/CorumLotsPassword", cipher.encrypt("not-a-real-secret"));
            settings->setValue("Integration/CorumLotsEnabled", true);
            settings->setValue("TavrinEXCloud/baseAddress", cloud.baseUrl().toString());
            settings->setValue("TavrinEXCloud/key", "LOC-7");
            settings->setValue("TavrinEXCloud/user", "anna");
            settings->setValue("TavrinEXCloud/psswd", "pw");
            settings->setValue("TavrinEXCloud/encrypted", false);
            // One second, above the 100 ms floor set at the start; this timer drives
            // endToEndFromTheUploadCheck.
            settings->setValue("TavrinEXCloud/uploadCheckInterval", 1000);
        }
        // Corum LOTS as the list makes it, with its connection lock in reach.
        PartnerList partners = Partners::list();
        for (Partner &partner : partners) {
            if (partner.publishedName == QLatin1String("CorumLotsApi"))
                partner.make = [](QObject *parent, const QList<IntegrationApi *> &) {
                    return new LotsApiUnderTest(parent);
                };
        }
        // Built after the settings and the factory swap, so it makes the test type and starts it
        // with the stored connection.
        handler = new IntegrationHandler(this, nullptr, partners);
        // Null if the factory swap missed, which the next check turns into a failure.
        lots = dynamic_cast<LotsApiUnderTest *>(handler->integrations().value(QStringLiteral("corumlots")).data());
        QVERIFY(lots);
        // Activation runs its connection test asynchronously; on failure the partner's error text
        // is shown.
        QTRY_VERIFY2(lots->isActive(), qPrintable(lots->error()));
        QVERIFY(handler->integrations().value("tavrinex"));
        // Connected after activation, so only stages of the tests' own requests are recorded.
        connect(handler, &IntegrationHandler::fileTransferStatusUpdate, this,
                [this](IntegrationHandler::FileTransferStatus status, const QString &name, const QString &type) {
                    stages << Stage{int(status), name, type};
                });
        // The start-up login went to the stand-in.
        QVERIFY(cloud.waitForRequests(1));
        QCOMPARE(cloud.requests().first().path, QByteArray("/api/login"));
        // Waits for the start-up work to finish before the first test clears the requests.
        QVERIFY(settled());
    }

    void init()
    {
        // Settles before clearing, so a late request or stage of the previous test is not counted
        // here; the upload reply is reset because several tests replace it.
        QVERIFY(settled());
        cloud.setReply("POST", "/api/upload-stream", HttpReply::json("{}"));
        cloud.clearRequests();
        stages.clear();
        log->clear();
    }

    void theRoad()
    {
        // An initial upload with a token holding +, / and =, characters that must be
        // percent-encoded in the query.
        handler->extractAnalyticsData("corumlots", windowStart(), windowEnd(), true, "a+b/c=");
        // "pos" is left out of the wait: it only ever gets ExtractionProcessing, as checked below.
        QVERIFY(waitForEnds({"patient", "script"}));
        QVERIFY(settled());
        QStringList processing;
        for (const Stage &stage : stages) {
            QCOMPARE(stage.name, QString("corumlots"));
            if (stage.status == IntegrationHandler::ExtractionProcessing)
                processing << stage.type;
        }
        // Processing is reported for the three file types in this order, each under the
        // integration's name.
        QCOMPARE(processing, (QStringList{"patient", "script", "pos"}));
        for (const QString type : {"patient", "script"})
            QCOMPARE(stagesOf(type),
                     (QStringList{"ExtractionProcessing", "ExtractionComplete", "UploadProcessing", "UploadComplete"}));
        QCOMPARE(stagesOf("pos"), QStringList{"ExtractionProcessing"});

        const QList<HttpRequest> sent = uploads();
        QCOMPARE(sent.size(), 2);
        QStringList types;
        for (const HttpRequest &upload : sent) {
            const QUrlQuery query = upload.query();
            types << query.queryItemValue("data_type");
            QCOMPARE(query.queryItemValue("dispensing"), QString("corumlots"));
            QCOMPARE(query.queryItemValue("initial_upload"), QString("true"));
            // Checked on the raw query, since the parsed value would hide whether + was encoded.
            QVERIFY(upload.rawQuery.contains("token=a%2Bb%2Fc%3D"));
            // The datetime parameter is the window's end in UTC with milliseconds.
            QCOMPARE(query.queryItemValue("datetime", QUrl::FullyDecoded),
                     windowEnd().toUTC().toString(Qt::ISODateWithMs));
            QCOMPARE(upload.header("Content-Type"), QByteArray("application/octet-stream"));
            const QJsonArray rows = inflated(upload);
            QVERIFY2(!rows.isEmpty(), upload.rawQuery.constData());
            // Both fixture scripts lie on the window's bounds, so the script file holds exactly
            // two rows.
            if (query.queryItemValue("data_type") == "script")
                QCOMPARE(rows.size(), 2);
        }
        types.sort();
        QCOMPARE(types, (QStringList{"patient", "script"}));
        // The token is not written out in the clear.
        QVERIFY(!log->contains("a+b/c="));
    }

    void refusedOnceThenUploaded()
    {
        // The first upload is answered 401, the later ones are accepted.
        cloud.setReplies("POST", "/api/upload-stream", {HttpReply::json("{}", 401), HttpReply::json("{}")});
        handler->extractAnalyticsData("corumlots", windowStart(), windowEnd(), false, "t");
        QVERIFY(waitForEnds({"patient", "script"}));
        QVERIFY(settled());
        QCOMPARE(stagesOf("patient").last(), QString("UploadComplete"));
        QCOMPARE(stagesOf("script").last(), QString("UploadComplete"));
        // Three requests for two files: the refused one is sent again, and both still end as
        // UploadComplete.
        QCOMPARE(uploads().size(), 3);
    }

    void serverErrorIsAnUploadError()
    {
        // Every upload answered 500: both files end in UploadError.
        cloud.setReply("POST", "/api/upload-stream", HttpReply::json("{}", 500));
        handler->extractAnalyticsData("corumlots", windowStart(), windowEnd(), false, "t");
        QVERIFY(waitForEnds({"patient", "script"}));
        QVERIFY(settled());
        QCOMPARE(stagesOf("patient").last(), QString("UploadError"));
        QCOMPARE(stagesOf("script").last(), QString("UploadError"));
    }

    void refusedRequests_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QStringList>("expected");
        // Each file the request would have written, named.
        const QStringList failed{"ExtractionError patient", "ExtractionError script", "ExtractionError pos"};
        // Reversed and invalid windows report ExtractionError for each of the three file types and
        // no processing; an unknown integration name reports nothing at all.
        QTest::newRow("reversed window") << "corumlots" << windowEnd() << windowStart() << failed;
        QTest::newRow("invalid from") << "corumlots" << QDateTime() << windowEnd() << failed;
        QTest::newRow("unknown name") << "nobody" << windowStart() << windowEnd() << QStringList();
    }

    void refusedRequests()
    {
        QFETCH(QString, name);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QStringList, expected);
        handler->extractAnalyticsData(name, from, to, false, "t");
        // Waits for the expected number of stages, then 300 ms more so that any extra stage would
        // show up in the comparison.
        QTRY_COMPARE_WITH_TIMEOUT(stages.size(), expected.size(), 30000);
        QTest::qWait(300); // and nothing follows
        QStringList seen;
        for (const Stage &stage : stages)
            seen << stageText(stage.status) + " " + stage.type;
        QCOMPARE(seen, expected);
        QCOMPARE(uploads().size(), 0);
    }

    void failures_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("end");
        QTest::newRow("lock held by a reader") << "lock" << "ExtractionError";
        QTest::newRow("compression cannot write") << "compression" << "ExtractionError";
        QTest::newRow("archive removed before upload") << "archive" << "UploadError";
    }

    void failures()
    {
        QFETCH(QString, fault);
        QFETCH(QString, end);
        // Declared outside the branches so the lock or size limit lasts through the wait below.
        std::unique_ptr<std::unique_lock<QMutex>> held;
        std::unique_ptr<FileSizeLimit> limit;
        QMetaObject::Connection removal;
        if (fault == "lock") {
            // Held on the test thread, the connection lock makes the extraction's readers give up,
            // so both files end in ExtractionError.
            held = std::make_unique<std::unique_lock<QMutex>>(lots->connectionLock());
        } else if (fault == "compression") {
            // The buffer files are small; the archives cannot be written at all.
            limit = std::make_unique<FileSizeLimit>(1);
        } else {
            // Reported just before the upload opens the archive.
            removal = connect(handler, &IntegrationHandler::fileTransferStatusUpdate, this,
                              [this](IntegrationHandler::FileTransferStatus status, const QString &, const QString &type) {
                                  if (status == IntegrationHandler::ExtractionComplete)
                                      QFile::remove(type == "patient" ? lots->patientZip().fileName()
                                                                      : lots->scriptZip().fileName());
                              });
        }
        handler->extractAnalyticsData("corumlots", windowStart(), windowEnd(), false, "t");
        const bool ended = waitForEnds({"patient", "script"});
        // Released before the checks, so a failed QVERIFY cannot leave the lock held, the limit
        // set or the removal connected for later tests.
        held.reset();
        limit.reset();
        disconnect(removal);
        QVERIFY(ended);
        QVERIFY(settled());
        QCOMPARE(stagesOf("patient").last(), end);
        QCOMPARE(stagesOf("script").last(), end);
        // None of the three faults lets a request reach the upload path.
        QCOMPARE(uploads().size(), 0);
    }

    // One request per integration at a time: the second waits for the
    // first's uploads, and a third equal to the waiting one is dropped.
    void overlappingRequestsRunInTurn()
    {
        HttpReply slow = HttpReply::json("{}");
        // Each upload answered after 150 ms, so the first request's uploads are still running when
        // the next two arrive.
        slow.delayMs = 150;
        cloud.setReply("POST", "/api/upload-stream", slow);
        handler->extractAnalyticsData("corumlots", windowStart(), windowEnd(), false, "first");
        handler->extractAnalyticsData("corumlots", windowStart(), windowEnd(), false, "second");
        // Same arguments as the waiting request, so it is dropped and logged.
        handler->extractAnalyticsData("corumlots", windowStart(), windowEnd(), false, "second");
        // Four uploads: two files each for "first" and "second".
        QVERIFY(QTest::qWaitFor([&] { return uploads().size() == 4; }, 30000));
        QVERIFY(settled());
        // A further 300 ms after settling, so a fifth upload from the dropped request would be
        // seen.
        QTest::qWait(300);
        QStringList tokens;
        for (const HttpRequest &upload : uploads()) {
            tokens << upload.query().queryItemValue("token");
            QCOMPARE(inflated(upload).isEmpty(), false);
        }
        // The tokens show the two requests ran in turn, not interleaved.
        QCOMPARE(tokens, (QStringList{"first", "first", "second", "second"}));
        QVERIFY(log->contains("is already waiting: dropped"));
    }

    // The real timer (one second) asks the cloud; its answer names Corum LOTS.
    void endToEndFromTheUploadCheck()
    {
        // The cloud's message carries the window as UTC ISO text with milliseconds.
        const QByteArray from = windowStart().toUTC().toString(Qt::ISODateWithMs).toLatin1();
        const QByteArray to = windowEnd().toUTC().toString(Qt::ISODateWithMs).toLatin1();
        // One answer naming corumlots with token tk, then empty lists so later checks find nothing
        // to do.
        cloud.setReplies("POST", "/api/get-latest-upload",
                         {HttpReply::json("[{\"data_source\":\"corumlots\",\"update_request\":{\"from\":\"" + from
                                          + "\",\"to\":\"" + to + "\"},\"initial_upload\":true,\"token\":\"tk\"}]"),
                          HttpReply::json("[]")});
        QVERIFY(QTest::qWaitFor([&] { return uploads().size() == 2; }, 20000));
        QVERIFY(waitForEnds({"patient", "script"}));
        QCOMPARE(uploads().first().query().queryItemValue("token"), QString("tk"));
        // Restores the empty answer for any check that follows.
        cloud.setReply("POST", "/api/get-latest-upload", HttpReply::json("[]"));
    }
};

TAVRIN_TEST_CORE_MAIN(TestCorumLotsAnalytics)
#include "test_corumlotsanalytics.moc"
