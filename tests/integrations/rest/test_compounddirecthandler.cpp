#include "rest/compounddirect.h"

#include "compounddirectstandin.h"
#include "handlerfixture.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QtTest>

namespace {

// A script dispensed an hour ago (the handler drops what precedes its epoch date).
QJsonObject recentScript(int id)
{
    QJsonObject script = CompoundDirectStandIn::script(id);
    script.insert(QStringLiteral("dispensedDate"),
                  QDateTime::currentDateTimeUtc().addSecs(-3600).toString(Qt::ISODateWithMs));
    return script;
}

} // namespace

// From end to end: the integration handler, made from the partner list,
// polls Compound Direct (its TLS stand-in on loopback), page by page, and
// hands the scripts to the local database's queue procedure (the PostgreSQL
// stand-in); a peer asks for Compound Direct's status over a loopback link.
class TestCompoundDirectHandler : public QObject
{
    Q_OBJECT

private:
    HandlerFixture agent;
    CompoundDirectStandIn standIn;
    CompoundDirect *compoundDirect = nullptr;

    void servePages()
    {
        standIn.answerPages({CompoundDirectStandIn::page({recentScript(1), recentScript(2)}, QStringLiteral("n+2/=")),
                             CompoundDirectStandIn::page({recentScript(3)})});
    }

private slots:
    void initTestCase()
    {
        QVERIFY2(agent.start(this), qPrintable(agent.failure));
        QVERIFY2(standIn.start(), qPrintable(standIn.error()));
        CompoundDirectStandIn::storeSettings(standIn.url(), 60000);
        standIn.answerPages({CompoundDirectStandIn::page({})});
        agent.makeHandler(this);
        compoundDirect = agent.partner<CompoundDirect>(QStringLiteral("compounddirect"));
        QVERIFY(compoundDirect);
        // Its connection test ran while the handler loaded the settings.
        QVERIFY(compoundDirect->isActive());
        QCOMPARE(standIn.requests().size(), 1);
    }

    // Made after POS Works Standalone's place and before the cloud's, as a
    // child of the handler, under its own name.
    void registeredInTheFixedOrder()
    {
        const QList<QObject *> children = agent.handler->children();
        QObject *z = agent.handler->integrations().value(QStringLiteral("z")).data();
        QVERIFY(z);
        QVERIFY(children.indexOf(z) < children.indexOf(compoundDirect));
        QCOMPARE(compoundDirect->parent(), agent.handler);
        QCOMPARE(agent.handler->integrations().firstKey(), QStringLiteral("compounddirect"));
    }

