/*
 * Runs the integration handler end to end: HandlerFixture builds the handler, a loopback network
 * and a recording database server, and standIn serves the partner's API from the orders fixture.
 * Settings are written in initTestCase before makeHandler, so the partner created from the list
 * loads them and starts active. Between tests, init resets only the API server and the recorded
 * invoices; the partner object, the handler's last-update times and cacheDays persist. lineRows
 * and bySourceId reshape queued invoices so that the comparisons do not depend on order.
 */
#include "frednxt/frednxtofficeapi.h"

#include "handlerfixture.h"
#include "rirestandin.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// One queued invoice's product lines as sorted "TPP|name|match|quantity|S8"
// rows (the lines of an order come in hash order).
QStringList lineRows(const QJsonObject &invoice)
{
    // Each product field is one string with its values separated by "|", one value per line.
    const auto split = [&](const char *name) {
        return invoice.value(QLatin1String(name)).toString().split(QLatin1Char('|'));
    };
    const QStringList tpps = split("ProductTPPs"), names = split("IncomingProductNames"), matches = split("MatchNames"),
                      quantities = split("Quantities"), s8 = split("S8");
    QStringList rows;
    // The loop is bounded by the MatchNames count; value(i) gives an empty string when another
    // field is shorter, instead of going out of range.
    for (int i = 0; i < matches.size(); ++i)
        rows << QStringList{tpps.value(i), names.value(i), matches.value(i), quantities.value(i), s8.value(i)}.join('|');
    // Sorting makes the comparison independent of the order in which the lines arrive.
    rows.sort();
    return rows;
}

// Returns an empty object when no record has the id, which the caller checks with isEmpty.
QJsonObject bySourceId(const QJsonArray &records, const QString &id)
{
    for (const QJsonValue &record : records) {
        if (record.toObject().value(QLatin1String("InvoiceSourceID")).toString() == id)
            return record.toObject();
    }
    return {};
}

} // namespace

// From end to end: the integration handler, made from the partner list,
// polls Rire VEZ Erudad (the loopback stand-in of its API) with the orders
// fixture and hands the invoices to the local database's queue procedure
// (the PostgreSQL stand-in); a failed read keeps the partner's window; a
// peer asks for the integration's status over a loopback link.
class TestFredNxtOfficeHandler : public QObject
{
    Q_OBJECT

private:
    HandlerFixture agent;
    RireStandIn standIn;
    QJsonObject fixture;
    FredNxtOfficeApi *rire = nullptr;
    // Grows by two on every row of aFailedReadKeepsTheWindow and is never reset.
    int cacheDays = 0;

    // This partner's own last-update time for invoice polling, kept separately from the handler's
    // overall time.
    QDateTime partnerTime() const
    {
        return agent.handler->partnerLastUpdate(IntegrationHandler::PollKind::Invoices,
                                                QStringLiteral("fredNxtOffice"));
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(agent.start(this), qPrintable(agent.failure));
        QVERIFY(standIn.start());
        fixture = RireStandIn::loadFixture();
        QVERIFY(!fixture.isEmpty());
        {
            // As the dialog would have stored them.
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue(FredNxtOfficeApi::enabledKey, true);
            settings->setValue(FredNxtOfficeApi::apiKeyKey, "pharmacy key");
            settings->setValue(FredNxtOfficeApi::baseUrlKey, standIn.server().baseUrl().toString());
            settings->setValue(FredNxtOfficeApi::requestTimeoutKey, 1500);
        }
        // Built only after the settings are stored, so the partner reads them when it is created.
        agent.makeHandler(this);
        rire = agent.partner<FredNxtOfficeApi>(QStringLiteral("fredNxtOffice"));
        QVERIFY(rire);
        QVERIFY(rire->isActive());
        QVERIFY(rire->isInvoicesEnabled());
    }

    void init()
    {
        standIn.reset();
        agent.server.clearRecords();
    }

    void registeredInTheFixedOrder()
    {
        // The partner's key must come before "z", and among the handler's children it sits between
        // rxone and z.
        const QStringList keys = agent.handler->integrations().keys();
        QVERIFY(keys.indexOf("fredNxtOffice") < keys.indexOf("z"));
        const QList<QObject *> children = agent.handler->children();
        QVERIFY(children.indexOf(agent.handler->integrations().value("rxone").data()) < children.indexOf(rire));
        QVERIFY(children.indexOf(rire) < children.indexOf(agent.handler->integrations().value("z").data()));
    }

