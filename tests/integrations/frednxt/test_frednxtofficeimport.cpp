#include "frednxt/frednxtofficeapi.h"

#include "log/logger.h"

#include "logcapture.h"
#include "rirestandin.h"
#include "testcertificate.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

namespace {

using Lines = QList<IntegrationInvoiceLine>;

QJsonObject line(const QJsonValue &order, const QString &barcode, double quantity = 1, const QString &supplier = "SIG",
                 const QString &invoice = "INV-1")
{
    QJsonObject object{{"Barcode", barcode}, {"InvoiceQty", quantity}, {"PackSize", 1},
                       {"InvoiceDate", "2024-03-05T10:00:00"}, {"InvoiceNoCode", invoice}, {"SupplierId", supplier}};
    if (!order.isUndefined())
        object.insert(QStringLiteral("OrderNoCode"), order);
    return object;
}

QJsonObject drugRecord(const QString &code)
{
    return QJsonObject{{"Description", "Drug " + code},
                       {"Drug", QJsonObject{{"FredDrugCode", code}, {"TPPSnomed", "TPP-" + code}, {"DrugSchedule", "4"}}}};
}

const QJsonArray sigma{QJsonObject{{"Name", "Sigma Wholesale"}}};

Lines sorted(Lines lines)
{
    std::sort(lines.begin(), lines.end(),
              [](const IntegrationInvoiceLine &a, const IntegrationInvoiceLine &b) { return a.MatchName < b.MatchName; });
    return lines;
}

const IntegrationInvoiceItem *byNumber(const QList<IntegrationInvoiceItem *> &items, const QString &number)
{
    for (const IntegrationInvoiceItem *item : items) {
        if (item->invoiceNumber() == number)
            return item;
    }
    return nullptr;
}

// "Invoice #: a, b": the numbers, in whatever order the set gave them.
QStringList noteNumbers(const QString &notes)
{
    QStringList numbers = notes.mid(QStringLiteral("Invoice #: ").size()).split(QStringLiteral(", "));
    numbers.sort();
    return numbers;
}

QDateTime local(int day, int hour, int minute = 0)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, minute));
}

} // namespace

Q_DECLARE_METATYPE(Lines)
Q_DECLARE_METATYPE(HttpReply)

// The invoice import of Rire VEZ Erudad against the loopback stand-in of
// its API: one orders fixture with its drug and vendor records and a table
// of the items it must give, every way a request can fail, and bad input.
class TestFredNxtOfficeImport : public QObject
{
    Q_OBJECT

private:
    RireStandIn standIn;
    LogCapture log;
    QScopedPointer<FredNxtOfficeApi> api;
    QJsonObject fixture;
    const QDateTime from = local(5, 0);
    const QDateTime to = local(7, 23);

    QString tag() const
    {
        return QStringLiteral("Info: FredNxtOfficeApi::getInvoicesCo(%1, %2)")
            .arg(from.toString(Qt::TextDate), to.toString(Qt::TextDate));
    }

