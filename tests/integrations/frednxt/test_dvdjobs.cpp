// The partner queue and the script jobs against the loopback stand-in:
// the settings initialise reads, the dispatcher's rules (one request in
// flight, FIFO, a pass of the main loop between jobs, the guard, empty
// jobs), the status sequences of each operation with their retries, real
// pool threads waiting in local event loops, the wrapper deleted at each
// stage, and the exit.
#include <QEventLoop>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QMutex>
#include <QScopedPointer>
#include <QSettings>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

#include "dvdstandin.h"
#include "heldreplies.h"
#include "frednxt/jobs/apiscripts.h"
#include "frednxt/jobs/integrationmanager.h"
#include "settings/appsettings.h"
#include "testenvironment.h"

using namespace DoraVarezoreDuvu;

namespace {

using Worker = DoraVarezoreDuvuHttpRequestWorker;

// The order here is the index into logNames and paths below, so History is 0, Dispensed 1 and
// Modified 2; all three lists must stay in the same order.
enum Operation { History, Dispensed, Modified };

// Each entry is the name an operation writes at the start of its debug lines. statusSequences
// builds its " -> Error", " -> OK" and " -> Completed" searches from these, and the data rows
// strip the class prefix to name themselves.
const char *const logNames[] = {
    "DoraVarezoreDuvu::ApiScripts::getScriptsHistory",
    "DoraVarezoreDuvu::ApiScripts::getScriptsByDispensedDateMedicationManagementApi",
    "DoraVarezoreDuvu::ApiScripts::getScriptsByModifiedDateMedicationManagement",
};
// These are the request paths on the server, indexed by Operation like logNames, so
// paths[Modified] is the path a Modified call must hit.
const char *const paths[] = {DvdStandIn::historyPath, DvdStandIn::dispensedPath, DvdStandIn::modifiedPath};

// What a wrapper answered, and where.
struct Answer
{
    // This counts OK signals, and it is kept apart from errors so a test can tell a success from a
    // failure.
    int oks = 0;
    int errors = 0;
    // Ids pile up across every OK answer, so a second stray answer would show up here as extra
    // records.
    QList<qint64> scriptIds;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    // This holds the thread on which the latest answer ran. It is compared with the test's main
    // thread to show that answers reach pool-thread callers on their own thread.
    QThread *thread = nullptr;

