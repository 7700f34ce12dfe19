#include "cloudtesting.h"
#include "httpserver.h"
#include "log/logger.h"
#include "logcapture.h"
#include "session/general.h"
#include "testcertificate.h"
#include "testenvironment.h"
#include "wrappers/apiupload.h"

#include <QTemporaryDir>
#include <QTimeZone>
#include <QtTest>

#include <functional>

using namespace TavrinEXCloud;
using namespace CloudTesting;

// ApiUpload against the loopback stand-in: the request target and body of
// an upload, the re-login and resend on 401 or 403, and the release of the
// queue whatever happens.
class TestCloudUpload : public QObject
{
    Q_OBJECT

    StandIn standIn;
    HttpServer &cloud = standIn.cloud;
    LogCapture *&log = standIn.log;

    // The default of 3600000 ms is one hour, so only the stalled test, which passes 500, can reach
    // it. base is passed through unchanged; uploadOverTls uses it to point the session at its TLS
    // server.
    std::shared_ptr<General> loggedIn(int timeoutMs = 3600000, const QString &base = {})
    {
        return standIn.loggedIn(timeoutMs, base);
    }

    // Tally for one upload. ok and failed count the success and error signals, and status keeps
    // the HTTP code of the last one. outcomeOf sets failed to -1 when no signal came within 15 s
    // or the queue did not settle.
    struct Outcome
    {
        int ok = 0;
        int failed = 0;
        int status = 0;
    };

    // One upload sent by send, waited for until its result and the queue is idle.
    static Outcome outcomeOf(ApiUpload &wrapper, const std::function<void()> &send)
    {
        Outcome outcome;
        // The connections are tied to this local context, so they are dropped when the function
        // returns. A later signal therefore cannot write into the finished Outcome captured by
        // reference.
        QObject context;
        QObject::connect(&wrapper, &ApiUpload::uploadCompletedOK, &context, [&](TVXC_HttpRequestWorker *worker) {
            ++outcome.ok;
            outcome.status = worker->getHttpResponseCode();
        });
        QObject::connect(&wrapper, &ApiUpload::uploadCompletedE, &context,
                         [&](TVXC_HttpRequestWorker *worker, QNetworkReply::NetworkError, const QString &) {
                             ++outcome.failed;
                             outcome.status = worker->getHttpResponseCode();
                         });
        send();
        // The sum turns nonzero on the first signal of either kind. Because || short-circuits,
        // queueSettled is only asked once a signal has arrived, and a timeout goes straight to -1.
        if (!QTest::qWaitFor([&] { return outcome.ok + outcome.failed > 0; }, 15000) || !queueSettled())
            outcome.failed = -1;   // no answer in time
        return outcome;
    }

