#include "session/dispatcher.h"
#include "session/general.h"
#include "testenvironment.h"
#include "httpserver.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QMutex>
#include <QThread>
#include <QThreadPool>
#include <QtConcurrent>
#include <QtTest>

using TavrinEXCloud::Client;
using TavrinEXCloud::Dispatcher;

// The order in which the cloud request queue runs its jobs, and the hand-over
// of jobs from other threads to the main thread.
class TestCloudDispatcher : public QObject
{
    Q_OBJECT

    QStringList ran;

    // A job that records its name and completes on a later turn, as a
    // request's reply would.
    Dispatcher::Job recording(const QString &name)
    {
        return [this, name] {
            ran << name;
            QTimer::singleShot(0, [] { Client::requestCompleted(); });
        };
    }

    static bool settle(int timeoutMs = 30000)
    {
        return QTest::qWaitFor([] { return !Dispatcher::instance()->isProcessing()
                                           && Dispatcher::instance()->waiting() == 0; },
                               timeoutMs);
    }

private slots:
    void init()
    {
        ran.clear();
        QVERIFY(settle());
    }

    void idleRunsAtOnce()
    {
        Client::enqueue(recording("a"));
        QCOMPARE(ran, QStringList{"a"});
        QVERIFY(Dispatcher::instance()->isProcessing());
        QVERIFY(settle());
    }

    void orderWhileBusy_data()
    {
        QTest::addColumn<QStringList>("calls");   // "F<name>": front, "B<name>": back
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("backs keep their order") << QStringList{"B1", "B2", "B3"} << QStringList{"1", "2", "3"};
        QTest::newRow("two fronts run in reverse, before the back")
            << QStringList{"B1", "F2", "F3"} << QStringList{"3", "2", "1"};
        QTest::newRow("fronts between backs") << QStringList{"F1", "B2", "F3", "B4"}
                                              << QStringList{"3", "1", "2", "4"};
    }

    void orderWhileBusy()
    {
        QFETCH(QStringList, calls);
        QFETCH(QStringList, expected);
        bool held = true;
        Client::enqueue([&held] { held = true; });   // in flight until released below
        for (const QString &call : calls) {
            const Dispatcher::Job job = recording(call.mid(1));
            call.startsWith('F') ? Client::enqueueFront(job) : Client::enqueue(job);
        }
        QVERIFY(ran.isEmpty());
        Client::requestCompleted();
        QVERIFY(ran.isEmpty());   // the next job starts on a later turn
        QVERIFY(settle());
        QCOMPARE(ran, expected);
    }

    void enqueueInsideAJobOnlyQueues()
    {
        Client::enqueue([this] {
            ran << "outer";
            Client::enqueue(recording("inner"));
            ran << "outer end";
            QTimer::singleShot(0, [] { Client::requestCompleted(); });
        });
        QCOMPARE(ran, (QStringList{"outer", "outer end"}));
        QVERIFY(settle());
        QCOMPARE(ran, (QStringList{"outer", "outer end", "inner"}));
    }

    void synchronousCompletionStartsTheNextLater()
    {
        Client::enqueue([] {});   // busy
        Client::enqueue([this] {
            ran << "a";
            Client::requestCompleted();
            ran << "a end";
        });
        Client::enqueue(recording("b"));
        Client::requestCompleted();
        QVERIFY(settle());
        QCOMPARE(ran, (QStringList{"a", "a end", "b"}));
    }

    void emptyQueueAndIdleCompletion()
    {
        Client::requestCompleted();   // while idle: harmless
        QVERIFY(settle());
        QVERIFY(!Dispatcher::instance()->isProcessing());
    }

    // Eight pool threads hand over 200 jobs each while a session's refresh
    // timer puts its requests at the front: each job runs once, on the main
    // thread, never two at a time, and each thread's jobs in its order.
    void poolThreadsHandOverInOrder()
    {
        HttpServer cloud;
        QVERIFY(cloud.start());
        cloud.setReply("POST", "/api/refresh", HttpReply::json(R"({"access_token":"t"})"));
        const auto session = TavrinEXCloud::General::create(cloud.baseUrl().toString(), 50, "1.1", 2);

        constexpr int threads = 8;
        constexpr int perThread = 200;
        QMutex mutex;
        QVector<QList<int>> order(threads);
        QAtomicInt inFlight = 0;
        QAtomicInt overlaps = 0;
        QAtomicInt offMain = 0;
        QThread *const mainThread = QThread::currentThread();
        QThreadPool pool;
        pool.setMaxThreadCount(threads);
        for (int t = 0; t < threads; ++t) {
            QtConcurrent::run(&pool, [&, t] {
                for (int i = 0; i < perThread; ++i) {
                    Client::enqueue([&, t, i] {
                        if (QThread::currentThread() != mainThread)
                            offMain.ref();
                        if (inFlight.fetchAndAddOrdered(1) != 0)
                            overlaps.ref();
                        {
                            QMutexLocker lock(&mutex);
                            order[t] << i;
                        }
                        QTimer::singleShot(1, [&] {
                            inFlight.deref();
                            Client::requestCompleted();
                        });
                    });
                }
            });
        }
        pool.waitForDone();
        // A loop of its own: the chain job, reply turn, next job needs a
        // turn per step, which qWaitFor's pauses would stretch to minutes.
        QEventLoop loop;
        QTimer poll;
        connect(&poll, &QTimer::timeout, &loop, [&] {
            QMutexLocker lock(&mutex);
            int total = 0;
            for (const auto &list : order)
                total += list.size();
            if (total == threads * perThread)
                loop.quit();
        });
        poll.start(5);
        QTimer::singleShot(60000, &loop, [&] { loop.exit(1); });
        QCOMPARE(loop.exec(), 0);
        QVERIFY(settle(20000));
        QCOMPARE(int(offMain), 0);
        QCOMPARE(int(overlaps), 0);
        QList<int> expected;
        for (int i = 0; i < perThread; ++i)
            expected << i;
        for (int t = 0; t < threads; ++t)
            QCOMPARE(order[t], expected);
        QVERIFY2(cloud.requestCount() > 0, "the refresh timer sent nothing meanwhile");
    }
};

TAVRIN_TEST_CORE_MAIN(TestCloudDispatcher)
#include "test_clouddispatcher.moc"