    // Every test expects exactly one answer per call, or zero when the wrapper is gone, so this
    // sum is what most checks wait on.
    int answers() const { return oks + errors; }
};

// This is a template because each OK signal carries its own list type. The only thing it needs
// from an element is getScriptId().
template <class List>
void takeList(Answer *a, const List &list)
{
    ++a->oks;
    for (const auto &script : list)
        a->scriptIds << script.getScriptId();
    a->thread = QThread::currentThread();
}

// Connects every result signal of the wrapper to answer; then() runs after
// each (in the wrapper's thread).
void listen(ApiScripts *scripts, QObject *context, Answer *a, const std::function<void()> &then = {})
{
    // One failure handler is shared by the three E signals. It copies then by value because listen
    // returns long before any signal fires.
    const auto failed = [a, then](Worker *, QNetworkReply::NetworkError error, const QString &text) {
        ++a->errors;
        a->error = error;
        a->errorText = text;
        a->thread = QThread::currentThread();
        if (then)
            then();
    };
    // The context object decides which thread runs each lambda, and it also ends the connection
    // when it is destroyed. With a pool thread's QEventLoop as context, the answer is handled on
    // that thread.
    QObject::connect(scripts, &ApiScripts::getScriptsHistorySignalOK, context, [a, then](const auto &list) {
        takeList(a, list);
        if (then)
            then();
    });
    QObject::connect(scripts, &ApiScripts::getScriptsByDispensedDateMedicationManagementApiSignalOK, context,
                     [a, then](const auto &list) {
                         takeList(a, list);
                         if (then)
                             then();
                     });
    QObject::connect(scripts, &ApiScripts::getScriptsByModifiedDateMedicationManagementSignalOK, context,
                     [a, then](const auto &list) {
                         takeList(a, list);
                         if (then)
                             then();
                     });
    // All three error signals share the failed handler, so a test that calls one operation can
    // still catch an E from any of them.
    QObject::connect(scripts, &ApiScripts::getScriptsHistorySignalE, context, failed);
    QObject::connect(scripts, &ApiScripts::getScriptsByDispensedDateMedicationManagementApiSignalE, context, failed);
    QObject::connect(scripts, &ApiScripts::getScriptsByModifiedDateMedicationManagementSignalE, context, failed);
}

// The end date and the "None" filter are fixed. Only from, the key and attempt vary, and attempt
// is passed through untouched. In the data rows, a starting attempt of 2 leaves room for one
// request where attempt 0 gets three.
void call(ApiScripts &scripts, Operation operation, const QString &key, int attempt, const QString &from = "2024-01-01T00:00:00")
{
    const QString to = QStringLiteral("2024-01-31T23:59:59");
    const QString filter = QStringLiteral("None");
    switch (operation) {
    case History:
        scripts.getScriptsHistory(from, to, key, filter, attempt);
        break;
    case Dispensed:
        scripts.getScriptsByDispensedDateMedicationManagementApi(from, to, key, filter, attempt);
        break;
    case Modified:
        scripts.getScriptsByModifiedDateMedicationManagement(from, to, key, filter, attempt);
        break;
    }
}

// As the integration asks: a wrapper made on a pool thread, the call, and a
// wait in a local event loop there until the answer (or timeoutMs).
QFuture<Answer> askOnPoolThread(std::shared_ptr<General> general, Operation operation, const QString &key,
                                int timeoutMs = 20000)
{
    // Everything is captured by value, so the pool thread owns its copies. The wrapper and the
    // loop are created on that thread, so the wrapper's signals are handled there and quit its
    // loop. The Answer is returned by value through the QFuture.
    return QtConcurrent::run([general, operation, key, timeoutMs] {
        Answer a;
        ApiScripts scripts(general);
        QEventLoop loop;
        listen(&scripts, &loop, &a, [&loop] { loop.quit(); });
        call(scripts, operation, key, 0);
        // The timer is armed only after the call. If no answer ever comes, the loop still ends
        // after timeoutMs and the returned Answer shows zero answers.
        QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
        return a;
    });
}

template <class T>
bool finished(const QFuture<T> &future, int timeoutMs = 30000)
{
    // qWaitFor keeps processing the main thread's events while it polls. The dispatcher's jobs run
    // on the main thread, so a plain blocking wait here would stall the pool threads' calls.
    return QTest::qWaitFor([&future] { return future.isFinished(); }, timeoutMs);
}

// This builds a compact JSON array with one {"ScriptId": id} object per id; for example, {5, 6}
// gives two records. Ids go in as double because QJsonObject stores numbers that way.
QByteArray scriptsBody(std::initializer_list<qint64> ids)
{
    QJsonArray array;
    for (const qint64 id : ids)
        array.append(QJsonObject{{QStringLiteral("ScriptId"), double(id)}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Holds the queue busy until release(), so calls made meanwhile only queue.
struct QueueHold
{
    // This is the ticket of the holding job, read while it runs, so that release() completes that
    // job and no other.
    quint64 ticket = 0;
    bool started = false;

    // The job enqueued here never calls requestCompleted, so the dispatcher stays busy and every
    // later call only queues. It returns false if the job has not started within 30 s.
    bool hold()
    {
        Dispatcher::enqueue([this] {
            ticket = Dispatcher::instance()->runningTicket();
            started = true;
        });
        return QTest::qWaitFor([this] { return started; }, 30000);
    }
    void release() { Dispatcher::requestCompleted(ticket); }
};

} // namespace

// QTest::addColumn and QFETCH need Operation registered as a metatype.
Q_DECLARE_METATYPE(Operation)

class TestDvdJobs : public QObject
{
    Q_OBJECT

    DvdStandIn standIn;
    // This is filled once in initTestCase and checked by theDispatcherBelongsToTheMainThread.
    QThread *dispatcherThread = nullptr;

private slots:
    void initTestCase()
    {
        // The first to ask for the dispatcher is a pool thread; it still
        // belongs to the main thread.
        QFuture<QThread *> first = QtConcurrent::run([] { return Dispatcher::instance()->thread(); });
        // The pool thread's answer is awaited before anything else touches the dispatcher, so the
        // thread it reports is the one it got when first created.
        QVERIFY(finished(first));
        dispatcherThread = first.result();
        // The test object is passed to standIn.start, and the test fails here if start returns
        // false.
        QVERIFY(standIn.start(this));
        // At least eight pool threads are needed: aThousandJobsFromEightThreads runs eight
        // producers at once. threeCallersOnPoolThreads also keeps three threads blocked in local
        // loops while the main thread must go on.
        QThreadPool::globalInstance()->setMaxThreadCount(qMax(8, QThreadPool::globalInstance()->maxThreadCount()));
    }

    // QtTest runs init before every test function, so each one starts from a freshly reset standIn
    // and fails at once if the reset fails.
    void init() { QVERIFY(standIn.reset()); }

    void theDispatcherBelongsToTheMainThread() { QCOMPARE(dispatcherThread, QThread::currentThread()); }

    // The General of initialise: the settings' addresses and keys, else the
    // defaults; the fixed time-out and retry limit; an empty bearer token.
    // A wrapper made before a second initialise keeps the first General.
    void initialiseTwice()
    {
        // The four keys are removed and synced so that the first initialise has only defaults to
        // read.
        QScopedPointer<QSettings> settings(AppSettings::open());
        for (const char *key : {IntegrationManager::nxtBaseUrlKey, IntegrationManager::nxtSubscriptionKeyKey,
                                IntegrationManager::tpiBaseUrlKey, IntegrationManager::tpiSubscriptionKeyKey})
            settings->remove(QLatin1String(key));
        settings->sync();

        IntegrationManager manager;
        // general stays null until initialise runs.
        QVERIFY(!manager.general);
        manager.initialise();
        // The first General is kept so the test can show that the second initialise replaces it
        // rather than changing it.
        const std::shared_ptr<General> first = manager.general;
        QVERIFY(first);
        QCOMPARE(first->nxtBaseUrl(),
                 QStringLiteral("https://dvd-api.example.com/nxtintegrations/mm/TavrinIntegration/V1.2"));
        QCOMPARE(first->nxtSubscriptionKey(), QStringLiteral("9d7d1b3af77c00dc0fc5102f9b1b2ebd"));
        QCOMPARE(first->tpiBaseUrl(), QStringLiteral("https://dvd-api.example.com/tpi"));
        QCOMPARE(first->tpiSubscriptionKey(), QStringLiteral("e4a91c07b53d62f8a0c7e19d4b28f635"));
        // The time-out and the retry limit come from neither settings nor keys. The test expects
        // the same 300000 and 2 after both initialise calls.
        QCOMPARE(first->timeout(), 300000);
        QCOMPARE(first->retryLimit(), 2);
        QVERIFY(first->bearerToken().isEmpty());
        // This wrapper is built from the first General and must still hold it after the manager
        // moves on.
        const ApiScripts earlier(manager.general);

        // The value is written with a trailing slash, and the check below expects nxtBaseUrl
        // without it.
        AppSettings::write(*settings, QLatin1String(IntegrationManager::nxtBaseUrlKey), "https://nxt.example.net/v/");
        AppSettings::write(*settings, QLatin1String(IntegrationManager::nxtSubscriptionKeyKey), "nxt-key-from-settings");
        AppSettings::write(*settings, QLatin1String(IntegrationManager::tpiBaseUrlKey), "https://tpi.example.net/tpi");
        AppSettings::write(*settings, QLatin1String(IntegrationManager::tpiSubscriptionKeyKey), "tpi-key-from-settings");
        manager.initialise();
        // A second initialise gives a new General object, which shows the first one was not edited
        // in place.
        QVERIFY(manager.general != first);
        QCOMPARE(earlier.general(), first);
        QCOMPARE(manager.general->nxtBaseUrl(), QStringLiteral("https://nxt.example.net/v"));
        QCOMPARE(manager.general->nxtSubscriptionKey(), QStringLiteral("nxt-key-from-settings"));
        QCOMPARE(manager.general->tpiBaseUrl(), QStringLiteral("https://tpi.example.net/tpi"));
        QCOMPARE(manager.general->tpiSubscriptionKey(), QStringLiteral("tpi-key-from-settings"));
        QCOMPARE(manager.general->timeout(), 300000);
        QCOMPARE(manager.general->retryLimit(), 2);
        // Each initialise writes one debug line, so two calls give two lines.
        QCOMPARE(standIn.debugLines("DoraVarezoreDuvu::IntegrationManager::initialise").size(), 2);
        // None of the subscription keys, from settings or default, may appear anywhere in the log.
        for (const char *secret : {"tpi-key-from-settings", "nxt-key-from-settings", "9d7d1b3af77c00dc0fc5102f9b1b2ebd"})
            QVERIFY(!standIn.log->contains(QLatin1String(secret)));
        // The keys are removed again so that later runs read defaults.
        for (const char *key : {IntegrationManager::nxtBaseUrlKey, IntegrationManager::nxtSubscriptionKeyKey,
                                IntegrationManager::tpiBaseUrlKey, IntegrationManager::tpiSubscriptionKeyKey})
            settings->remove(QLatin1String(key));
    }

    // An idle dispatcher starts a job on its next pass, never inside enqueue.
    void aJobStartsOnTheNextPass()
    {
        bool ran = false;
        Dispatcher::enqueue([&ran] { ran = true; });
        // Checked straight after enqueue: an idle dispatcher still does not run the job
        // synchronously.
        QVERIFY(!ran);
        QTRY_VERIFY(ran);
        // The job never completed, so the dispatcher stays busy until requestCompleted.
        QVERIFY(Dispatcher::instance()->isProcessing());
        QVERIFY(standIn.log->contains(QStringLiteral("Debug: DoraVarezoreDuvu::Dispatcher::_process _processing = false size = 1")));
        // This is called with no ticket, which here completes the job that is running.
        Dispatcher::requestCompleted();
        QTRY_VERIFY(!Dispatcher::instance()->isProcessing());
        QVERIFY(standIn.log->contains(QStringLiteral("Debug: DoraVarezoreDuvu::Dispatcher::requestCompleted queue size = 0")));
    }

    // FIFO, one in flight, a job queued from inside a running one waits.
    void jobsRunOneAfterAnother()
    {
        QStringList ran;
        // The first job queues another from inside itself. That inner job lands behind "second",
        // which was enqueued before the first job ran.
        Dispatcher::enqueue([&ran] {
            ran << "first";
            Dispatcher::enqueue([&ran] { ran << "queued by the first"; });
        });
        Dispatcher::enqueue([&ran] { ran << "second"; });
        QTRY_COMPARE(ran, QStringList{"first"});
        // 50 ms without a completion shows that "second" does not start on its own.
        QTest::qWait(50);
        QCOMPARE(ran, QStringList{"first"});
        Dispatcher::requestCompleted();
        // requestCompleted does not start the next job synchronously; it starts only after the
        // main loop gets a pass.
        QCOMPARE(ran, QStringList{"first"});   // only on a later pass
        QTRY_COMPARE(ran, (QStringList{"first", "second"}));
        Dispatcher::requestCompleted();
        QTRY_COMPARE(ran, (QStringList{"first", "second", "queued by the first"}));
        Dispatcher::requestCompleted();
        QVERIFY(dvdQueueSettled());
        // A completion on an empty queue must leave the dispatcher idle and only log a pass with
        // size 0.
        Dispatcher::requestCompleted();   // with an empty queue: stays idle
        QTRY_VERIFY(standIn.log->contains(QStringLiteral("DoraVarezoreDuvu::Dispatcher::_process _processing = false size = 0")));
        QVERIFY(!Dispatcher::instance()->isProcessing());
    }

    void anEmptyJobIsSkipped()
    {
        bool ran = false;
        // A default-constructed Job is empty. The dispatcher must skip it and move straight on to
        // the next job.
        Dispatcher::enqueue(Dispatcher::Job());
        Dispatcher::enqueue([&ran] {
            ran = true;
            // This job completes itself, so the queue can settle without the test stepping in.
            Dispatcher::requestCompleted();
        });
        QTRY_VERIFY(ran);
        QVERIFY(dvdQueueSettled());
        QCOMPARE(standIn.debugLines("DoraVarezoreDuvu::Dispatcher::_process skipped an empty job").size(), 1);
    }

    // A job that never completes is released by its guard; its late
    // completion does not release the job after it.
    void theGuardReleasesAStuckJob()
    {
        quint64 stuck = 0;
        bool nextRan = false;
        // The stuck job is enqueued with 200 as enqueue's second argument. It records its ticket
        // and never completes, so only the guard can move the queue on.
        Dispatcher::enqueue([&stuck] { stuck = Dispatcher::instance()->runningTicket(); }, 200);
        Dispatcher::enqueue([&nextRan] { nextRan = true; });
        // A started job has a nonzero ticket, so this wait ends once the stuck job runs.
        QTRY_VERIFY(stuck != 0);
        QVERIFY(!nextRan);
        QTRY_VERIFY_WITH_TIMEOUT(nextRan, 30000);
        QCOMPARE(standIn.debugLines("DoraVarezoreDuvu::Dispatcher: the request in flight did not complete within").size(), 1);
        // The late completion carries the stuck job's ticket. The dispatcher must ignore it, and
        // the check below shows the next job is still held as running.
        Dispatcher::requestCompleted(stuck);
        QTest::qWait(50);
        QVERIFY(Dispatcher::instance()->isProcessing());
        // With no ticket, this completes the job that is running now, which is the next one.
        Dispatcher::requestCompleted();
        QVERIFY(dvdQueueSettled());
    }

    // Each operation against a scripted status sequence: the path and key
    // header, the requests, the debug lines and the one answer.
    void statusSequences_data()
    {
        QTest::addColumn<Operation>("operation");
        QTest::addColumn<QList<HttpReply>>("replies");
        QTest::addColumn<int>("attempt");
        QTest::addColumn<int>("requests");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<int>("records");
        QTest::addColumn<QString>("errorTextHolds");
        // With attempt 0 and the expected retry limit of 2, a call makes three requests, so the
        // fourth reply is never served. The answer's error text comes from the third refusal.
        const QList<HttpReply> refusedThrice{HttpReply::text("refused 1", 401), HttpReply::text("refused 2", 401),
                                             HttpReply::text("refused 3", 401), HttpReply::json("[]")};
        // One 401 and then a 200 with two records gives two requests, one OK answer and two ids.
        const QList<HttpReply> refusedOnce{HttpReply::text("refused 1", 401), HttpReply::json(scriptsBody({5, 6}))};
        for (const Operation operation : {History, Dispensed, Modified}) {
            const QByteArray name = QByteArray(logNames[operation]).mid(int(strlen("DoraVarezoreDuvu::ApiScripts::")));
            QTest::newRow(name + ": 401 three times") << operation << refusedThrice << 0 << 3 << false << 0
                                                      << "refused 3";
            QTest::newRow(name + ": 401, then 200") << operation << refusedOnce << 0 << 2 << true << 2 << QString();
            // The rows expect a single request for 403 and for 500, and for 401 only the retry
            // count grows.
            QTest::newRow(name + ": 403") << operation << QList<HttpReply>{HttpReply::text("no", 403)} << 0 << 1
                                          << false << 0 << "no";
            QTest::newRow(name + ": 500") << operation << QList<HttpReply>{HttpReply::text("down", 500)} << 0 << 1
                                          << false << 0 << "down";
            // Starting at attempt 2, the same 401 sequence allows one request, so the error text
            // is the first refusal.
            QTest::newRow(name + ": attempt 2") << operation << refusedThrice << 2 << 1 << false << 0 << "refused 1";
            // An empty array is still a success, with no records.
            QTest::newRow(name + ": an empty array") << operation << QList<HttpReply>{HttpReply::json("[]")} << 0 << 1
                                                     << true << 0 << QString();
        }
    }

    void statusSequences()
    {
        QFETCH(Operation, operation);
        QFETCH(QList<HttpReply>, replies);
        QFETCH(int, attempt);
        QFETCH(int, requests);
        QFETCH(bool, ok);
        QFETCH(int, records);
        QFETCH(QString, errorTextHolds);
        // The replies are served in order to successive GETs on this operation's path.
        standIn.server.setReplies("GET", paths[operation], replies);
        Answer a;
        {
            // The wrapper lives only inside this block. The answer and the settled queue are
            // awaited before it is destroyed.
            ApiScripts scripts(standIn.general());
            listen(&scripts, this, &a);
            call(scripts, operation, QStringLiteral("access-9"), attempt);
            // The retries happen inside the wrapper, so the caller still sees exactly one answer.
            QTRY_COMPARE(a.answers(), 1);
            QVERIFY(dvdQueueSettled());
        }
        QTest::qWait(20);
        QCOMPARE(a.answers(), 1);
        QCOMPARE(a.oks, ok ? 1 : 0);
        QCOMPARE(a.scriptIds.size(), records);
        // For OK rows errorTextHolds is empty, and contains() of an empty string is true, so the
        // check passes.
        QVERIFY2(a.errorText.contains(errorTextHolds), qPrintable(a.errorText));

        QCOMPARE(standIn.server.requestCount(), requests);
        // Retries are sent one after another, never side by side.
        QCOMPARE(standIn.server.mostOpenAtOnce(), 1);
        // History sends its key in a different header and with the nxt subscription key. The other
        // two operations use the tpi subscription key.
        const QByteArray keyHeader = operation == History ? "fredAccessKey" : "FredApiKey";
        const QByteArray subscription =
            operation == History ? DvdStandIn::nxtSubscriptionKey : DvdStandIn::tpiSubscriptionKey;
        for (const HttpRequest &request : standIn.server.requests()) {
            QCOMPARE(request.path, QByteArray(paths[operation]));
            QCOMPARE(request.header(keyHeader), QByteArray("access-9"));
            QCOMPARE(request.header("Ocp-Apim-Subscription-Key"), subscription);
        }
        const QString name = QLatin1String(logNames[operation]);
        // This counts the debug lines that are exactly the bare name: one per request. For
        // example, "401 three times" gives 3.
        QCOMPARE(standIn.debugLines(name).count(name), requests);   // the call and each retry
        // Every failed request logs an Error line. A success after one refusal gives 2 requests
        // but only 1 Error line.
        QCOMPARE(standIn.debugLines(name + " -> Error").size(), ok ? requests - 1 : requests);
        QCOMPARE(standIn.debugLines(name + " -> OK").size(), ok ? 1 : 0);
        QCOMPARE(standIn.debugLines(name + " -> Completed").size(), requests);
        if (!ok) {
            // The final Error line must carry the error type, the HTTP code and the response
            // headers.
            const QString line = standIn.debugLines(name + " -> Error").last();
            QVERIFY2(line.contains(QStringLiteral("ErrorType: QNetworkReply::")) && line.contains("HttpResponseCode:")
                         && line.contains("ResponseHeaders: QMap("),
                     qPrintable(line));
        }
    }

    // The error line names the status; a time-out (no reply, status -1) is
    // not retried.
    void aSilentPartner()
    {
        // A silent reply never answers, so the request can only end by time-out.
        HttpReply silent;
        silent.silent = true;
        standIn.server.setDefaultReply(silent);
        Answer a;
        // The argument to general() is the time-out, 300 here.
        ApiScripts scripts(standIn.general(300));
        listen(&scripts, this, &a);
        call(scripts, History, QStringLiteral("k"), 0);
        QTRY_COMPARE_WITH_TIMEOUT(a.answers(), 1, 30000);
        QCOMPARE(a.error, QNetworkReply::TimeoutError);
        QVERIFY(dvdQueueSettled());
        // A time-out is not retried, even though the retry limit allows more requests.
        QCOMPARE(standIn.server.requestCount(), 1);
        // With no reply there is no HTTP status, and it is logged as -1.
        QCOMPARE(standIn.debugLines("DoraVarezoreDuvu::ApiScripts::getScriptsHistory -> Error").first().contains(
                     "HttpResponseCode: -1"),
                 true);
    }

    // A request that never completes (its time-out switched off) is given
    // up by the guard: the call still ends in one E, and the queue goes on.
    void aStuckRequestIsGivenUp()
    {
        HttpReply silent;
        silent.silent = true;
        standIn.server.setDefaultReply(silent);
        // The old margin is saved and put back as soon as the answer arrives, so later tests see
        // the usual guard.
        const int margin = Dispatcher::guardMarginMs();
        Dispatcher::setGuardMarginMs(300);
        Answer a;
        // A time-out of 0 switches it off, so only the guard can end this request.
        ApiScripts scripts(standIn.general(0));
        listen(&scripts, this, &a);
        call(scripts, Dispensed, QStringLiteral("k"), 0);
        bool nextRan = false;
        // This job waits behind the stuck request and completes itself. Its running proves the
        // guard moved the queue on.
        Dispatcher::enqueue([&nextRan] {
            nextRan = true;
            Dispatcher::requestCompleted();
        });
        QTRY_COMPARE_WITH_TIMEOUT(a.answers(), 1, 30000);
        Dispatcher::setGuardMarginMs(margin);
        QCOMPARE(a.errors, 1);
        QCOMPARE(a.error, QNetworkReply::TimeoutError);
        QTRY_VERIFY(nextRan);
        QVERIFY(dvdQueueSettled());
        // After 100 ms, still one answer: giving up sends the E once, and nothing follows it.
        QTest::qWait(100);
        QCOMPARE(a.answers(), 1);
        QCOMPARE(standIn.server.requestCount(), 1);
        QCOMPARE(standIn.debugLines(QString::fromLatin1(logNames[Dispensed]) + " -> Given up").size(), 1);
    }

    // Three callers on three pool threads, each in its local loop, each get
    // their own answer on their own thread; one request at a time, in the
    // order the calls were queued.
    void threeCallersOnPoolThreads()
    {
        // Each path returns a different number of records (1, 2 and 3), so each answer can be
        // matched to its call. The 100 ms delays give the requests time to overlap if they were
        // sent together.
        HttpReply history = HttpReply::json(scriptsBody({1}));
        HttpReply dispensed = HttpReply::json(scriptsBody({2, 2}));
        HttpReply modified = HttpReply::json(scriptsBody({3, 3, 3}));
        for (HttpReply *reply : {&history, &dispensed, &modified})
            reply->delayMs = 100;
        standIn.server.setReply("GET", DvdStandIn::historyPath, history);
        standIn.server.setReply("GET", DvdStandIn::dispensedPath, dispensed);
        standIn.server.setReply("GET", DvdStandIn::modifiedPath, modified);

        // The hold keeps the queue busy, so the three calls can only queue up in the order this
        // loop makes them.
        QueueHold hold;
        QVERIFY(hold.hold());
        QList<QFuture<Answer>> answers;
        // This order differs from the enum order, so the request order seen by the server shows
        // queue order and not operation order.
        for (const Operation operation : {Modified, History, Dispensed}) {
            const int before = Dispatcher::instance()->waiting();
            answers << askOnPoolThread(standIn.general(), operation, QStringLiteral("k"));
            // Each caller must be queued before the next one starts, or the pool threads could
            // reach enqueue in any order.
            QVERIFY(QTest::qWaitFor([before] { return Dispatcher::instance()->waiting() == before + 1; }, 30000));
        }
        hold.release();
        for (const QFuture<Answer> &future : answers)
            QVERIFY(finished(future));
        // answers[i] follows the call order: Modified got three records, History one and Dispensed
        // two.
        QCOMPARE(answers[0].result().scriptIds, (QList<qint64>{3, 3, 3}));
        QCOMPARE(answers[1].result().scriptIds, (QList<qint64>{1}));
        QCOMPARE(answers[2].result().scriptIds, (QList<qint64>{2, 2}));
        for (const QFuture<Answer> &future : answers) {
            QCOMPARE(future.result().answers(), 1);
            // Each answer ran on its caller's pool thread, never on the main thread.
            QVERIFY(future.result().thread != QThread::currentThread());
        }
        // Even with delayed replies, only one connection was ever open at a time.
        QCOMPARE(standIn.server.mostOpenAtOnce(), 1);
        const QList<HttpRequest> requests = standIn.server.requests();
        QCOMPARE(requests.size(), 3);
        QCOMPARE(requests[0].path, QByteArray(DvdStandIn::modifiedPath));
        QCOMPARE(requests[1].path, QByteArray(DvdStandIn::historyPath));
        QCOMPARE(requests[2].path, QByteArray(DvdStandIn::dispensedPath));
        QVERIFY(dvdQueueSettled());
    }

    // 1,000 jobs from 8 threads at once: every job runs on the main thread,
    // one at a time, each thread's jobs in the order it queued them.
    void aThousandJobsFromEightThreads()
    {
        // Only ran is shared under the mutex. The other three variables are read and written only
        // inside jobs.
        QMutex mutex;
        QList<QPair<int, int>> ran;
        int inFlight = 0;
        int mostInFlight = 0;
        bool offMainThread = false;
        // A loop of its own: the test's polling waits would put a sleep
        // between every two jobs.
        QEventLoop drained;
        // Eight producers each queue 125 jobs, 1,000 in all.
        QList<QFuture<void>> producers;
        for (int t = 0; t < 8; ++t) {
            producers << QtConcurrent::run([&, t] {
                for (int i = 0; i < 125; ++i) {
                    Dispatcher::enqueue([&, t, i] {
                        offMainThread = offMainThread || QThread::currentThread() != qApp->thread();
                        mostInFlight = qMax(mostInFlight, ++inFlight);
                        int count = 0;
                        {
                            QMutexLocker lock(&mutex);
                            ran << qMakePair(t, i);
                            count = ran.size();
                        }
                        // Completion is deferred to a later pass, and inFlight drops before the
                        // next job can start, so any overlap would push mostInFlight above 1. The
                        // job that finds 1,000 entries quits the loop.
                        QTimer::singleShot(0, [&inFlight, &drained, count] {
                            --inFlight;
                            Dispatcher::requestCompleted();
                            if (count == 1000)
                                drained.quit();
                        });
                    });
                }
            });
        }
        // This ends the loop after 30 s if the count never reaches 1,000, and the checks below
        // then fail.
        QTimer::singleShot(30000, &drained, &QEventLoop::quit);
        drained.exec();
        for (const QFuture<void> &producer : producers)
            QVERIFY(finished(producer));
        QCOMPARE(ran.size(), 1000);
        QVERIFY(dvdQueueSettled());
        QVERIFY(!offMainThread);
        QCOMPARE(mostInFlight, 1);
        // next[t] is the index thread t's next job must have. For example, thread 3's entries must
        // read (3,0), (3,1) and so on with no gap or swap.
        QVector<int> next(8, 0);
        for (const auto &[thread, index] : ran) {
            QCOMPARE(index, next[thread]);
            ++next[thread];
        }
    }

    // The wrapper deleted at each stage: nothing is emitted, nothing
    // crashes, and the queue goes on.
    void aWrapperDeletedRightAfterItsAnswer()
    {
        standIn.server.setDefaultReply(HttpReply::json(scriptsBody({8})));
        // The General is captured by value, so the pool thread holds its own copy while it runs.
        QFuture<int> done = QtConcurrent::run([general = standIn.general()] {
            auto *scripts = new ApiScripts(general);
            QEventLoop loop;
            int answers = 0;
            QObject::connect(scripts, &ApiScripts::getScriptsHistorySignalOK, &loop, [&](const auto &) {
                ++answers;
                // The wrapper is deleted inside its own OK handler on the pool thread. The test
                // expects exactly one answer, no crash and a settled queue.
                delete scripts;
                loop.quit();
            });
            scripts->getScriptsHistory("a", "b", "k", "None", 0);
            // The 10 s fallback stops the pool thread from waiting forever if no answer comes.
            QTimer::singleShot(10000, &loop, &QEventLoop::quit);
            loop.exec();
            return answers;
        });
        QVERIFY(finished(done));
        QCOMPARE(done.result(), 1);
        QVERIFY(dvdQueueSettled());
    }

    void aWrapperDeletedWhileQueued()
    {
        QueueHold hold;
        // While the queue is held, the call below can only wait in the queue.
        QVERIFY(hold.hold());
        Answer a;
        auto *scripts = new ApiScripts(standIn.general());
        listen(scripts, this, &a);
        scripts->getScriptsHistory("a", "b", "k", "None", 0);
        QTRY_COMPARE(Dispatcher::instance()->waiting(), 1);
        // The wrapper is deleted while its call is still queued. After release, no request is sent
        // and a "Not sent" line is logged.
        delete scripts;
        hold.release();
        QVERIFY(dvdQueueSettled());
        QTest::qWait(50);
        QCOMPARE(a.answers(), 0);
        QCOMPARE(standIn.server.requestCount(), 0);
        QCOMPARE(standIn.debugLines("DoraVarezoreDuvu::ApiScripts::getScriptsHistory -> Not sent").size(), 1);
    }

    void aWrapperDeletedInFlight_data()
    {
        QTest::addColumn<bool>("onPoolThread");
        QTest::newRow("main thread") << false;
        QTest::newRow("pool thread, its loop ended") << true;
    }

    void aWrapperDeletedInFlight()
    {
        QFETCH(bool, onPoolThread);
        // Every request is refused with 401, which would normally be retried.
        standIn.server.setDefaultReply(HttpReply::text("refused", 401));
        // The refusal comes only once its caller is gone.
        HeldReplies held(standIn.server);
        Answer a;
        if (onPoolThread) {
            // On the pool thread, the wrapper and its context are destroyed when the lambda
            // returns, after the server has seen one request. That thread never runs an event
            // loop.
            QFuture<void> asked = QtConcurrent::run([&a, general = standIn.general(), this] {
                ApiScripts scripts(general);
                QObject context;
                listen(&scripts, &context, &a);
                scripts.getScriptsHistory("a", "b", "k", "None", 0);
                standIn.server.waitForRequests(1);
            });
            QVERIFY(finished(asked));
        } else {
            auto *scripts = new ApiScripts(standIn.general());
            listen(scripts, this, &a);
            scripts->getScriptsHistory("a", "b", "k", "None", 0);
            QVERIFY(standIn.server.waitForRequests(1));
            // On the main thread, the wrapper is deleted while its request is held at the server.
            delete scripts;
        }
        // The refusal arrives only now, after its caller is gone.
        held.release();
        QVERIFY(dvdQueueSettled());
        QTest::qWait(50);
        QCOMPARE(a.answers(), 0);
        // Refused, but its caller is gone: not sent again.
        QCOMPARE(standIn.server.requestCount(), 1);
        // The request still logs Completed once, with no retry and no signal.
        QCOMPARE(standIn.debugLines("DoraVarezoreDuvu::ApiScripts::getScriptsHistory -> Completed").size(), 1);
    }

    // At exit the queue is dropped and the request in flight aborted
    // without signals; nothing starts afterwards. (Last: the dispatcher
    // stays shut.)
    void zzAtExit()
    {
        HttpReply silent;
        silent.silent = true;
        standIn.server.setDefaultReply(silent);
        Answer a;
        ApiScripts scripts(standIn.general());
        listen(&scripts, this, &a);
        // Two calls: the first goes in flight against the silent reply, and the second waits in
        // the queue.
        scripts.getScriptsHistory("a", "b", "k", "None", 0);
        scripts.getScriptsHistory("c", "d", "k", "None", 0);
        QVERIFY(standIn.server.waitForRequests(1));
        QTRY_COMPARE(Dispatcher::instance()->waiting(), 1);
        // shutDown must empty the queue and leave the dispatcher idle at once, without a later
        // pass.
        Dispatcher::instance()->shutDown();
        QCOMPARE(Dispatcher::instance()->waiting(), 0);
        QVERIFY(!Dispatcher::instance()->isProcessing());
        bool ran = false;
        // A job enqueued after shutDown never runs.
        Dispatcher::enqueue([&ran] { ran = true; });
        QTest::qWait(200);
        QVERIFY(!ran);
        // Even the aborted request emits nothing, and only the first call ever reached the server.
        QCOMPARE(a.answers(), 0);
        QCOMPARE(standIn.server.requestCount(), 1);
    }
};

TAVRIN_TEST_CORE_MAIN(TestDvdJobs)
#include "test_dvdjobs.moc"
