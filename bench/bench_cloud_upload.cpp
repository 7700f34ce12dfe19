// 10, 100 and 500 MB through ApiUpload (request queue, fresh API object,
// request worker) to the loopback stand-in, beside a bare
// QNetworkAccessManager post of the same bytes. The stand-in runs in a
// process of its own, so each upload's child process holds only the client:
// its peak memory is set against the file's size.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTimer>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "benchprocess.h"
#include "httpserver.h"
#include "session/dispatcher.h"
#include "session/general.h"
#include "wrappers/apiupload.h"

using namespace TavrinEXCloud;

namespace {

int serve(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    HttpServer server;
    if (!server.start())
        return 1;
    server.setReply("POST", "/api/upload-stream", HttpReply::json("{}"));
    server.setReply("POST", "/upload", HttpReply::json("{}"));
    // The stand-in records every request; the bodies are not wanted here.
    QTimer drop;
    QObject::connect(&drop, &QTimer::timeout, &server, [&] { server.clearRequests(); });
    // Clearing every 200 ms keeps the server's memory from growing with each uploaded body.
    drop.start(200);
    std::printf("%d\n", server.port());
    // stdout is a pipe here, so without the flush the port would stay in the buffer while app.exec
    // runs, and main's read would wait.
    std::fflush(stdout);
    return app.exec();
}

// Fills size bytes with the low byte of each xorshift step from a fixed seed, so every call with
// the same size yields the same content; size must fit in an int.
QByteArray fileBytes(qint64 size)
{
    QByteArray data(int(size), Qt::Uninitialized);
    char *bytes = data.data();
    quint32 x = 2463534242u;
    for (qint64 i = 0; i < size; ++i) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        bytes[i] = char(x);
    }
    return data;
}

// Runs in the child: one upload of size bytes; figures[0] = seconds.
bool uploadOnce(bool throughApi, int port, qint64 size, QVector<double> &figures)
{
    // QCoreApplication keeps references to argc and argv, so they are locals that outlive it, with
    // a writable name array.
    int argc = 1;
    char name[] = "bench_cloud_upload";
    char *argv[] = {name, nullptr};
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QString base = QStringLiteral("http://127.0.0.1:%1").arg(port);
    QByteArray data = fileBytes(size);
    bool ok = false;
    QEventLoop loop;
    // A ten-minute cap: if no completion signal arrives, the loop quits with ok still false.
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    if (throughApi) {
        const auto session = General::create(base, 600000, QStringLiteral("1.1"), 2);
        ApiUpload upload(session);
        QObject::connect(&upload, &ApiUpload::uploadCompletedOK, &loop, [&] {
            ok = true;
            loop.quit();
        });
        QObject::connect(&upload, &ApiUpload::uploadCompletedE, &loop, [&] { loop.quit(); });
        upload.upload(QDateTime::currentDateTimeUtc(), QStringLiteral("corumlots"), QStringLiteral("patient"), true,
                      QStringLiteral("token"), data, 1);
        data.clear();   // the job holds its own share, as the handler's does
        loop.exec();
    } else {
        QNetworkAccessManager manager;
        QNetworkRequest request(QUrl(base + QStringLiteral("/upload")));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/octet-stream"));
        QNetworkReply *reply = manager.post(request, data);
        // Dropping this function's share after post leaves the bytes held only on the sending
        // side, as on the API path, so the two peaks compare alike.
        data.clear();
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&] {
            ok = reply->error() == QNetworkReply::NoError;
            loop.quit();
        });
        loop.exec();
        delete reply;
    }
    figures << timer.nsecsElapsed() / 1e9;
    return ok;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc > 1 && qstrcmp(argv[1], "--serve") == 0)
        return serve(argc, argv);

    int fds[2];
    if (pipe(fds) != 0)
        return 1;
    const pid_t server = fork();
    if (server == 0) {
        // The child's stdout becomes the pipe's write end before it re-executes itself through
        // /proc/self/exe; _exit(127) is reached only if exec fails.
        dup2(fds[1], STDOUT_FILENO);
        close(fds[0]);
        execl("/proc/self/exe", argv[0], "--serve", static_cast<char *>(nullptr));
        _exit(127);
    }
    close(fds[1]);
    char line[32] = {};
    // Reads at most 31 bytes, leaving the zeroed last byte to end the string for atoi; no output
    // or a non-numeric line gives port 0.
    const ssize_t got = read(fds[0], line, sizeof line - 1);
    const int port = got > 0 ? std::atoi(line) : 0;
    if (port <= 0) {
        std::fprintf(stderr, "the stand-in did not start\n");
        return 1;
    }

    std::printf("%8s %12s %12s %7s %14s %14s %9s %9s\n", "file", "ApiUpload s", "bare s", "ratio",
                "ApiUpload MiB", "bare MiB", "ratio", "peak/file");
    int status = 0;
    for (const qint64 mb : {10, 100, 500}) {
        const qint64 size = mb * 1024 * 1024;
        QVector<double> ours, reference;
        const Measurement a = measureInChild([&](QVector<double> &f) { return uploadOnce(true, port, size, f); },
                                             &ours);
        const Measurement b = measureInChild([&](QVector<double> &f) { return uploadOnce(false, port, size, f); },
                                             &reference);
        if (!a.ok || !b.ok || ours.isEmpty() || reference.isEmpty()) {
            std::printf("%6lld MB failed\n", static_cast<long long>(mb));
            status = 1;
            continue;
        }
        // peak/file is the child's peak in MiB over the file's size in MB; a 250 MiB peak for 100
        // MB prints 2.50.
        std::printf("%5lld MB %12.2f %12.2f %7.2f %14.0f %14.0f %9.2f %9.2f\n", static_cast<long long>(mb),
                    ours.first(), reference.first(), ours.first() / reference.first(), a.peakKiB / 1024.0,
                    b.peakKiB / 1024.0, double(a.peakKiB) / double(b.peakKiB),
                    a.peakKiB / 1024.0 / double(mb));
    }
    kill(server, SIGTERM);
    return status;
}
