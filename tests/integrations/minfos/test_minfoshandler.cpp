// From end to end: the integration handler, made from the partner list,
// polls Minfos (the loopback stand-in of its SOAP services) and hands what
// the runners read to the local database's two queue procedures (the
// PostgreSQL stand-in); a peer asks for Minfos's status over a loopback link.
#include "minfos/minfosapi.h"
#include "minfos/serviceaccess.h"

#include "handlerfixture.h"
#include "minfosinvoicefixture.h"
#include "minfosprovidertesting.h"
#include "minfosscriptfixture.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

using namespace MinfosProviderTesting;

// The handler is built once by the agent fixture and shared by all slots, which run in order. The
// slots that switch Minfos off or add faults restore the rules, the enabled flag and activation
// for the ones after them.
class TestMinfosHandler : public QObject
{
    Q_OBJECT

private:
    HandlerFixture agent;
    MinfosStandIn standIn;
    MinfosApi *minfos = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(agent.start(this), qPrintable(agent.failure));
        standIn.setCredentials(QLatin1String(serviceUser), QLatin1String(servicePassword));
        QVERIFY(standIn.start());
        standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
            MinfosScriptFixture::fill(pharmacy);
            MinfosInvoiceFixture::addSuppliersAndProducts(pharmacy);
            MinfosInvoiceFixture::addHeader(pharmacy, QStringLiteral("7"), QStringLiteral("P"),
                                            QStringLiteral("5/03/2026"), QStringLiteral("SIG"),
                                            QStringLiteral("PO-2024-000123"));
            // Two lines under header "7"; the queued invoice below carries two `|`-separated
            // entries from them.
            MinfosInvoiceFixture::addLine(pharmacy, {QStringLiteral("7"), QStringLiteral("20"), QStringLiteral("2")});
            MinfosInvoiceFixture::addLine(pharmacy, {QStringLiteral("7"), QStringLiteral("30"), QStringLiteral("0.1")});
        });
        // Three ids from the search give the three queued scripts checked later.
        standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                        MinfosRule::answerWith(MinfosScriptFixture::searchAnswer({100, 101, 103})));
        {
            // As the dialog would have stored them.
            QScopedPointer<QSettings> settings(AppSettings::open());
            // Written before `makeHandler`, so the Minfos partner it creates finds an enabled,
            // reachable configuration.
            settings->setValue(MinfosApi::enabledKey, true);
            settings->setValue(MinfosApi::urlStringKey, standIn.baseUrl());
            settings->setValue(Minfos::ServiceAccess::userKey, QLatin1String(serviceUser));
            Minfos::ServiceAccess::storePassword(*settings, QLatin1String(servicePassword));
            settings->setValue(Minfos::ServiceAccess::timeoutKey, 10);
        }
        agent.makeHandler(this);
        minfos = agent.partner<MinfosApi>(QStringLiteral("minfos"));
        QVERIFY(minfos);
        // Activation is awaited with `QTRY_VERIFY` instead of being checked once.
        QTRY_VERIFY(minfos->isActive());
    }

    void registeredInTheListsOrder()
    {
        const QList<QObject *> children = agent.handler->children();
        // Minfos must sit between "fred" and "z" among the handler's children, the order of the
        // partner list.
        QVERIFY(children.indexOf(agent.handler->integrations().value("fred").data()) < children.indexOf(minfos));
        QVERIFY(children.indexOf(minfos) < children.indexOf(agent.handler->integrations().value("z").data()));
        QCOMPARE(minfos->dispensingName(), QStringLiteral("minfos"));
    }

    void prescriptionsReachTheQueue()
    {
        agent.server.clearRecords();
        QCOMPARE(agent.pollPrescriptions(QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                                         QDateTime(QDate(2026, 3, 31), QTime(0, 0)), 60000),
                 HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedScripts();
        // Each script id becomes a source id with the "MinfosID-" prefix, in search order.
        QCOMPARE(PgStandIn::column(queued, "IntegrationQueueSourceID"),
                 QStringList({"MinfosID-100", "MinfosID-101", "MinfosID-103"}));
        QCOMPARE(PgStandIn::column(queued, "MatchName"), QStringList({"4321", "ProductCode_4711", "ProductCode_5555"}));
        QCOMPARE(PgStandIn::column(queued, "DrugTPP"), QStringList({"TPP-4321", "TPP-4711", "INVALID TPP"}));
        QCOMPARE(PgStandIn::column(queued, "IsS8"), QStringList({"false", "true", "false"}));
    }

    // A failed read is no empty window: the poll reports failure and the
    // integration goes inactive until the next test.
    void aFailedReadIsNotAnEmptyWindow()
    {
        // A prescriber fault fails the whole read, not just one script.
        standIn.setRule(QStringLiteral("Prescriber"), QStringLiteral("GetPrescribers"),
                        MinfosRule::fault(QStringLiteral("Server"), QStringLiteral("busy")));
        agent.server.clearRecords();
        QCOMPARE(agent.pollPrescriptions(QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                                         QDateTime(QDate(2026, 3, 31), QTime(0, 0)), 60000),
                 HandlerFixture::Incomplete);
        // Nothing is queued: a failed read writes no partial rows.
        QCOMPARE(agent.server.recordedScripts().size(), 0);
        QTRY_VERIFY(!minfos->isActive());
        // Resets the rules to init's single search answer and reactivates, for the tests that
        // follow.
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
        agent.server.clearRecords();
        const QDateTime from(QDate(2026, 3, 1), QTime(0, 0));
        const QDateTime to(QDate(2026, 3, 31), QTime(0, 0));
        QSignalSpy finished(agent.handler, &IntegrationHandler::prescriptionPollFinished);
        // The poll is started first, then the log is cleared and Minfos is switched off while its
        // read is still running.
        agent.handler->pollPrescriptions(from, to, false);
        agent.log.clear();
        minfos->setEnabled(false);
        QVERIFY(finished.wait(60000));
        // False marks the first poll as incomplete, since the switched-off Minfos's answer is not
        // used.
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(agent.server.recordedScripts().size(), 0);
        QVERIFY(!minfos->isActive());
        // The late answer must not reactivate the integration.
        QVERIFY(!agent.log.contains(QStringLiteral("Minfos integration activated")));

        finished.clear();
        agent.handler->pollPrescriptions(from, to, false);
        // This poll may already have finished before the wait starts, hence the `isEmpty` check.
        // It reports true because a disabled Minfos is not asked.
        QVERIFY(!finished.isEmpty() || finished.wait(60000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        QCOMPARE(agent.server.recordedScripts().size(), 0);
        QVERIFY(!minfos->isActive());

        // Re-enables and reactivates Minfos for the invoice and status tests.
        minfos->setEnabled(true);
        QVERIFY(minfos->refreshActive());
    }

    void invoicesReachTheQueue()
    {
        agent.server.clearRecords();
        QCOMPARE(agent.pollInvoices(QDateTime(QDate(2026, 3, 1), QTime(0, 0)),
                                    QDateTime(QDate(2026, 3, 31), QTime(0, 0)), 60000),
                 HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedInvoices();
        // Header "7" becomes the single queued invoice.
        QCOMPARE(queued.size(), 1);
        const QJsonObject invoice = queued.first().toObject();
        const QJsonObject expected{
            {"InvoiceSourceID", "minfos-7"}, {"InvoiceNumber", "024-000123"}, {"TransferType", 0},
            {"SupplierOrganisationName", "Sigma Pharmaceuticals"}, {"SupplierAddress", "96 Merrindale Dr Building 2"},
            {"MatchNames", "ProductCode_20|730"}, {"S8", "1|0"}, {"IgnoreRemoved", false}};
        // Each expected field is compared, and the failure message shows the actual value.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(invoice.value(it.key()) == it.value(),
                     qPrintable(it.key() + QStringLiteral(": ") + invoice.value(it.key()).toVariant().toString()));
        // Quantities come through as 10-decimal strings joined by `|`.
        QCOMPARE(invoice.value("Quantities").toString(), QStringLiteral("12.0000000000|1.0000000000"));
        // The fixture date "5/03/2026" is read day-first, giving 5 March 2026.
        QVERIFY2(invoice.value("DateReceived").toString().startsWith(QLatin1String("2026-03-05")),
                 qPrintable(invoice.value("DateReceived").toString()));
    }

    // A peer asks whether Minfos is active (26) and hears 27: "true" only
    // while it is active and the local database is authorised.
    void answersThePeersStatusQuestion()
    {
        // Waits until Minfos is active again after the earlier tests switched it off.
        QTRY_VERIFY(minfos->isActive());
        RawPeer peer;
        QVERIFY(peer.joinAs(*agent.network, "till-1"));

        // The version check must succeed first; with it, the first question is answered true.
        QVERIFY(agent.database->checkVersion());
        peer.write(Cbor::message(26, "whatever the peer says"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(27, QStringLiteral("true"))));

        // Withdrawing authorisation alone turns the answer to false while Minfos stays active.
        agent.database->setDbAuthorized(false);
        peer.write(Cbor::message(26, "?"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(27, QStringLiteral("false"))));
        QVERIFY(agent.database->checkVersion());
    }
};

TAVRIN_TEST_CORE_MAIN(TestMinfosHandler)
#include "test_minfoshandler.moc"
