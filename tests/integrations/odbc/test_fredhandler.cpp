#include "cipher/cipher.h"
#include "odbc/fredapi.h"
#include "odbc/fredofficeapi.h"
#include "odbc/odbcstatement.h"

#include "foxprorewriter.h"
#include "fredfixture.h"
#include "fredofficefixture.h"
#include "handlerfixture.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QTemporaryDir>
#include <QtTest>

namespace {

QDateTime pollStart()
{
    return QDateTime(QDate(2024, 3, 5), QTime(10, 0));
}

QDateTime pollEnd()
{
    return QDateTime(QDate(2024, 3, 6), QTime(9, 0));
}

} // namespace

// From end to end: the integration handler polls Fred Dispense (the FoxPro
// stand-in) and hands its scripts to the local database's queue procedure
// (the PostgreSQL stand-in); a peer asks whether Fred Dispense is active.
class TestFredHandler : public QObject
{
    Q_OBJECT

private:
    HandlerFixture agent;
    QTemporaryDir dir;
    QScopedPointer<FredFixture> fred;
    QScopedPointer<FredOfficeFixture> office;
    FredOfficeApi *officeApi = nullptr;
    FredApi *fredApi = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(agent.start(this), qPrintable(agent.failure));
        QVERIFY(FredFixture::installStandIn(agent.server.odbcIniFolder(), true));

        fred.reset(new FredFixture(dir.filePath(QStringLiteral("Fred"))));
        QVERIFY(fred->isValid());
        QVERIFY(fred->addScript(1, QDate(2024, 3, 5), {}, {{"pfirstname", " Ann"}, {"psex", "F"}}));
        QVERIFY(fred->addScript(2, QDate(2024, 3, 6)));
        QVERIFY(fred->addScript(3, QDate(2024, 3, 7)));
        // Fred Office's tables answer under a newer SQL Server driver name.
        QVERIFY2(agent.addPartnerDriver(OdbcStandIn::sqliteDriver()), qPrintable(agent.failure));
        const TSqlRewriter rewriter;
        OdbcStatement::setRewriteForTesting(
            [rewriter](const QString &sql) { return rewriter.rewrite(FoxProRewriter::rewrite(sql)); });
        office.reset(new FredOfficeFixture(dir.filePath(QStringLiteral("office.db"))));
        QVERIFY(office->addLine(1, pollStart().addSecs(60), {{"InvoiceNumber", "A-17"}, {"Code", "3TC2"}}));
        QVERIFY(office->addLine(2, pollStart().addSecs(60), {{"Code", "3TC1"}, {"Quantity", 3}}));
        QVERIFY(fred->insert("drugamt", {{"amtdcode", "3TC2"}, {"tpp", "77770002"}}));
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue("Integration/fredApiPath", fred->folder());
            settings->setValue("Integration/fredApiEnabled", true);
            Cipher cipher;
            settings->setValue("Integration/FredOfficeServerName", "127.0.0.1");
            settings->setValue("Integration/FredOfficeDatabaseName", office->path());
            settings->setValue("Integration/FredOfficeUsername", "office");
            settings->setValue("Integration/FredOfficePassword", cipher.encrypt("not-a-real-secret"));
            settings->setValue("Integration/FredOfficeEnabled", true);
        }
        agent.makeHandler(this);
        fredApi = agent.partner<FredApi>(QStringLiteral("fred"));
        QVERIFY(fredApi);
        QVERIFY(fredApi->isActive());
        officeApi = agent.partner<FredOfficeApi>(QStringLiteral("fredoffice"));
        QVERIFY(officeApi);
        QVERIFY2(officeApi->isActive(), qPrintable(officeApi->error()));
    }

    // Fred Office's invoices reach the invoice queue, their codes mapped
    // through Fred Dispense (active) and, where it has none, the shipped table.
    void invoicesReachTheQueue()
    {
        agent.server.clearRecords();
        QCOMPARE(agent.pollInvoices(pollStart(), pollEnd()), HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedInvoices();
        QCOMPARE(PgStandIn::column(queued, "InvoiceSourceID"), QStringList({"fredOffice-A-17"}));
        QCOMPARE(PgStandIn::column(queued, "ProductTPPs"), QStringList({"77770002|12734011000036103"}));
        QCOMPARE(PgStandIn::column(queued, "MatchNames"), QStringList({"3TC2|3TC1"}));
        QCOMPARE(PgStandIn::column(queued, "Quantities"), QStringList({"60.0000000000|90.0000000000"}));
    }

    void registeredAfterCorumLots()
    {
        const QList<QObject *> children = agent.handler->children();
        QCOMPARE(children.indexOf(agent.handler->integrations().value("corumlots").data()) + 1,
                 children.indexOf(fredApi));
        // Fred NXT comes between them in the handler's fixed order.
        QObject *fredNxt = agent.handler->integrations().value("frednxt").data();
        QCOMPARE(children.indexOf(fredApi) + 1, children.indexOf(fredNxt));
        QCOMPARE(children.indexOf(fredNxt) + 1, children.indexOf(officeApi));
    }

    void prescriptionsReachTheQueue()
    {
        agent.server.clearRecords();
        QCOMPARE(agent.pollPrescriptions(pollStart(), pollEnd()), HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedScripts();
        QCOMPARE(PgStandIn::column(queued, "IntegrationQueueSourceID"), QStringList({"fred-1", "fred-2"}));
        QCOMPARE(PgStandIn::column(queued, "PatientFirstName").first(), QStringLiteral("Ann"));
        QCOMPARE(PgStandIn::column(queued, "PatientSex").first(), QStringLiteral("Female"));
        QCOMPARE(PgStandIn::column(queued, "DoctorLastName").first(), QStringLiteral("Hopper"));
    }

    // A read that fails is not an empty window: the poll does not finish as
    // complete, so the window is read again later.
    void failedReadKeepsTheWindow()
    {
        agent.server.clearRecords();
        fredApi->setPath(dir.filePath(QStringLiteral("gone")));
        QCOMPARE(agent.pollPrescriptions(pollStart(), pollEnd()), HandlerFixture::Incomplete);
        QCOMPARE(agent.server.recordedScripts().size(), 0);
        fredApi->setPath(fred->folder());
    }

    // A peer asks whether Fred Dispense is active (20) and hears 21.
    void answersThePeersStatusQuestion()
    {
        QVERIFY(fredApi->isActive());
        agent.checkPeerStatusAnswer(20);
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredHandler)
#include "test_fredhandler.moc"
