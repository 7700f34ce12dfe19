#include "cipher/cipher.h"
#include "odbc/corumlotsapi.h"
#include "odbc/odbcstatement.h"

#include "handlerfixture.h"
#include "lotsfixture.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

// Dispensed and received inside the poll's window; scripts of the fixture
// sit on the window's ends.
QDateTime pollStart()
{
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0, 250));
}

QDateTime pollEnd()
{
    return QDateTime(QDate(2024, 3, 5), QTime(18, 30, 15, 750));
}

} // namespace

// From end to end: the integration handler polls Corum LOTS (a SQLite
// fixture behind the SQLite ODBC driver) and hands what it reads to the
// local database's queue procedures (the PostgreSQL stand-in), both through
// the agent's own ODBC connection strings.
class TestCorumLotsHandler : public QObject
{
    Q_OBJECT

private:
    HandlerFixture agent;
    QTemporaryDir dir;
    QScopedPointer<LotsFixture> fixture;
    CorumLotsApi *lots = nullptr;

private slots:
    void initTestCase()
    {
        // The partner's driver joins the list after the local database chose
        // its own, under a newer driver name that the integration will pick.
        QVERIFY2(agent.start(this) && agent.addPartnerDriver(OdbcStandIn::sqliteDriver()), qPrintable(agent.failure));
        const TSqlRewriter rewriter({QStringLiteral("Lots"), QStringLiteral("Tavrinhall")});
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });

        fixture.reset(new LotsFixture(dir.filePath(QStringLiteral("lots.db"))));
        QVERIFY(fixture->isValid());
        QVERIFY(fixture->addScript(1, {{"DateTimeDispensed", pollStart()}}));
        QVERIFY(fixture->addScript(2, {{"DateTimeDispensed", pollEnd()}}));
        QVERIFY(fixture->exec("UPDATE Person SET FirstName = ' Ann  ', Gender = 'F' WHERE PersonID = 1"));
        QVERIFY(fixture->addInvoiceLine(17, 171, {{"DateDelivered", pollStart()}}));
        QVERIFY(fixture->addInvoiceLine(17, 172, {{"DateDelivered", pollStart()}, {"StockID", 2}}));

        // As the dialog would have stored them.
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            Cipher cipher;
            settings->setValue("Integration/CorumLotsServerName", "127.0.0.1");
            settings->setValue("Integration/CorumLotsDatabaseName", fixture->path());
            settings->setValue("Integration/CorumLotsUsername", "lots");
            settings->setValue("Integration/CorumLotsPassword", cipher.encrypt("not-a-real-secret"));
            settings->setValue("Integration/CorumLotsEnabled", true);
        }
        agent.makeHandler(this);
        lots = agent.partner<CorumLotsApi>(QStringLiteral("corumlots"));
        QVERIFY(lots);
        QCOMPARE(lots->driver(), QLatin1String(HandlerFixture::partnerDriverName));
        QCOMPARE(agent.database->driver(), QString::fromLatin1(PgStandIn::driverName));
        QVERIFY2(lots->isActive(), qPrintable(lots->error()));
    }

    void registeredAfterCorumClear()
    {
        QCOMPARE(agent.handler->children().indexOf(agent.handler->integrations().value("corumclear").data()) + 1,
                 agent.handler->children().indexOf(lots));
    }

    void prescriptionsReachTheQueue()
    {
        agent.server.clearRecords();
        QCOMPARE(agent.pollPrescriptions(pollStart(), pollEnd()), HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedScripts();
        QCOMPARE(PgStandIn::column(queued, "IntegrationQueueSourceID"), QStringList({"corumLots-1", "corumLots-2"}));
        QCOMPARE(PgStandIn::column(queued, "PatientFirstName").first(), QStringLiteral("Ann"));
        QCOMPARE(PgStandIn::column(queued, "PatientSex").first(), QStringLiteral("Female"));
        QCOMPARE(PgStandIn::column(queued, "ScriptNumber"), QStringList({"S000001", "S000002"}));
    }

    void invoicesReachTheQueue()
    {
        agent.server.clearRecords();
        QCOMPARE(agent.pollInvoices(pollStart(), pollEnd()), HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedInvoices();
        QCOMPARE(PgStandIn::column(queued, "InvoiceSourceID"), QStringList({"corumLots-17"}));
        QCOMPARE(PgStandIn::column(queued, "InvoiceNumber"), QStringList({"INV-17"}));
    }

    // A peer asks whether Corum LOTS is active (18) and hears 19: "true"
    // only while it is active and the local database is authorised.
    void answersThePeersStatusQuestion()
    {
        QVERIFY(lots->isActive());
        agent.checkPeerStatusAnswer(18);
    }

    // A read that fails is not an empty window: the poll does not finish
    // as complete, so the window is read again later.
    void failedReadIsNotAnEmptyWindow()
    {
        agent.server.clearRecords();
        QVERIFY(fixture->makeAmtDataFailOnRead());
        QCOMPARE(agent.pollPrescriptions(pollStart(), pollEnd()), HandlerFixture::Incomplete);
        QCOMPARE(agent.server.recordedScripts().size(), 0);
    }
};

TAVRIN_TEST_CORE_MAIN(TestCorumLotsHandler)
#include "test_corumlotshandler.moc"
