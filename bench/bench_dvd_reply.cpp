// One NXT script history request of 100,000 scripts (all 84 keys) from the
// loopback stand-in through the partner's generated scripts API, from the
// call to its success signal with the parsed list, beside QJsonDocument
// alone parsing the same body; each run in a process of its own for its
// peak memory. A third process only builds the body: the memory floor.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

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

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return DvdReplies::compareWithPlainParse(argc, argv, "bench_dvd_reply: getScriptsHistory", scriptCount,
                                             "generated API: call to success signal", throughTheApi);
}
