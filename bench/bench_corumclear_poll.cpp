// One prescription poll of 10,000 Corum Clear scripts, end to end: read from
// the partner's view over ODBC, mapped, queued into the local database's
// stand-in. Beside it the queue-only run: the same 10,000 records, already
// in memory, handed to the same queue. The difference is the cost of reading
// and mapping.
//
// Then five timer polls of the same window while the database refuses one of
// its records every time: time and peak memory of each poll, which must stay
// flat (the first three read the held window again, the refused record is
// then set aside and the window moves on).
#include "benchprocess.h"

#include "records/integrationitem.h"
#include "database/database.h"
#include "handler/integrationhandler.h"
#include "handler/setasidefile.h"
#include "log/logger.h"
#include "odbc/corumclearapi.h"
#include "partnerlist.h"
#include "settings/appsettings.h"

#include "corumclearfixture.h"
#include "pgstandin.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QSettings>
#include <QTimer>

#include <QFile>

#include <memory>

namespace {

constexpr int scriptCount = 10000;
const QDateTime firstDispensed(QDate(2026, 3, 4), QTime(0, 0), Qt::UTC);

// Counted by the stand-in: reading the recorded rows back into this process
// would add their size to the peak being measured.
int recordedCount(PgStandIn &local)
{
    return local.psql(QStringLiteral("SELECT count(*) FROM recorded_scripts;")).trimmed().toInt();
}

void configure(PgStandIn &local)
{
    Database *db = new Database(qApp);
    db->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(local.port()));
}

// Waits on the handler's own log for the batch of the given size to end.
bool waitForBatch(int size, int timeoutMs)
{
    QEventLoop loop;
    bool done = false;
    const QString end = QStringLiteral("(prescriptions size %1)    COMPLETE").arg(size);
    QObject::connect(Logger::instance(), &Logger::newMessageLogged, &loop, [&](const QString &line) {
        if (line.contains(end)) {
            done = true;
            loop.quit();
        }
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done;
}

bool endToEndPoll(PgStandIn &local)
{
    new Logger(false, qApp);
    configure(local);
    {
        std::unique_ptr<QSettings> settings(AppSettings::open());
        settings->setValue(QStringLiteral("Integration/CorumClearEnabled"), true);
        settings->setValue(QStringLiteral("Integration/prescriptionLastUpdate"),
                           firstDispensed.addSecs(-1).toLocalTime());
    }
    IntegrationHandler handler(nullptr, nullptr, Partners::list());
    bool complete = false;
    QEventLoop loop;
    QObject::connect(&handler, &IntegrationHandler::prescriptionPollFinished, &loop, [&](bool c) {
        complete = c;
        loop.quit();
    });
    handler.pollPrescriptionsSlot();
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    return complete && recordedCount(local) == scriptCount;
}

// The peak resident memory since the last reset, in KiB (Linux), and the reset.
long peakSinceResetKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    }
    return 0;
}

void resetPeak()
{
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    if (refs.open(QIODevice::WriteOnly))
        refs.write("5");
}

const QString refusedSourceId = QStringLiteral("corum-clear-00005000");

// Five timer polls, each measured on its own in this process.
bool pollsWithARefusedRecord(PgStandIn &local)
{
    new Logger(false, qApp);
    configure(local);
    local.refuseSourceIds({refusedSourceId});
    {
        std::unique_ptr<QSettings> settings(AppSettings::open());
        settings->setValue(QStringLiteral("Integration/CorumClearEnabled"), true);
        settings->setValue(QStringLiteral("Integration/prescriptionLastUpdate"),
                           firstDispensed.addSecs(-1).toLocalTime());
    }
    IntegrationHandler handler(nullptr, nullptr, Partners::list());
    bool allRan = true;
    int queuedBefore = 0;
    for (int poll = 1; poll <= 5; ++poll) {
        resetPeak();
        QElapsedTimer timer;
        timer.start();
        bool complete = false;
        bool ran = false;
        QEventLoop loop;
        const auto c = QObject::connect(&handler, &IntegrationHandler::prescriptionPollFinished, &loop,
                                        [&](bool done) {
                                            complete = done;
                                            ran = true;
                                            loop.quit();
                                        });
        handler.pollPrescriptionsSlot();
        QTimer::singleShot(600000, &loop, &QEventLoop::quit);
        loop.exec();
        QObject::disconnect(c);
        const double seconds = timer.nsecsElapsed() / 1e9;
        const int queued = recordedCount(local);
        std::printf("  poll %d: %-36s %9.3f s  peak %8ld KiB  %5d records queued%s\n", poll,
                    complete ? "window read and queued" : "window held (one record refused)", seconds,
                    peakSinceResetKiB(), queued - queuedBefore, ran ? "" : "  (NO ANSWER)");
        std::fflush(stdout);
        queuedBefore = queued;
        allRan = allRan && ran;
    }
    return allRan && QFile::exists(SetAsideFile::path());
}

