#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QNetworkAccessManager>
#include <QTemporaryDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <cstring>
#include <functional>

#include "benchprocess.h"
#include "httpserver.h"
#include "plainget.h"

// The partner's replies for the benchmarks, built from the test fixtures.
namespace DvdReplies {

inline QJsonObject fixture(const char *name)
{
    QFile file(QStringLiteral(TAVRIN_SOURCE_DIR "/tests/integrations/frednxt/data/") + QLatin1String(name));
    return file.open(QIODevice::ReadOnly) ? QJsonDocument::fromJson(file.readAll()).object() : QJsonObject();
}

// A history reply: the fixture NXT script of every key, count times, with
// its identifiers, patient, quantity and dispense time (five minutes
// apart) varied.
inline QByteArray nxtHistory(int count)
{
    const QJsonObject script = fixture("nxtscript.json");
    const QDateTime first(QDate(2023, 3, 1), QTime(9, 0), Qt::OffsetFromUTC, 36000);
    // Written element by element, so that building the body costs little
    // more than the body itself.
    QByteArray body = "[";
    for (int i = 0; i < count; ++i) {
        QJsonObject element = script;
        element.insert(QStringLiteral("Id"), 7000000000.0 + i);
        element.insert(QStringLiteral("ScriptId"), 5000000000.0 + i);
        element.insert(QStringLiteral("ScriptNumber"), 9000000 + i);
        element.insert(QStringLiteral("PatientName"), QStringLiteral("Patient %1 Nguyen").arg(i % 5000));
        element.insert(QStringLiteral("Quantity"), 10 + i % 90);
        element.insert(QStringLiteral("DispenseDate"), first.addSecs(qint64(i) * 315).toString(Qt::ISODate));
        if (i > 0)
            body += ',';
        body += QJsonDocument(element).toJson(QJsonDocument::Compact);
    }
    body += ']';
    return body;
}

// The reference client's GET of the stand-in's reply.
inline QByteArray plainGet(const HttpServer &server)
{
    QNetworkAccessManager manager;
    return ::plainGet(manager, server.url(QStringLiteral("/nxt")));
}

// One mode of a benchmark run as a process of its own (the program itself
// with the mode as its argument), for its own peak memory: the best of runs
// by the time the process printed, or seconds -1 when a run failed.
struct SelfRun
{
    Measurement process;
    double seconds = -1;
};

inline SelfRun bestOfSelf(const QString &self, const char *mode, int runs)
{
    QTemporaryDir dir;
    const QString out = QDir(dir.path()).filePath(QStringLiteral("out.txt"));
    SelfRun chosen;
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

inline void printSelfRun(const char *name, const SelfRun &run)
{
    std::printf("  %-44s %9.3f s  peak %8ld KiB%s\n", name, run.seconds, run.process.peakKiB,
                run.seconds < 0 ? "  (FAILED)" : "");
}

// The main of a benchmark that times ours (given the body, answering its
// own seconds or -1) against a plain client that fetches the same history
// body of count scripts from the same loopback stand-in and parses it whole
// with QJsonDocument, each as a process of its own (argument "ours" or
// "plain"), after a process that only builds the body and serves nothing
// (the memory floor).
inline int compareWithPlainParse(int argc, char **argv, const char *title, int count, const char *oursName,
                                 const std::function<double(const QByteArray &)> &ours)
{
    if (argc == 2) {
        const QByteArray body = nxtHistory(count);
        double seconds = 0;
        if (std::strcmp(argv[1], "ours") == 0) {
            seconds = ours(body);
        } else if (std::strcmp(argv[1], "plain") == 0) {
            HttpServer server;
            if (!server.start())
                return 1;
            server.setDefaultReply(HttpReply::json(body));
            QElapsedTimer timer;
            timer.start();
            const QJsonDocument document = QJsonDocument::fromJson(plainGet(server));
            seconds = document.array().size() == count ? timer.nsecsElapsed() / 1e9 : -1;
        }
        std::printf("%.6f\n", seconds);
        return seconds < 0 ? 1 : 0;
    }
    const QString self = QCoreApplication::applicationFilePath();
    const double replyKiB = nxtHistory(count).size() / 1024.0;
    std::printf("%s: %d NXT scripts, 84 keys each, %.1f MB in one reply, best of 3\n", title, count,
                replyKiB * 1024 / 1e6);
    const SelfRun floor = bestOfSelf(self, "floor", 1);
    const SelfRun mine = bestOfSelf(self, "ours", 3);
    const SelfRun plain = bestOfSelf(self, "plain", 3);
    printRow("process that builds the body (memory floor)", floor.process);
    printSelfRun(oursName, mine);
    printSelfRun("reference: loopback GET, QJsonDocument::fromJson", plain);
    printRatio("time, ours / reference", mine.seconds, plain.seconds);
    printRatio("peak above floor, ours / reference", double(mine.process.peakKiB - floor.process.peakKiB),
               double(plain.process.peakKiB - floor.process.peakKiB));
    printRatio("peak above floor, ours / reply size", double(mine.process.peakKiB - floor.process.peakKiB), replyKiB);
    printRatio("peak above floor, reference / reply size", double(plain.process.peakKiB - floor.process.peakKiB),
               replyKiB);
    return mine.seconds > 0 && plain.seconds > 0 ? 0 : 1;
}

} // namespace DvdReplies
