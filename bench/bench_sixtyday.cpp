// The 60-day calculator's counting: 100,000 scripts of 15,000 patients, as
// three integrations deliver them, counted against both medicine lists and
// turned into the guild statistics body; beside a floor that walks the same
// records and only hashes their script numbers. Each in a child process of
// its own, so peak memory is the run's alone.
//
// Then its reading: a year of 100,000 Corum Clear scripts (the PostgreSQL
// fixture behind real ODBC) read as the calculator reads it, in 73 windows
// of five days, each window's records freed before the next; beside one
// read of the same year.
#include "benchprocess.h"

#include "odbc/corumclearapi.h"
#include "records/integrationitem.h"
#include "settings/appsettings.h"
#include "sixtyday/druginformation.h"
#include "sixtyday/sixtydaycounter.h"

#include "cloudmodels/guild.h"
#include "corumclearfixture.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QScopedPointer>
#include <QSet>
#include <QSettings>

#include <memory>
#include <vector>

namespace {

constexpr int scripts = 100000;
constexpr int patients = 15000;
constexpr int windows = 73;

DrugInformationMap list(int codes, double revenue)
{
    DrugInformationMap map;
    for (int i = 0; i < codes; ++i) {
        DrugInformation d;
        d.PBS_CODE = QStringLiteral("%1A").arg(1000 + i);
        d.REVENUE = revenue;
        d.SHORT_SUPPLY = i % 7 == 0;
        d.ATC_LVL2_DESC = QStringLiteral("Group %1").arg(i % 40);
        d.MP_PT = QStringLiteral("medicine %1").arg(i);
        map.insert(d.PBS_CODE, d);
    }
    return map;
}

// One window's scripts, made as an integration would hand them over.
std::vector<std::unique_ptr<IntegrationItem>> window(int w)
{
    std::vector<std::unique_ptr<IntegrationItem>> items;
    const int perWindow = scripts / windows + 1;
    for (int k = 0; k < perWindow; ++k) {
        const int i = w * perWindow + k;
        if (i >= scripts)
            break;
        const int p = (i * 7919) % patients;
        auto item = std::make_unique<IntegrationItem>(
            QStringLiteral("src-%1").arg(i), QStringLiteral("First%1").arg(p), QStringLiteral("Last%1").arg(p),
            QDate(1940 + p % 80, 1 + p % 12, 1 + p % 28), p % 3 == 0 ? QStringLiteral("M") : QStringLiteral("F"),
            QStringLiteral("%1 High St").arg(p), QStringLiteral("Ryde"), QStringLiteral("2112"), QStringLiteral("NSW"),
            QString(), QString(), QString(), QStringLiteral("2951%1").arg(p), QStringLiteral("1"), "", "", "", "", "",
            "", "", "", "", "", "", "", "", "", "", "", QDate(), "", "", "", "", 0,
            QDateTime(QDate(2023, 7, 1).addDays(w * 5 + k % 5), QTime(10, 0)), "", "", 1.0,
            QStringLiteral("%1-S%2").arg(i % 3).arg(i));
        item->setPbsItemCode(QStringLiteral("%1A").arg(1000 + i % 1200));
        items.push_back(std::move(item));
    }
    return items;
}

bool count(bool full)
{
    if (full) {
        SixtyDayCounter counter(list(952, 12.5), list(256, 20.0), QDate(2024, 6, 15));
        for (int w = 0; w < windows; ++w) {
            for (const auto &item : window(w))
                counter.count(*item);
        }
        return counter.guildStats().asJson().size() > 100 && counter.totalScripts() == scripts;
    }
    QSet<QString> numbers;
    for (int w = 0; w < windows; ++w) {
        for (const auto &item : window(w))
            numbers.insert(item->scriptNumber());
    }
    return numbers.size() == scripts;
}

// The year of the reads: 365 days from 15 June 2022, 73 windows.
QDateTime yearStart()
{
    return QDateTime(QDate(2022, 6, 15), QTime(0, 0));
}
constexpr int yearScripts = 100000;

// Reads the year as the calculator does (windows) or at once.
bool readYear(bool inWindows)
{
    CorumClearApi api;
    api.loadSettings();
    if (!api.isActive())
        return false;
    int read = 0;
    const int step = inWindows ? 5 : 365;
    for (QDateTime from = yearStart(); from < yearStart().addDays(365); from = from.addDays(step)) {
        bool ok = false;
        const QList<IntegrationItem *> items = api.getScriptsSync(from, from.addDays(step).addMSecs(-1), nullptr, &ok);
        read += items.size();
        qDeleteAll(items);
        if (!ok)
            return false;
    }
    return read == yearScripts;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();

    std::printf("60-day counting: %d scripts of %d patients in %d windows\n", scripts, patients, windows);
    const Measurement ours = measureInChild([] { return count(true); });
    const Measurement floor = measureInChild([] { return count(false); });
    printRow("count against both lists and build the body", ours);
    printRow("floor: walk the records, hash script numbers", floor);
    printRatio("time, counting / floor", ours.seconds, floor.seconds);
    printRatio("peak memory, counting / floor", ours.peakKiB, floor.peakKiB);

    std::printf("60-day reading: a year of %d Corum Clear scripts\n", yearScripts);
    CorumClearFixture corum;
    if (!corum.start()) {
        std::fprintf(stderr, "cannot start Corum Clear's fixture: %s\n", qPrintable(corum.errorText()));
        return 1;
    }
    CorumClearApi::setClientDirectoryForTesting(corum.clientDirectory());
    // Spread over the year: one script every 315 seconds from a minute in.
    if (!corum.addGeneratedRows(yearScripts, yearStart().addSecs(60), 315)) {
        std::fprintf(stderr, "cannot fill the partner view: %s\n", qPrintable(corum.server().errorText()));
        return 1;
    }
    {
        QScopedPointer<QSettings> settings(AppSettings::open());
        settings->setValue(QStringLiteral("Integration/CorumClearEnabled"), true);
    }
    const Measurement windowed = measureInChild([] { return readYear(true); });
    const Measurement whole = measureInChild([] { return readYear(false); });
    printRow("73 window reads", windowed);
    printRow("one read of the year", whole);
    printRatio("time, windows / one read", windowed.seconds, whole.seconds);
    printRatio("peak memory, windows / one read", windowed.peakKiB, whole.peakKiB);
    return ours.ok && floor.ok && windowed.ok && whole.ok ? 0 : 1;
}
