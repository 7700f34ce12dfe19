// One Z Software prescription poll of 10,000 scripts against the loopback
// stand-in of its service: three requests, the join and the records. Beside
// it the reference: a plain QNetworkAccessManager fetching the same three
// URLs and parsing the bodies with QJsonDocument, nothing joined or built.
// The difference is the cost of the join and the records; the step-2 URL
// length shows what "all ids in one request" asks of the service.
#include "zbench.h"

#include "records/integrationitem.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>

namespace {

// 10,000 scripts over 3,000 patients and 900 drugs, so each patient has three or four scripts and
// each drug eleven or twelve.
constexpr int scriptCount = 10000;
constexpr int patientCount = 3000;
constexpr int drugCount = 900;

// Script i names patient 1 + i % 3000 and drug 1 + i % 900; since i runs past both counts, every
// patient and drug id is used (i = 3000 maps to patient 1). scriptNo is i padded to seven digits,
// so i = 42 gives Z0000042. The dispense time comes from i as seconds: i = 3725 gives 01:02:05,
// always on 2024-03-05 and so inside the polled day.
QByteArray scripts()
{
    QJsonArray array;
    for (int i = 1; i <= scriptCount; ++i) {
        array.append(QJsonObject{
            {"id", 100000 + i}, {"patientID", 1 + i % patientCount}, {"drugDispensedID", 1 + i % drugCount},
            {"scriptNo", QStringLiteral("Z%1").arg(i, 7, 10, QLatin1Char('0'))}, {"tpp", QString::number(9000 + i % drugCount)},
            {"quantity", 20 + i % 5}, {"isReg24", i % 9 == 0}, {"repeatNo", i % 3}, {"pbsCode", "1234X"},
            {"isOwing", i % 5 == 0}, {"isDeferred", i % 7 == 0}, {"active", i % 11 != 0},
            {"scheduleCode", i % 17 == 0 ? "S8" : "S4"},
            {"dispensedDate", QStringLiteral("2024-03-05T%1:%2:%3.1234567").arg(i / 3600 % 24, 2, 10, QLatin1Char('0'))
                                  .arg(i / 60 % 60, 2, 10, QLatin1Char('0')).arg(i % 60, 2, 10, QLatin1Char('0'))},
            {"instructions", "Take one tablet twice a day with food"},
            {"prescribedDoctor", QJsonObject{{"firstName", "John"}, {"surname", "Snow"}, {"prescriberNo", "123456"},
                                             {"address", "2 Clinic Rd"}, {"suburb", "Parramatta"}, {"postCode", "2150"},
                                             {"phoneNumber", "0287654321"}, {"email", "dr@example.org"}}},
            {"dispensedPharmacist", QJsonObject{{"firstName", "Grace"}, {"surname", "Hopper"}, {"registrationNo", "PHA0001234567"}}}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Patient ids 1 to 3000, the same range the scripts' patientID values cover.
QByteArray patients()
{
    QJsonArray array;
    for (int i = 1; i <= patientCount; ++i) {
        array.append(QJsonObject{{"id", i}, {"firstName", QStringLiteral("Given%1").arg(i)},
                                 {"surname", QStringLiteral("Surname%1").arg(i)}, {"dateOfBirth", "1960-01-01T00:00:00"},
                                 {"sex", i % 2 ? "F" : "M"}, {"homeAddress", QStringLiteral("%1 George St").arg(i)},
                                 {"homeSuburb", "Sydney"}, {"homePostCode", "2000"}, {"homeState", "NSW"},
                                 {"email", QStringLiteral("p%1@example.org").arg(i)}, {"phoneNumber", "0298765432"},
                                 {"mobileNumber", "0400111222"}, {"medicareNo", "21234567011"}});
    }
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Drug ids 1 to 900, the same range the scripts' drugDispensedID values cover.
QByteArray stocks()
{
    QJsonArray array;
    for (int i = 1; i <= drugCount; ++i)
        array.append(QJsonObject{{"id", i}, {"name", QStringLiteral("Paracetamol 500 mg tablet %1").arg(i)}, {"packSize", 100}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Runs in the measured child: it logs in untimed, times getScripts until getScriptsComplete
// arrives (at most ten minutes) and writes the seconds for the parent.
bool ourPoll(const QString &timeFile)
{
    ZBench::markStart();
    ZApi api;
    if (!ZBench::login(api))
        return false;
    QSignalSpy complete(&api, &IntegrationApi::getScriptsComplete);
    QElapsedTimer timer;
    timer.start();
    api.getScripts(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QDateTime(QDate(2024, 3, 6), QTime(0, 0)), false);
    if (!runEventsUntil([&] { return complete.count() > 0; }, 600000))
        return false;
    ZBench::writeSeconds(timeFile, timer.nsecsElapsed() / 1e9);
    const auto items = complete.first().first().value<QList<IntegrationItem *>>();
    // The count is taken before the records are deleted. A poll that drops any script fails,
    // whatever its active or owing flags say.
    const bool whole = items.size() == scriptCount;
    qDeleteAll(items);
    return whole;
}

} // namespace

int main(int argc, char *argv[])
{
    ZBench::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();

    HttpServer server;
    if (!ZBench::startStandIn(server))
        return 1;
    // The body is kept so that its size can be printed in the heading.
    const QByteArray scriptBody = scripts();
    server.setReply("GET", "/Api/Script/Query", HttpReply::json(scriptBody));
    server.setReply("GET", "/Api/Client/DispenseInfo", HttpReply::json(patients()));
    server.setReply("GET", "/Api/Stock/Query", HttpReply::json(stocks()));

    QTemporaryDir dir;
    const QString ourTime = dir.filePath(QStringLiteral("ours"));
    const QString referenceTime = dir.filePath(QStringLiteral("reference"));
    std::printf("Z Software prescription poll of %d scripts (%d patients, %d drugs; scripts body %.1f MB)\n",
                scriptCount, patientCount, drugCount, scriptBody.size() / 1e6);
    const Measurement ours = measureInChild([&] { return ourPoll(ourTime); });
    // The URLs come back in step order: scripts, then patients, then drugs. This is what
    // urls.value(1) and urls.value(2) below rely on.
    const QStringList urls = ZBench::sentUrls(server, {"/Api/Script/Query", "/Api/Client/DispenseInfo", "/Api/Stock/Query"});
    // 10000 + 3000 + 900 = 13900 elements for the reference parse to find.
    const int elements = scriptCount + patientCount + drugCount;
    const Measurement plain = measureInChild([&] { return ZBench::fetchAndParse(urls, elements, referenceTime); });

    // These are copies so that ok still comes from each child's exit status, while seconds and
    // peak are replaced by the figures each child measured from its own markStart.
    Measurement oursPoll = ours;
    oursPoll.seconds = ZBench::readSeconds(ourTime);
    oursPoll.peakKiB = ZBench::readGrowthKiB(ourTime);
    Measurement plainFetch = plain;
    plainFetch.seconds = ZBench::readSeconds(referenceTime);
    plainFetch.peakKiB = ZBench::readGrowthKiB(referenceTime);
    printRow("reference: fetch + parse the three bodies", plainFetch);
    printRow("ZApi::getScripts: fetch, join, 10,000 records", oursPoll);
    printRatio("poll time / reference time", oursPoll.seconds, plainFetch.seconds);
    printRatio("poll memory growth / reference memory growth", double(oursPoll.peakKiB), double(plainFetch.peakKiB));
    // value returns an empty string for a missing URL, so a missing step prints 0 characters; the
    // exit code fails such a run through urls.size() instead.
    std::printf("  %-44s %9d characters\n", "step-2 URL length (3,000 patient ids)", int(urls.value(1).size()));
    std::printf("  %-44s %9d characters\n", "step-3 URL length (900 drug ids)", int(urls.value(2).size()));
    return ours.ok && plain.ok && urls.size() == 3 ? 0 : 1;
}
