#include "database/database.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "odbc/fredapi.h"
#include "partnerlist.h"
#include "rest/posworksstandalone.h"
#include "settings/appsettings.h"

#include "fredfixture.h"
#include "pgstandin.h"
#include "testenvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

QStringList column(const QJsonArray &rows, const char *name)
{
    QStringList values;
    for (const QJsonValue &row : rows)
        values << row.toObject().value(QLatin1String(name)).toString();
    return values;
}

} // namespace

// From end to end: invoice files in a folder, read by the handler's invoice
// poll, into the PostgreSQL stand-in's invoice queue; their barcodes mapped
// through Fred Dispense on its FoxPro stand-in.
class TestPosWorksStandaloneHandler : public QObject
{
    Q_OBJECT

private:
    PgStandIn server;
    QTemporaryDir dir;
    QScopedPointer<FredFixture> fred;
    Database *database = nullptr;
    IntegrationHandler *handler = nullptr;
    PosWorksStandalone *api = nullptr;
    QString folder;

private slots:
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        new Logger(false, this);
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue("Integration/tavrinIntegrationNetworkingActive", false);
        }
        new NetworkManager(nullptr, this);
        database = new Database(this);
        database->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(server.port()));
        server.setVersions(7, QStringLiteral("1.13.20"));
        QVERIFY(FredFixture::installStandIn(server.odbcIniFolder(), true));
        fred.reset(new FredFixture(dir.filePath(QStringLiteral("Fred"))));
        QVERIFY(fred->insert("drugapn", {{"dadcode", "PANA500"}, {"daapn", "9300001"}}));
        QVERIFY(fred->insert("drug", {{"dcode", "PANA500"}, {"dschedule", "2"}, {"dpacksize", 100}}));

        folder = dir.filePath(QStringLiteral("PurchaseInvoices"));
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/INV-1.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<PurchaseInvoice><OrderDate>2024-03-01</OrderDate><OrderNumber>INV-1</OrderNumber>"
                   "<Supplier><Name>Wholesaler</Name><Address>1 High St,Sydney,NSW,2000</Address></Supplier>"
                   "<LineItems><LineItem><DrugId>9300001</DrugId><DrugName>Paracetamol</DrugName>"
                   "<Quantity>2</Quantity></LineItem></LineItems></PurchaseInvoice>");
        file.close();
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue("Integration/fredApiPath", fred->folder());
            settings->setValue("Integration/fredApiEnabled", true);
            settings->setValue("Integration/PosWorksStandalonePath", folder);
            settings->setValue("Integration/PosWorksStandaloneEnabled", true);
        }
        handler = new IntegrationHandler(this, nullptr, Partners::list());
        api = qobject_cast<PosWorksStandalone *>(handler->integrations().value(QStringLiteral("posworksstandalone")).data());
        QVERIFY(api);
        QVERIFY(api->isActive());
    }

    void invoicesReachTheQueue()
    {
        server.clearRecords();
        const QDateTime today = QDateTime::currentDateTime();
        QSignalSpy finished(handler, &IntegrationHandler::invoicePollFinished);
        handler->pollInvoices(today.addDays(-1), today, false);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), true);
        const QJsonArray queued = server.recordedInvoices();
        QCOMPARE(column(queued, "InvoiceSourceID"), QStringList({"PosWorksStandalone-INV-1"}));
        QCOMPARE(column(queued, "MatchNames"), QStringList({"PANA500"}));
        QCOMPARE(column(queued, "SupplierCity"), QStringList({"Sydney"}));
    }

    // A folder that is gone (a share down) fails the poll: the window stays.
    void missingFolderKeepsTheWindow()
    {
        server.clearRecords();
        api->setDirectoryPath(folder + QStringLiteral("/gone"));
        const QDateTime today = QDateTime::currentDateTime();
        QSignalSpy finished(handler, &IntegrationHandler::invoicePollFinished);
        handler->pollInvoices(today.addDays(-1), today, false);
        QVERIFY(finished.wait(30000));
        QCOMPARE(finished.at(0).at(0).toBool(), false);
        QCOMPARE(server.recordedInvoices().size(), 0);
    }
};

TAVRIN_TEST_CORE_MAIN(TestPosWorksStandaloneHandler)
#include "test_posworksstandalonehandler.moc"
