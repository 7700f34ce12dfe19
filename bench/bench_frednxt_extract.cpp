// Fred NXT's patient extraction for the analytics uploads: 100,000 TPI
// patients (every key of the fixture) in one reply of the loopback
// stand-in, through the partner queue, the generated API and the models
// into the buffer file on a pool thread; beside a plain client that fetches
// the same reply from the same stand-in, parses it whole with QJsonDocument
// and writes its objects to a file the same way. While
// ours runs, a timer on the main thread measures the longest stall of its
// event loop (the window's thread).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QtConcurrent>

#include <cstdio>

#include "dvdreplies.h"
#include "frednxt/frednxtapi.h"
#include "frednxt/jobs/integrationmanager.h"
#include "httpserver.h"
#include "settings/appsettings.h"

namespace {

constexpr int patientCount = 100000;

QByteArray patientsBody()
{
    const QJsonObject patient = DvdReplies::fixture("patient.json");
    QByteArray body = "[";
    for (int i = 0; i < patientCount; ++i) {
        QJsonObject element = patient;
        element.insert(QStringLiteral("PatientId"), 3000000 + i);
        element.insert(QStringLiteral("LastName"), QStringLiteral("Nguyen %1").arg(i));
        if (i > 0)
            body += ',';
        body += QJsonDocument(element).toJson(QJsonDocument::Compact);
    }
    body += ']';
    return body;
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    qputenv("XDG_CONFIG_HOME", (home.path() + QStringLiteral("/.config")).toUtf8());
    qputenv("XDG_DATA_HOME", (home.path() + QStringLiteral("/.local/share")).toUtf8());
    QCoreApplication app(argc, argv);
    app.setOrganizationName(QLatin1String(AppSettings::organisationName));
    if (!qEnvironmentVariableIsSet("BENCH_VERBOSE"))
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    const QByteArray body = patientsBody();

    HttpServer server;
    if (!server.start())
        return 1;
    server.setDefaultReply(HttpReply::json(body));
    {
        QScopedPointer<QSettings> settings(AppSettings::open());
        settings->setValue(QLatin1String(DoraVarezoreDuvu::IntegrationManager::tpiBaseUrlKey),
                           server.url(QStringLiteral("/tpi")).toString());
        settings->setValue(QLatin1String(FredNxtApi::enabledKey), true);
    }
    // The agent makes its data folder at start; the buffer files go there.
    QDir().mkpath(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    FredNxtApi api;
    api.loadSettings();
    bool complete = false;
    QObject::connect(&api, &IntegrationApi::writeToFileComplete, [&complete] { complete = true; });

    QElapsedTimer sinceTick;
    qint64 longestStallMs = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longestStallMs = qMax(longestStallMs, sinceTick.restart());
    });
    QElapsedTimer timer;
    timer.start();
    sinceTick.start();
    tick.start();
    QFuture<void> run = QtConcurrent::run([&api] {
        api.extractPatientData(QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 3, 2), QTime(0, 0)),
                               true, nullptr, QStringLiteral("token"));
    });
    QFutureWatcher<void> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(run);
    loop.exec();
    const double ours = timer.nsecsElapsed() / 1e9;
    tick.stop();
    QCoreApplication::processEvents();

    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("plain.json")));
    timer.restart();
    const QJsonArray parsed = QJsonDocument::fromJson(DvdReplies::plainGet(server)).array();
    bool written = file.open(QIODevice::WriteOnly) && file.write("[") == 1;
    for (const QJsonValue &value : parsed)
        written = written && file.write(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact) + ",") > 0;
    written = written && file.write("]") == 1;
    file.close();
    const double plain = timer.nsecsElapsed() / 1e9;

    std::printf("bench_frednxt_extract: %d TPI patients, %.1f MB in one reply\n", patientCount, body.size() / 1e6);
    std::printf("  %-52s %9.3f s%s\n", "extractPatientData: request to buffer file", ours,
                complete ? "" : "  (FAILED)");
    std::printf("  %-52s %9.3f s\n", "reference: loopback GET, QJsonDocument parse, write", plain);
    std::printf("  %-52s %9.2f\n", "time, ours / reference", plain > 0 ? ours / plain : 0.0);
    std::printf("  %-52s %9lld ms\n", "longest main-thread stall during ours", longestStallMs);
    return complete && written && parsed.size() == patientCount ? 0 : 1;
}