    void prescriptionsReachTheQueue()
    {
        servePages();
        agent.server.clearRecords();
        standIn.server().clearRequests();
        QCOMPARE(agent.pollPrescriptions(QDateTime::currentDateTime().addSecs(-7200), QDateTime::currentDateTime()),
                 HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedScripts();
        QCOMPARE(PgStandIn::column(queued, "IntegrationQueueSourceID"),
                 QStringList({"compDirect-1", "compDirect-2", "compDirect-3"}));
        QCOMPARE(PgStandIn::column(queued, "PatientFirstName"), QStringList({"Given1", "Given2", "Given3"}));
        QCOMPARE(PgStandIn::column(queued, "PatientSex"), QStringList({"Female", "Male", "Female"}));
        QCOMPARE(PgStandIn::column(queued, "PatientMedicareNumber"), QStringList({"2123456701", "2123456701", "2123456701"}));
        QCOMPARE(PgStandIn::column(queued, "DoctorWorkPhone"), QStringList({"0411222333", "0411222333", "0411222333"}));
        QCOMPARE(PgStandIn::column(queued, "ScriptNumber"), QStringList({"700001", "700002", "700003"}));
        QCOMPARE(PgStandIn::column(queued, "PharmacistRole"), QStringList({"2", "2", "2"}));
        QCOMPARE(PgStandIn::column(queued, "IsOwing"), QStringList({"false", "true", "false"}));
        QCOMPARE(PgStandIn::column(queued, "IsDeleted"), QStringList({"false", "false", "false"}));
        // Today's window: no end date; the second page carries the token intact.
        const QList<HttpRequest> requests = standIn.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(CompoundDirectStandIn::keys(requests.at(0)), QStringList({"startDate", "limit"}));
        QCOMPARE(CompoundDirectStandIn::value(requests.at(1), "nextToken"), QStringLiteral("n+2/="));
        QVERIFY(agent.log.contains(QStringLiteral("    Found 3 script(s)")));
    }

    // A page that fails is not an empty window: the partner's window stays
    // where it was and the next poll reads it again.
    void aFailedPageKeepsTheWindow()
    {
        standIn.answerReplies({HttpReply::json(CompoundDirectStandIn::page({recentScript(1)}, QStringLiteral("p2"))),
                               HttpReply::json("{\"message\":\"unavailable\"}", 503)});
        agent.server.clearRecords();
        const QDateTime lastUpdate = QDateTime::currentDateTime().addSecs(-600);
        agent.handler->setPrescriptionLastUpdate(lastUpdate);
        QCOMPARE(agent.timerPoll(IntegrationHandler::PollKind::Prescriptions), HandlerFixture::Incomplete);
        QCOMPARE(agent.server.recordedScripts().size(), 0);
        QCOMPARE(agent.handler->partnerLastUpdate(IntegrationHandler::PollKind::Prescriptions,
                                            QStringLiteral("compounddirect")),
                 lastUpdate);
        QVERIFY(!compoundDirect->isActive());
        QVERIFY(agent.log.contains(QStringLiteral("Compound Direct integration deactivated")));
        QVERIFY(agent.log.contains(
            QStringLiteral("compounddirect could not read the window (Page 2: ServiceUnavailableError")));
        QTRY_COMPARE(IntegrationItem::liveCount(), 0);

        // The next poll tests the connection again, reads the window and moves on.
        standIn.answerReplies({HttpReply::json(CompoundDirectStandIn::page({})),
                               HttpReply::json(CompoundDirectStandIn::page({recentScript(5)}))});
        standIn.server().clearRequests();
        QCOMPARE(agent.timerPoll(IntegrationHandler::PollKind::Prescriptions), HandlerFixture::Complete);
        QVERIFY(compoundDirect->isActive());
        QCOMPARE(PgStandIn::column(agent.server.recordedScripts(), "IntegrationQueueSourceID"),
                 QStringList({"compDirect-5"}));
        QVERIFY(agent.handler->partnerLastUpdate(IntegrationHandler::PollKind::Prescriptions,
                                           QStringLiteral("compounddirect"))
                > lastUpdate);
        // The connection test, then the window from where it was held.
        const QList<HttpRequest> requests = standIn.requests();
        QCOMPARE(requests.size(), 2);
        QCOMPARE(CompoundDirectStandIn::keys(requests.at(0)), QStringList({"startDate"}));
        QDateTime start = QDateTime::fromString(CompoundDirectStandIn::value(requests.at(1), "startDate"),
                                                QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        start.setTimeSpec(Qt::UTC);
        QVERIFY2(start <= lastUpdate && start > lastUpdate.addSecs(-3600), qPrintable(start.toString(Qt::ISODate)));
    }

    // A peer asks whether Compound Direct is active (41) and hears 42:
    // "true" only while it is active and the local database is authorised.
    void answersThePeersStatusQuestion()
    {
        QVERIFY(compoundDirect->isActive());
        RawPeer peer;
        QVERIFY(peer.joinAs(*agent.network, "till-1"));

        QVERIFY(agent.database->checkVersion());
        peer.write(Cbor::message(41, "?"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(42, QStringLiteral("true"))));

        agent.database->setDbAuthorized(false);
        peer.write(Cbor::message(41, "?"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(42, QStringLiteral("false"))));

        // A 42 is an answer, not a question; 40 and 43 are someone else's.
        QVERIFY(agent.database->checkVersion());
        peer.write(Cbor::message(42, "true") + Cbor::message(40, "?") + Cbor::message(43, "?"));
        QTest::qWait(200);
        int answers = 0;
        for (const auto &message : peer.messages())
            answers += message.first == 42 ? 1 : 0;
        QCOMPARE(answers, 2);

        compoundDirect->setActive(false);
        peer.write(Cbor::message(41, "?"));
        QTRY_COMPARE(peer.messages().count(qMakePair(42, QStringLiteral("false"))), 2);
    }
};

TAVRIN_TEST_CORE_MAIN(TestCompoundDirectHandler)
#include "test_compounddirecthandler.moc"
