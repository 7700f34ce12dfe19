/*
 * Runs a real handler through HandlerFixture and checks that a purchase invoice file in the
 * PosWorksStandalone folder ends up as a queued invoice record, with its barcode resolved to a
 * drug code through the FredFixture tables. initTestCase seeds those tables, writes the file and
 * the integration settings, and only then builds the handler, which reads them when it is made.
 * Both tests share that handler, and the second one repoints its folder.
 */
#include "odbc/fredapi.h"
#include "rest/posworksstandalone.h"

#include "fredfixture.h"
#include "handlerfixture.h"
#include "testenvironment.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

// From end to end: invoice files in a folder, read by the handler's invoice
// poll, into the PostgreSQL stand-in's invoice queue; their barcodes mapped
// through Fred Dispense on its FoxPro stand-in.
class TestPosWorksStandaloneHandler : public QObject
{
    Q_OBJECT

private:
    HandlerFixture agent;
    QTemporaryDir dir;
    QScopedPointer<FredFixture> fred;
    PosWorksStandalone *api = nullptr;
    QString folder;

private slots:
    void initTestCase()
    {
        QVERIFY2(agent.start(this), qPrintable(agent.failure));
        QVERIFY(FredFixture::installStandIn(agent.server.odbcIniFolder(), true));
        fred.reset(new FredFixture(dir.filePath(QStringLiteral("Fred"))));
        // Maps barcode 9300001, the invoice's DrugId, to code PANA500, which is what MatchNames
        // must show for the queued line.
        QVERIFY(fred->insert("drugapn", {{"dadcode", "PANA500"}, {"daapn", "9300001"}}));
        QVERIFY(fred->insert("drug", {{"dcode", "PANA500"}, {"dschedule", "2"}, {"dpacksize", 100}}));

        folder = dir.filePath(QStringLiteral("PurchaseInvoices"));
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/INV-1.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // OrderNumber INV-1 becomes the InvoiceSourceID PosWorksStandalone-INV-1, and Sydney, the
        // second comma field of the supplier Address, becomes SupplierCity.
        file.write("<PurchaseInvoice><OrderDate>2024-03-01</OrderDate><OrderNumber>INV-1</OrderNumber>"
                   "<Supplier><Name>Wholesaler</Name><Address>1 High St,Sydney,NSW,2000</Address></Supplier>"
                   "<LineItems><LineItem><DrugId>9300001</DrugId><DrugName>Paracetamol</DrugName>"
                   "<Quantity>2</Quantity></LineItem></LineItems></PurchaseInvoice>");
        file.close();
        {
            // Scoped so this QSettings is destroyed, and its values written out, before
            // makeHandler opens settings of its own.
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue("Integration/fredApiPath", fred->folder());
            settings->setValue("Integration/fredApiEnabled", true);
            settings->setValue("Integration/PosWorksStandalonePath", folder);
            settings->setValue("Integration/PosWorksStandaloneEnabled", true);
        }
        agent.makeHandler(this);
        api = agent.partner<PosWorksStandalone>(QStringLiteral("posworksstandalone"));
        QVERIFY(api);
        QVERIFY(api->isActive());
    }

    void invoicesReachTheQueue()
    {
        // Clears earlier records, so the lists below hold only what this poll queued.
        agent.server.clearRecords();
        const QDateTime today = QDateTime::currentDateTime();
        QCOMPARE(agent.pollInvoices(today.addDays(-1), today), HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedInvoices();
        QCOMPARE(PgStandIn::column(queued, "InvoiceSourceID"), QStringList({"PosWorksStandalone-INV-1"}));
        QCOMPARE(PgStandIn::column(queued, "MatchNames"), QStringList({"PANA500"}));
        QCOMPARE(PgStandIn::column(queued, "SupplierCity"), QStringList({"Sydney"}));
    }

    // A folder that is gone (a share down) fails the poll: the window stays.
    void missingFolderKeepsTheWindow()
    {
        agent.server.clearRecords();
        // Repoints the shared integration at a folder that does not exist; QtTest runs slots in
        // declaration order, so no later test sees this change.
        api->setDirectoryPath(folder + QStringLiteral("/gone"));
        const QDateTime today = QDateTime::currentDateTime();
        QCOMPARE(agent.pollInvoices(today.addDays(-1), today), HandlerFixture::Incomplete);
        QCOMPARE(agent.server.recordedInvoices().size(), 0);
    }
};

TAVRIN_TEST_CORE_MAIN(TestPosWorksStandaloneHandler)
#include "test_posworksstandalonehandler.moc"
