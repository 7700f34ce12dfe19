// Fred Dispense's drug-code lookups. 1,000,000 lookups of the pack size,
// spread over 8 threads, on a filled table (found and missing codes mixed),
// beside the reference: the same lookups in a plain QHash read by the same
// threads. Then the build of a 50,000-row drug table through the FoxPro
// stand-in (SQLite over the real ODBC driver): the first lookup's cost.
#include "benchprocess.h"

#include "odbc/fredapi.h"

#include "fredfixture.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QHash>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QtConcurrent>

#include <atomic>

namespace {

constexpr int drugCount = 50000;
constexpr int threadCount = 8;
constexpr int lookupCount = 1000000;

QString code(int i)
{
    return QStringLiteral("D%1").arg(i, 6, 10, QLatin1Char('0'));
}

// Every thread asks its share of codes, one in ten not in the table.
template <typename Lookup>
double timeLookups(const Lookup &lookup)
{
    QStringList codes;
    for (int i = 0; i < 1000; ++i)
        codes << code(i % 10 == 0 ? drugCount + i : i * 37 % drugCount);
    QThreadPool pool;
    pool.setMaxThreadCount(threadCount);
    std::atomic<long long> sum{0};
    QElapsedTimer clock;
    clock.start();
    QList<QFuture<void>> runs;
    for (int t = 0; t < threadCount; ++t) {
        runs << QtConcurrent::run(&pool, [&, t] {
            long long local = 0;
            for (int n = 0; n < lookupCount / threadCount; ++n)
                local += lookup(codes.at((n + t * 131) % codes.size()));
            sum += local;
        });
    }
    for (QFuture<void> &run : runs)
        run.waitForFinished();
    const double seconds = clock.nsecsElapsed() / 1e9;
    return sum.load() > 0 ? seconds : -1;
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    // A missing code writes a debug line; the log is not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));
    QTemporaryDir dir;
    if (!FredFixture::installStandIn(dir.filePath(QStringLiteral("odbc")), false))
        return 2;
    const QString folder = dir.filePath(QStringLiteral("Fred"));
    {
        FredFixture fixture(folder);
        if (!fixture.isValid()
            || !fixture.exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                                            "INSERT INTO drug SELECT printf('D%06d  ', i), '4   ', 1 + i % 200 FROM n")
                                 .arg(drugCount - 1)))
            return 2;
    }

    FredApi api;
    api.setPath(folder);
    QElapsedTimer clock;
    clock.start();
    bool ok = false;
    api.getPackSize(code(1), &ok);
    const double buildSeconds = clock.nsecsElapsed() / 1e9;
    if (!ok)
        return 1;

    QHash<QString, int> plain;
    for (int i = 0; i < drugCount; ++i)
        plain.insert(code(i), 1 + i % 200);

    const double ours = timeLookups([&](const QString &c) { return api.getPackSize(c); });
    const double reference = timeLookups([&](const QString &c) { return plain.value(c, 1); });

    std::printf("Fred Dispense drug-code lookups, %d threads\n", threadCount);
    std::printf("  %-52s %8.3f s\n", qPrintable(QStringLiteral("%1 pack-size lookups, filled table").arg(lookupCount)), ours);
    std::printf("  %-52s %8.3f s\n", "the same in a plain QHash", reference);
    printRatio("time, lookups / plain QHash", ours, reference);
    std::printf("  %-52s %8.3f s\n", qPrintable(QStringLiteral("build of the %1-row drug table").arg(drugCount)),
                buildSeconds);
    return ours > 0 && reference > 0 ? 0 : 1;
}
