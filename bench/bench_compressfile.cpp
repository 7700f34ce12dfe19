// Compresses a large buffer file with compressFile at level 9 beside the
// gzip -9 command on the same file, in the same run.
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "benchprocess.h"
#include "compression/compressfile.h"

namespace {

// Buffer-file-shaped content: indented script objects in one array.
bool writeInput(const QString &path, qint64 size)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    file.write("[");
    // The size is checked after each row, so the file ends a little above the requested size.
    for (int i = 0; file.size() < size; ++i) {
        const QJsonObject row{
            {"SCRIPTID", QString::number(i)},
            {"PATIENTID", QString::number(i * 7919 % 50000)},
            {"DISPENSEDDATE", QStringLiteral("2024-%1-%2T%3:15:00.000")
                                  .arg(1 + i % 12, 2, 10, QLatin1Char('0'))
                                  .arg(1 + i % 28, 2, 10, QLatin1Char('0'))
                                  .arg(i % 24, 2, 10, QLatin1Char('0'))},
            {"DRUGNAME", QStringLiteral("Drug %1 %2mg").arg(i * 31 % 4000).arg(5 * (i % 40))},
            {"DRUGTPP", QString::number(10000000 + i * 13 % 90000)},
            {"QUANTITY", QString::number(i % 100)},
            {"PRICE", QStringLiteral("%1.%2").arg(i % 300).arg(i % 100)}};
        file.write(QJsonDocument(row).toJson(QJsonDocument::Indented));
        file.write(",");
    }
    // With at least one row, the last byte is that row's trailing comma; writing over it closes
    // the array without changing the length.
    file.seek(file.size() - 1);
    file.write("]");
    return true;
}

// Pipes gzip -dc of gz into cmp -s against original; the paths reach sh as $1 and $2, not inside
// the script text, so spaces in them need no escaping. Returns true only if this finishes within
// ten minutes with exit code 0.
bool gunzipEquals(const QString &gz, const QString &original)
{
    QProcess cmp;
    cmp.start("sh", {"-c", "gzip -dc \"$1\" | cmp -s - \"$2\"", "sh", gz, original});
    return cmp.waitForFinished(600000) && cmp.exitCode() == 0;
}

} // namespace

int main(int argc, char **argv)
{
    // Target input size in units of 1000*1000 bytes, 200 by default.
    const qint64 megabytes = argc > 1 ? atoll(argv[1]) : 200;
    QTemporaryDir dir;
    const QString input = dir.filePath("bench_initialBufferScript.json");
    const QString ours = dir.filePath("ours.gzip");
    const QString theirs = dir.filePath("gzip.gz");
    if (!writeInput(input, megabytes * 1000 * 1000))
        return 1;
    measureCommand({"cat", input}, "/dev/null"); // both runs read from the page cache

    Measurement best[2];
    // Two rounds, keeping for each tool the run with fewer seconds; round 0 always fills best.
    for (int round = 0; round < 2; ++round) {
        const Measurement g = measureCommand({"gzip", "-9", "-c", input}, theirs);
        const Measurement o = measureInChild(
            [&] { return compressFile(input, ours, 9, CompressGzip) == 0; });
        if (round == 0 || g.seconds < best[0].seconds)
            best[0] = g;
        if (round == 0 || o.seconds < best[1].seconds)
            best[1] = o;
    }
    // A child that only returns true gives the baseline cost of the measuring itself.
    const Measurement idle = measureInChild([] { return true; });

    std::printf("Compressing %lld bytes at level 9 (best of 2)\n", QFile(input).size());
    printRow("child doing nothing (baseline)", idle);
    printRow("gzip -9", best[0]);
    printRow("compressFile(level 9, gzip)", best[1]);
    printRatio("time, compressFile / gzip -9", best[1].seconds, best[0].seconds);
    std::printf("  sizes: compressFile %lld bytes, gzip -9 %lld bytes\n", QFile(ours).size(),
                QFile(theirs).size());
    // The speed figures count only if the standard gzip tool restores exactly the input from
    // compressFile's output.
    const bool same = gunzipEquals(ours, input);
    std::printf("  gzip -d of compressFile's output equals the input: %s\n", same ? "yes" : "NO");
    return best[0].ok && best[1].ok && same ? 0 : 1;
}
