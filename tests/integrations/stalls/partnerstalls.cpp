#include "partnerstalls.h"

#include "core/integrationapi.h"
#include "log/logger.h"
#include "partnerlist.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QMetaProperty>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace PartnerStalls {

// The default needs no extra step after the partners are made, so it always succeeds and ignores
// both arguments.
bool StandIn::madeReady(IntegrationApi *, QString *)
{
    return true;
}

QDateTime StandIn::from() const
{
    // The default window is the last day. from() and to() each read the clock, so to() may end a
    // few ms later than exactly one day after from().
    return QDateTime::currentDateTime().addDays(-1);
}

QDateTime StandIn::to() const
{
    return QDateTime::currentDateTime();
}

namespace {

// The longest time the thread's event loop went without running a 5 ms
// timer, from start() on.
class LoopWatch : public QObject
{
public:
    // last and longest are reset and last is measured from the clock's start, so the first gap
    // counts from start(). A free loop shows gaps near 5 ms; a gap of 800 means the thread ran no
    // timer for about 800 ms.
    void start()
    {
        clock.start();
        last = 0;
        longest = 0;
        connect(&tick, &QTimer::timeout, this, [this] {
            const qint64 now = clock.elapsed();
            longest = qMax(longest, now - last);
            last = now;
        });
        tick.start(5);
    }
    qint64 stop()
    {
        tick.stop();
        // Counts the gap still open at stop: with the last tick at 1000 and stop at 1003, that gap
        // is 3, kept only if it is the longest.
        return qMax(longest, clock.elapsed() - last);
    }

private:
    QTimer tick;
    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longest = 0;
};

// Processes events until done() or the time-out; whether done() holds.
bool processUntil(const std::function<bool()> &done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // done is checked before any events are processed, so a condition already true returns at
    // once. The time-out is only checked between rounds of up to 20 ms plus 2 ms, so a round can
    // run past it.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Releases the gate if the run has not done so in time: a main thread that
// waits on the stand-in would otherwise never get back to release it.
class Watchdog
{
public:
    Watchdog(StandInGate &gate, int timeoutMs)
        : thread([this, &gate, timeoutMs] {
              std::unique_lock<std::mutex> lock(mutex);
              // With a predicate, wait_for returns false only when the time ran out with cancelled
              // still false. fired is set before release so a reader that sees the gate open also
              // sees fired.
              if (!stopped.wait_for(lock, std::chrono::milliseconds(timeoutMs), [this] { return cancelled; })) {
                  fired = true;
                  gate.release();
              }
          })
    {
    }
    // Cancelling and joining here keeps the thread from outliving this object or the gate it
    // releases.
    ~Watchdog() { cancel(); }
    void cancel()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            cancelled = true;
        }
        stopped.notify_all();
        // The joinable check makes a second cancel, as the explicit one followed by the
        // destructor's, skip the join.
        if (thread.joinable())
            thread.join();
    }
    bool hasFired() const { return fired; }

private:
    std::mutex mutex;
    std::condition_variable stopped;
    bool cancelled = false;
    std::atomic<bool> fired{false};
    std::thread thread;
};

// Every property of the partner, as the window would read them.
int readProperties(QObject *object)
{
    int read = 0;
    const QMetaObject *meta = object->metaObject();
    for (int i = 0; i < meta->propertyCount(); ++i) {
        // Reading runs every property getter on the calling thread. Only reads that give a valid
        // QVariant are counted, and a count above zero is what run takes as the window's reads
        // done.
        if (meta->property(i).read(object).isValid())
            ++read;
    }
    return read;
}

// One expected answer. Held by shared_ptr so the lambdas on signals and future watchers keep it
// alive past this scope. answered is set on complete or failed; ok only on complete.
struct Read
{
    QString name;
    bool answered = false;
    bool ok = false;
};

} // namespace

