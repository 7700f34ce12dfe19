#pragma once

#include "frednxt/frednxtofficeapi.h"

#include "httpserver.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <functional>

// Rire VEZ Erudad's REST API on loopback: the loopback HTTP server with the
// partner's routes, answered as a test scripts them; a route nobody scripted
// answers 404, as the partner does for a record it does not have.
class RireStandIn
{
public:
    static constexpr const char *ordersPath = "/tpi/v1.2/Orders";
    static constexpr const char *drugsPath = "/tpi/v1.2/Drugs/Barcode/";
    static constexpr const char *vendorsPath = "/tpi/v1.2/Vendors/code/";

    bool start();
    bool startTls(const QSslCertificate &certificate, const QSslKey &key);
    HttpServer &server() { return http; }

    // Stores the stand-in's address, a key, the time-out and enabled, then
    // loads the settings: api is active.
    void configure(FredNxtOfficeApi &api, int requestTimeoutMs = 2000);
    // The orders fixture (data/rireorders.json): "orders" (order lines),
    // "drugs" (barcode -> record) and "vendors" (code -> answer array),
    // served as they are. Empty when the file cannot be read.
    void serveFixture(const QJsonObject &fixture);
    static QJsonObject loadFixture();

    void orders(const QJsonArray &lines);
    void orders(const HttpReply &reply);
    void drug(const QString &barcode, const QJsonObject &record);
    void drug(const QString &barcode, const HttpReply &reply);
    void vendor(const QString &code, const QJsonArray &answer);
    void vendor(const QString &code, const HttpReply &reply);
    // The path as it goes on the wire, the key percent-encoded.
    static QByteArray drugPathOf(const QString &barcode);
    static QByteArray vendorPathOf(const QString &code);

    // Requests whose path starts with prefix.
    QList<HttpRequest> requestsTo(const QByteArray &prefix) const;
    int countTo(const QByteArray &prefix) const { return int(requestsTo(prefix).size()); }

    // No scripted answers, no requests recorded.
    void reset();

private:
    HttpServer http;
};

// How one import ended for its caller; the records it delivered are
// deleted with it.
struct ImportResult
{
    bool answered = false;
    bool ok = false;
    QString reason;
    QList<IntegrationInvoiceItem *> items;
    ImportResult() = default;
    ImportResult(const ImportResult &) = delete;
    ImportResult &operator=(const ImportResult &) = delete;
    ~ImportResult() { qDeleteAll(items); }
};

// Runs getInvoices(from, to, true) and waits for its one answer (none may
// come before getInvoices returns, and no second one after it).
void runImport(FredNxtOfficeApi &api, const QDateTime &from, const QDateTime &to, ImportResult &result,
               int timeoutMs = 10000);
