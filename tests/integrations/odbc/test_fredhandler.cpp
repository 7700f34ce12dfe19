#include "core/integrationapi.h"
#include "database/database.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "odbc/fredapi.h"
#include "partnerlist.h"
#include "settings/appsettings.h"

#include "fredfixture.h"
#include "fredofficefixture.h"
#include "foxprorewriter.h"
#include "odbcstandin.h"
#include "tsqlrewriter.h"
#include "cipher/cipher.h"
#include "odbc/fredofficeapi.h"
#include "odbc/odbcstatement.h"
#include "peerstatuscheck.h"
#include "pgstandin.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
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

QStringList column(const QJsonArray &rows, const char *name)
{
    QStringList values;
    for (const QJsonValue &row : rows)
        values << row.toObject().value(QLatin1String(name)).toString();
    return values;
}

} // namespace

// From end to end: the integration handler polls Fred Dispense (the FoxPro
// stand-in) and hands its scripts to the local database's queue procedure
// (the PostgreSQL stand-in); a peer asks whether Fred Dispense is active.
class TestFredHandler : public QObject
{
    Q_OBJECT

private:
    PgStandIn server;
    QTemporaryDir dir;
    QScopedPointer<FredFixture> fred;
    QScopedPointer<FredOfficeFixture> office;
    FredOfficeApi *officeApi = nullptr;
    Database *database = nullptr;
    NetworkManager *network = nullptr;
    IntegrationHandler *handler = nullptr;
    FredApi *fredApi = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        new Logger(false, this);
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue("Integration/tavrinIntegrationNetworkingActive", false);
        }
        network = new NetworkManager(nullptr, this);
        database = new Database(this);
        database->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        server.setVersions(7, QStringLiteral("1.13.20"));
        QVERIFY(FredFixture::installStandIn(server.odbcIniFolder(), true));

        fred.reset(new FredFixture(dir.filePath(QStringLiteral("Fred"))));
        QVERIFY(fred->isValid());
        QVERIFY(fred->addScript(1, QDate(2024, 3, 5), {}, {{"pfirstname", " Ann"}, {"psex", "F"}}));
        QVERIFY(fred->addScript(2, QDate(2024, 3, 6)));
        QVERIFY(fred->addScript(3, QDate(2024, 3, 7)));
        // Fred Office's tables answer under a newer SQL Server driver name.
        QVERIFY(OdbcStandIn::addDriver(server.odbcIniFolder(), QStringLiteral("ODBC Driver 19 for SQL Server"),
                                       OdbcStandIn::sqliteDriver()));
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
        handler = new IntegrationHandler(this, nullptr, Partners::list());
        fredApi = qobject_cast<FredApi *>(handler->integrations().value(QStringLiteral("fred")).data());
        QVERIFY(fredApi);
        QVERIFY(fredApi->isActive());
        officeApi = qobject_cast<FredOfficeApi *>(handler->integrations().value(QStringLiteral("fredoffice")).data());
        QVERIFY(officeApi);
        QVERIFY2(officeApi->isActive(), qPrintable(officeApi->error()));
    }

    // Fred Office's invoices reach the invoice queue, their codes mapped
    // through Fred Dispense (active) and, where it has none, the shipped table.
    void invoicesReachTheQueue()
    {
        server.clearRecords();
        QSignalSpy finished(handler, &IntegrationHandler::invoicePollFinished);
        handler->pollInvoices(pollStart(), pollEnd(), false);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const QJsonArray queued = server.recordedInvoices();
        QCOMPARE(column(queued, "InvoiceSourceID"), QStringList({"fredOffice-A-17"}));
        QCOMPARE(column(queued, "ProductTPPs"), QStringList({"77770002|12734011000036103"}));
        QCOMPARE(column(queued, "MatchNames"), QStringList({"3TC2|3TC1"}));
        QCOMPARE(column(queued, "Quantities"), QStringList({"60.0000000000|90.0000000000"}));
    }

    void registeredAfterCorumLots()
    {
        QCOMPARE(handler->children().indexOf(handler->integrations().value("corumlots").data()) + 1,
                 handler->children().indexOf(fredApi));
        // Fred NXT comes between them in the handler's fixed order.
        QObject *fredNxt = handler->integrations().value("frednxt").data();
        QCOMPARE(handler->children().indexOf(fredApi) + 1, handler->children().indexOf(fredNxt));
        QCOMPARE(handler->children().indexOf(fredNxt) + 1, handler->children().indexOf(officeApi));
    }

    void prescriptionsReachTheQueue()
    {
        server.clearRecords();
        QSignalSpy finished(handler, &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptions(pollStart(), pollEnd(), false);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const QJsonArray queued = server.recordedScripts();
        QCOMPARE(column(queued, "IntegrationQueueSourceID"), QStringList({"fred-1", "fred-2"}));
        QCOMPARE(column(queued, "PatientFirstName").first(), QStringLiteral("Ann"));
        QCOMPARE(column(queued, "PatientSex").first(), QStringLiteral("Female"));
        QCOMPARE(column(queued, "DoctorLastName").first(), QStringLiteral("Hopper"));
    }

    // A read that fails is not an empty window: the poll does not finish as
    // complete, so the window is read again later.
    void failedReadKeepsTheWindow()
    {
        server.clearRecords();
        fredApi->setPath(dir.filePath(QStringLiteral("gone")));
        QSignalSpy finished(handler, &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptions(pollStart(), pollEnd(), false);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(server.recordedScripts().size(), 0);
        fredApi->setPath(fred->folder());
    }

    // A peer asks whether Fred Dispense is active (20) and hears 21.
    void answersThePeersStatusQuestion()
    {
        QVERIFY(fredApi->isActive());
        checkPeerStatusAnswer(network, database, 20);
    }
};

TAVRIN_TEST_CORE_MAIN(TestFredHandler)
#include "test_fredhandler.moc"
