/*
 * Checks the guild statistics post when it is made from a QtConcurrent pool thread that waits in
 * its own QEventLoop for the OK or error signal. postFromPool runs the post on the pool thread and
 * records which answer arrived and on which thread it was handled. Meanwhile the main thread polls
 * with qWaitFor, so its own events keep being processed. Each test logs in through StandIn and
 * sets the server's reply for /api/upload-guildcalc. It then waits for queueSettled before reading
 * what the server received through guildPosts. The last test drives an IntegrationManager login
 * from a pool thread the same way.
 */
#include "cloudtesting.h"
#include "httpserver.h"
#include "log/logger.h"
#include "logcapture.h"
#include "scheduler/integrationmanager.h"
#include "session/general.h"
#include "settings/appsettings.h"
#include "testenvironment.h"
#include "wrappers/apiguild.h"

#include <QEventLoop>
#include <QScopedPointer>
#include <QSettings>
#include <QThread>
#include <QtConcurrent>
#include <QtTest>

using namespace TavrinEXCloud;
using namespace CloudTesting;

namespace {

// Total patients is half the scripts by integer division, so 120 gives 60 and 7 gives 3. The
// single "all" tranch covers every script.
TVXC_GuildStats statistics(int scripts)
{
    TVXC_GuildStats stats;
    stats.setOverride(true);
    stats.setTotalScripts(scripts);
    stats.setTotalPatients(scripts / 2);
    TVXC_GuildTranchStats tranch;
    tranch.setTranch("all");
    tranch.setAffectedScripts(scripts);
    stats.setGuildTranchStats({tranch});
    return stats;
}

// What the 60-day calculation does on its pool thread: post, then wait in
// a local loop for one of the two answers (bounded).
struct PoolOutcome
{
    QString result;
    bool onPoolThread = false;
};

// The pool lambda captures this frame by reference. outcome is written only from the pool thread's
// handlers and is read here after run has finished.
PoolOutcome postFromPool(const std::shared_ptr<General> &session, const TVXC_GuildStats &stats,
                         bool changeAfterCall)
{
    PoolOutcome outcome;
    // Taken on the calling thread before the pool task starts, so the handlers can tell whether
    // they ran somewhere else.
    QThread *const mainThread = QThread::currentThread();
    QFuture<void> run = QtConcurrent::run([&] {
        // The post is given this copy, so a change made after the call can be compared against the
        // body that was actually sent.
        TVXC_GuildStats record = stats;
        ApiGuild guild(session);
        // The loop and the ApiGuild are created on the pool thread. Handlers connected with the
        // loop as context therefore run on that thread while loop.exec() turns.
        QEventLoop loop;
        QObject::connect(&guild, &ApiGuild::postUploadGuildcalcSignalOK, &loop, [&] {
            outcome.result = "OK";
            outcome.onPoolThread = QThread::currentThread() != mainThread;
            loop.quit();
        });
        QObject::connect(&guild, &ApiGuild::postUploadGuildcalcSignalEFull, &loop,
                         [&](TVXC_HttpRequestWorker *, QNetworkReply::NetworkError, const QString &) {
                             outcome.result = "E";
                             outcome.onPoolThread = QThread::currentThread() != mainThread;
                             loop.quit();
                         });
        guild.postUploadGuildcalc(record, 1);
        // The record is altered only after postUploadGuildcalc returns. The tests then expect the
        // body built from the values at the call, for example total_scripts 120 rather than -1.
        if (changeAfterCall)
            record.setTotalScripts(-1);
        // This caps the wait at 15 s. If neither signal comes, the loop quits and result stays
        // empty.
        QTimer::singleShot(15000, &loop, &QEventLoop::quit);
        loop.exec();
    });
    // The 20 s limit exceeds the loop's 15 s cap, so "no answer" is set only if the pool task is
    // still running after its own bound.
    if (!QTest::qWaitFor([&] { return run.isFinished(); }, 20000))
        outcome.result = "no answer";
    return outcome;
}

} // namespace

// The guild statistics post made from a pool thread that waits in its own
// event loop, as the 60-day calculation makes it.
class TestCloudGuild : public QObject
{
    Q_OBJECT

    StandIn standIn;
    HttpServer &cloud = standIn.cloud;
    // A reference to the pointer, so it follows whatever capture StandIn holds after each reset.
    LogCapture *&log = standIn.log;

    std::shared_ptr<General> loggedIn()
    {
        return standIn.loggedIn(5000);
    }

    // The login and any other requests are dropped, so the counts below see only guild posts.
    QList<HttpRequest> guildPosts() const
    {
        QList<HttpRequest> posts;
        for (const HttpRequest &request : cloud.requests()) {
            if (request.path == "/api/upload-guildcalc")
                posts << request;
        }
        return posts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(standIn.start(this));
    }

    void init()
    {
        QVERIFY(standIn.reset());
        // By default every guild post is answered with an empty JSON object and status 200.
        cloud.setReply("POST", "/api/upload-guildcalc", HttpReply::json("{}"));
    }

