// One Rire VEZ Erudad invoice import of 200 orders of five lines (500
// barcodes, 50 suppliers) against the loopback stand-in, every answer of
// which takes 50 ms. Beside the first import the reference: the same
// requests sent one after another by a plain QNetworkAccessManager, the sum
// of the import's round trips; their ratio shows how far the look-ups of an
// order overlap. Then a second import within the day: one request, the rest
// from the caches.
#include "benchprocess.h"

#include "frednxt/frednxtofficeapi.h"
#include "records/integrationinvoiceitem.h"
#include "settings/appsettings.h"

#include "httpserver.h"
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
#include <QSignalSpy>

#include <cstdio>

namespace {

constexpr int orders = 200;
constexpr int linesPerOrder = 5;
// With 200 orders of 5 lines, the 1,000 lines cover the 500 barcodes twice, and the 200 orders
// cycle through the 50 suppliers four times.
constexpr int barcodes = 500;
constexpr int vendors = 50;
constexpr int latencyMs = 50;

// Each reply is given delayMs of latencyMs, so the import's time is governed by how many 50 ms
// waits it must sit through in sequence.
HttpReply slow(const QByteArray &body)
{
    HttpReply reply = HttpReply::json(body);
    reply.delayMs = latencyMs;
    return reply;
}

// Order i's lines name barcodes 5i .. 5i+4 (mod 500): the first 100 orders
// bring every barcode, the next 100 only known ones.
void serve(HttpServer &server)
{
    QJsonArray lines;
    for (int o = 0; o < orders; ++o) {
        for (int l = 0; l < linesPerOrder; ++l)
            lines.append(QJsonObject{{"OrderNoCode", QStringLiteral("PO-%1").arg(o)},
                                     {"Barcode", QString::number(9300000 + (o * linesPerOrder + l) % barcodes)},
                                     {"InvoiceQty", 1 + l}, {"PackSize", 10}, {"InvoiceDate", "2024-03-05T10:00:00"},
                                     {"InvoiceNoCode", QStringLiteral("INV-%1").arg(o)},
                                     {"SupplierId", QStringLiteral("V%1").arg(o % vendors)}});
    }
    server.setReply("GET", "/tpi/v1.2/Orders", slow(QJsonDocument(lines).toJson(QJsonDocument::Compact)));
    // Each barcode gets its own drug reply; the schedule is "8" when b is a multiple of 17, e.g. b
    // = 0 or 34, and "4" otherwise.
    for (int b = 0; b < barcodes; ++b) {
        const QString barcode = QString::number(9300000 + b);
        const QJsonObject drug{{"Description", "Product " + barcode},
                               {"Drug", QJsonObject{{"FredDrugCode", "FDC" + barcode}, {"TPPSnomed", "T" + barcode},
                                                    {"DrugSchedule", b % 17 ? "4" : "8"}}}};
        server.setReply("GET", "/tpi/v1.2/Drugs/Barcode/" + barcode.toLatin1(),
                        slow(QJsonDocument(drug).toJson(QJsonDocument::Compact)));
    }
    // Each supplier code V0 to V49 gets its own single-entry vendor array with one primary address
    // and one phone contact.
    for (int v = 0; v < vendors; ++v) {
        const QJsonArray vendor{QJsonObject{
            {"Name", QStringLiteral("Vendor %1").arg(v)},
            {"Addresses", QJsonArray{QJsonObject{{"IsPrimary", true}, {"Street", "1 Main Rd"}, {"Suburb", "Town"},
                                                 {"State", "NSW"}, {"PostCode", "2000"}}}},
            {"ContactInformation", QJsonArray{QJsonObject{{"Type", "Phone"}, {"Value", "02 9000 0000"}}}}}};
        server.setReply("GET", "/tpi/v1.2/Vendors/code/V" + QByteArray::number(v),
                        slow(QJsonDocument(vendor).toJson(QJsonDocument::Compact)));
    }
}

// The figures of one import. All fields stay at their defaults, with ok false, when the import
// fails or does not finish.
struct Import
{
    double seconds = 0;
    int requests = 0;
    int items = 0;
    int lines = 0;
    bool ok = false;
};

Import runImport(FredNxtOfficeApi &api, HttpServer &server)
{
    Import run;
    // The request log is cleared first, so requestCount and requests describe this import alone.
    server.clearRequests();
    // The spies are attached before getInvoices, so a signal emitted during the call itself is
    // still caught.
    QSignalSpy complete(&api, &IntegrationApi::getInvoicesComplete);
    QSignalSpy failed(&api, &IntegrationApi::getInvoicesFailed);
    QElapsedTimer timer;
    timer.start();
    api.getInvoices(QDateTime(QDate(2024, 3, 5), QTime(0, 0)), QDateTime(QDate(2024, 3, 5), QTime(23, 0)), false);
    // Events run until either signal arrives or 600,000 ms pass; a timeout or a failure signal
    // returns the empty Import.
    if (!runEventsUntil([&] { return complete.count() + failed.count() > 0; }, 600000) || complete.isEmpty())
        return run;
    run.seconds = timer.nsecsElapsed() / 1e9;
    run.requests = server.requestCount();
    // The complete signal's first argument carries the invoice list. Its items are counted and
    // their product lines summed, then deleted here.
    const auto items = complete.first().first().value<QList<IntegrationInvoiceItem *>>();
    run.items = int(items.size());
    for (const IntegrationInvoiceItem *item : items)
        run.lines += int(item->productLines().size());
    qDeleteAll(items);
    run.ok = true;
    return run;
}

// The reference: every request of the import, the same URLs with the same
// headers, one after another.
double oneAfterAnother(const QList<HttpRequest> &requests, const QUrl &base)
{
    QNetworkAccessManager manager;
    QElapsedTimer timer;
    timer.start();
    for (const HttpRequest &sent : requests) {
        QUrl url = base;
        // Path and query are rebuilt from the raw recorded bytes in StrictMode, so the replay asks
        // for the same URLs the import sent.
        url.setPath(QString::fromLatin1(sent.path), QUrl::StrictMode);
        if (!sent.rawQuery.isEmpty())
            url.setQuery(QString::fromLatin1(sent.rawQuery), QUrl::StrictMode);
        QNetworkRequest request(url);
        // Only these four recorded headers are copied; all others are left to the manager.
        for (const auto &header : sent.headers) {
            if (header.first == "Accept" || header.first == "Cache-Control" || header.first == "FredApiKey"
                || header.first == "Ocp-Apim-Subscription-Key")
                request.setRawHeader(header.first, header.second);
        }
        QNetworkReply *reply = manager.get(request);
        QEventLoop loop;
        QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        // The loop is entered only when the reply has not already finished, since a finished
        // signal emitted before the connect would never wake it.
        if (!reply->isFinished())
            loop.exec();
        reply->readAll();
        delete reply;
    }
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    // The logging rules are set in the environment before the application object exists, so they
    // take effect from the start.
    qputenv("QT_LOGGING_RULES", "default.debug=false;default.info=false");
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();

    HttpServer server;
    if (!server.start()) {
        std::fprintf(stderr, "cannot start the stand-in\n");
        return 1;
    }
    serve(server);
    {
        // The settings sit in their own scope, so the QSettings object is deleted, writing the
        // values out, before loadSettings reads them back.
        QScopedPointer<QSettings> settings(AppSettings::open());
        settings->setValue(QLatin1String(FredNxtOfficeApi::baseUrlKey), server.baseUrl().toString());
        settings->setValue(QLatin1String(FredNxtOfficeApi::apiKeyKey), QStringLiteral("bench-key"));
        settings->setValue(QLatin1String(FredNxtOfficeApi::enabledKey), true);
    }
    FredNxtOfficeApi api;
    api.loadSettings();

    std::printf("Rire VEZ Erudad invoice import: %d orders of %d lines, %d barcodes, %d suppliers, %d ms a reply\n",
                orders, linesPerOrder, barcodes, vendors, latencyMs);
    const Import first = runImport(api, server);
    // The requests are copied after the first import, before the second import clears the log, so
    // the reference replays the cold-cache traffic.
    const QList<HttpRequest> sent = server.requests();
    const double reference = oneAfterAnother(sent, server.baseUrl());
    const Import second = runImport(api, server);

    std::printf("  %-52s %9.3f s  %4d requests\n", "reference: its requests one after another", reference,
                int(sent.size()));
    std::printf("  %-52s %9.3f s  %4d requests  %d invoices, %d lines\n", "first import (empty caches)",
                first.seconds, first.requests, first.items, first.lines);
    std::printf("  %-52s %9.2fx\n", "first import / reference", reference > 0 ? first.seconds / reference : 0.0);
    std::printf("  %-52s %9.3f s  %4d requests  %d invoices\n", "second import within the day", second.seconds,
                second.requests, second.items);
    std::printf("  %-52s %9.2fx\n", "second import / reference", reference > 0 ? second.seconds / reference : 0.0);

    // Expected counts: 1 orders request + 500 barcodes + 50 vendors = 551 for the first import,
    // only the orders request for the second, and 200 invoices with 1,000 lines.
    const bool ok = first.ok && second.ok && first.items == orders && first.lines == orders * linesPerOrder
        && first.requests == 1 + barcodes + vendors && second.requests == 1 && second.items == orders;
    if (!ok)
        std::printf("  FAILED: the imports did not deliver what was served\n");
    return ok ? 0 : 1;
}