    // A new integration (empty caches) on the stand-in, active.
    void freshApi(int timeoutMs = 2000)
    {
        api.reset(new FredNxtOfficeApi);
        standIn.configure(*api, timeoutMs);
        QVERIFY(api->isActive());
    }

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Logger::loggerMessageHandler);
        QVERIFY(standIn.start());
        fixture = RireStandIn::loadFixture();
        QVERIFY(!fixture.isEmpty());
    }

    void init()
    {
        standIn.reset();
        freshApi();
        log.clear();
    }

    void fixtureGivesItsInvoices_data()
    {
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("sourceId");
        QTest::addColumn<QString>("supplier");
        QTest::addColumn<QString>("phone");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QStringList>("address");   // street, suburb, state, post code
        QTest::addColumn<QDateTime>("received");
        QTest::addColumn<QStringList>("invoices");
        QTest::addColumn<Lines>("lines");

        // Lines of three orders mixed; a repeated barcode summed; two
        // invoice numbers; a line without a barcode and one with an empty
        // barcode skipped; the earliest date; the primary address and phone.
        QTest::newRow("PO-1001") << "PO-1001" << "fredNxtOffice-PO-1001" << "Sigma Wholesale" << "02 9000 2222" << "sales@sigma.example"
                                 << QStringList{"9 Main Rd", "Mainton", "VIC", "3000"} << local(4, 9, 15)
                                 << QStringList{"INV-1", "INV-2"}
                                 << Lines{{"1001", "Amoxicillin 500 mg capsules 20", "AMOX500", 50.0, false},
                                          {"1002", "Paracetamol 500 mg tablets 100", "PARA500", 5.0, false}};
        // An empty FredDrugCode gives the barcode; "8" is S8, "S8" is not; a
        // quantity written as a string is 0; an unreadable date is no date;
        // no primary address: the first with a street; a phone only.
        QTest::newRow("PO-1002") << "PO-1002" << "fredNxtOffice-PO-1002" << "API Pharma" << "08 8000 1234" << ""
                                 << QStringList{"5 Second Ave", "Secondton", "WA", "6000"} << local(6, 8)
                                 << QStringList{"INV-7"}
                                 << Lines{{"1003", "Oxycodone 5 mg tablets 20", "9300003", 0.0, true},
                                          {"1004", "Morphine 10 mg tablets 20", "MORPH10", 4.0, false}};
        // Lines without "OrderNoCode" (and a non-object element, and an
        // empty one) form an order with no number, known by its supplier's
        // invoice.
        QTest::newRow("no OrderNoCode") << "" << "fredNxtOffice-|SIG|INV-9" << "Sigma Wholesale" << "02 9000 2222" << "sales@sigma.example"
                                        << QStringList{"9 Main Rd", "Mainton", "VIC", "3000"} << local(6, 12)
                                        << QStringList{"INV-9"}
                                        << Lines{{"1005", "Fentanyl 25 mcg patches 5", "FENT25", 1.0, true}};
        // A number as the order's number; a drug without a code or a
        // readable TPP; a vendor with a name alone.
        QTest::newRow("7001") << "7001" << "fredNxtOffice-7001" << "Numbered Supplies" << "" << "" << QStringList{"", "", "", ""}
                              << QDateTime(QDate(2024, 3, 7), QTime(7, 30), Qt::OffsetFromUTC, 36000)
                              << QStringList{"INV-70"} << Lines{{"", "Saline 0.9% 10 mL", "9300006", 6.0, false}};
    }

    void fixtureGivesItsInvoices()
    {
        QFETCH(QString, number);
        QFETCH(QString, sourceId);
        QFETCH(QString, supplier);
        QFETCH(QString, phone);
        QFETCH(QString, email);
        QFETCH(QStringList, address);
        QFETCH(QDateTime, received);
        QFETCH(QStringList, invoices);
        QFETCH(Lines, lines);
        standIn.serveFixture(fixture);
        ImportResult result;
        runImport(*api, from, to, result);
        QVERIFY(result.ok);
        // PO-1003 (no known product) and PO-1004 (no known supplier) give none.
        QCOMPARE(result.items.size(), 4);
        const IntegrationInvoiceItem *item = byNumber(result.items, number);
        QVERIFY(item);
        QCOMPARE(item->parent(), nullptr);
        QCOMPARE(item->invoiceSourceID(), sourceId);
        QCOMPARE(item->supplierOrganisationName(), supplier);
        QCOMPARE(item->supplierWorkPhone(), phone);
        QCOMPARE(item->supplierMobilePhone(), phone);
        QCOMPARE(item->supplierEmail(), email);
        QCOMPARE(item->supplierContactName(), QString(""));
        QCOMPARE((QStringList{item->supplierAddress(), item->supplierCity(), item->supplierState(),
                              item->supplierPostCode()}),
                 address);
        QCOMPARE(item->supplierPremise(), QString(""));
        QCOMPARE(item->transferType(), 0);
        QCOMPARE(item->dateReceived(), received);
        QVERIFY(item->notes().startsWith(QStringLiteral("Invoice #: ")));
        QCOMPARE(noteNumbers(item->notes()), invoices);
        QCOMPARE(sorted(item->productLines()), sorted(lines));
        // No text field is null: the queue gets "" where the partner gave nothing.
        for (const QString &text : {item->supplierEmail(), item->supplierAddress(), item->supplierContactName()})
            QVERIFY(!text.isNull());
    }

    void fixtureRequestsAndLog()
    {
        standIn.serveFixture(fixture);
        ImportResult result;
        runImport(*api, from, to, result);
        QVERIFY(result.ok);
        // One order list; each product and supplier once (SIG serves two
        // orders, 9300001 three), the unknown product and supplier too.
        QCOMPARE(standIn.countTo(RireStandIn::ordersPath), 1);
        QCOMPARE(standIn.countTo(RireStandIn::drugsPath), 7);
        QCOMPARE(standIn.countTo(RireStandIn::vendorsPath), 4);
        QCOMPARE(standIn.countTo(RireStandIn::vendorPathOf("GONE")), 1);
        // The non-object and the empty element form an order of their own
        // (no number, no supplier, no invoice), which gives nothing.
        QCOMPARE(log.linesAfter(tag()), (QStringList{"     START", "     Found 7 Order(s)", "     COMPLETE"}));
        QVERIFY(api->isActive());
    }

    void emptyOrderList()
    {
        standIn.orders(QJsonArray());
        ImportResult result;
        runImport(*api, from, to, result);
        QVERIFY(result.ok);
        QVERIFY(result.items.isEmpty());
        QCOMPARE(log.linesAfter(tag()), (QStringList{"     START", "     Found 0 Order(s)", "     COMPLETE"}));
        QCOMPARE(standIn.server().requestCount(), 1);
    }

    // An order none of whose products the partner knows asks for no supplier.
    void noProductNoSupplierRequest()
    {
        standIn.orders(QJsonArray{line("A", "unknown-1", 1, "LONELY"), line("A", "unknown-2", 1, "LONELY"),
                                  line("B", "", 1, "LONELY")});
        ImportResult result;
        runImport(*api, from, to, result);
        QVERIFY(result.ok);
        QVERIFY(result.items.isEmpty());
        QCOMPARE(standIn.countTo(RireStandIn::drugsPath), 2);
        QCOMPARE(standIn.countTo(RireStandIn::vendorsPath), 0);
    }

    // The order list fails or is no list: the integration goes inactive,
    // the read fails with the reason, nothing is delivered; with the
    // partner back, the handler's refresh and the next read deliver.
    void orderListFailures_data()
    {
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<QString>("warning");
        QTest::addColumn<QString>("reason");
        QTest::newRow("404") << HttpReply::json("{}", 404) << " Order Error: QNetworkReply::ContentNotFoundError"
                             << "HTTP 404";
        QTest::newRow("500") << HttpReply::json("[]", 500) << " Order Error: QNetworkReply::InternalServerError"
                             << "HTTP 500";
        QTest::newRow("401") << HttpReply::json("[]", 401)
                             << " Order Error: QNetworkReply::AuthenticationRequiredError" << "HTTP 401";
        HttpReply silent;
        silent.silent = true;
        QTest::newRow("silent") << silent << " Order Error: QNetworkReply::OperationCanceledError"
                                << "no answer within 500 ms";
        QTest::newRow("an object") << HttpReply::json("{\"Orders\":[]}") << " Order Error: Invalid JSON format"
                                   << "not a JSON array";
        QTest::newRow("not JSON") << HttpReply::text("<html>busy</html>") << " Order Error: Invalid JSON format"
                                  << "not a JSON array";
        QTest::newRow("empty body") << HttpReply::json("") << " Order Error: Invalid JSON format"
                                    << "not a JSON array";
    }

    void orderListFailures()
    {
        QFETCH(HttpReply, reply);
        QFETCH(QString, warning);
        QFETCH(QString, reason);
        freshApi(500);
        log.clear();
        standIn.orders(reply);
        ImportResult failed;
        runImport(*api, from, to, failed);
        QVERIFY(!failed.ok);
        QVERIFY2(failed.reason.contains(reason), qPrintable(failed.reason));
        QVERIFY(!api->isActive());
        QCOMPARE(log.linesAfter(tag()),
                 (QStringList{"     START", "     COMPLETE"}));
        QVERIFY(log.contains(QStringLiteral("Warning: FredNxtOfficeApi::getInvoicesCo(") + from.toString(Qt::TextDate)));
        QVERIFY2(log.lines().filter(QStringLiteral("Warning: ")).join('\n').endsWith(warning), qPrintable(log.text()));
        QCOMPARE(standIn.countTo(RireStandIn::drugsPath), 0);

        standIn.serveFixture(fixture);
        QVERIFY(api->refreshActive());
        ImportResult next;
        runImport(*api, from, to, next);
        QVERIFY(next.ok);
        QCOMPARE(next.items.size(), 4);
    }

    // A look-up that is no answer fails the whole read: nothing delivered,
    // nothing of it kept, the integration still active; the next read asks
    // again and delivers. A 404 is an answer: the line or order is dropped.
    void lookupFailures_data()
    {
        QTest::addColumn<bool>("vendor");
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<QString>("reason");
        HttpReply silent;
        silent.silent = true;
        QTest::newRow("drug 500") << false << HttpReply::json("{}", 500) << "InternalServerError (HTTP 500)";
        QTest::newRow("drug 401") << false << HttpReply::json("{}", 401) << "AuthenticationRequiredError";
        QTest::newRow("drug 403") << false << HttpReply::json("{}", 403) << "ContentAccessDenied";
        QTest::newRow("drug silent") << false << silent << "no answer within 500 ms";
        QTest::newRow("drug array") << false << HttpReply::json("[{}]") << "HTTP 200 without a JSON object";
        QTest::newRow("drug empty array") << false << HttpReply::json("[]") << "HTTP 200 without a JSON object";
        QTest::newRow("drug not JSON") << false << HttpReply::text("oops") << "HTTP 200 without a JSON object";
        QTest::newRow("vendor 503") << true << HttpReply::json("[]", 503) << "(HTTP 503)";
        QTest::newRow("vendor silent") << true << silent << "no answer within 500 ms";
        QTest::newRow("vendor object") << true << HttpReply::json("{\"Name\":\"x\"}") << "HTTP 200 without a JSON array";
    }

    void lookupFailures()
    {
        QFETCH(bool, vendor);
        QFETCH(HttpReply, reply);
        QFETCH(QString, reason);
        freshApi(500);
        log.clear();
        standIn.serveFixture(fixture);
        if (vendor)
            standIn.vendor(QStringLiteral("API"), reply);
        else
            standIn.drug(QStringLiteral("9300004"), reply);
        ImportResult failed;
        runImport(*api, from, to, failed);
        QVERIFY(!failed.ok);
        QVERIFY2(failed.reason.contains(reason), qPrintable(failed.reason));
        QVERIFY(failed.reason.contains(vendor ? QStringLiteral("vendor look-up of \"API\"")
                                              : QStringLiteral("drug look-up of \"9300004\"")));
        QVERIFY(api->isActive());
        QVERIFY(log.contains(QStringLiteral(" Lookup Error: ")));
        QCOMPARE(log.linesAfter(tag()).last(), QStringLiteral("     COMPLETE"));

        standIn.serveFixture(fixture);
        ImportResult next;
        runImport(*api, from, to, next);
        QVERIFY(next.ok);
        QCOMPARE(next.items.size(), 4);
        // The failed key is asked for again; answers of the first read are kept.
        const QByteArray path = vendor ? RireStandIn::vendorPathOf("API") : RireStandIn::drugPathOf("9300004");
        QCOMPARE(standIn.countTo(path), 2);
        QCOMPARE(standIn.countTo(RireStandIn::drugPathOf("9300003")), 1);
    }

    // Bodies the look-ups must read: a large record, an empty vendor list
    // (no such supplier, the order dropped), a vendor list whose first
    // element is not an object.
    void lookupBodies_data()
    {
        QTest::addColumn<QByteArray>("drug");
        QTest::addColumn<QByteArray>("vendor");
        QTest::addColumn<int>("items");
        const QByteArray large = "{\"Description\":\"" + QByteArray(5 * 1024 * 1024, 'x')
            + "\",\"Drug\":{\"FredDrugCode\":\"BIG\",\"TPPSnomed\":\"9\",\"DrugSchedule\":\"8\"}}";
        QTest::newRow("5 MB drug") << large << QByteArray("[{\"Name\":\"Sigma Wholesale\"}]") << 1;
        QTest::newRow("5 MB vendor") << QByteArray("{\"Drug\":{}}")
                                     << "[{\"Name\":\"Sigma\",\"Notes\":\"" + QByteArray(5 * 1024 * 1024, 'y') + "\"}]"
                                     << 1;
        QTest::newRow("empty vendor list") << QByteArray("{\"Drug\":{}}") << QByteArray("[]") << 0;
        QTest::newRow("vendor list of numbers") << QByteArray("{\"Drug\":{}}") << QByteArray("[1,2]") << 0;
        QTest::newRow("empty drug object") << QByteArray("{}") << QByteArray("[{\"Name\":\"Sigma\"}]") << 0;
    }

    void lookupBodies()
    {
        QFETCH(QByteArray, drug);
        QFETCH(QByteArray, vendor);
        QFETCH(int, items);
        standIn.orders(QJsonArray{line("A", "b1")});
        standIn.drug(QStringLiteral("b1"), HttpReply::json(drug));
        standIn.vendor(QStringLiteral("SIG"), HttpReply::json(vendor));
        ImportResult result;
        runImport(*api, from, to, result, 30000);
        QVERIFY(result.ok);
        QCOMPARE(result.items.size(), items);
        if (items)
            QCOMPARE(result.items.first()->productLines().size(), 1);
    }

    // The order's number from "OrderNoCode" of any type; orders of
    // different values stay apart; one without a number is known by its
    // supplier's invoice.
    void orderNumbers_data()
    {
        QTest::addColumn<QJsonValue>("value");
        QTest::addColumn<QString>("number");
        QTest::addColumn<QString>("sourceId");
        QTest::newRow("text") << QJsonValue("PO-9") << "PO-9" << "fredNxtOffice-PO-9";
        QTest::newRow("whole number") << QJsonValue(4101) << "4101" << "fredNxtOffice-4101";
        QTest::newRow("fraction") << QJsonValue(41.5) << "41.5" << "fredNxtOffice-41.5";
        QTest::newRow("large number") << QJsonValue(1e20) << "100000000000000000000"
                                      << "fredNxtOffice-100000000000000000000";
        QTest::newRow("bool") << QJsonValue(true) << "true" << "fredNxtOffice-true";
        QTest::newRow("empty text") << QJsonValue("") << "" << "fredNxtOffice-|SIG|INV-1";
        QTest::newRow("null") << QJsonValue(QJsonValue::Null) << "" << "fredNxtOffice-|SIG|INV-1";
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << "" << "fredNxtOffice-|SIG|INV-1";
        QTest::newRow("object") << QJsonValue(QJsonObject{{"no", 1}}) << "{\"no\":1}" << "fredNxtOffice-{\"no\":1}";
        QTest::newRow("array") << QJsonValue(QJsonArray{1, 2}) << "[1,2]" << "fredNxtOffice-[1,2]";
    }

    void orderNumbers()
    {
        QFETCH(QJsonValue, value);
        QFETCH(QString, number);
        QFETCH(QString, sourceId);
        standIn.orders(QJsonArray{line(value, "b1"), line("other", "b1")});
        standIn.drug(QStringLiteral("b1"), drugRecord("B1"));
        standIn.vendor(QStringLiteral("SIG"), sigma);
        ImportResult result;
        runImport(*api, from, to, result);
        QVERIFY(result.ok);
        QCOMPARE(result.items.size(), 2);
        const IntegrationInvoiceItem *item = byNumber(result.items, number);
        QVERIFY(item);
        QCOMPARE(item->invoiceSourceID(), sourceId);
    }

    // Lines that are not what they should be: skipped, or read as 0 / "".
    void badLines()
    {
        standIn.orders(QJsonArray{
            QJsonValue("a text"), QJsonValue(7), QJsonValue(QJsonArray{1}), QJsonObject(),
            QJsonObject{{"OrderNoCode", "A"}},
            QJsonObject{{"OrderNoCode", "A"}, {"Barcode", 9300}},
            QJsonObject{{"OrderNoCode", "A"}, {"Barcode", "b1"}, {"InvoiceQty", "3"}, {"PackSize", 2},
                        {"InvoiceDate", 20240305}, {"InvoiceNoCode", 12}, {"SupplierId", "SIG"}},
            QJsonObject{{"OrderNoCode", "A"}, {"Barcode", "b1"}, {"InvoiceQty", 3}, {"PackSize", QJsonValue::Null},
                        {"InvoiceDate", "yesterday"}}});
        standIn.drug(QStringLiteral("b1"), drugRecord("B1"));
        standIn.vendor(QStringLiteral(""), sigma);
        standIn.vendor(QStringLiteral("SIG"), QJsonArray{QJsonObject{{"Name", "wrong: the last kept line has no supplier"}}});
        ImportResult result;
        runImport(*api, from, to, result);
        QVERIFY(result.ok);
        QCOMPARE(result.items.size(), 1);
        const IntegrationInvoiceItem *item = result.items.first();
        QCOMPARE(item->supplierOrganisationName(), QStringLiteral("Sigma Wholesale"));
        QCOMPARE(item->productLines(), (Lines{{"TPP-B1", "Drug B1", "B1", 0.0, false}}));
        QVERIFY(!item->dateReceived().isValid());
        QCOMPARE(item->notes(), QStringLiteral("Invoice #: "));
        // The empty supplier code is asked for as such.
        QCOMPARE(standIn.countTo(RireStandIn::vendorsPath), 1);
        QCOMPARE(standIn.requestsTo(RireStandIn::vendorsPath).first().path, QByteArray(RireStandIn::vendorsPath));
    }

    // 10,000 lines of 2,000 orders: every order delivered, each product
    // and supplier asked for once.
    void tenThousandLines()
    {
        QJsonArray lines;
        for (int i = 0; i < 10000; ++i)
            lines.append(line(QStringLiteral("PO-%1").arg(i % 2000), QStringLiteral("b%1").arg((i % 2000 + i / 2000) % 40), 1,
                              QStringLiteral("V%1").arg(i % 2000 % 5)));
        standIn.orders(lines);
        for (int b = 0; b < 40; ++b)
            standIn.drug(QStringLiteral("b%1").arg(b), drugRecord(QStringLiteral("B%1").arg(b)));
        for (int v = 0; v < 5; ++v)
            standIn.vendor(QStringLiteral("V%1").arg(v), sigma);
        ImportResult result;
        runImport(*api, from, to, result, 60000);
        QVERIFY(result.ok);
        QCOMPARE(result.items.size(), 2000);
        int productLines = 0;
        for (const IntegrationInvoiceItem *item : result.items)
            productLines += item->productLines().size();
        QCOMPARE(productLines, 10000);
        QCOMPARE(standIn.countTo(RireStandIn::drugsPath), 40);
        QCOMPARE(standIn.countTo(RireStandIn::vendorsPath), 5);
    }

    // One read over real TLS, the stand-in's certificate self-signed and
    // trusted by this process only.
    void overTls()
    {
        QTemporaryDir folder;
        TestCertificate certificate;
        QVERIFY2(certificate.create(folder.path()), qPrintable(certificate.error()));
        certificate.trustInProcess();
        RireStandIn secure;
        QVERIFY(secure.startTls(certificate.certificate(), certificate.key()));
        QVERIFY(secure.server().baseUrl().scheme() == QLatin1String("https"));
        secure.serveFixture(fixture);
        FredNxtOfficeApi tlsApi;
        secure.configure(tlsApi, 5000);
        ImportResult result;
        runImport(tlsApi, from, to, result);
        QVERIFY2(result.ok, qPrintable(result.reason));
        QCOMPARE(result.items.size(), 4);
        QCOMPARE(secure.server().requestCount(), 12);
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredNxtOfficeImport)
#include "test_frednxtofficeimport.moc"