Outcome run(const QString &publishedName, Mode mode, int amount)
{
    Outcome outcome;
    const auto fail = [&outcome](const QString &why) {
        outcome.failure = why;
        return outcome;
    };
    const PartnerList partners = Partners::list();
    const Partner *entry = nullptr;
    for (const Partner &partner : partners) {
        if (partner.publishedName == publishedName)
            entry = &partner;
    }
    if (!entry)
        return fail(QStringLiteral("not in the partner list"));
    std::unique_ptr<StandIn> standIn = standInFor(publishedName);
    if (!standIn)
        return fail(QStringLiteral("no stand-in"));
    QString why;
    if (!standIn->start(&why))
        return fail(QStringLiteral("stand-in did not start: ") + why);

    // The partners as the handler makes them: in list order, each given the
    // ones made before it, then their settings.
    QObject owner;
    QList<IntegrationApi *> made;
    IntegrationApi *partner = nullptr;
    for (const Partner &line : partners) {
        // Each partner is given the ones made before it. A line with no make, or whose make
        // returns null, is skipped and not passed to later partners.
        IntegrationApi *integration = line.make ? line.make(&owner, made) : nullptr;
        if (!integration)
            continue;
        made << integration;
        if (line.publishedName == publishedName)
            partner = integration;
    }
    if (!partner)
        return fail(QStringLiteral("not made"));
    // Settings are loaded only after every partner exists, as the handler does.
    for (IntegrationApi *integration : qAsConst(made))
        integration->loadSettings();
    if (!standIn->madeReady(partner, &why))
        return fail(QStringLiteral("not ready: ") + why);
    // Events are processed while waiting, so activation that arrives through signals or timers can
    // complete; the limit is 30 s.
    if (!processUntil([partner] { return partner->isActive(); }, 30000))
        return fail(QStringLiteral("not active against its stand-in"));

    // The gate is changed only once the partner is active, so replies during activation are
    // neither slowed nor held.
    if (mode == Mode::Slow)
        standIn->gate.slow(amount);
    else if (mode == Mode::Held)
        standIn->gate.holdReply(amount);

    const QDateTime from = standIn->from();
    const QDateTime to = standIn->to();
    QList<std::shared_ptr<Read>> reads;
    const auto newRead = [&reads](const QString &name) {
        auto read = std::make_shared<Read>();
        read->name = name;
        reads << read;
        return read;
    };
    QList<QMetaObject::Connection> connections;
    // complete hands over the items, so this lambda deletes them. Connections are kept so endReads
    // can cut them before reads go out of scope.
    const auto answerOf = [&connections, partner](const std::shared_ptr<Read> &read, auto complete, auto failed) {
        connections << QObject::connect(partner, complete, partner, [read](auto items, bool) {
            qDeleteAll(items);
            read->answered = true;
            read->ok = true;
        });
        connections << QObject::connect(partner, failed, partner, [read](QDateTime, QDateTime, bool, QString) {
            read->answered = true;
        });
    };

    LoopWatch watch;
    QElapsedTimer wall;
    wall.start();
    watch.start();

    // The poll: each kind the partner has switched on, on this thread.
    if (partner->isPrescriptionsEnabled()) {
        auto read = newRead(QStringLiteral("poll"));
        answerOf(read, &IntegrationApi::getScriptsComplete, &IntegrationApi::getScriptsFailed);
        partner->getScripts(from, to, false);
    }
    if (partner->isInvoicesEnabled()) {
        auto read = newRead(QStringLiteral("poll"));
        answerOf(read, &IntegrationApi::getInvoicesComplete, &IntegrationApi::getInvoicesFailed);
        partner->getInvoices(from, to, false);
    }
    // The extraction as the handler's job runs it, with a manager of its
    // own thread; every file it writes ends in complete or failed.
    QList<QFuture<void>> jobs;
    if (standIn->extracts()) {
        auto read = newRead(QStringLiteral("extraction"));
        // The counters are shared atomics because the job runs on a pool thread; with partner as
        // context, the counting lambdas run on the partner's thread.
        auto files = std::make_shared<std::atomic<int>>(0);
        auto failedFiles = std::make_shared<std::atomic<int>>(0);
        connections << QObject::connect(partner, &IntegrationApi::dataExtractionComplete, partner,
                                        [files] { ++*files; });
        connections << QObject::connect(partner, &IntegrationApi::dataExtractionFailed, partner,
                                        [files, failedFiles] {
                                            ++*files;
                                            ++*failedFiles;
                                        });
        QPointer<IntegrationApi> target(partner);
        // The manager is made on the pool thread and dies with the job. The QPointer lets the job
        // stop if the partner is already gone.
        jobs << QtConcurrent::run(QThreadPool::globalInstance(), [target, from, to] {
            QNetworkAccessManager manager;
            if (!target)
                return;
            target->extractPatientData(from, to, false, &manager, QStringLiteral("token"));
            target->extractScriptData(from, to, false, &manager, QStringLiteral("token"));
            target->extractPosData(from, to, false, &manager, QStringLiteral("token"));
        });
        auto *done = new QFutureWatcher<void>(&owner);
        QObject::connect(done, &QFutureWatcher<void>::finished, done, [read, files, failedFiles] {
            // Announcements reach this thread queued after the job ends.
            QTimer::singleShot(0, [read, files, failedFiles] {
                read->answered = true;
                read->ok = *files > 0 && *failedFiles == 0;
            });
        });
        done->setFuture(jobs.last());
    }
    // The 60-day calculator's read.
    if (entry->sixtyDaySource) {
        auto read = newRead(QStringLiteral("60-day"));
        QPointer<IntegrationApi> target(partner);
        auto result = std::make_shared<std::atomic<int>>(-1);
        // -1 until the job ends, then 1 when the read reported ok and 0 otherwise.
        jobs << QtConcurrent::run(QThreadPool::globalInstance(), [target, from, to, result] {
            QNetworkAccessManager manager;
            bool ok = false;
            if (target) {
                const QList<IntegrationItem *> items = target->getScriptsSync(from, to, &manager, &ok);
                qDeleteAll(items);
            }
            *result = ok ? 1 : 0;
        });
        auto *done = new QFutureWatcher<void>(&owner);
        QObject::connect(done, &QFutureWatcher<void>::finished, done, [read, result] {
            read->answered = true;
            read->ok = *result == 1;
        });
        done->setFuture(jobs.last());
    }
    const auto allAnswered = [&reads] {
        for (const auto &read : reads) {
            if (!read->answered)
                return false;
        }
        return true;
    };

    const auto endReads = [&] {
        // Slow runs get 10 minutes, the others 2.
        const bool ended = processUntil(allAnswered, mode == Mode::Slow ? 600000 : 120000);
        // The gap and wall times are taken before the jobs are waited for, so the join does not
        // count as main thread time.
        outcome.longestGapMs = watch.stop();
        outcome.wallMs = wall.elapsed();
        outcome.replies = standIn->gate.reached();
        // The pool jobs must not outlive the partners.
        for (QFuture<void> &job : jobs)
            job.waitForFinished();
        for (const QMetaObject::Connection &connection : qAsConst(connections))
            QObject::disconnect(connection);
        for (const auto &read : qAsConst(reads))
            outcome.reads << read->name + (read->answered ? (read->ok ? QStringLiteral(":ok") : QStringLiteral(":failed"))
                                                          : QStringLiteral(":unanswered"));
        // Two poll reads share a name, so "poll:ok" twice becomes one entry, while "poll:ok" and
        // "poll:failed" both stay.
        outcome.reads.removeDuplicates();
        return ended;
    };

    if (mode == Mode::Held) {
        // Driven by a timer, which also fires while the main thread waits in
        // a nested loop of the partner's (a blocking call waited for).
        Watchdog watchdog(standIn->gate, 60000);
        // Waiting until a reply is held, Posted once the property read is queued, and Done once
        // that read ran or there was nothing to wait for.
        enum class Phase { Waiting, Posted, Done } phase = Phase::Waiting;
        int properties = 0;
        QTimer step;
        QObject::connect(&step, &QTimer::timeout, &step, [&] {
            if (phase == Phase::Waiting) {
                // A reply is waiting at the gate now. The queued call runs on the partner's thread
                // only if that thread's loop turns while the reply is held.
                if (standIn->gate.heldReplies() > 0) {
                    phase = Phase::Posted;
                    QMetaObject::invokeMethod(partner, [&] {
                        properties = readProperties(partner);
                        // Live only when properties were read, the watchdog had not released the
                        // gate, and a reply was still held at that moment.
                        outcome.liveWhileHeld =
                            properties > 0 && !watchdog.hasFired() && standIn->gate.heldReplies() > 0;
                        phase = Phase::Done;
                        standIn->gate.release();
                    }, Qt::QueuedConnection);
                } else if (allAnswered() || watchdog.hasFired()) {
                    phase = Phase::Done;
                }
            }
        });
        step.start(10);
        processUntil([&] { return phase == Phase::Done; }, 180000);
        step.stop();
        watchdog.cancel();
        // Released again in case a reply is still held, so endReads does not wait on it.
        standIn->gate.release();
        // Held, though perhaps seen only after the watchdog let it go.
        if (standIn->gate.everHeld() == 0) {
            endReads();
            return fail(QLatin1String(noReplyHeld));
        }
    }
    const bool ended = endReads();
    if (!ended)
        return fail(QStringLiteral("a read never answered"));
    if (mode == Mode::Held && !outcome.liveWhileHeld)
        return fail(QStringLiteral("the main thread did not handle a queued event while a reply was held"));
    outcome.ok = true;
    return outcome;
}

