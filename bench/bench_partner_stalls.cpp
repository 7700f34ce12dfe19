// The longest gap of the main thread's event loop while one partner's reads
// run, for every line of the partner list: a poll of each kind it has
// switched on, the analytics extraction and, for a 60-day source, the
// calculator's read, all at once against the partner's stand-in; beside the
// same reads against a stand-in that answers at once. Slowly means every
// reply of the stand-in waits 5 s (the first argument: another time in ms).
// Each run in a child process of its own. First the same watch on an idle
// event loop: what the machine's own load does to a loop that has nothing
// to do.
//
// Then (alone with "--logins") the agent itself with one ODBC partner whose
// login never ends (a server that accepts and never answers, through a
// driver that keeps no login time-out): how long its start takes, the
// longest gap of its main thread while the login waits, and how long after
// SIGTERM it ends; beside the agent with no partner switched on.
#include "hanginglogin.h"
#include "partnerlist.h"
#include "partnerstalls.h"

#include "testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

namespace {

// The longest gap of this thread's idle event loop over milliseconds.
qint64 idleLongestGap(int milliseconds)
{
    QEventLoop loop;
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const qint64 now = clock.elapsed();
        longest = qMax(longest, now - last);
        last = now;
        if (now >= milliseconds)
            loop.quit();
    });
    tick.start(5);
    loop.exec();
    return longest;
}

double ratio(qint64 ours, qint64 reference)
{
    return reference > 0 ? double(ours) / double(reference) : 0.0;
}

// The table of hanging logins; whether every run ended within the quit's
// bound of 5 s.
bool hangingLogins()
{
    std::printf("\nThe agent with one ODBC partner whose login never ends\n");
    std::printf("(reference: the agent with no partner switched on; times in ms)\n");
    HangingLogin::Runner runner;
    QString why;
    if (!runner.start(&why)) {
        std::printf("  no SQL Server Browser stand-in: %s\n", qPrintable(why));
        return false;
    }
    const QString victim = QStringLiteral(LOGIN_VICTIM_PATH);
    const HangingLogin::Outcome reference = runner.run(victim, QString(), true);
    if (!reference.ok) {
        std::printf("  reference FAILED: %s\n", qPrintable(reference.failure));
        return false;
    }
    std::printf("  %-32s %7s %7s %7s %7s %7s %7s %7s\n", "partner, login", "start", "ref", "gap", "ref", "quit",
                "ref", "ratio");
    bool allOk = true;
    for (const auto &partner : HangingLogin::odbcPartners()) {
        for (const bool atStart : {true, false}) {
            if (!atStart && !partner.second)
                continue;
            const HangingLogin::Outcome ours = runner.run(victim, partner.first, atStart);
            allOk = allOk && ours.ok && ours.quitMs <= 5000;
            const QString row = partner.first + (atStart ? QStringLiteral(", start") : QStringLiteral(", poll's test"));
            std::printf("  %-32s %7lld %7lld %7lld %7lld %7lld %7lld %6.1fx%s\n", qPrintable(row), ours.startMs,
                        reference.startMs, ours.longestGapMs, reference.longestGapMs, ours.quitMs, reference.quitMs,
                        ratio(ours.quitMs, reference.quitMs),
                        ours.ok ? "" : qPrintable(QStringLiteral("  (FAILED: ") + ours.failure.section('\n', 0, 0) + ')'));
            std::fflush(stdout);
        }
    }
    return allOk;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    qputenv("QT_LOGGING_RULES", "default.debug=false;default.info=false");
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    const int child = PartnerStalls::childMain();
    if (child >= 0)
        return child;

    if (argc > 1 && QByteArray(argv[1]) == "--logins")
        return hangingLogins() ? 0 : 1;
    const int slowMs = argc > 1 && QByteArray(argv[1]).toInt() > 0 ? QByteArray(argv[1]).toInt() : 5000;
    const QString self = QCoreApplication::applicationFilePath();
    std::printf("Longest gap of the main thread's event loop during a partner's reads\n");
    std::printf("(reference: the stand-in answers at once; ours: every reply waits %d ms)\n", slowMs);
    std::printf("  an idle event loop on this machine, 15 s: longest gap %lld ms\n\n", idleLongestGap(15000));
    std::printf("  %-22s %-44s %9s %9s %7s %9s\n", "partner", "reads", "ref ms", "ours ms", "ratio", "wall s");
    qint64 worst = 0;
    bool allOk = true;
    for (const Partner &partner : Partners::list()) {
        const PartnerStalls::Outcome reference =
            PartnerStalls::runInChild(self, partner.publishedName, PartnerStalls::Mode::Fast, 0, 300000);
        const PartnerStalls::Outcome ours =
            PartnerStalls::runInChild(self, partner.publishedName, PartnerStalls::Mode::Slow, slowMs, 1800000);
        worst = qMax(worst, ours.longestGapMs);
        allOk = allOk && reference.ok && ours.ok;
        std::printf("  %-22s %-44s %9lld %9lld %6.1fx %9.1f%s\n", qPrintable(partner.title),
                    qPrintable(ours.reads.join(QLatin1Char(' '))), reference.longestGapMs, ours.longestGapMs,
                    reference.longestGapMs > 0 ? double(ours.longestGapMs) / double(reference.longestGapMs) : 0.0,
                    ours.wallMs / 1000.0,
                    ours.ok && reference.ok
                        ? ""
                        : qPrintable(QStringLiteral("  (FAILED: ") + (ours.ok ? reference.failure : ours.failure)
                                     + QLatin1Char(')')));
        std::fflush(stdout);
    }
    std::printf("\n  longest gap of all, replies waiting %d ms: %lld ms (the window's limit: 200 ms)\n", slowMs, worst);
    const bool loginsOk = hangingLogins();
    return allOk && loginsOk && worst <= 200 ? 0 : 1;
}
