// Fred NXT's script history as the 60-day calculator reads it: 50,000 NXT
// scripts (all 84 keys) in one reply of the loopback stand-in, through the
// partner queue, the generated API and the models, mapped to records by
// getScriptsSync on a pool thread; beside a plain QJsonDocument parse of the
// same bytes. Each run is a process of its own, for its peak memory; a
// third process only builds the body (the memory floor).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScopedPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QtConcurrent>

#include "dvdreplies.h"
#include "frednxt/frednxtapi.h"
#include "frednxt/jobs/integrationmanager.h"
#include "httpserver.h"
#include "records/integrationitem.h"
#include "settings/appsettings.h"

namespace {

constexpr int scriptCount = 50000;

double throughTheIntegration(const QByteArray &body)
{
    HttpServer server;
    if (!server.start())
        return -1;
    server.setDefaultReply(HttpReply::json(body));
    {
        QScopedPointer<QSettings> settings(AppSettings::open());
        settings->setValue(QLatin1String(DoraVarezoreDuvu::IntegrationManager::nxtBaseUrlKey),
                           server.url(QStringLiteral("/nxt")).toString());
        settings->setValue(QLatin1String(FredNxtApi::enabledKey), true);
    }
    FredNxtApi api;
    api.loadSettings();
    QElapsedTimer timer;
    timer.start();
    QFuture<int> read = QtConcurrent::run([&api] {
        bool ok = false;
        const QList<IntegrationItem *> items =
            api.getScriptsSync(QDateTime(QDate(2023, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 2, 29), QTime(0, 0)),
                               nullptr, &ok);
        const int count = ok ? items.size() : -1;
        qDeleteAll(items);
        return count;
    });
    QFutureWatcher<int> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<int>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(read);
    loop.exec();
    const double seconds = timer.nsecsElapsed() / 1e9;
    return read.result() == scriptCount ? seconds : -1;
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
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    return DvdReplies::compareWithPlainParse(argc, argv, "bench_frednxt_history", scriptCount,
                                             "getScriptsSync: request to records", throughTheIntegration);
}