    // One upload with attempt 1.
    static Outcome upload(ApiUpload &wrapper, const QDateTime &when, const QString &dispensing, const QString &type,
                          bool initial, const QString &token, const QByteArray &data)
    {
        // Every test starts at attempt 1; the refusal tests show that at most one resend follows
        // from there.
        return outcomeOf(wrapper, [&] { wrapper.upload(when, dispensing, type, initial, token, data, 1); });
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standIn.start(this));
    }

    void init()
    {
        QVERIFY(standIn.reset());
        // Each test starts with the upload route giving a plain success with an empty JSON object;
        // tests needing refusals, silence or delays replace it.
        cloud.setReply("POST", "/api/upload-stream", HttpReply::json("{}"));
    }

    void requestTarget_data()
    {
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("dispensing");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("initial");
        QTest::addColumn<QString>("token");
        // query is the exact raw query expected, so parameter order, percent-encoding and the
        // empty-value form are all compared byte for byte.
        QTest::addColumn<QByteArray>("query");
        // The time zone is pinned to Sydney: 20:30 local on 1 March 2024 (daylight time, +11) is 09:30 UTC.
        QTest::newRow("local time to UTC")
            << QDateTime(QDate(2024, 3, 1), QTime(20, 30), Qt::LocalTime) << "frednxt" << "patient" << true << "t"
            << QByteArray("datetime=2024-03-01T09%3A30%3A00.000Z&dispensing=frednxt&data_type=patient"
                          "&initial_upload=true&token=t");
        // A UTC time is sent as it is, with the Z suffix and milliseconds, just like the converted
        // local time above.
        QTest::newRow("UTC unchanged")
            << QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC) << "corumlots" << "script" << false << "t"
            << QByteArray("datetime=2024-03-01T09%3A30%3A00.000Z&dispensing=corumlots&data_type=script"
                          "&initial_upload=false&token=t");
        // 5 * 3600 + 1800 = 19800 s is an offset of +05:30. It stays in the text, encoded as
        // %2B05%3A30, instead of being turned into Z.
        QTest::newRow("offset kept")
            << QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::OffsetFromUTC, 5 * 3600 + 1800) << "x" << "pos"
            << false << "t"
            << QByteArray("datetime=2024-03-01T09%3A30%3A00.000%2B05%3A30&dispensing=x&data_type=pos"
                          "&initial_upload=false&token=t");
        // A space becomes %20 rather than +, and ü is sent as its UTF-8 bytes %C3%BC. In the
        // token, + / = & are escaped while ~ . _ - pass unchanged.
        QTest::newRow("token encoded")
            << QDateTime(QDate(2024, 3, 1), QTime(9, 30), Qt::UTC) << "a b" << "ü" << false << "a+b/c=d&e~f.g_h-i"
            << QByteArray("datetime=2024-03-01T09%3A30%3A00.000Z&dispensing=a%20b&data_type=%C3%BC"
                          "&initial_upload=false&token=a%2Bb%2Fc%3Dd%26e~f.g_h-i");
        // An invalid default QDateTime and empty strings still yield every name with an empty
        // value; initial_upload is written as false, not left empty.
        QTest::newRow("empty values keep their names")
            << QDateTime() << "" << "" << false << ""
            << QByteArray("datetime=&dispensing=&data_type=&initial_upload=false&token=");
    }

    void requestTarget()
    {
        QFETCH(QDateTime, when);
        QFETCH(QString, dispensing);
        QFETCH(QString, type);
        QFETCH(bool, initial);
        QFETCH(QString, token);
        QFETCH(QByteArray, query);
        const auto session = loggedIn();
        QVERIFY(session);
        ApiUpload wrapper(session);
        const Outcome outcome = upload(wrapper, when, dispensing, type, initial, token, "data");
        QCOMPARE(outcome.ok, 1);
        // The last recorded request is this upload, since the session's login was recorded before
        // it.
        const HttpRequest sent = cloud.requests().last();
        QCOMPARE(sent.path, QByteArray("/api/upload-stream"));
        QCOMPARE(sent.rawQuery, query);
    }

    void bodyArrivesUnchanged()
    {
        const auto session = loggedIn();
        QVERIFY(session);
        ApiUpload wrapper(session);
        QByteArray data;
        // 7919 is odd, so i * 7919 mod 256 runs through all 256 byte values in each block of 256,
        // zero and bytes above 127 included. Any text conversion or truncation of the body would
        // change it.
        for (quint32 i = 0; i < 300000; ++i)
            data += char(i * 7919u % 256u);
        const Outcome outcome = upload(wrapper, QDateTime::currentDateTimeUtc(), "corumlots", "patient", true,
                                       "t", data);
        QCOMPARE(outcome.ok, 1);
        const HttpRequest sent = cloud.requests().last();
        QCOMPARE(sent.body, data);
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/octet-stream"));
        QVERIFY(!sent.hasHeader("Content-Encoding"));
        // The bearer value must be the token from the session's own login, tok-1 here, and the
        // version header must be 1.1.
        QCOMPARE(sent.header("authorization"), QByteArray("Bearer tok-1"));
        QCOMPARE(sent.header("version"), QByteArray("1.1"));
    }

    // A file's upload streams it from disk: the same request, with the
    // file's length announced; a resend reads the file again. A file that
    // cannot be read fails the upload, and the queue goes on.
    void fileUploads()
    {
        const auto session = loggedIn();
        QVERIFY(session);
        QTemporaryDir folder;
        QFile file(folder.filePath(QStringLiteral("corumlots_initialBufferScript.gzip")));
        QByteArray data;
        // 3000000 bytes, ten times the in-memory test's body, in the same byte pattern.
        for (quint32 i = 0; i < 3000000; ++i)
            data += char(i * 7919u % 256u);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(data) == data.size());
        file.close();
        // The first attempt is refused with 401, so the body that succeeds is the resend's. Its
        // matching the whole file shows the resend read the file again from the start.
        cloud.setReplies("POST", "/api/upload-stream", {HttpReply::json("{}", 401), HttpReply::json("{}")});
        ApiUpload wrapper(session);
        const QDateTime when(QDate(2024, 3, 1), QTime(10, 0), Qt::UTC);
        Outcome outcome = outcomeOf(
            wrapper, [&] { wrapper.uploadFile(when, "corumlots", "script", true, "t", file.fileName(), 1); });
        QCOMPARE(outcome.ok, 1);
        const HttpRequest sent = cloud.requests().last();
        QCOMPARE(sent.path, QByteArray("/api/upload-stream"));
        QVERIFY(sent.rawQuery.contains("dispensing=corumlots&data_type=script"));
        QCOMPARE(sent.body, data);
        // Content-Length must equal the file size, 3000000, so the length is announced with the
        // request.
        QCOMPARE(sent.header("Content-Length"), QByteArray::number(data.size()));
        QCOMPARE(sent.header("Content-Type"), QByteArray("application/octet-stream"));

        // Counts the requests so far; the missing file must add none, because the upload fails
        // before anything is sent.
        const int sentBefore = cloud.requestCount();
        outcome = outcomeOf(wrapper, [&] {
            wrapper.uploadFile(when, "corumlots", "script", true, "t", folder.filePath(QStringLiteral("gone.gzip")), 1);
        });
        // outcomeOf would have set -1 if the queue had not settled, so failed == 1 also shows the
        // queue moved on.
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(outcome.ok, 0);
        QCOMPARE(cloud.requestCount(), sentBefore);
    }

    // 401 on the first attempt: error line, a login at the front, the call
    // logged and queued again, the first attempt completed, then the login,
    // then the second attempt; no failure signal for the first.
    void refusedOnceLogsInAndResends()
    {
        const auto session = loggedIn();
        QVERIFY(session);
        cloud.setReplies("POST", "/api/upload-stream", {HttpReply::json("{}", 401), HttpReply::json("{}")});
        log->clear();
        ApiUpload wrapper(session);
        const Outcome outcome = upload(wrapper, QDateTime::currentDateTimeUtc(), "x", "patient", false, "t", "d");
        QCOMPARE(outcome.ok, 1);
        QCOMPARE(outcome.failed, 0);
        QStringList paths;
        for (const HttpRequest &request : cloud.requests())
            paths << QString::fromLatin1(request.path);
        // The first recorded request is the session's own login and is skipped. After it come the
        // refused upload, the fresh login and the resend.
        QCOMPARE(paths.mid(1), (QStringList{"/api/upload-stream", "/api/login", "/api/upload-stream"}));
        QStringList steps;
        // Dispatcher lines are dropped and everything from " ErrorType:" on is cut, so only the
        // order of calls and their outcomes is compared.
        for (const QString &line : debugLines(*log, "TavrinEXCloud::")) {
            if (!line.startsWith("TavrinEXCloud::Dispatcher"))
                steps << line.section(" ErrorType:", 0, 0);
        }
        // The refused attempt reports Completed only after the login and the resend were queued
        // and before the login runs. No failure signal reaches the outcome for it.
        QCOMPARE(steps, (QStringList{"TavrinEXCloud::ApiUpload::upload",
                                     "TavrinEXCloud::ApiUpload::upload -> Error",
                                     "TavrinEXCloud::General::authorise",
                                     "TavrinEXCloud::ApiUpload::upload",
                                     "TavrinEXCloud::ApiUpload::upload -> Completed",
                                     "TavrinEXCloud::General::authorise -> OK",
                                     "TavrinEXCloud::General::authorise -> Completed",
                                     "TavrinEXCloud::ApiUpload::upload -> OK",
                                     "TavrinEXCloud::ApiUpload::upload -> Completed"}));
    }

    void refusalsAndFailures_data()
    {
        QTest::addColumn<QList<int>>("statuses");
        QTest::addColumn<int>("sent");
        QTest::addColumn<int>("reported");   // status of the failure reported
        // The resend after the login is refused with 403, and that failure, not the first 401, is
        // reported.
        QTest::newRow("403 on the second attempt") << QList<int>{401, 403} << 2 << 403;
        // The reply list holds one 401, yet the row expects two sends, so the same 401 answers the
        // resend. The upload stops after the second send.
        QTest::newRow("401 every time: twice at most") << QList<int>{401} << 2 << 401;
        // 500 brings no login or resend, so the queued 200 is never used and the 500 is reported.
        QTest::newRow("500 at once") << QList<int>{500, 200} << 1 << 500;
    }

    void refusalsAndFailures()
    {
        QFETCH(QList<int>, statuses);
        QFETCH(int, sent);
        QFETCH(int, reported);
        const auto session = loggedIn();
        QVERIFY(session);
        QList<HttpReply> replies;
        for (int status : statuses)
            replies << HttpReply::json("{}", status);
        cloud.setReplies("POST", "/api/upload-stream", replies);
        // Clearing after the login means only this upload's traffic is counted below.
        cloud.clearRequests();
        ApiUpload wrapper(session);
        const Outcome outcome = upload(wrapper, QDateTime::currentDateTimeUtc(), "x", "patient", false, "t", "d");
        QCOMPARE(outcome.failed, 1);
        QCOMPARE(outcome.ok, 0);
        QCOMPARE(outcome.status, reported);
        int uploads = 0;
        for (const HttpRequest &request : cloud.requests())
            uploads += request.path == "/api/upload-stream";
        QCOMPARE(uploads, sent);
    }

    void stalledUploadEndsWithTheTimeOut()
    {
        // The session's 500 ms timeout bounds the wait on a reply that never comes.
        const auto session = loggedIn(500);
        QVERIFY(session);
        HttpReply silent;
        silent.silent = true;
        cloud.setReply("POST", "/api/upload-stream", silent);
        // The refresh route is answered too, leaving the silent upload as the only request without
        // a reply.
        cloud.setReply("POST", "/api/refresh", HttpReply::json("{\"access_token\":\"tok-2\"}"));
        ApiUpload wrapper(session);
        const Outcome outcome = upload(wrapper, QDateTime::currentDateTimeUtc(), "x", "patient", false, "t", "d");
        QCOMPARE(outcome.failed, 1);
        // After the failure the dispatcher must no longer be busy with the stalled request.
        QVERIFY(!Dispatcher::instance()->isProcessing());
    }

    void wrapperGoneStillReleasesTheQueue()
    {
        const auto session = loggedIn();
        QVERIFY(session);
        HttpReply slow = HttpReply::json("{}");
        // A 200 ms delay keeps the reply pending until after the wrapper is deleted below.
        slow.delayMs = 200;
        cloud.setReply("POST", "/api/upload-stream", slow);
        auto *wrapper = new ApiUpload(session);
        wrapper->upload(QDateTime::currentDateTimeUtc(), "x", "patient", false, "t", "d", 1);
        delete wrapper;
        // Two requests are the session's login and the upload, which still goes out after its
        // wrapper is gone.
        QVERIFY(cloud.waitForRequests(2));
        QVERIFY(queueSettled());
    }

    void latestUploadRetriesOnce()
    {
        const auto session = loggedIn();
        QVERIFY(session);
        // The 403 refuses the first check, which brings a second login. The second check gets a
        // list with one empty element.
        cloud.setReplies("POST", "/api/get-latest-upload", {HttpReply::json("{}", 403), HttpReply::json("[{}]")});
        ApiUpload wrapper(session);
        QSignalSpy ok(&wrapper, &ApiUpload::postGetLatestUploadSignalOK);
        wrapper.postGetLatestUpload(1);
        QVERIFY(ok.wait());
        // The signal's first argument carries the parsed list, one element from the [{}] reply.
        QCOMPARE(ok.first().first().value<QList<TVXC_LastEtlQueue_inner>>().size(), 1);
        QVERIFY(queueSettled());
        // The four requests come from the login in loggedIn, the refused check, the second login
        // and the resent check.
        QCOMPARE(cloud.requestCount(), 4);   // login, check, login, check
    }

    void uploadOverTls()
    {
        TrustedTlsServer tls;
        // Without a usable test certificate the test is skipped rather than failed, with the
        // certificate's error as the reason.
        if (!tls.create())
            QSKIP(qPrintable(tls.certificate.error()));
        QVERIFY(tls.listen());
        HttpServer &secure = tls.server;
        secure.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"tls\"}"));
        secure.setReply("POST", "/api/upload-stream", HttpReply::json("{}"));
        // The session logs in against the TLS server's base URL, so both the login and the upload
        // go over TLS.
        const auto session = loggedIn(3600000, secure.baseUrl().toString());
        QVERIFY(session);
        ApiUpload wrapper(session);
        // 1024 * 1024 = 1048576 bytes of 'z', which must arrive whole over TLS.
        const QByteArray data(1024 * 1024, 'z');
        const Outcome outcome = upload(wrapper, QDateTime::currentDateTimeUtc(), "x", "script", true, "t", data);
        QCOMPARE(outcome.ok, 1);
        QCOMPARE(secure.requests().last().body, data);
    }
};

TAVRIN_TEST_CORE_MAIN(TestCloudUpload)
#include "test_cloudupload.moc"
