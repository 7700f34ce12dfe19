// The analytics road's wall time for a Corum LOTS extraction of about
// 100 MB: the handler's extraction on the pool (SQLite stand-in over the
// real ODBC driver), the compression at level 9 and the upload through the
// cloud client to the loopback stand-in, until the last upload is
// reported. The upload streams the compressed file from disk; the run's
// peak memory is set beside the compressed size. Beside it the extraction
// alone, the part of the road the other benchmarks do not measure.
#include "benchprocess.h"

#include "handler/integrationhandler.h"
#include "odbc/corumlotsapi.h"
#include "odbc/odbcstatement.h"
#include "partnerlist.h"
#include "settings/appsettings.h"

#include "httpserver.h"
#include "lotsfixture.h"
#include "odbcstandin.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QScopedPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

namespace {

constexpr int scriptCount = 33000;   // about 100 MB of buffer file

QDateTime windowStart()
{
    return QDateTime(QDate(2024, 1, 1), QTime(0, 0));
}

QDateTime windowEnd()
{
    return windowStart().addSecs(60 * (scriptCount - 1));
}

// Scripts that differ as a pharmacy's do, so that the buffer file
// compresses about as well as a real one (about 10:1), not fiftyfold: drug
// names, quantities, prices and codes vary from script to script, and each
// script's directions carry a note of its own (random text standing for
// the free text of real scripts).
bool fill(LotsFixture &fixture)
{
    return fixture.addScriptsByTheMinute(scriptCount)
        && fixture.exec(QStringLiteral(
            "UPDATE Script SET "
            "OriginalDrugName = printf('%s %d mg %s %s', "
            "  substr('ParacetamolAmoxicillinAtorvastatinMetforminSertralineOmeprazole', 1 + 11 * (abs(random()) % 6), 11), "
            "  5 * (1 + abs(random()) % 200), "
            "  CASE abs(random()) % 3 WHEN 0 THEN 'tablet' WHEN 1 THEN 'capsule' ELSE 'oral liquid' END, "
            "  hex(randomblob(3))), "
            "Instructions = printf('Take %d %s %s %s', 1 + abs(random()) % 4, "
            "  CASE abs(random()) % 2 WHEN 0 THEN 'tablets' ELSE 'capsules' END, "
            "  CASE abs(random()) % 4 WHEN 0 THEN 'daily' WHEN 1 THEN 'twice a day' WHEN 2 THEN 'at night' "
            "  ELSE 'four times a day' END, hex(randomblob(240))), "
            "Quantity = 1 + abs(random()) % 120, "
            "PatientPrice = (abs(random()) % 4200) / 100.0, "
            "NHSCodeDispensed = printf('%04d%s', abs(random()) % 10000, char(65 + abs(random()) % 26))"));
}

void configure(const QString &databasePath, const QUrl &cloud)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    settings->setValue("Integration/CorumLotsServerName", "127.0.0.1");
    settings->setValue("Integration/CorumLotsDatabaseName", databasePath);
    settings->setValue("Integration/CorumLotsUsername", "lots");
    settings->setValue("Integration/CorumLotsEnabled", true);
    settings->setValue("TavrinEXCloud/baseAddress", cloud.toString());
    settings->setValue("TavrinEXCloud/key", "LOC-1");
    settings->setValue("TavrinEXCloud/user", "bench");
    settings->setValue("TavrinEXCloud/psswd", "bench");
    settings->setValue("TavrinEXCloud/encrypted", false);
}

// The whole road; figures: seconds, buffer file bytes, compressed bytes.
bool road(const QString &databasePath, QVector<double> &figures)
{
    HttpServer cloud;
    if (!cloud.start())
        return false;
    cloud.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"t\"}"));
    cloud.setReply("POST", "/api/upload-stream", HttpReply::json("{}"));
    configure(databasePath, cloud.baseUrl());
    IntegrationHandler handler(nullptr, nullptr, Partners::list());
    IntegrationApi *lots = handler.integrations().value("corumlots").data();
    if (!lots || !lots->isActive())
        return false;
    QEventLoop loop;
    int ended = 0;
    bool failed = false;
    QObject::connect(&handler, &IntegrationHandler::fileTransferStatusUpdate, &loop,
                     [&](IntegrationHandler::FileTransferStatus status, const QString &, const QString &) {
                         if (status == IntegrationHandler::UploadComplete || status == IntegrationHandler::UploadError
                             || status == IntegrationHandler::ExtractionError) {
                             failed = failed || status != IntegrationHandler::UploadComplete;
                             if (++ended == 2)
                                 loop.quit();
                         }
                     });
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    handler.extractAnalyticsData("corumlots", windowStart(), windowEnd(), false, "token");
    loop.exec();
    figures << timer.nsecsElapsed() / 1e9;
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    figures << QFileInfo(folder + "/corumlots_initialBufferScript.json").size()
            << QFileInfo(folder + "/corumlots_initialBufferScript.gzip").size();
    return ended == 2 && !failed;
}

bool extractOnly(const QString &databasePath)
{
    CorumLotsApi api;
    api.setServerName(QStringLiteral("127.0.0.1"));
    api.setDatabaseName(databasePath);
    api.setUsername(QStringLiteral("lots"));
    api.setPassword(QStringLiteral("bench"));
    bool complete = false;
    QObject::connect(&api, &IntegrationApi::dataExtractionComplete, [&] { complete = true; });
    api.extractScriptData(windowStart(), windowEnd(), false, nullptr, QString());
    return complete;
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (!OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()))
        return 2;
    const TSqlRewriter rewriter({QStringLiteral("Lots"), QStringLiteral("Tavrinhall")});
    OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lots.db"));
    {
        LotsFixture fixture(path);
        if (!fixture.isValid() || !fill(fixture))
            return 2;
    }
    QVector<double> figures;
    const Measurement whole = measureInChild([&](QVector<double> &f) { return road(path, f); }, &figures);
    const Measurement extraction = measureInChild([&] { return extractOnly(path); });
    if (figures.size() < 3)
        return 1;
    std::printf("Analytics road, Corum LOTS, %d scripts\n", scriptCount);
    std::printf("  buffer file %.1f MB, compressed %.1f MB (%.1f:1)\n", figures[1] / 1e6, figures[2] / 1e6,
                figures[2] > 0 ? figures[1] / figures[2] : 0.0);
    std::printf("  road (request to last upload reported): %.2f s, peak %.0f MiB (%.1f x the compressed size)\n",
                figures[0], whole.peakKiB / 1024.0, whole.peakKiB * 1024.0 / figures[2]);
    std::printf("  extraction alone: %.2f s, peak %.0f MiB\n", extraction.seconds, extraction.peakKiB / 1024.0);
    printRatio("time, road / extraction alone", figures[0], extraction.seconds);
    return whole.ok && extraction.ok ? 0 : 1;
}