namespace {

// The return after the switch covers values outside the three enumerators.
const char *modeName(Mode mode)
{
    switch (mode) {
    case Mode::Fast:
        return "fast";
    case Mode::Slow:
        return "slow";
    case Mode::Held:
        return "held";
    }
    return "fast";
}

} // namespace

int childMain()
{
    const QStringList arguments = QCoreApplication::arguments();
    // Without --partner and a name after it, this is not a child run and nothing is done.
    const int at = arguments.indexOf(QStringLiteral("--partner"));
    if (at < 0 || at + 1 >= arguments.size())
        return -1;
    const QString name = arguments.at(at + 1);
    const int modeAt = arguments.indexOf(QStringLiteral("--mode"));
    const QString modeText = modeAt >= 0 ? arguments.value(modeAt + 1) : QStringLiteral("fast");
    // An unknown mode falls back to Fast; a missing --amount gives 0.
    const Mode mode = modeText == QLatin1String("slow") ? Mode::Slow
                      : modeText == QLatin1String("held") ? Mode::Held
                                                          : Mode::Fast;
    const int amountAt = arguments.indexOf(QStringLiteral("--amount"));
    const int amount = amountAt >= 0 ? arguments.value(amountAt + 1).toInt() : 0;

    new Logger(false, qApp);
    qInstallMessageHandler(Logger::loggerMessageHandler);
    const Outcome outcome = run(name, mode, amount);
    // failure is the last field because it may itself contain tabs; runInChild joins everything
    // from field 7 back together.
    std::printf("RESULT\t%d\t%lld\t%lld\t%s\t%d\t%d\t%s\n", outcome.ok ? 1 : 0, outcome.longestGapMs,
                outcome.wallMs, qPrintable(outcome.reads.join(QLatin1Char(','))), outcome.liveWhileHeld ? 1 : 0,
                outcome.replies, qPrintable(outcome.failure));
    std::fflush(stdout);
    // Quick exit: stand-ins and partners may hold threads that a full
    // teardown would wait for.
    std::_Exit(outcome.ok ? 0 : 1);
}

