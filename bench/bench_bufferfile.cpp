// Writes script-shaped objects into a buffer file through the integration
// base, beside the same bytes produced in memory and written in one go.
#include <QCryptographicHash>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "benchprocess.h"
#include "core/integrationapi.h"

namespace {

// Concrete subclass whose three overrides return fixed answers; the bench calls only the
// buffer-file methods it inherits from IntegrationApi.
class BenchIntegration : public IntegrationApi
{
public:
    bool testConnection() override { return true; }
    bool refreshActive() override { return true; }
    QString dispensingName() override { return QStringLiteral("bench"); }
};

// The columns of an analytics script row, values as text as the ODBC
// extractions give them.
QJsonObject scriptObject(int i)
{
    const QString n = QString::number(i);
    return QJsonObject{
        {"SCRIPTID", n},
        {"SCRIPTNUMBER", QStringLiteral("S") + n},
        {"PATIENTID", QString::number(i % 5000)},
        {"DOCTORID", QString::number(i % 300)},
        {"DISPENSEDDATE", QStringLiteral("2024-03-%1T10:15:00.000").arg(1 + i % 28, 2, 10, QLatin1Char('0'))},
        {"DRUGNAME", QStringLiteral("Paracetamol 500mg tablet")},
        {"DRUGTPP", QString::number(10000000 + i % 9000)},
        {"PBSITEMCODE", QStringLiteral("0%1K").arg(i % 900)},
        {"QUANTITY", QString::number(i % 100)},
        {"REPEATS", QString::number(i % 6)},
        {"PRICE", QStringLiteral("%1.95").arg(i % 80)},
        {"ISS8", i % 17 == 0 ? QStringLiteral("1") : QStringLiteral("0")},
    };
}

// Resets the buffer file, appends count objects one at a time and finishes it, stopping with false
// at the first step that fails. main compares the resulting file byte for byte with the output of
// writeInOneGo.
bool writeThroughBufferFile(const QString &path, int count)
{
    BenchIntegration api;
    QFile file(path);
    // finishBufferFile is also handed a second file, named by appending .gzip to the buffer's
    // path.
    QFile zip(path + QStringLiteral(".gzip"));
    if (!api.resetBufferFile(&file))
        return false;
    for (int i = 0; i < count; ++i) {
        if (!api.appendJsonObjectToBufferFile(scriptObject(i), &file))
            return false;
    }
    return api.finishBufferFile("script", QDateTime(), false, &file, &zip, "");
}

// Builds the expected file in memory and writes it with one call: each object as indented JSON
// plus a comma, then the final comma is replaced by the closing bracket. With count 2, [ obj0 ,
// obj1 , becomes [ obj0 , obj1 ].
bool writeInOneGo(const QString &path, int count)
{
    QByteArray bytes("[");
    for (int i = 0; i < count; ++i) {
        bytes += QJsonDocument(scriptObject(i)).toJson(QJsonDocument::Indented);
        bytes += ',';
    }
    bytes[bytes.size() - 1] = ']';
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate)
           && file.write(bytes) == bytes.size();
}

// Hex SHA-256 of the whole file, or an empty array when the file cannot be opened or read.
QByteArray digest(const QString &path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return hash.result().toHex();
}

} // namespace

int main(int argc, char **argv)
{
    // Object count comes from the first argument, one million by default; the small run takes a
    // tenth, e.g. 100000.
    const int count = argc > 1 ? atoi(argv[1]) : 1000000;
    QTemporaryDir dir;
    const QString ours = dir.filePath("bench_initialBufferScript.json");
    const QString plain = dir.filePath("plain.json");

    std::printf("Buffer file of %d script-shaped objects\n", count);
    const Measurement idle = measureInChild([] { return true; });
    // Both runs write the same path, so afterwards it holds the full-size output digested below;
    // the small run only sets peak memory against a tenth of the objects.
    const Measurement small = measureInChild([&] { return writeThroughBufferFile(ours, count / 10); });
    const Measurement big = measureInChild([&] { return writeThroughBufferFile(ours, count); });
    const Measurement reference = measureInChild([&] { return writeInOneGo(plain, count); });

    printRow("child doing nothing (baseline)", idle);
    printRow(qPrintable(QStringLiteral("buffer-file operations, %1 objects").arg(count / 10)), small);
    printRow(qPrintable(QStringLiteral("buffer-file operations, %1 objects").arg(count)), big);
    printRow("same bytes built in memory, one write", reference);
    printRatio("time, ours / one write", big.seconds, reference.seconds);
    printRatio("peak memory, ours / one write", big.peakKiB, reference.peakKiB);
    printRatio("peak memory, ours 10x objects / 1x", big.peakKiB, small.peakKiB);
    // Two unreadable files would both digest to empty and compare equal, so an empty digest counts
    // as a mismatch.
    const bool same = digest(ours) == digest(plain) && !digest(ours).isEmpty();
    std::printf("  file size %lld bytes, identical bytes: %s\n", QFile(ours).size(),
                same ? "yes" : "NO");
    // Exit status is 0 only when both full-size runs succeed and the files match; the idle and
    // small runs do not affect it.
    return big.ok && reference.ok && same ? 0 : 1;
}
