// The 60-day calculator's counting: 100,000 scripts of 15,000 patients, as
// three integrations deliver them, counted against both medicine lists and
// turned into the guild statistics body; beside a floor that walks the same
// records and only hashes their script numbers. Each in a child process of
// its own, so peak memory is the run's alone.
#include "benchprocess.h"

#include "records/integrationitem.h"
#include "sixtyday/druginformation.h"
#include "sixtyday/sixtydaycounter.h"

#include "cloudmodels/guild.h"

#include <QCoreApplication>
#include <QSet>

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
    int argc = 1;
    char name[] = "bench_sixtyday";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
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

} // namespace

int main()
{
    std::printf("60-day counting: %d scripts of %d patients in %d windows\n", scripts, patients, windows);
    const Measurement ours = measureInChild([] { return count(true); });
    const Measurement floor = measureInChild([] { return count(false); });
    printRow("count against both lists and build the body", ours);
    printRow("floor: walk the records, hash script numbers", floor);
    printRatio("time, counting / floor", ours.seconds, floor.seconds);
    printRatio("peak memory, counting / floor", ours.peakKiB, floor.peakKiB);
    return ours.ok && floor.ok ? 0 : 1;
}
