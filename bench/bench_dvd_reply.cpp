// One NXT script history request of 100,000 scripts (all 84 keys) from the
// loopback stand-in through the partner's generated scripts API, from the
// call to its success signal with the parsed list, beside QJsonDocument
// alone parsing the same body; each run in a process of its own for its
// peak memory. A third process only builds the body: the memory floor.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>
#include <cstring>

#include "benchprocess.h"
#include "dvdapi/scriptsapi.h"
#include "dvdreplies.h"
#include "httpserver.h"

using namespace DoraVarezoreDuvu;

namespace {

constexpr int scriptCount = 100000;

// The child's own time, in seconds, or -1 when the work failed.
double throughTheApi(const QByteArray &body)
{
    HttpServer server;
    if (!server.start())
        return -1;
    server.setDefaultReply(HttpReply::json(body));
    DoraVarezoreDuvuScriptsApi api(server.url(QStringLiteral("/nxt")).toString(), QStringLiteral("sub"), 300000);
    QEventLoop loop;
    int received = -1;
    QObject::connect(&api, &DoraVarezoreDuvuScriptsApi::getScriptsHistorySignal, &loop,
                     [&](const QList<DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script> &scripts) {
                         received = scripts.size();
                         loop.quit();
                     });
    QObject::connect(&api, &DoraVarezoreDuvuScriptsApi::getScriptsHistorySignalE, &loop, [&] { loop.quit(); });
    QElapsedTimer timer;
    timer.start();
    api.getScriptsHistory(QStringLiteral("2023-03-01T00:00:00"), QStringLiteral("2024-02-29T23:59:59"),
                          QStringLiteral("key"), QStringLiteral("None"));
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    return received == scriptCount ? seconds : -1;
}

double plainParse(const QByteArray &body)
{
    QElapsedTimer timer;
    timer.start();
    const QJsonDocument document = QJsonDocument::fromJson(body);
    const double seconds = timer.nsecsElapsed() / 1e9;
    return document.array().size() == scriptCount ? seconds : -1;
}

struct Run
{
    Measurement process;
    double seconds = -1;
};

Run best(const QString &self, const char *mode, int runs)
{
    QTemporaryDir dir;
    const QString out = QDir(dir.path()).filePath(QStringLiteral("out.txt"));
    Run chosen;
    for (int i = 0; i < runs; ++i) {
        const Measurement m = measureCommand({self, QLatin1String(mode)}, out);
        QFile file(out);
        const double seconds = file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toDouble() : -1;
        if (!m.ok || seconds < 0)
            return {m, -1};
        if (chosen.seconds < 0 || seconds < chosen.seconds)
            chosen = {m, seconds};
    }
    return chosen;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    if (argc == 2) {
        const QByteArray body = DvdReplies::nxtHistory(scriptCount);
        double seconds = 0;
        if (std::strcmp(argv[1], "api") == 0)
            seconds = throughTheApi(body);
        else if (std::strcmp(argv[1], "plain") == 0)
            seconds = plainParse(body);
        std::printf("%.6f\n", seconds);
        return seconds < 0 ? 1 : 0;
    }
    const QString self = QCoreApplication::applicationFilePath();
    const QByteArray body = DvdReplies::nxtHistory(scriptCount);
    std::printf("bench_dvd_reply: getScriptsHistory of %d scripts, 84 keys each, %.1f MB, best of 3\n", scriptCount,
                body.size() / 1e6);
    const Run floor = best(self, "floor", 1);
    const Run api = best(self, "api", 3);
    const Run plain = best(self, "plain", 3);
    printRow("process that builds the body (memory floor)", floor.process);
    std::printf("  %-44s %9.3f s  peak %8ld KiB\n", "generated API: call to success signal", api.seconds,
                api.process.peakKiB);
    std::printf("  %-44s %9.3f s  peak %8ld KiB\n", "reference: QJsonDocument::fromJson alone", plain.seconds,
                plain.process.peakKiB);
    printRatio("time, API / plain parse", api.seconds, plain.seconds);
    printRatio("peak above floor, API / plain parse", double(api.process.peakKiB - floor.process.peakKiB),
               double(plain.process.peakKiB - floor.process.peakKiB));
    return api.seconds > 0 && plain.seconds > 0 ? 0 : 1;
}