Outcome runInChild(const QString &program, const QString &publishedName, Mode mode, int amount, int timeoutMs)
{
    Outcome outcome;
    QProcess child;
    // Merged channels put logs and the RESULT line in one stream; only lines that start with
    // RESULT and a tab are parsed.
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start(program, {QStringLiteral("--partner"), publishedName, QStringLiteral("--mode"),
                          QLatin1String(modeName(mode)), QStringLiteral("--amount"), QString::number(amount)});
    // A child that outlives timeoutMs is killed and reaped before the failure is returned.
    if (!child.waitForFinished(timeoutMs)) {
        child.kill();
        child.waitForFinished();
        outcome.failure = QStringLiteral("the child did not end in time");
        return outcome;
    }
    const QByteArray output = child.readAllStandardOutput();
    const QList<QByteArray> lines = output.split('\n');
    for (const QByteArray &line : lines) {
        if (!line.startsWith("RESULT\t"))
            continue;
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        // A RESULT line with fewer than 8 fields stops the scan and is reported as the child
        // saying nothing.
        if (fields.size() < 8)
            break;
        outcome.ok = fields.at(1) == QLatin1String("1");
        outcome.longestGapMs = fields.at(2).toLongLong();
        outcome.wallMs = fields.at(3).toLongLong();
        // SkipEmptyParts turns an empty reads field into an empty list rather than one empty name.
        outcome.reads = fields.at(4).split(QLatin1Char(','), Qt::SkipEmptyParts);
        outcome.liveWhileHeld = fields.at(5) == QLatin1String("1");
        outcome.replies = fields.at(6).toInt();
        outcome.failure = fields.mid(7).join(QLatin1Char('\t'));
        return outcome;
    }
    // The exit code and the last 2000 bytes of output are kept for diagnosis.
    outcome.failure = QStringLiteral("the child said nothing (exit %1): %2")
                          .arg(child.exitCode())
                          .arg(QString::fromUtf8(output.right(2000)));
    return outcome;
}

} // namespace PartnerStalls
