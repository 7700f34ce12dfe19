// One Compound Direct prescription poll of 500 pages of 20 scripts over real
// TLS against the loopback stand-in of its service: the pages one after the
// other, each mapped into records. Beside it the reference: a plain
// QNetworkAccessManager fetching the same 500 URLs over the same TLS link and
// parsing each body with QJsonDocument, nothing built. Each run is a child
// process of its own, so its peak memory is its own; a 50-page poll beside
// the 500-page one shows what the pages add (their records alone).
#include "benchprocess.h"

#include "rest/compounddirect.h"
#include "records/integrationitem.h"
#include "settings/appsettings.h"

#include "compounddirectstandin.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QScopedPointer>
#include <QSettings>

#include <cstdio>

namespace {

constexpr int perPage = 20;
constexpr int timeoutMs = 120000;

// Ours: the poll from its first request to its complete signal, in
// figures[0]; the records alive at that moment in figures[1].
bool ourPoll(int pages, QVector<double> &figures)
{
    CompoundDirect api;
    api.loadSettings(); // switched off: no connection test takes a page
    QEventLoop loop;
    int delivered = -1;
    QElapsedTimer timer;
    QObject::connect(&api, &IntegrationApi::getScriptsComplete, &loop, [&](QList<IntegrationItem *> items, bool) {
        figures << timer.nsecsElapsed() / 1e9 << double(IntegrationItem::liveCount());
        delivered = items.size();
        qDeleteAll(items);
        loop.quit();
    });
    QObject::connect(&api, &IntegrationApi::getScriptsFailed, &loop,
                     [&](QDateTime, QDateTime, bool, QString reason) {
                         std::fprintf(stderr, "poll failed: %s\n", qPrintable(reason));
                         loop.quit();
                     });
    // Every page's request time-out bounds the wait.
    timer.start();
    const QDateTime to = QDateTime::currentDateTime();
    api.getScripts(to.addDays(-1), to, false);
    loop.exec();
    return delivered == pages * perPage;
}

// The reference: the same URLs, the same headers, each body parsed whole.
bool plainFetch(const QStringList &urls, int expected, QVector<double> &figures)
{
    QNetworkAccessManager manager;
    QElapsedTimer timer;
    timer.start();
    int scripts = 0;
    for (const QString &url : urls) {
        QNetworkRequest request{QUrl(url)};
        request.setRawHeader("accept", "application/json");
        request.setRawHeader("Authorization", CompoundDirectStandIn::bearerToken);
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        if (reply->error() == QNetworkReply::NoError)
            scripts += QJsonDocument::fromJson(reply->readAll()).object().value(QLatin1String("scripts")).toArray().size();
        delete reply;
    }
    figures << timer.nsecsElapsed() / 1e9;
    return scripts == expected;
}

struct Run
{
    Measurement process;
    double seconds = 0;
    double liveRecords = 0;
};

Run runOurs(CompoundDirectStandIn &standIn, const QList<QByteArray> &pages)
{
    standIn.answerPages(pages);
    standIn.server().clearRequests();
    QVector<double> figures;
    Run run;
    run.process = measureInChild([&](QVector<double> &own) { return ourPoll(pages.size(), own); }, &figures);
    run.seconds = figures.value(0);
    run.liveRecords = figures.value(1);
    return run;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    // The measured runs log nothing of their own to the terminal.
    qputenv("QT_LOGGING_RULES", "default.debug=false;default.info=false");
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();

    CompoundDirectStandIn standIn;
    if (!standIn.start()) {
        std::fprintf(stderr, "cannot start the stand-in: %s\n", qPrintable(standIn.error()));
        return 1;
    }
    CompoundDirectStandIn::storeSettings(standIn.url(), timeoutMs);
    {
        QScopedPointer<QSettings> settings(AppSettings::open());
        settings->setValue(QLatin1String(CompoundDirect::enabledKey), false);
    }

    const QList<QByteArray> small = CompoundDirectStandIn::pages(50, perPage);
    const QList<QByteArray> large = CompoundDirectStandIn::pages(500, perPage);
    qint64 bytes = 0;
    for (const QByteArray &page : large)
        bytes += page.size();
    std::printf("Compound Direct prescription poll over TLS: 500 pages of %d scripts (%.1f MB of JSON)\n", perPage,
                bytes / 1e6);

    const Run oursSmall = runOurs(standIn, small);
    const Run ours = runOurs(standIn, large);
    QStringList urls;
    for (const HttpRequest &request : standIn.requests())
        urls << standIn.server().baseUrl().toString() + QString::fromLatin1(request.path) + QLatin1Char('?')
                    + QString::fromLatin1(request.rawQuery);
    standIn.answerPages(large);
    QVector<double> referenceFigures;
    Measurement reference = measureInChild(
        [&](QVector<double> &own) { return plainFetch(urls, int(large.size()) * perPage, own); }, &referenceFigures);
    reference.seconds = referenceFigures.value(0);

    Measurement oursLarge = ours.process;
    oursLarge.seconds = ours.seconds;
    Measurement oursFifty = oursSmall.process;
    oursFifty.seconds = oursSmall.seconds;
    printRow("reference: fetch + parse 500 pages", reference);
    printRow("CompoundDirect::getScripts, 500 pages", oursLarge);
    printRow("CompoundDirect::getScripts, 50 pages", oursFifty);
    printRatio("poll time / reference time", oursLarge.seconds, reference.seconds);
    printRatio("poll peak memory / reference peak memory", double(oursLarge.peakKiB), double(reference.peakKiB));
    const double records = double(large.size() - small.size()) * perPage;
    std::printf("  %-44s %9.0f records at the end (500 pages)\n", "live records", ours.liveRecords);
    std::printf("  %-44s %9.2f KiB per record\n", "peak growth from 50 to 500 pages",
                double(oursLarge.peakKiB - oursFifty.peakKiB) / records);
    std::printf("  %-44s %9d requests\n", "requests sent by the 500-page poll", int(urls.size()));
    return ours.process.ok && oursSmall.process.ok && reference.ok && urls.size() == large.size() ? 0 : 1;
}
