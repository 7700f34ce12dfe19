#include "rest/zapi.h"

#include "handlerfixture.h"
#include "testenvironment.h"
#include "zstandin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>

namespace {

QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

// From end to end: the integration handler, made from the partner list,
// polls Z Software (the loopback stand-in of its REST service) and hands
// what it reads to the local database's queue procedures (the PostgreSQL
// stand-in); a peer asks for Z Software's status over a loopback link.
class TestZSoftwareHandler : public QObject
{
    Q_OBJECT

private:
    HandlerFixture agent;
    ZStandIn standIn;
    ZApi *z = nullptr;

    // Two scripts dated now, so they fall inside an hour ending now. Script 501 has a numeric id,
    // a prescriber and schedule S8; script 502 has a string id, no prescriber and active false,
    // which is queued as IsDeleted true.
    void serveScripts()
    {
        standIn.answer("/Api/Script/Query",
                       json({QJsonObject{{"id", 501}, {"patientID", 11}, {"drugDispensedID", 7}, {"scriptNo", "Z501"},
                                         {"tpp", "9001"}, {"quantity", 30}, {"isReg24", true}, {"repeatNo", 2},
                                         {"active", true}, {"scheduleCode", "S8"},
                                         {"dispensedDate", QDateTime::currentDateTime().toString(Qt::ISODate)},
                                         {"prescribedDoctor", QJsonObject{{"surname", "Snow"}, {"prescriberNo", "123456"}}}},
                             QJsonObject{{"id", "502"}, {"patientID", 12}, {"drugDispensedID", 7}, {"scriptNo", "Z502"},
                                         {"quantity", 2.5}, {"active", false},
                                         {"dispensedDate", QDateTime::currentDateTime().toString(Qt::ISODate)}}}));
        // Patient 11's eleven-digit Medicare number is expected in the queue as 1234567890 with
        // card position 1; patient 12 has none, and both fields stay empty.
        standIn.answer("/Api/Client/DispenseInfo",
                       json({QJsonObject{{"id", 11}, {"firstName", "Ann"}, {"sex", "F"}, {"medicareNo", "12345678901"}},
                             QJsonObject{{"id", 12}, {"firstName", "Bo"}, {"sex", "M"}}}));
        standIn.answer("/Api/Stock/Query", json({QJsonObject{{"id", 7}, {"name", "Oxycodone 5 mg"}}}));
    }

    // Two stock lines of order 4101 under invoices INV-77 and INV-78, expected to join into one
    // queued invoice whose source id lists the order and both invoice numbers.
    void serveInvoices()
    {
        standIn.answer("/Api/Order/Stocks",
                       json({QJsonObject{{"orderId", "o-1"}, {"orderNo", 4101}, {"invoiceNo", "INV-77"}, {"receivedQty", 2},
                                         {"name", "Oxycodone 5 mg"}, {"id", "S1"}, {"scheduleCode", "S8"}},
                             QJsonObject{{"orderId", "o-1"}, {"orderNo", 4101}, {"invoiceNo", "INV-78"}, {"receivedQty", 1.5},
                                         {"name", "Paracetamol 500 mg"}, {"id", "S2"}, {"scheduleCode", "S2"}}}));
        standIn.answer("/Api/Order/Query",
                       json({QJsonObject{{"orderNo", 4101}, {"receivedDate", "2024-03-05T09:30:15"},
                                         {"orderSupplier", QJsonObject{{"supplierName", "Sigma Wholesale"}}}}}));
        // The expected Quantities are 40 for S1, which is 2 received times quantity 20, and 1.5
        // for S2, whose quantity is 0.
        standIn.answer("/Api/Stock/Ethical",
                       json({QJsonObject{{"id", "S1"}, {"amt", QJsonObject{{"tppId", "TPP-S1"}}}, {"quantity", 20}},
                             QJsonObject{{"id", "S2"}, {"amt", QJsonObject{{"tppId", "TPP-S2"}}}, {"quantity", 0}}}));
    }

private slots:
    // The settings must be in place before makeHandler, since the partner reads them when it is
    // made.
    void initTestCase()
    {
        QVERIFY2(agent.start(this), qPrintable(agent.failure));
        QVERIFY(standIn.start());
        {
            // As the dialog would have stored them.
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue("Integration/zApiEnabled", true);
            settings->setValue("Integration/zApiUrlString", standIn.url());
            settings->setValue("Integration/zApiAccessKey", "pharmacy key");
            settings->setValue("Integration/zApiLoginSecret", ZStandIn::loginSecret());
            settings->setValue(ZApi::requestTimeoutKey, ZApi::defaultRequestTimeoutMs);
        }
        standIn.acceptLogin();
        agent.makeHandler(this);
        z = agent.partner<ZApi>(QStringLiteral("z"));
        QVERIFY(z);
        // The log-in completes asynchronously after the handler is made, hence the retry.
        QTRY_VERIFY(z->isActive());
    }

