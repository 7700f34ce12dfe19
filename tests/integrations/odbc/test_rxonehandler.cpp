#include "cipher/cipher.h"
#include "odbc/odbcstatement.h"
#include "odbc/rxoneapi.h"

#include "handlerfixture.h"
#include "rxonefixture.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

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

// From end to end: the integration handler polls RxOne (a SQLite fixture
// behind the SQLite ODBC driver, under "ODBC Driver 19 for SQL Server") and
// hands what it reads to the local database's queue procedures (the
// PostgreSQL stand-in), both through the agent's own connection strings.
class TestRxOneHandler : public QObject
{
    Q_OBJECT

private:
    HandlerFixture agent;
    QTemporaryDir dir;
    QScopedPointer<RxOneFixture> fixture;
    RxOneApi *rxOne = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(agent.start(this) && agent.addPartnerDriver(OdbcStandIn::sqliteDriver()), qPrintable(agent.failure));
        const TSqlRewriter rewriter({QStringLiteral("PPROSQL"), QStringLiteral("dbo"), QStringLiteral("OZRxOneDrug")});
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return rewriter.rewrite(sql); });

        fixture.reset(new RxOneFixture(dir.filePath(QStringLiteral("rxone.db"))));
        QVERIFY(fixture->isValid());
        QVERIFY(fixture->addScript(1, {{"ScriptDateModified", pollStart()}, {"DateDispensed", pollStart()}}));
        QVERIFY(fixture->addScript(2, {{"ScriptDateModified", pollEnd()}, {"DateDispensed", pollStart()},
                                       {"DoctorID", QVariant()}}));
        QVERIFY(fixture->exec("UPDATE Person SET FirstName = ' Ann  ', peGenderID = 1 WHERE PersonID = 1"));
        QVERIFY(fixture->addInvoiceLine(17, 171, {}, {{"invDateDelivered", pollStart()}}));
        QVERIFY(fixture->addInvoiceLine(17, 172, {{"StockID", 2}}));
        QVERIFY(fixture->addInvoiceLine(9, 91, {}, {{"invDateDelivered", pollEnd()}}));

        // As the dialog would have stored them.
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            Cipher cipher;
            settings->setValue("Integration/RxOneServerName", "127.0.0.1");
            settings->setValue("Integration/RxOneDatabaseName", fixture->path());
            settings->setValue("Integration/RxOneUsername", "rxone");
            settings->setValue("Integration/RxOnePassword", cipher.encrypt("not-a-real-secret"));
            settings->setValue("Integration/RxOneEnabled", true);
        }
        agent.makeHandler(this);
        rxOne = agent.partner<RxOneApi>(QStringLiteral("rxone"));
        QVERIFY(rxOne);
        QCOMPARE(rxOne->driver(), QLatin1String(HandlerFixture::partnerDriverName));
        QVERIFY2(rxOne->isActive(), qPrintable(rxOne->error()));
    }

    // In the handler's fixed order, after the partners already made.
    void madeAfterTheEarlierPartners()
    {
        const QStringList before = agent.madeBefore(rxOne);
        QVERIFY2(before.startsWith(QStringLiteral("corumclear")) && before.contains(QStringLiteral("corumlots")),
                 qPrintable(before.join(", ")));
        for (const char *later : {"fredNxtOffice", "z", "posworksstandalone", "compounddirect"})
            QVERIFY(!before.contains(QLatin1String(later)));
    }

    void prescriptionsReachTheQueue()
    {
        agent.server.clearRecords();
        QCOMPARE(agent.pollPrescriptions(pollStart(), pollEnd()), HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedScripts();
        QStringList ids = PgStandIn::column(queued, "IntegrationQueueSourceID");
        ids.sort();
        QCOMPARE(ids, QStringList({"rxOne-1", "rxOne-2"}));
        const int first = PgStandIn::column(queued, "IntegrationQueueSourceID").indexOf("rxOne-1");
        QCOMPARE(PgStandIn::column(queued, "PatientFirstName").at(first), QStringLiteral("Ann"));
        QCOMPARE(PgStandIn::column(queued, "PatientSex").at(first), QStringLiteral("Male"));
        QCOMPARE(PgStandIn::column(queued, "ScriptNumber").at(first), QStringLiteral("R000001"));
    }

    void invoicesReachTheQueue()
    {
        agent.server.clearRecords();
        QCOMPARE(agent.pollInvoices(pollStart(), pollEnd()), HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedInvoices();
        // "17" before "9": the invoices leave in the text order of their ids.
        QCOMPARE(PgStandIn::column(queued, "InvoiceSourceID"), QStringList({"rxOne-17", "rxOne-9"}));
        QCOMPARE(PgStandIn::column(queued, "InvoiceNumber"), QStringList({"INV-17", "INV-9"}));
    }

    // A read that fails is not an empty window: the poll does not finish
    // complete, so the window is read again later.
    void failedReadIsNotAnEmptyWindow()
    {
        agent.server.clearRecords();
        QVERIFY(fixture->makeTppFailOnRead());
        QCOMPARE(agent.pollPrescriptions(pollStart(), pollEnd()), HandlerFixture::Incomplete);
        QCOMPARE(agent.pollInvoices(pollStart(), pollEnd()), HandlerFixture::Incomplete);
        QCOMPARE(agent.server.recordedScripts().size(), 0);
        QCOMPARE(agent.server.recordedInvoices().size(), 0);
    }
};

TAVRIN_TEST_CORE_MAIN(TestRxOneHandler)
#include "test_rxonehandler.moc"