    // Every field of every invoice the fixture gives, as the queue got it.
    void invoicesReachTheQueue()
    {
        standIn.serveFixture(fixture);
        // The window's end of 23:00 is widened to 23:59:59 in the query checked below.
        QCOMPARE(agent.pollInvoices(QDateTime(QDate(2024, 3, 5), QTime(0, 0)),
                                    QDateTime(QDate(2024, 3, 7), QTime(23, 0))),
                 HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedInvoices();
        QCOMPARE(queued.size(), 4);
        QCOMPARE(standIn.requestsTo(RireStandIn::ordersPath).first().rawQuery,
                 QByteArray("fromDate=2024-03-05T00:00:00&toDate=2024-03-07T23:59:59"));

        struct Expected
        {
            QString id;
            QJsonObject fields;
            QString received;
            QStringList notes;
            QStringList lines;
        };
        const QJsonObject sigma{{"SupplierOrganisationName", "Sigma Wholesale"}, {"SupplierWorkPhone", "02 9000 2222"},
                                {"SupplierMobilePhone", "02 9000 2222"}, {"SupplierEmail", "sales@sigma.example"},
                                {"SupplierState", "VIC"}, {"SupplierCity", "Mainton"}, {"SupplierPostCode", "3000"},
                                {"SupplierAddress", "9 Main Rd"}};
        // Notes accept either order of invoice numbers because an order's lines come in hash
        // order. Quantities carry ten decimal places.
        const QList<Expected> expected{
            {"fredNxtOffice-PO-1001", sigma, "2024-03-04T09:15:00", {"Invoice #: INV-1, INV-2", "Invoice #: INV-2, INV-1"},
             {"1001|Amoxicillin 500 mg capsules 20|AMOX500|50.0000000000|0",
              "1002|Paracetamol 500 mg tablets 100|PARA500|5.0000000000|0"}},
            {"fredNxtOffice-PO-1002",
             QJsonObject{{"SupplierOrganisationName", "API Pharma"}, {"SupplierWorkPhone", "08 8000 1234"},
                         {"SupplierMobilePhone", "08 8000 1234"}, {"SupplierEmail", ""}, {"SupplierState", "WA"},
                         {"SupplierCity", "Secondton"}, {"SupplierPostCode", "6000"}, {"SupplierAddress", "5 Second Ave"}},
             "2024-03-06T08:00:00", {"Invoice #: INV-7"},
             {"1003|Oxycodone 5 mg tablets 20|9300003|0.0000000000|1",
              "1004|Morphine 10 mg tablets 20|MORPH10|4.0000000000|0"}},
            // No order number: known by its supplier's invoice.
            {"fredNxtOffice-|SIG|INV-9", sigma, "2024-03-06T12:00:00", {"Invoice #: INV-9"},
             {"1005|Fentanyl 25 mcg patches 5|FENT25|1.0000000000|1"}},
            // 07:30 at +10:00 is 08:30 in Sydney's summer time.
            {"fredNxtOffice-7001",
             QJsonObject{{"SupplierOrganisationName", "Numbered Supplies"}, {"SupplierWorkPhone", ""},
                         {"SupplierMobilePhone", ""}, {"SupplierEmail", ""}, {"SupplierState", ""}, {"SupplierCity", ""},
                         {"SupplierPostCode", ""}, {"SupplierAddress", ""}},
             "2024-03-07T08:30:00", {"Invoice #: INV-70"}, {"|Saline 0.9% 10 mL|9300006|6.0000000000|0"}}};
        for (const Expected &want : expected) {
            const QJsonObject invoice = bySourceId(queued, want.id);
            QVERIFY2(!invoice.isEmpty(), qPrintable(want.id));
            QJsonObject fields = want.fields;
            // The invoice number is the id after the prefix, unless that remainder starts with
            // "|": "fredNxtOffice-|SIG|INV-9" leaves "|SIG|INV-9", so InvoiceNumber is expected to
            // be empty.
            const QString number = want.id.mid(QStringLiteral("fredNxtOffice-").size());
            fields.insert("InvoiceNumber", number.startsWith(QLatin1Char('|')) ? QString() : number);
            // These fields are the same on every queued invoice.
            fields.insert("TransferType", 0);
            fields.insert("SupplierContactName", "");
            fields.insert("SupplierPremise", "");
            fields.insert("IgnoreRemoved", false);
            for (auto it = fields.begin(); it != fields.end(); ++it)
                QVERIFY2(invoice.value(it.key()) == it.value(),
                         qPrintable(want.id + " " + it.key() + ": " + invoice.value(it.key()).toVariant().toString()));
            // Only the start is compared, so anything after the seconds is ignored.
            QVERIFY2(invoice.value("DateReceived").toString().startsWith(want.received),
                     qPrintable(want.id + ": " + invoice.value("DateReceived").toString()));
            QVERIFY2(want.notes.contains(invoice.value("Notes").toString()), qPrintable(invoice.value("Notes").toString()));
            QCOMPARE(lineRows(invoice), want.lines);
        }
    }

    // A read that fails holds only this partner's window: the round ends
    // at once (not at the handler's answer time-out), nothing is queued,
    // and the next timer poll reads the window again and delivers.
    void aFailedReadKeepsTheWindow_data()
    {
        QTest::addColumn<QByteArray>("path");
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("deactivates");
        QTest::addColumn<QByteArray>("body");
        // Silent rows set the reply's silent flag with status 0. A failure on the orders read
        // deactivates the partner; a failed drug or vendor lookup leaves it active.
        QTest::newRow("orders 500") << QByteArray(RireStandIn::ordersPath) << 500 << false << true << QByteArray("[]");
        QTest::newRow("orders 404") << QByteArray(RireStandIn::ordersPath) << 404 << false << true << QByteArray("[]");
        QTest::newRow("orders not an array")
            << QByteArray(RireStandIn::ordersPath) << 200 << false << true << QByteArray(R"({"Orders":[]})");
        QTest::newRow("orders silent") << QByteArray(RireStandIn::ordersPath) << 0 << true << true << QByteArray("[]");
        QTest::newRow("drug 500") << RireStandIn::drugPathOf("9300005") << 500 << false << false << QByteArray("[]");
        QTest::newRow("vendor silent") << RireStandIn::vendorPathOf("NUM") << 0 << true << false << QByteArray("[]");
    }

    void aFailedReadKeepsTheWindow()
    {
        QFETCH(QByteArray, path);
        QFETCH(int, status);
        QFETCH(bool, silent);
        QFETCH(bool, deactivates);
        QFETCH(QByteArray, body);
        // What the earlier cases looked up is two days old.
        cacheDays += 2;
        // Moves the partner's clock past what earlier rows cached, so the drug and vendor lookups
        // are asked for again and can reach the failing reply.
        rire->setClock([this] { return QDateTime::currentDateTime().addDays(cacheDays); });
        // Ten minutes ago, so a successful poll has a later time to move to.
        const QDateTime lastUpdate = QDateTime::currentDateTime().addSecs(-600);
        agent.handler->setInvoiceLastUpdate(lastUpdate);
        standIn.serveFixture(fixture);
        HttpReply failing = HttpReply::json(body, status);
        failing.silent = silent;
        // Set after serveFixture, so this one path answers with the failure while the rest of the
        // fixture is served normally.
        standIn.server().setReply("GET", path, failing);

        QCOMPARE(agent.timerPoll(IntegrationHandler::PollKind::Invoices), HandlerFixture::Incomplete);
        QCOMPARE(agent.server.recordedInvoices().size(), 0);
        // Neither the partner's time nor the handler's overall time may advance after a failed
        // read.
        QCOMPARE(partnerTime(), lastUpdate);
        QCOMPARE(agent.handler->invoiceLastUpdate(), lastUpdate);
        QCOMPARE(rire->isActive(), !deactivates);
        QVERIFY(agent.log.contains(QStringLiteral("fredNxtOffice could not read the window")));

        // The second timer poll reads the same window, queues all four invoices, reactivates the
        // partner and moves its time forward.
        standIn.serveFixture(fixture);
        QCOMPARE(agent.timerPoll(IntegrationHandler::PollKind::Invoices), HandlerFixture::Complete);
        QVERIFY(rire->isActive());
        QCOMPARE(agent.server.recordedInvoices().size(), 4);
        QVERIFY(partnerTime() > lastUpdate);
    }

    // A peer asks whether Rire VEZ Erudad runs (43) and hears 44: "true"
    // only while it is active and the local database is authorised.
    void answersThePeersStatusQuestion()
    {
        QVERIFY(rire->isActive());
        RawPeer peer;
        QVERIFY(peer.joinAs(*agent.network, "till-1"));
        // Keeps only the type-44 answers, in the order they arrived.
        const auto answers = [&] {
            QStringList texts;
            for (const auto &message : peer.messages()) {
                if (message.first == 44)
                    texts << message.second;
            }
            return texts;
        };

        // Each question answered "true" follows a successful checkVersion, with the partner
        // active.
        QVERIFY(agent.database->checkVersion());
        peer.write(Cbor::message(43, "?"));
        QTRY_COMPARE(answers(), QStringList({"true"}));

        agent.database->setDbAuthorized(false);
        // Two messages in one write: only the 43 is answered, here with "false" because the
        // database is no longer authorised.
        peer.write(Cbor::message(42, "?") + Cbor::message(43, "any text at all"));
        QTRY_COMPARE(answers(), QStringList({"true", "false"}));

        QVERIFY(agent.database->checkVersion());
        rire->setActive(false);
        // The question's body is not read: non-ASCII, JSON-like text with a newline still gets an
        // answer, "false" because the partner is inactive.
        peer.write(Cbor::message(43, QStringLiteral("\u00e9 {\"a\":[1]}\n").toUtf8()));
        QTRY_COMPARE(answers(), QStringList({"true", "false", "false"}));
        // Waits for any stray answer before the count is checked.
        QTest::qWait(100);
        QCOMPARE(answers().size(), 3); // 42 gets none from Rire VEZ Erudad
        // Restores active so the shared partner ends the way the test found it.
        rire->setActive(true);
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredNxtOfficeHandler)
#include "test_frednxtofficehandler.moc"
