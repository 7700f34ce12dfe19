/*
 * Scripts the loopback server as the partner's order, drug and vendor routes, and points
 * FredNxtOfficeApi at it. Each route helper writes its JSON compactly into a JSON reply and
 * registers it for GET on one path; serveFixture fans a fixture object out to those helpers.
 * runImport drives one getInvoices call through QSignalSpy, checks that exactly one of the two
 * outcome signals arrives, and fills an ImportResult the caller owns.
 */
#include "rirestandin.h"

#include "settings/appsettings.h"

#include <QFile>
#include <QJsonDocument>
#include <QScopedPointer>
#include <QSettings>
#include <QUrl>

namespace {

QByteArray compact(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

QByteArray compact(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

} // namespace

bool RireStandIn::start()
{
    return http.start();
}

bool RireStandIn::startTls(const QSslCertificate &certificate, const QSslKey &key)
{
    return http.startTls(certificate, key);
}

void RireStandIn::configure(FredNxtOfficeApi &api, int requestTimeoutMs)
{
    {
        // Held in an inner scope so the QSettings is deleted, which writes its changes, before
        // loadSettings reads them back.
        QScopedPointer<QSettings> settings(AppSettings::open());
        settings->setValue(QLatin1String(FredNxtOfficeApi::baseUrlKey), http.baseUrl().toString());
        settings->setValue(QLatin1String(FredNxtOfficeApi::requestTimeoutKey), requestTimeoutMs);
        settings->setValue(QLatin1String(FredNxtOfficeApi::apiKeyKey), QStringLiteral("pharmacy-key"));
        settings->setValue(QLatin1String(FredNxtOfficeApi::enabledKey), true);
    }
    api.loadSettings();
}

// An unreadable file gives an empty object, as does unparsable content; unlike
// DvdFixtures::dataBytes, nothing is logged.
QJsonObject RireStandIn::loadFixture()
{
    QFile file(QStringLiteral(TAVRIN_SOURCE_DIR "/tests/integrations/frednxt/data/rireorders.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(file.readAll()).object();
}

// Missing sections are harmless. A missing "orders" key scripts an empty array reply, "[]", and
// missing "drugs" or "vendors" keys loop zero times.
void RireStandIn::serveFixture(const QJsonObject &fixture)
{
    orders(fixture.value(QLatin1String("orders")).toArray());
    const QJsonObject drugs = fixture.value(QLatin1String("drugs")).toObject();
    for (auto it = drugs.begin(); it != drugs.end(); ++it)
        drug(it.key(), it.value().toObject());
    const QJsonObject vendors = fixture.value(QLatin1String("vendors")).toObject();
    for (auto it = vendors.begin(); it != vendors.end(); ++it)
        vendor(it.key(), it.value().toArray());
}

void RireStandIn::orders(const QJsonArray &lines)
{
    orders(HttpReply::json(compact(lines)));
}

void RireStandIn::orders(const HttpReply &reply)
{
    http.setReply("GET", ordersPath, reply);
}

// The key is percent-encoded so it stays one path segment: a barcode "A B" gives the path ending
// "Barcode/A%20B", and a slash becomes %2F.
QByteArray RireStandIn::drugPathOf(const QString &barcode)
{
    return QByteArray(drugsPath) + QUrl::toPercentEncoding(barcode);
}

QByteArray RireStandIn::vendorPathOf(const QString &code)
{
    return QByteArray(vendorsPath) + QUrl::toPercentEncoding(code);
}

void RireStandIn::drug(const QString &barcode, const QJsonObject &record)
{
    drug(barcode, HttpReply::json(compact(record)));
}

void RireStandIn::drug(const QString &barcode, const HttpReply &reply)
{
    http.setReply("GET", drugPathOf(barcode), reply);
}

void RireStandIn::vendor(const QString &code, const QJsonArray &answer)
{
    vendor(code, HttpReply::json(compact(answer)));
}

void RireStandIn::vendor(const QString &code, const HttpReply &reply)
{
    http.setReply("GET", vendorPathOf(code), reply);
}

// Matches on a byte prefix of the path, so requestsTo(drugsPath) gathers every drug lookup,
// whatever the barcode.
QList<HttpRequest> RireStandIn::requestsTo(const QByteArray &prefix) const
{
    QList<HttpRequest> matching;
    for (const HttpRequest &request : http.requests()) {
        if (request.path.startsWith(prefix))
            matching << request;
    }
    return matching;
}

void RireStandIn::reset()
{
    http.clearReplies();
    http.clearRequests();
}

void runImport(FredNxtOfficeApi &api, const QDateTime &from, const QDateTime &to, ImportResult &result,
               int timeoutMs)
{
    // The spies are attached before the call so that an answer emitted inside getInvoices is
    // caught; the check after the call then requires that none came synchronously.
    QSignalSpy complete(&api, &IntegrationApi::getInvoicesComplete);
    QSignalSpy failed(&api, &IntegrationApi::getInvoicesFailed);
    api.getInvoices(from, to, true);
    QCOMPARE(complete.count() + failed.count(), 0);
    // On failure QCOMPARE and QVERIFY return from this function early, so result.answered stays
    // false and the caller can tell the import never finished.
    QVERIFY(QTest::qWaitFor([&] { return complete.count() + failed.count() > 0; }, timeoutMs));
    // The short extra wait gives a second, late signal time to arrive, so the exact count of one
    // below can catch it.
    QTest::qWait(20);
    QCOMPARE(complete.count() + failed.count(), 1);
    result.answered = true;
    result.ok = complete.count() == 1;
    if (result.ok) {
        // The item pointers pass to result, whose destructor deletes them.
        result.items = complete.at(0).at(0).value<QList<IntegrationInvoiceItem *>>();
        QCOMPARE(complete.at(0).at(1).toBool(), true);
    } else {
        // A failure must echo the requested range and the flag back, and it carries the reason as
        // its fourth argument.
        QCOMPARE(failed.at(0).at(0).toDateTime(), from);
        QCOMPARE(failed.at(0).at(1).toDateTime(), to);
        QCOMPARE(failed.at(0).at(2).toBool(), true);
        result.reason = failed.at(0).at(3).toString();
    }
}