    void registeredInTheFixedOrder()
    {
        // The order of the handler's children is the order the partners were registered in:
        // corumlots comes before z.
        const QList<QObject *> children = agent.handler->children();
        QVERIFY(children.indexOf(agent.handler->integrations().value("corumlots").data()) < children.indexOf(z));
        QCOMPARE(z->dispensingName(), QStringLiteral("z"));
    }

    void prescriptionsReachTheQueue()
    {
        serveScripts();
        agent.server.clearRecords();
        // The window is the last hour up to now, so it counts as today and the script query takes
        // the FromLastModified form checked below.
        QCOMPARE(agent.pollPrescriptions(QDateTime::currentDateTime().addSecs(-3600), QDateTime::currentDateTime()),
                 HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedScripts();
        QCOMPARE(PgStandIn::column(queued, "IntegrationQueueSourceID"), QStringList({"zID-501", "zID-502"}));
        QCOMPARE(PgStandIn::column(queued, "PatientFirstName"), QStringList({"Ann", "Bo"}));
        QCOMPARE(PgStandIn::column(queued, "PatientSex"), QStringList({"Female", "Male"}));
        QCOMPARE(PgStandIn::column(queued, "PatientMedicareNumber"), QStringList({"1234567890", ""}));
        QCOMPARE(PgStandIn::column(queued, "PatientMedicareCardPosition"), QStringList({"1", ""}));
        QCOMPARE(PgStandIn::column(queued, "DoctorLastName"), QStringList({"Snow", ""}));
        QCOMPARE(PgStandIn::column(queued, "MatchName"), QStringList({"Oxycodone 5 mg", "Oxycodone 5 mg"}));
        QCOMPARE(PgStandIn::column(queued, "ScriptNumber"), QStringList({"Z501", "Z502"}));
        // The queued quantity is 90 for script 501's 30 and stays 2.5 for script 502.
        QCOMPARE(PgStandIn::column(queued, "Quantity"), QStringList({"90", "2.5"}));
        QCOMPARE(PgStandIn::column(queued, "IsS8"), QStringList({"true", "false"}));
        QCOMPARE(PgStandIn::column(queued, "IsDeleted"), QStringList({"false", "true"}));
        QCOMPARE(PgStandIn::column(queued, "PharmacistRole"), QStringList({"2", "2"}));
        // Today's window asks for what changed since its start.
        const HttpRequest request = standIn.requestsTo("/Api/Script/Query").last();
        QVERIFY(request.rawQuery.startsWith("FromLastModified="));
    }

    // A step that fails is not an empty window: the timer's window stays
    // where it was and the next poll reads it again.
    void aFailedStepKeepsTheWindow()
    {
        // The patient step fails with a server error while the script step still answers.
        serveScripts();
        standIn.fail("/Api/Client/DispenseInfo", ZStandIn::Failure::ServerError);
        agent.server.clearRecords();
        const QDateTime lastUpdate = QDateTime::currentDateTime().addSecs(-600);
        // Setting a known last update makes it possible to see that an incomplete poll leaves it
        // unchanged.
        agent.handler->setPrescriptionLastUpdate(lastUpdate);
        QCOMPARE(agent.timerPoll(IntegrationHandler::PollKind::Prescriptions), HandlerFixture::Incomplete);
        QCOMPARE(agent.server.recordedScripts().size(), 0);
        QCOMPARE(agent.handler->prescriptionLastUpdate(), lastUpdate);
        QTRY_VERIFY(!z->isActive());
        QVERIFY(agent.log.contains(QStringLiteral("Z Software integration deactivated")));

        // Serving the answers again lets the next timer poll complete; it advances the last update
        // and reactivates the partner.
        serveScripts();
        QCOMPARE(agent.timerPoll(IntegrationHandler::PollKind::Prescriptions), HandlerFixture::Complete);
        QCOMPARE(agent.server.recordedScripts().size(), 2);
        QVERIFY(agent.handler->prescriptionLastUpdate() > lastUpdate);
        QTRY_VERIFY(z->isActive());
    }

    void invoicesReachTheQueue()
    {
        serveInvoices();
        agent.server.clearRecords();
        // A window wholly in the past, so the stock query takes the received-date bounds.
        QCOMPARE(agent.pollInvoices(QDateTime(QDate(2024, 3, 5), QTime(0, 0)),
                                    QDateTime(QDate(2024, 3, 6), QTime(0, 0))),
                 HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedInvoices();
        QCOMPARE(queued.size(), 1);
        const QJsonObject invoice = queued.first().toObject();
        const QJsonObject expected{
            {"InvoiceSourceID", "z-4101|z-INV-77|z-INV-78"}, {"InvoiceNumber", "4101"},
            {"TransferType", 0}, {"Notes", "Invoice #: INV-77, INV-78"},
            {"SupplierOrganisationName", "Sigma Wholesale"}, {"SupplierWorkPhone", ""}, {"SupplierMobilePhone", ""},
            {"SupplierEmail", ""}, {"SupplierContactName", ""}, {"SupplierState", ""}, {"SupplierCity", ""},
            {"SupplierPostCode", ""}, {"SupplierAddress", ""}, {"SupplierPremise", ""},
            {"MatchNames", "Oxycodone 5 mg|Paracetamol 500 mg"}, {"ProductTPPs", "TPP-S1|TPP-S2"},
            {"Quantities", "40.0000000000|1.5000000000"}, {"IgnoreRemoved", false},
            {"IncomingProductNames", "Oxycodone 5 mg|Paracetamol 500 mg"}, {"S8", "1|0"}};
        // Compares each expected field on its own; the failure text names the key and the value
        // actually queued.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(invoice.value(it.key()) == it.value(),
                     qPrintable(it.key() + QStringLiteral(": ") + invoice.value(it.key()).toVariant().toString()));
        // Only the start of DateReceived is compared, against the order's received time.
        QVERIFY2(invoice.value("DateReceived").toString().startsWith(QLatin1String("2024-03-05T09:30:15")),
                 qPrintable(invoice.value("DateReceived").toString()));
        // Not today: the received dates of the window.
        QVERIFY(standIn.requestsTo("/Api/Order/Stocks").last().rawQuery.startsWith("ReceivedDateFrom="));
    }

    // Unauthorized on the third invoice step, after orders and order lines have already answered.
    void aFailedInvoiceStepKeepsTheWindow()
    {
        serveInvoices();
        // Fails /Api/Stock/Ethical with Unauthorized.
        standIn.fail("/Api/Stock/Ethical", ZStandIn::Failure::Unauthorized);
        agent.server.clearRecords();
        const QDateTime lastUpdate = QDateTime::currentDateTime().addSecs(-600);
        agent.handler->setInvoiceLastUpdate(lastUpdate);
        QCOMPARE(agent.timerPoll(IntegrationHandler::PollKind::Invoices), HandlerFixture::Incomplete);
        QCOMPARE(agent.server.recordedInvoices().size(), 0);
        QCOMPARE(agent.handler->invoiceLastUpdate(), lastUpdate);
        QTRY_VERIFY(!z->isActive());

        serveInvoices();
        QCOMPARE(agent.timerPoll(IntegrationHandler::PollKind::Invoices), HandlerFixture::Complete);
        QCOMPARE(agent.server.recordedInvoices().size(), 1);
        QVERIFY(agent.handler->invoiceLastUpdate() > lastUpdate);
    }

    // A peer asks whether Z Software is active (32) and hears 33: "true"
    // only while it is active and the local database is authorised.
    void answersThePeersStatusQuestion()
    {
        // Earlier cases deactivate and reactivate the partner, so the status question waits until
        // it is active again.
        QTRY_VERIFY(z->isActive());
        agent.checkPeerStatusAnswer(32);
    }
};

TAVRIN_TEST_CORE_MAIN(TestZSoftwareHandler)
#include "test_zsoftwarehandler.moc"
