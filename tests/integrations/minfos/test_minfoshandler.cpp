// From end to end: the integration handler, made from the partner list,
// polls Minfos (the loopback stand-in of its SOAP services) and hands what
// the runners read to the local database's two queue procedures (the
// PostgreSQL stand-in); a peer asks for Minfos's status over a loopback link.
#include "database/database.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "minfos/minfosapi.h"
#include "minfos/serviceaccess.h"
#include "network/networkmanager.h"
#include "partnerlist.h"
#include "settings/appsettings.h"

#include "logcapture.h"
#include "minfosinvoicefixture.h"
#include "minfosprovidertesting.h"
#include "minfosscriptfixture.h"
#include "peertestkit.h"
#include "pgstandin.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QtTest>

using namespace MinfosProviderTesting;

namespace {

QStringList column(const QJsonArray &rows, const char *name)
{
    QStringList values;
    for (const QJsonValue &row : rows)
        values << row.toObject().value(QLatin1String(name)).toVariant().toString();
    return values;
}

} // namespace

class TestMinfosHandler : public QObject
{
    Q_OBJECT

private:
    PgStandIn server;
    MinfosStandIn standIn;
    LogCapture log;
    Database *database = nullptr;
    NetworkManager *network = nullptr;
    IntegrationHandler *handler = nullptr;
    MinfosApi *minfos = nullptr;

private slots:
    void initTestCase()
    {
        qInstallMessageHandler(Logger::loggerMessageHandler);
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        standIn.setCredentials(QLatin1String(serviceUser), QLatin1String(servicePassword));
        QVERIFY(standIn.start());
        standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
            MinfosScriptFixture::fill(pharmacy);
            MinfosInvoiceFixture::addSuppliersAndProducts(pharmacy);
            MinfosInvoiceFixture::addHeader(pharmacy, QStringLiteral("7"), QStringLiteral("P"),
                                            QStringLiteral("5/03/2026"), QStringLiteral("SIG"),
                                            QStringLiteral("PO-2024-000123"));
            MinfosInvoiceFixture::addLine(pharmacy, {QStringLiteral("7"), QStringLiteral("20"), QStringLiteral("2")});
            MinfosInvoiceFixture::addLine(pharmacy, {QStringLiteral("7"), QStringLiteral("30"), QStringLiteral("0.1")});
        });
        standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                        MinfosRule::answerWith(MinfosScriptFixture::searchAnswer({100, 101, 103})));
        {
            // Peers only over loopback links: no discovery broadcast.
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue("Integration/tavrinIntegrationNetworkingActive", false);
            // As the dialog would have stored them.
            settings->setValue(MinfosApi::enabledKey, true);
            settings->setValue(MinfosApi::urlStringKey, standIn.baseUrl());
            settings->setValue(Minfos::ServiceAccess::userKey, QLatin1String(serviceUser));
            Minfos::ServiceAccess::storePassword(*settings, QLatin1String(servicePassword));
            settings->setValue(Minfos::ServiceAccess::timeoutKey, 10);
        }
        network = new NetworkManager(nullptr, this);
        database = new Database(this);
        database->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        server.setVersions(7, QStringLiteral("1.13.20"));
        QVERIFY(database->checkVersion());

        handler = new IntegrationHandler(this, nullptr, Partners::list());
        minfos = qobject_cast<MinfosApi *>(handler->integrations().value(QStringLiteral("minfos")).data());
        QVERIFY(minfos);
        QTRY_VERIFY(minfos->isActive());
    }

    void registeredInTheListsOrder()
    {
        const QList<QObject *> children = handler->children();
        QVERIFY(children.indexOf(handler->integrations().value("fred").data()) < children.indexOf(minfos));
        QVERIFY(children.indexOf(minfos) < children.indexOf(handler->integrations().value("z").data()));
        QCOMPARE(minfos->dispensingName(), QStringLiteral("minfos"));
    }

    void prescriptionsReachTheQueue()
    {
        server.clearRecords();
        QSignalSpy finished(handler, &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptions(QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                                   QDateTime(QDate(2026, 3, 31), QTime(0, 0)), false);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const QJsonArray queued = server.recordedScripts();
        QCOMPARE(column(queued, "IntegrationQueueSourceID"),
                 QStringList({"MinfosID-100", "MinfosID-101", "MinfosID-103"}));
        QCOMPARE(column(queued, "MatchName"), QStringList({"4321", "ProductCode_4711", "ProductCode_5555"}));
        QCOMPARE(column(queued, "DrugTPP"), QStringList({"TPP-4321", "TPP-4711", "INVALID TPP"}));
        QCOMPARE(column(queued, "IsS8"), QStringList({"false", "true", "false"}));
    }

    // A failed read is no empty window: the poll reports failure and the
    // integration goes inactive until the next test.
    void aFailedReadIsNotAnEmptyWindow()
    {
        standIn.setRule(QStringLiteral("Prescriber"), QStringLiteral("GetPrescribers"),
                        MinfosRule::fault(QStringLiteral("Server"), QStringLiteral("busy")));
        server.clearRecords();
        QSignalSpy finished(handler, &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptions(QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                                   QDateTime(QDate(2026, 3, 31), QTime(0, 0)), false);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(server.recordedScripts().size(), 0);
        QTRY_VERIFY(!minfos->isActive());
        standIn.clearRules();
        standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                        MinfosRule::answerWith(MinfosScriptFixture::searchAnswer({100, 101, 103})));
        QVERIFY(minfos->refreshActive());
    }

    // A read still running when the user switches Minfos off ends with its
    // answer, product loads included: Minfos stays inactive, its scripts
    // stay with it, and the next poll asks nothing of it.
    void aReadEndingAfterTheSwitchOffLeavesItOff()
    {
        server.clearRecords();
        const QDateTime from(QDate(2026, 3, 1), QTime(0, 0));
        const QDateTime to(QDate(2026, 3, 31), QTime(0, 0));
        QSignalSpy finished(handler, &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptions(from, to, false);
        log.clear();
        minfos->setEnabled(false);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(server.recordedScripts().size(), 0);
        QVERIFY(!minfos->isActive());
        QVERIFY(!log.contains(QStringLiteral("Minfos integration activated")));

        finished.clear();
        handler->pollPrescriptions(from, to, false);
        QVERIFY(!finished.isEmpty() || finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(server.recordedScripts().size(), 0);
        QVERIFY(!minfos->isActive());

        minfos->setEnabled(true);
        QVERIFY(minfos->refreshActive());
    }

    void invoicesReachTheQueue()
    {
        server.clearRecords();
        QSignalSpy finished(handler, &IntegrationHandler::invoicePollFinished);
        handler->pollInvoices(QDateTime(QDate(2026, 3, 1), QTime(0, 0)), QDateTime(QDate(2026, 3, 31), QTime(0, 0)),
                              false);
        QVERIFY(finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const QJsonArray queued = server.recordedInvoices();
        QCOMPARE(queued.size(), 1);
        const QJsonObject invoice = queued.first().toObject();
        const QJsonObject expected{
            {"InvoiceSourceID", "minfos-7"}, {"InvoiceNumber", "024-000123"}, {"TransferType", 0},
            {"SupplierOrganisationName", "Sigma Pharmaceuticals"}, {"SupplierAddress", "96 Merrindale Dr Building 2"},
            {"MatchNames", "ProductCode_20|730"}, {"S8", "1|0"}, {"IgnoreRemoved", false}};
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(invoice.value(it.key()) == it.value(),
                     qPrintable(it.key() + QStringLiteral(": ") + invoice.value(it.key()).toVariant().toString()));
        QCOMPARE(invoice.value("Quantities").toString(), QStringLiteral("12.0000000000|1.0000000000"));
        QVERIFY2(invoice.value("DateReceived").toString().startsWith(QLatin1String("2026-03-05")),
                 qPrintable(invoice.value("DateReceived").toString()));
    }

    // A peer asks whether Minfos is active (26) and hears 27: "true" only
    // while it is active and the local database is authorised.
    void answersThePeersStatusQuestion()
    {
        QTRY_VERIFY(minfos->isActive());
        RawPeer peer;
        QVERIFY(peer.connectTo(network->serverPort()));
        peer.write(Cbor::greeting("till-1"));
        const quint16 port = peer.socket.localPort();
        QVERIFY(QTest::qWaitFor([&] { return network->hasConnection(QHostAddress::LocalHost, port); }, 5000));

        QVERIFY(database->checkVersion());
        peer.write(Cbor::message(26, "whatever the peer says"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(27, QStringLiteral("true"))));

        database->setDbAuthorized(false);
        peer.write(Cbor::message(26, "?"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(27, QStringLiteral("false"))));
        QVERIFY(database->checkVersion());
    }
};

TAVRIN_TEST_CORE_MAIN(TestMinfosHandler)
#include "test_minfoshandler.moc"