    void fromPoolThread_data()
    {
        QTest::addColumn<bool>("busy");
        QTest::newRow("queue idle") << false;
        QTest::newRow("queue busy") << true;
    }

    void fromPoolThread()
    {
        QFETCH(bool, busy);
        const auto session = loggedIn();
        QVERIFY(session);
        // In the busy row a QueueHold is kept for 300 ms. A main-thread timer then releases and
        // deletes it, so the post is made while the hold is in place.
        if (busy) {
            auto *hold = new QueueHold;
            QTimer::singleShot(300, [hold] {
                hold->release();
                delete hold;
            });
        }
        const TVXC_GuildStats stats = statistics(120);
        const PoolOutcome outcome = postFromPool(session, stats, true);
        QCOMPARE(outcome.result, QString("OK"));
        QVERIFY(outcome.onPoolThread);
        QVERIFY(queueSettled());
        const QList<HttpRequest> posts = guildPosts();
        QCOMPARE(posts.size(), 1);
        // The record as it was at the call, as indented JSON.
        QCOMPARE(posts.first().body, stats.asJson().toUtf8());
        // The body is indented with four spaces per level.
        QVERIFY(posts.first().body.contains("\n    \"total_scripts\": 120"));
        QCOMPARE(posts.first().header("Content-Type"), QByteArray("application/json"));
        // This is the token the session from loggedIn holds.
        QCOMPARE(posts.first().header("authorization"), QByteArray("Bearer tok-1"));
        QVERIFY(posts.first().rawQuery.isEmpty());
    }

    void refusedOnceSendsTheSameBodyAgain()
    {
        const auto session = loggedIn();
        QVERIFY(session);
        // The first post is refused with 401 and the second succeeds. The post is therefore sent
        // twice, and both bodies must match the record as it was at the call, not after
        // setTotalScripts(-1).
        cloud.setReplies("POST", "/api/upload-guildcalc", {HttpReply::json("{}", 401), HttpReply::json("{}")});
        const PoolOutcome outcome = postFromPool(session, statistics(7), true);
        QCOMPARE(outcome.result, QString("OK"));
        QVERIFY(queueSettled());
        const QList<HttpRequest> posts = guildPosts();
        QCOMPARE(posts.size(), 2);
        QCOMPARE(posts.at(0).body, posts.at(1).body);
        QCOMPARE(posts.at(0).body, statistics(7).asJson().toUtf8());
    }

    void refusedTwiceReportsFailure()
    {
        const auto session = loggedIn();
        QVERIFY(session);
        // Every post is refused. The outcome is E after exactly two attempts, and the error
        // handler still runs on the pool thread.
        cloud.setReply("POST", "/api/upload-guildcalc", HttpReply::json("{}", 401));
        const PoolOutcome outcome = postFromPool(session, statistics(7), false);
        QCOMPARE(outcome.result, QString("E"));
        QVERIFY(outcome.onPoolThread);
        QVERIFY(queueSettled());
        QCOMPARE(guildPosts().size(), 2);
    }

    void emptyRecordIsAnEmptyObject()
    {
        const auto session = loggedIn();
        QVERIFY(session);
        const PoolOutcome outcome = postFromPool(session, TVXC_GuildStats(), false);
        QCOMPARE(outcome.result, QString("OK"));
        QVERIFY(queueSettled());
        // A default-constructed record serialises as an empty indented object followed by a
        // newline.
        QCOMPARE(guildPosts().first().body, QByteArray("{\n}\n"));
    }

    // The 60-day login with an empty password answers the waiting thread.
    void refusedLoginEndsAPoolThreadsWait()
    {
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            // Only the base address is stored, so the manager has no stored credentials.
            settings->clear();
            settings->setValue("TavrinEXCloud/baseAddress", cloud.baseUrl().toString());
        }
        IntegrationManager manager;
        manager.setParameters();
        manager.initialise();
        QString answer;
        QFuture<void> run = QtConcurrent::run([&] {
            QEventLoop loop;
            // Queued connections make the handlers run inside the pool thread's loop rather than
            // on the thread that emits.
            QObject::connect(&manager, &IntegrationManager::initialisationCompletedOK, &loop, [&] {
                answer = "OK";
                loop.quit();
            }, Qt::QueuedConnection);
            QObject::connect(&manager, &IntegrationManager::initialisationCompletedE, &loop, [&] {
                answer = "E";
                loop.quit();
            }, Qt::QueuedConnection);
            // The functor overload with the manager as context runs authorise on the manager's
            // thread, not on the pool thread. The empty password gets the refusal without any
            // request reaching the server.
            QMetaObject::invokeMethod(&manager, [&] { manager.authorise("anna", "", "LOC-7"); });
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
        });
        QVERIFY(QTest::qWaitFor([&] { return run.isFinished(); }, 15000));
        QCOMPARE(answer, QString("E"));
        QCOMPARE(cloud.requestCount(), 0);
    }
};

TAVRIN_TEST_CORE_MAIN(TestCloudGuild)
#include "test_cloudguild.moc"
