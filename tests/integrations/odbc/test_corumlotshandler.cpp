#include "cipher/cipher.h"
#include "core/integrationapi.h"
#include "database/database.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "partnerlist.h"
#include "odbc/corumlotsapi.h"
#include "odbc/odbcstatement.h"
#include "settings/appsettings.h"

#include "lotsfixture.h"
#include "odbcstandin.h"
#include "peertestkit.h"
#include "pgstandin.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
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

QStringList column(const QJsonArray &rows, const char *name)
{
    QStringList values;
    for (const QJsonValue &row : rows)
        values << row.toObject().value(QLatin1String(name)).toString();
    return values;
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
    PgStandIn server;
    QTemporaryDir dir;
    QScopedPointer<LotsFixture> fixture;
    Database *database = nullptr;
    NetworkManager *network = nullptr;
    IntegrationHandler *handler = nullptr;
    CorumLotsApi *lots = nullptr;

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        new Logger(false, this);
        {
            // Peers only over loopback links: no discovery broadcast.
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue("Integration/tavrinIntegrationNetworkingActive", false);
        }
        network = new NetworkManager(nullptr, this);
        database = new Database(this);
        server.serve(*database);

        // The partner's driver joins the list after the local database chose
        // its own, under a newer driver name that the integration will pick.
        QVERIFY(OdbcStandIn::addDriver(server.odbcIniFolder(), QStringLiteral("ODBC Driver 19 for SQL Server"),
                                       OdbcStandIn::sqliteDriver()));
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
        handler = new IntegrationHandler(this, nullptr, Partners::list());
        lots = qobject_cast<CorumLotsApi *>(handler->integrations().value(QStringLiteral("corumlots")).data());
        QVERIFY(lots);
        QCOMPARE(lots->driver(), QStringLiteral("ODBC Driver 19 for SQL Server"));
        QCOMPARE(database->driver(), QString::fromLatin1(PgStandIn::driverName));
        QVERIFY2(lots->isActive(), qPrintable(lots->error()));
    }

    void registeredAfterCorumClear()
    {
        QCOMPARE(handler->children().indexOf(handler->integrations().value("corumclear").data()) + 1,
                 handler->children().indexOf(lots));
    }

    void prescriptionsReachTheQueue()
    {
        server.clearRecords();
        QSignalSpy finished(handler, &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptions(pollStart(), pollEnd(), false);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const QJsonArray queued = server.recordedScripts();
        QCOMPARE(column(queued, "IntegrationQueueSourceID"), QStringList({"corumLots-1", "corumLots-2"}));
        QCOMPARE(column(queued, "PatientFirstName").first(), QStringLiteral("Ann"));
        QCOMPARE(column(queued, "PatientSex").first(), QStringLiteral("Female"));
        QCOMPARE(column(queued, "ScriptNumber"), QStringList({"S000001", "S000002"}));
    }

    void invoicesReachTheQueue()
    {
        server.clearRecords();
        QSignalSpy finished(handler, &IntegrationHandler::invoicePollFinished);
        handler->pollInvoices(pollStart(), pollEnd(), false);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const QJsonArray queued = server.recordedInvoices();
        QCOMPARE(column(queued, "InvoiceSourceID"), QStringList({"corumLots-17"}));
        QCOMPARE(column(queued, "InvoiceNumber"), QStringList({"INV-17"}));
    }

    // A peer asks whether Corum LOTS is active (18) and hears 19: "true"
    // only while it is active and the local database is authorised.
    void answersThePeersStatusQuestion()
    {
        RawPeer peer;
        QVERIFY(peer.connectTo(network->serverPort()));
        peer.write(Cbor::greeting("till-1"));
        const quint16 port = peer.socket.localPort();
        QVERIFY(QTest::qWaitFor([&] { return network->hasConnection(QHostAddress::LocalHost, port); }, 5000));

        QVERIFY(database->checkVersion() && lots->isActive());
        peer.write(Cbor::message(18, "?"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(19, QStringLiteral("true"))));

        database->setDbAuthorized(false);
        peer.write(Cbor::message(17, "?") + Cbor::message(19, "?") + Cbor::message(18, "?"));
        QTRY_VERIFY(peer.messages().contains(qMakePair(19, QStringLiteral("false"))));
        QTest::qWait(100);
        int answers = 0;
        for (const auto &message : peer.messages())
            answers += message.first == 19 ? 1 : 0;
        QCOMPARE(answers, 2); // 17 and 19 get none
        QVERIFY(database->checkVersion());
    }

    // A read that fails is not an empty window: the poll does not finish
    // as complete, so the window is read again later.
    void failedReadIsNotAnEmptyWindow()
    {
        server.clearRecords();
        QVERIFY(fixture->makeAmtDataFailOnRead());
        QSignalSpy finished(handler, &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptions(pollStart(), pollEnd(), false);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(server.recordedScripts().size(), 0);
    }
};

TAVRIN_TEST_CORE_MAIN(TestCorumLotsHandler)
#include "test_corumlotshandler.moc"
