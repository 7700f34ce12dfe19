#include "odbc/odbcstatement.h"
#include "odbc/posworksapi.h"

#include "handlerfixture.h"
#include "posworksfixture.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QDateTime pollStart()
{
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0, 0, 250));
}

QDateTime pollEnd()
{
    return QDateTime(QDate(2024, 3, 5), QTime(18, 30, 15, 750));
}

} // namespace

// From end to end: the integration handler polls POS Works (a SQLite file
// "Integrations" in the working folder, behind the SQLite ODBC driver under
// "ODBC Driver 19 for SQL Server") and hands what it reads to the local
// database's queue procedures (the PostgreSQL stand-in).
class TestPosWorksHandler : public QObject
{
    Q_OBJECT

private:
    HandlerFixture agent;
    QTemporaryDir dir;
    QScopedPointer<PosWorksFixture> fixture;
    PosWorksApi *posWorks = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(agent.start(this) && agent.addPartnerDriver(OdbcStandIn::sqliteDriver()), qPrintable(agent.failure));
        const TSqlRewriter rewriter({}, QStringLiteral("Integrations"));
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });

        QVERIFY(QDir::setCurrent(dir.path()));
        fixture.reset(new PosWorksFixture(dir.path()));
        QVERIFY(fixture->isValid());
        QVERIFY(fixture->addHallScript(1, {{"DispensedDate", pollStart()}}));
        QVERIFY(fixture->addHallScript(2, {{"DispensedDate", pollEnd()}, {"PharmacistId", QVariant()}}));
        QVERIFY(fixture->exec("UPDATE [tavrin_hall.Patient] SET FirstName = ' Ann  ', Gender = 'M' WHERE PatientId = 1"));
        QVERIFY(fixture->addInvoiceLine(17, 171, {{"DateReceived", pollStart()}}));
        QVERIFY(fixture->addInvoiceLine(17, 172, {{"DateReceived", pollStart()}}));
        QVERIFY(fixture->addInvoiceLine(9, 91, {{"DateReceived", pollEnd()}}));

        // As the dialog would have stored them: the machine's name only.
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue("Integration/PosWorksServerName", "127.0.0.1");
            settings->setValue("Integration/PosWorksEnabled", true);
        }
        agent.makeHandler(this);
        posWorks = agent.partner<PosWorksApi>(QStringLiteral("posworks"));
        QVERIFY(posWorks);
        QCOMPARE(posWorks->driver(), QLatin1String(HandlerFixture::partnerDriverName));
        QVERIFY(posWorks->isActive());
    }

    // In the handler's fixed order: after Minfos' place, before RxOne's.
    void madeInTheListsOrder()
    {
        const QStringList before = agent.madeBefore(posWorks);
        QVERIFY2(before.startsWith(QStringLiteral("corumclear")) && before.contains(QStringLiteral("corumlots")),
                 qPrintable(before.join(", ")));
        QVERIFY(!before.contains(QStringLiteral("rxone")));
        QVERIFY(agent.madeBefore(agent.handler->integrations().value(QStringLiteral("rxone")).data())
                    .contains(QStringLiteral("posworks")));
    }

    void prescriptionsReachTheQueue()
    {
        agent.server.clearRecords();
        QCOMPARE(agent.pollPrescriptions(pollStart(), pollEnd()), HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedScripts();
        QCOMPARE(PgStandIn::column(queued, "IntegrationQueueSourceID"), QStringList({"posworks-1", "posworks-2"}));
        QCOMPARE(PgStandIn::column(queued, "PatientFirstName").first(), QStringLiteral("Ann"));
        QCOMPARE(PgStandIn::column(queued, "PatientSex").first(), QStringLiteral("Male"));
        QCOMPARE(PgStandIn::column(queued, "ScriptNumber"), QStringList({"1", "2"}));
    }

    void invoicesReachTheQueue()
    {
        agent.server.clearRecords();
        QCOMPARE(agent.pollInvoices(pollStart(), pollEnd()), HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedInvoices();
        // "17" before "9"; the source id names the invoice's number.
        QCOMPARE(PgStandIn::column(queued, "InvoiceSourceID"), QStringList({"posworks-PW-17", "posworks-PW-9"}));
        QCOMPARE(PgStandIn::column(queued, "InvoiceNumber"), QStringList({"PW-17", "PW-9"}));
    }

    // A read that fails is not an empty window: the poll does not finish
    // complete, so the window is read again later.
    void failedReadIsNotAnEmptyWindow()
    {
        agent.server.clearRecords();
        QVERIFY(fixture->makeFailOnRead(QStringLiteral("tavrin_hall.Scripts")));
        QVERIFY(fixture->makeFailOnRead(QStringLiteral("tavrin_hall.Invoice")));
        QCOMPARE(agent.pollPrescriptions(pollStart(), pollEnd()), HandlerFixture::Incomplete);
        QCOMPARE(agent.pollInvoices(pollStart(), pollEnd()), HandlerFixture::Incomplete);
        QCOMPARE(agent.server.recordedScripts().size(), 0);
        QCOMPARE(agent.server.recordedInvoices().size(), 0);
    }
};

TAVRIN_TEST_CORE_MAIN(TestPosWorksHandler)
#include "test_posworkshandler.moc"