// count records built in memory and queued; one record gives the floor: the
// process, its handler and the database driver, with nothing held.
bool queueOnly(PgStandIn &local, int count)
{
    new Logger(false, qApp);
    configure(local);
    IntegrationHandler handler(nullptr, nullptr, Partners::list());
    QList<IntegrationItem *> items;
    for (int i = 1; i <= count; ++i) {
        const QString n = QStringLiteral("%1").arg(i, 8, 10, QLatin1Char('0'));
        auto *item = new IntegrationItem(
            QStringLiteral("corum-clear-") + n, QStringLiteral("Given%1").arg(i), QStringLiteral("Surname%1").arg(i),
            QDate(1960, 1, 1).addDays(i % 20000), i % 2 ? QStringLiteral("F") : QStringLiteral("M"),
            QStringLiteral("%1 George St").arg(i), QStringLiteral("Sydney"), QStringLiteral("2000"),
            QStringLiteral("NSW"), QStringLiteral("p%1@example.org").arg(i),
            i % 2 ? QStringLiteral("02") + n : QString(), i % 2 ? QString() : QStringLiteral("04") + n,
            QStringLiteral("2123456701"), QStringLiteral("1"), QStringLiteral("John"), QStringLiteral("Snow"),
            QStringLiteral("M"), QStringLiteral("123456"), QString(), QString(), QStringLiteral("2 Clinic Rd"),
            QStringLiteral("Parramatta"), QStringLiteral("NSW"), QStringLiteral("2150"),
            QStringLiteral("0287654321"), QStringLiteral("dr@example.org"), QStringLiteral("Grace"),
            QStringLiteral("Hopper"), QStringLiteral("PHA0001234567"), QString(), QDate(1980, 1, 2),
            QStringLiteral("grace@example.org"), QString(), QStringLiteral("0400111222"), QString(), 2,
            QDateTime(firstDispensed.date(), firstDispensed.time()).addSecs(i),
            QStringLiteral("Paracetamol 500 mg tablet"), QStringLiteral("TPP%1").arg(i % 900), 20 + i % 5, n);
        item->setIsOwing(i % 5 == 0);
        item->setIsDeferred(i % 7 == 0);
        item->setIsDeleted(i % 11 == 0);
        item->setIncomingProductName(QStringLiteral("Paracetamol 500 mg tablet"));
        item->setIsS8(i % 17 == 0);
        items << item;
    }
    handler.updatePrescriptions(items, false);
    return waitForBatch(count, 600000) && recordedCount(local) == count;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();

    CorumClearFixture corum;
    PgStandIn local;
    if (!corum.start() || !local.start()) {
        std::fprintf(stderr, "cannot start the stand-in databases: %s %s\n",
                     qPrintable(corum.errorText()), qPrintable(local.errorText()));
        return 1;
    }
    CorumClearApi::setClientDirectoryForTesting(corum.clientDirectory());
    // The stand-in's own bookkeeping looks records up by source ID.
    local.psql(QStringLiteral("CREATE INDEX ON recorded_scripts (\"IntegrationQueueSourceID\");"));
    if (!corum.addGeneratedRows(scriptCount, firstDispensed.addSecs(1), 1)) {
        std::fprintf(stderr, "cannot fill the partner view: %s\n", qPrintable(corum.server().errorText()));
        return 1;
    }

    std::printf("Corum Clear poll of %d scripts into the queue stand-in\n", scriptCount);
    local.clearRecords();
    const Measurement floor = measureInChild([&] { return queueOnly(local, 1); });
    local.clearRecords();
    const Measurement queue = measureInChild([&] { return queueOnly(local, scriptCount); });
    local.clearRecords();
    const Measurement poll = measureInChild([&] { return endToEndPoll(local); });
    printRow("floor: one record queued", floor);
    printRow("queue only (records in memory)", queue);
    printRow("poll: read, map and queue", poll);
    const auto perRecord = [&](const Measurement &m) { return double(m.peakKiB - floor.peakKiB) / scriptCount; };
    std::printf("  %-44s %9.2f KiB\n", "queue only: peak above floor per record", perRecord(queue));
    std::printf("  %-44s %9.2f KiB\n", "poll: peak above floor per record", perRecord(poll));
    std::printf("  %-44s %9.0f records/s\n", "queue only", queue.seconds > 0 ? scriptCount / queue.seconds : 0.0);
    std::printf("  %-44s %9.0f records/s\n", "poll end to end", poll.seconds > 0 ? scriptCount / poll.seconds : 0.0);
    printRatio("poll time / queue-only time", poll.seconds, queue.seconds);
    printRatio("poll peak memory / queue-only peak memory", double(poll.peakKiB), double(queue.peakKiB));

    std::printf("Five timer polls of the same %d scripts, one refused by the database every time\n", scriptCount);
    local.clearRecords();
    const Measurement refused = measureInChild([&] { return pollsWithARefusedRecord(local); });
    printRow("five polls in all", refused);
    printRatio("five polls / one end-to-end poll", refused.seconds, poll.seconds);
    return floor.ok && queue.ok && poll.ok && refused.ok ? 0 : 1;
}
