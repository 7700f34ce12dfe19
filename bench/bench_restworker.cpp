// A 50 MB JSON reply, gzipped, fetched over loopback by the cloud's request
// worker until on_execution_finished, beside a bare QNetworkAccessManager GET
// that lets Qt inflate the same bytes; then the worker's compress at level 7
// beside gzip -7 on the same JSON. Each fetch runs in a child of its own, so
// peak memory is the fetch's alone.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>

#include "benchprocess.h"
#include "httpserver.h"
#include "openapi/httprequestworker.h"

namespace {

QByteArray replyJson(qint64 size)
{
    QByteArray json = "[";
    for (int i = 0; json.size() < size; ++i) {
        const QJsonObject row{{"patientId", QString::number(i * 7919 % 500000)},
                              {"dispensed", QStringLiteral("2024-%1-%2T10:15:00.000")
                                                .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                                .arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
                              {"drug", QStringLiteral("Drug %1 %2mg").arg(i * 31 % 4000).arg(5 * (i % 40))},
                              {"quantity", i % 100},
                              {"price", (i % 30000) / 100.0}};
        json += QJsonDocument(row).toJson(QJsonDocument::Compact);
        json += ',';
    }
    json.back() = ']';
    return json;
}

// Runs in the child: serves the gzip body on loopback, fetches it once and
// writes the fetch's seconds and the inflated size to resultPath.
bool fetch(bool withWorker, const QString &gzPath, const QString &resultPath)
{
    int argc = 1;
    char name[] = "bench_restworker";
    char *argv[] = {name, nullptr};
    // Each child builds its own QCoreApplication from a fixed one-entry argv, because the server,
    // the network objects and the event loop below all need an application object in this process.
    QCoreApplication app(argc, argv);
    QFile gz(gzPath);
    if (!gz.open(QIODevice::ReadOnly))
        return false;
    HttpServer server;
    if (!server.start())
        return false;
    // The gzip file's bytes go out unchanged under a Content-Encoding: gzip header, so whichever
    // side receives them must inflate them itself; both paths ask for the same route.
    HttpReply reply = HttpReply::json(gz.readAll());
    reply.headers = {{"Content-Encoding", "gzip"}};
    server.setReply("GET", "/patients", reply);

    // The timer starts only once the server is set up and the body loaded, so the figure covers
    // the request, the transfer and the inflation up to the finished signal.
    QElapsedTimer timer;
    timer.start();
    // size stays -1 unless a reply finishes without error, so a failed or timed-out fetch writes a
    // negative size and returns false.
    qint64 size = -1;
    QEventLoop loop;
    // A five-minute single shot quits the loop if no finished signal ever arrives; size then stays
    // -1.
    QTimer::singleShot(300000, &loop, &QEventLoop::quit);
    if (withWorker) {
        TavrinEXCloud::TVXC_HttpRequestWorker worker;
        worker.setTimeOut(300000);
        // With compression enabled on the worker, main later requires its response to be exactly
        // as long as the generated JSON.
        worker.setResponseCompressionEnabled(true);
        QObject::connect(&worker, &TavrinEXCloud::TVXC_HttpRequestWorker::on_execution_finished, &loop,
                         [&](TavrinEXCloud::TVXC_HttpRequestWorker *w) {
                             if (w->error_type == QNetworkReply::NoError)
                                 size = w->response.size();
                             loop.quit();
                         });
        TavrinEXCloud::HttpRequestInput input(server.url("/patients").toString(), "GET");
        worker.execute(&input);
        loop.exec();
    } else {
        QNetworkAccessManager manager;
        QNetworkReply *answer = manager.get(QNetworkRequest(server.url("/patients")));
        QObject::connect(answer, &QNetworkReply::finished, &loop, [&] {
            if (answer->error() == QNetworkReply::NoError)
                size = answer->readAll().size();
            loop.quit();
        });
        loop.exec();
        // The reply is deleted only after the loop returns, once the finished handler has read its
        // body.
        delete answer;
    }
    const double seconds = timer.nsecsElapsed() / 1e9;
    QFile result(resultPath);
    if (!result.open(QIODevice::WriteOnly))
        return false;
    // The result file holds "seconds size", e.g. "1.2345 50000123", which measureFetch splits on
    // the space.
    result.write(QByteArray::number(seconds, 'f', 4) + ' ' + QByteArray::number(size));
    return size > 0;
}

// One fetch's figures: the measurement from measureInChild, plus the seconds and body size the
// child wrote to its result file.
struct Fetch
{
    Measurement child;
    double seconds = 0;
    qint64 size = 0;
};

Fetch measureFetch(bool withWorker, const QString &gzPath, const QString &resultPath)
{
    Fetch fetched;
    // The fetch runs in a child, so its seconds and size reach the parent only through the file at
    // resultPath, read back below.
    fetched.child = measureInChild([&] { return fetch(withWorker, gzPath, resultPath); });
    QFile result(resultPath);
    // If the file cannot be opened, seconds and size stay 0; a missing field also reads as 0
    // through value's default.
    if (result.open(QIODevice::ReadOnly)) {
        const QList<QByteArray> parts = result.readAll().split(' ');
        fetched.seconds = parts.value(0).toDouble();
        fetched.size = parts.value(1).toLongLong();
    }
    return fetched;
}

} // namespace

int main(int argc, char **argv)
{
    // The optional first argument gives the JSON size in megabytes of 1,000,000 bytes, so the
    // default of 50 asks for at least 50,000,000 bytes.
    const qint64 megabytes = argc > 1 ? atoll(argv[1]) : 50;
    QTemporaryDir dir;
    const QByteArray json = replyJson(megabytes * 1000 * 1000);
    const QString jsonPath = dir.filePath("reply.json");
    const QString gzPath = dir.filePath("reply.json.gz");
    {
        QFile file(jsonPath);
        if (!file.open(QIODevice::WriteOnly))
            return 1;
        file.write(json);
    }
    // gzip -6's output, written to gzPath, is the body both fetches receive.
    if (measureCommand({"gzip", "-6", "-c", jsonPath}, gzPath).ok == false)
        return 1;

    // best[0] is the worker and best[1] the bare GET. The two alternate within each of three
    // rounds; round 0 seeds both entries, and later rounds replace an entry only with a faster
    // fetch.
    Fetch best[2];
    for (int round = 0; round < 3; ++round) {
        for (int which = 0; which < 2; ++which) {
            const Fetch f = measureFetch(which == 0, gzPath, dir.filePath("result"));
            if (round == 0 || f.seconds < best[which].seconds)
                best[which] = f;
        }
    }
    // A child that does nothing gives the base cost of a child process, against which the two
    // fetch rows are read.
    const Measurement idle = measureInChild([] { return true; });
    std::printf("Fetching %lld bytes of JSON sent as %lld bytes of gzip over loopback (best of 3)\n",
                qint64(json.size()), QFile(gzPath).size());
    printRow("child doing nothing (baseline)", idle);
    printRow("QNetworkAccessManager GET, Qt inflates", best[1].child);
    printRow("TVXC_HttpRequestWorker until finished", best[0].child);
    std::printf("  fetch alone: worker %.3f s, bare GET %.3f s\n", best[0].seconds, best[1].seconds);
    printRatio("fetch time, worker / bare GET", best[0].seconds, best[1].seconds);
    printRatio("peak memory, worker / bare GET", double(best[0].child.peakKiB), double(best[1].child.peakKiB));
    // Both fetches must return exactly the generated JSON's length; a short or failed fetch prints
    // NO and makes the exit status 1.
    const bool sizes = best[0].size == json.size() && best[1].size == json.size();
    std::printf("  both got the whole body: %s\n", sizes ? "yes" : "NO");

    // compress at level 7 beside gzip -7 on the same bytes.
    QByteArray ours;
    double oursSeconds = 0;
    // Only the compress call sits inside the timer, and the fastest of three rounds is kept. ours
    // keeps the last round's output for the size and round-trip checks.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer timer;
        timer.start();
        ours = TavrinEXCloud::TVXC_HttpRequestWorker::compress(json, 7, 1);
        const double s = timer.nsecsElapsed() / 1e9;
        if (round == 0 || s < oursSeconds)
            oursSeconds = s;
    }
    const QString theirsPath = dir.filePath("gzip7.gz");
    Measurement gzip7;
    for (int round = 0; round < 3; ++round) {
        const Measurement m = measureCommand({"gzip", "-7", "-c", jsonPath}, theirsPath);
        if (round == 0 || m.seconds < gzip7.seconds)
            gzip7 = m;
    }
    std::printf("Compressing %lld bytes at level 7 (best of 3)\n", qint64(json.size()));
    printRow("gzip -7", gzip7);
    std::printf("  %-44s %9.3f s\n", "compress(level 7, gzip)", oursSeconds);
    printRatio("time, compress / gzip -7", oursSeconds, gzip7.seconds);
    std::printf("  sizes: compress %lld bytes, gzip -7 %lld bytes\n", qint64(ours.size()), QFile(theirsPath).size());
    // Piping compress's output through gzip -d and comparing the result with the JSON byte for
    // byte shows that gzip accepts the output and that nothing was lost.
    QProcess check;
    check.start("gzip", {"-d", "-c"});
    check.write(ours);
    check.closeWriteChannel();
    // A decompressor that has not finished within two minutes counts as a mismatch.
    const bool same = check.waitForFinished(120000) && check.readAllStandardOutput() == json;
    std::printf("  gzip -d of compress's output equals the input: %s\n", same ? "yes" : "NO");
    return best[0].child.ok && best[1].child.ok && sizes && same ? 0 : 1;
}
