#include "core/numbertext.h"
#include "core/partner.h"
#include "frednxt/frednxtofficeapi.h"
#include "odbc/corumclearapi.h"
#include "odbc/corumlotsapi.h"
#include "odbc/fredofficeapi.h"
#include "odbc/odbcstatement.h"
#include "odbc/posworksapi.h"
#include "odbc/rxoneapi.h"
#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"
#include "rest/posworksstandalone.h"
#include "rest/zapi.h"
#include "settings/appsettings.h"

#include "fredofficefixture.h"
#include "handlerfixture.h"
#include "odbcstandin.h"
#include "posworksfixture.h"
#include "rirestandin.h"
#include "tablefred.h"
#include "testenvironment.h"
#include "tsqlrewriter.h"
#include "zstandin.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMutex>
#include <QScopedPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

namespace {

QDateTime at(int hour)
{
    return QDateTime(QDate(2024, 3, 5), QTime(hour, 0));
}

// The windows of the identity tables: early and late overlap at 11:00
// (both ends are inclusive), all covers both, last is the one instant 12:00.
struct Window
{
    QDateTime from;
    QDateTime to;
};

Window window(const QString &name)
{
    if (name == QLatin1String("early"))
        return {at(10), at(11)};
    if (name == QLatin1String("late"))
        return {at(11), at(12)};
    if (name == QLatin1String("last"))
        return {at(12), at(12)};
    return {at(10), at(12)};
}

// How the partner's rows come back: as its statement orders them, or the
// other way round (a test-only change of the statement's ORDER BY). Fred
// Office's statement orders by number alone: its suppliers come in
// ascending key order, or reversed.
enum class RowOrder { AsStated, Reversed };

// What the statement hook does besides the T-SQL rewrite; set by the test
// before a read starts, read on the reading thread.
struct Hook
{
    QMutex mutex;
    RowOrder order = RowOrder::AsStated;
    bool breakSharedNumbers = false;
};

Hook &hook()
{
    static Hook h;
    return h;
}

QString hooked(const TSqlRewriter &rewriter, QString sql)
{
    QMutexLocker locker(&hook().mutex);
    if (hook().breakSharedNumbers && sql.startsWith(QLatin1String("SELECT DISTINCT")))
        return QStringLiteral("SELECT no_such_column FROM no_such_table");
    if (hook().order == RowOrder::Reversed) {
        sql.replace(QLatin1String("ORDER BY [InvoiceID] DESC"), QLatin1String("ORDER BY [InvoiceID] ASC"));
        sql.replace(QLatin1String("ORDER BY InvoiceNumber ASC"), QLatin1String("ORDER BY InvoiceNumber ASC, SupplierId DESC"));
    } else {
        sql.replace(QLatin1String("ORDER BY InvoiceNumber ASC"), QLatin1String("ORDER BY InvoiceNumber ASC, SupplierId ASC"));
    }
    return rewriter.rewrite(sql);
}

void setHook(RowOrder order, bool breakSharedNumbers = false)
{
    QMutexLocker locker(&hook().mutex);
    hook().order = order;
    hook().breakSharedNumbers = breakSharedNumbers;
}

// One invoice read of any integration, waited for; its records are the
// caller's.
struct InvoiceRead
{
    bool ok = false;
    QString reason;
    QList<IntegrationInvoiceItem *> items;
    ~InvoiceRead() { qDeleteAll(items); }
};

void readInvoices(IntegrationApi &api, const QDateTime &from, const QDateTime &to, InvoiceRead &read)
{
    QSignalSpy complete(&api, &IntegrationApi::getInvoicesComplete);
    QSignalSpy failed(&api, &IntegrationApi::getInvoicesFailed);
    api.getInvoices(from, to, false);
    QVERIFY(QTest::qWaitFor([&] { return complete.count() + failed.count() > 0; }, 20000));
    read.ok = complete.count() == 1;
    if (read.ok)
        read.items = complete.at(0).at(0).value<QList<IntegrationInvoiceItem *>>();
    else
        read.reason = failed.at(0).at(3).toString();
}

QStringList sourceIds(const QList<IntegrationInvoiceItem *> &items)
{
    QStringList ids;
    for (const IntegrationInvoiceItem *item : items)
        ids << item->invoiceSourceID();
    return ids;
}

// 2^53 - 1: the largest whole number a JSON number holds exactly.
constexpr double largestExactWhole = 9007199254740991.0;

QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

} // namespace

Q_DECLARE_METATYPE(RowOrder)

// Every record keeps one identity and its exact values, however the windows
// of its partner's reads overlap: invoices that share a number get the same
// source id in every read (POS Works and Fred Office on SQLite fixtures
// behind the real ODBC driver; Fred Office counts what it delivers), ids
// that are large whole numbers keep all their digits (Z Software against its
// stand-in, and a decimal column of an ODBC partner), Rire VEZ Erudad's
// orders are told apart by their number whatever its JSON type, and POS
// Works Standalone sends empty texts, not NULL, to the local database (the
// PostgreSQL stand-in). Fred Office publishes no content switches.
class TestRecordIdentity : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir dir;
    QScopedPointer<PosWorksFixture> posWorksTables;
    QScopedPointer<FredOfficeFixture> officeTables;
    TableFred fred;
    HandlerFixture agent;
    ZStandIn zStandIn;
    QScopedPointer<ZApi> z;
    RireStandIn rireStandIn;

    // What a read must give of each invoice the fixtures deliver: the key
    // that tells it apart (POS Works' Notes name the InvoiceID, Fred
    // Office's supplier its key), the hour it was received and the one
    // source id it has in every read.
    struct Expected
    {
        QString key;
        int hour;
        QString sourceId;
    };
    static QList<Expected> posWorksInvoices()
    {
        return {{"invoice 50", 12, "posworks-SAME-1"},
                {"invoice 51", 10, "posworks-SAME-1-51"},
                {"invoice 52", 11, "posworks-SAME-1-52"},
                {"invoice 60", 11, "posworks-ALONE-1"},
                {"invoice 46", 11, "posworks-SAME-2-46"}};
    }
    static QList<Expected> officeInvoices()
    {
        return {{"Supplier 3", 12, "fredOffice-SAME-1"},
                {"Supplier 5", 11, "fredOffice-SAME-1-5"},
                {"Supplier 7", 10, "fredOffice-SAME-1-7"},
                {"Supplier 9", 11, "fredOffice-ALONE-1"},
                {"Supplier 4", 11, "fredOffice-SAME-2-4"}};
    }

    // Three invoices "SAME-1" whose lowest InvoiceID (50) is received last;
    // "ALONE-1" shares its number with none; "SAME-2" is shared with a
    // cancelled invoice (45) that the reads never deliver.
    void fillPosWorks()
    {
        PosWorksFixture &f = *posWorksTables;
        const auto line = [&](int invoice, const char *number, int hour, int cancelled = 0) {
            return f.addInvoiceLine(invoice, invoice * 10, {{"InvoiceNumber", number}, {"DateReceived", at(hour)},
                                                            {"Notes", QStringLiteral("invoice %1").arg(invoice)},
                                                            {"Cancelled", cancelled}});
        };
        QVERIFY(line(50, "SAME-1", 12));
        QVERIFY(line(51, "SAME-1", 10));
        QVERIFY(line(52, "SAME-1", 11));
        QVERIFY(line(60, "ALONE-1", 11));
        QVERIFY(line(45, "SAME-2", 10, 1));
        QVERIFY(line(46, "SAME-2", 11));
        // A second line of 51: one invoice, two lines.
        QVERIFY(f.addInvoiceLine(51, 511, {{"InvoiceNumber", "SAME-1"}, {"DateReceived", at(10)}, {"Notes", "invoice 51"}}));
    }

    // Three suppliers' invoices "SAME-1", the lowest key (3) modified last;
    // "ALONE-1"; "SAME-2" of supplier 4, whose number supplier 2's open
    // invoice also holds.
    void fillFredOffice()
    {
        FredOfficeFixture &f = *officeTables;
        const auto line = [&](int lineId, int invoice, const char *number, int supplier, int hour, int closed = 1) {
            return f.addLine(lineId, at(hour), {{"InvoiceId", invoice}, {"InvoiceNumber", number},
                                                {"SupplierId", supplier}, {"IsClosed", closed}});
        };
        QVERIFY(line(1, 1, "SAME-1", 7, 10));
        QVERIFY(line(2, 2, "SAME-1", 3, 12));
        QVERIFY(line(3, 3, "SAME-1", 5, 11));
        QVERIFY(line(4, 4, "ALONE-1", 9, 11));
        QVERIFY(line(5, 5, "SAME-2", 2, 10, 0));
        QVERIFY(line(6, 6, "SAME-2", 4, 11));
    }

    // Reads the windows one after the other with a new integration each
    // time (nothing carried over from read to read): each window gives
    // exactly the invoices received in it, each with its one id, and no id
    // twice. delivered: how many the last read gave.
    void checkWindows(const std::function<IntegrationApi *()> &make, const QList<Expected> &invoices,
                      const std::function<QString(const IntegrationInvoiceItem &)> &keyOf, const QStringList &windows,
                      int *delivered = nullptr)
    {
        for (const QString &name : windows) {
            const Window w = window(name);
            QStringList expected;
            for (const Expected &invoice : invoices) {
                if (at(invoice.hour) >= w.from && at(invoice.hour) <= w.to)
                    expected << invoice.key + QStringLiteral(": ") + invoice.sourceId;
            }
            QScopedPointer<IntegrationApi> api(make());
            InvoiceRead read;
            readInvoices(*api, w.from, w.to, read);
            QVERIFY2(read.ok, qPrintable(read.reason));
            QStringList seen;
            for (const IntegrationInvoiceItem *item : qAsConst(read.items))
                seen << keyOf(*item) + QStringLiteral(": ") + item->invoiceSourceID();
            expected.sort();
            seen.sort();
            QCOMPARE(seen, expected);
            const QStringList ids = sourceIds(read.items);
            QCOMPARE(QSet<QString>(ids.begin(), ids.end()).size(), ids.size());
            if (delivered)
                *delivered = read.items.size();
        }
    }

    // The agent's handler with POS Works Standalone alone, reading one
    // invoice file; made before the partners' driver is listed, so that the
    // local database keeps the PostgreSQL stand-in's.
    void startAgent()
    {
        const QString folder = dir.filePath(QStringLiteral("PurchaseInvoices"));
        QVERIFY(QDir().mkpath(folder));
        QFile file(folder + QStringLiteral("/PO-7.xml"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<PurchaseInvoice><OrderDate>2024-03-01</OrderDate><OrderNumber>PO-7</OrderNumber>"
                   "<Supplier><Name>Wholesaler</Name><Address>1 High St</Address></Supplier>"
                   "<LineItems><LineItem><DrugId>9300001</DrugId><DrugName>Paracetamol</DrugName>"
                   "<Quantity>2</Quantity></LineItem></LineItems></PurchaseInvoice>");
        file.close();
        {
            QScopedPointer<QSettings> settings(AppSettings::open());
            settings->setValue("Integration/PosWorksStandalonePath", folder);
            settings->setValue("Integration/PosWorksStandaloneEnabled", true);
        }
        Partner standalone;
        standalone.make = [this](QObject *parent, const QList<IntegrationApi *> &) {
            return new PosWorksStandalone(&fred, parent);
        };
        standalone.publishedName = QStringLiteral("PosWorksStandaloneApi");
        agent.makeHandler(this, PartnerList{standalone});
    }

    PosWorksApi *newPosWorks()
    {
        auto *api = new PosWorksApi;
        api->setServerName(QStringLiteral("127.0.0.1"));
        return api;
    }

    FredOfficeApi *newFredOffice()
    {
        auto *api = new FredOfficeApi(&fred);
        api->setServerName(QStringLiteral("127.0.0.1"));
        api->setDatabaseName(officeTables->path());
        api->setUsername(QStringLiteral("office"));
        api->setPassword(QStringLiteral("not-a-real-secret"));
        return api;
    }

private slots:
    void initTestCase()
    {
        // The local database on PostgreSQL under the SQL Server driver's
        // name; the partners' SQLite fixtures under a newer one, which the
        // partner objects made from now on pick.
        QVERIFY2(agent.start(this), qPrintable(agent.failure));
        startAgent();
        QVERIFY2(agent.addPartnerDriver(OdbcStandIn::sqliteDriver()), qPrintable(agent.failure));
        const TSqlRewriter rewriter({}, QStringLiteral("Integrations"));
        OdbcStatement::setRewriteForTesting([rewriter](const QString &sql) { return hooked(rewriter, sql); });

        // POS Works names its database "Integrations": a file in the
        // working folder.
        QVERIFY(QDir::setCurrent(dir.path()));
        posWorksTables.reset(new PosWorksFixture(dir.path()));
        QVERIFY2(posWorksTables->isValid(), qPrintable(posWorksTables->lastError()));
        fillPosWorks();
        officeTables.reset(new FredOfficeFixture(dir.filePath(QStringLiteral("office.db"))));
        QVERIFY2(officeTables->isValid(), qPrintable(officeTables->lastError()));
        fillFredOffice();

        QVERIFY(zStandIn.start());
        z.reset(new ZApi);
        QVERIFY(loginToStandIn(*z, zStandIn));
        QVERIFY(rireStandIn.start());
    }

    void init()
    {
        setHook(RowOrder::AsStated);
        agent.log.clear();
    }

    void invoiceIdsOverWindows_data()
    {
        QTest::addColumn<QStringList>("windows");
        QTest::addColumn<RowOrder>("order");
        QTest::newRow("overlapping windows") << QStringList{"early", "late"} << RowOrder::AsStated;
        QTest::newRow("overlapping windows, the later first") << QStringList{"late", "early"} << RowOrder::AsStated;
        QTest::newRow("one window twice") << QStringList{"early", "early"} << RowOrder::AsStated;
        QTest::newRow("a window and one inside it") << QStringList{"all", "last", "all"} << RowOrder::AsStated;
        QTest::newRow("rows in reversed order") << QStringList{"all", "early", "late"} << RowOrder::Reversed;
    }

    // POS Works: the lowest InvoiceID of a number keeps the number alone,
    // whichever window holds it and in whatever order the rows come.
    void invoiceIdsOverWindows()
    {
        QFETCH(QStringList, windows);
        QFETCH(RowOrder, order);
        setHook(order);
        checkWindows([this] { return newPosWorks(); }, posWorksInvoices(),
                     [](const IntegrationInvoiceItem &item) { return item.notes(); }, windows);
    }

    void supplierIdsOverWindows_data() { invoiceIdsOverWindows_data(); }

    // Fred Office: the lowest supplier key of a number keeps the number
    // alone; the count line counts the invoices delivered.
    void supplierIdsOverWindows()
    {
        QFETCH(QStringList, windows);
        QFETCH(RowOrder, order);
        setHook(order);
        int delivered = -1;
        checkWindows([this] { return newFredOffice(); }, officeInvoices(),
                     [](const IntegrationInvoiceItem &item) { return item.supplierOrganisationName(); }, windows,
                     &delivered);
        if (QTest::currentTestFailed())
            return;
        const Window last = window(windows.last());
        const QString prefix =
            QScopedPointer<FredOfficeApi>(newFredOffice())->logPrefix(QStringLiteral("getInvoices"), last.from, last.to);
        const QStringList found = agent.log.linesAfter(prefix).filter(QStringLiteral("Found"));
        QVERIFY(!found.isEmpty());
        for (const QString &line : found)
            QCOMPARE(line, QStringLiteral("    Found %1 invoice(s)").arg(delivered));
    }

    // The further statement fails: the read fails (the window is read
    // again), it never delivers ids made without it.
    void sharedNumbersUnreadable()
    {
        setHook(RowOrder::AsStated, true);
        for (IntegrationApi *api : {static_cast<IntegrationApi *>(newPosWorks()), static_cast<IntegrationApi *>(newFredOffice())}) {
            QScopedPointer<IntegrationApi> owned(api);
            agent.log.clear();
            InvoiceRead read;
            readInvoices(*api, at(10), at(12), read);
            QVERIFY(!read.ok);
            QVERIFY2(read.reason.contains(QStringLiteral("share a number")), qPrintable(read.reason));
            QCOMPARE(agent.log.count(QStringLiteral("    FAILED: Unable to read the invoices that share a number: ")), 1);
            QVERIFY(!agent.log.contains(QStringLiteral("COMPLETE")));
        }
    }

    // A decimal column (SQL Server's decimal and FoxPro's numeric arrive as
    // doubles) keeps its whole number's digits in an analytics row.
    void wholeNumbersOfAnOdbcPartner()
    {
        QVERIFY(posWorksTables->addProScript(900, {{"DispensedDate", at(15)}, {"Quantity", 1000000.0},
                                                   {"PackSize", 12000000.0}}));
        QScopedPointer<PosWorksApi> api(newPosWorks());
        QSignalSpy complete(api.data(), &IntegrationApi::dataExtractionComplete);
        api->extractScriptData(at(15), at(15), false, nullptr, QStringLiteral("token"));
        QCOMPARE(complete.count(), 1);
        QFile file(complete.at(0).at(0).toString());
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QJsonArray rows = QJsonDocument::fromJson(file.readAll()).array();
        QCOMPARE(rows.size(), 1);
        QCOMPARE(rows.at(0).toObject().value(QStringLiteral("SQUANTITY")).toString(), QStringLiteral("1000000"));
    }

    void zIds_data()
    {
        QTest::addColumn<double>("id");
        QTest::addColumn<QString>("digits");
        QTest::newRow("999999") << 999999.0 << "999999";
        QTest::newRow("1000000") << 1000000.0 << "1000000";
        QTest::newRow("12000000") << 12000000.0 << "12000000";
        QTest::newRow("300000000") << 300000000.0 << "300000000";
        QTest::newRow("2^53 - 1") << largestExactWhole << "9007199254740991";
    }

    // Z Software's script poll (both variants): the ids in the queries, the
    // source id and the script number carry every digit, and the patient
    // and the stock are found by them.
    void zIds()
    {
        QFETCH(double, id);
        QFETCH(QString, digits);
        ZApi &api = *z;
        zStandIn.reset(api);
        zStandIn.answer("/Api/Script/Query",
                        json({QJsonObject{{"id", id}, {"patientID", id}, {"drugDispensedID", id}, {"scriptNo", id},
                                          {"active", true}, {"quantity", 1}}}));
        zStandIn.answer("/Api/Client/DispenseInfo", json({QJsonObject{{"id", id}, {"firstName", "Ann"}}}));
        zStandIn.answer("/Api/Stock/Query", json({QJsonObject{{"id", id}, {"name", "Drug"}}}));
        const QDateTime from = at(10);
        const QDateTime to = at(12);

        ZReadResult<IntegrationItem> poll;
        waitForRead<IntegrationItem>(api, [&] { api.getScripts(from, to, true); }, &IntegrationApi::getScriptsComplete,
                                     &IntegrationApi::getScriptsFailed, poll);
        QVERIFY(poll.ok);
        bool ok = false;
        const QList<IntegrationItem *> calculator = api.getScriptsSync(from, to, nullptr, &ok);
        const auto cleanup = qScopeGuard([&] { qDeleteAll(calculator); });
        QVERIFY(ok);
        for (const IntegrationItem *item : {poll.items.value(0), calculator.value(0)}) {
            QVERIFY(item);
            QCOMPARE(item->integrationQueueSourceID(), QStringLiteral("zID-") + digits);
            QCOMPARE(item->scriptNumber(), digits);
            QCOMPARE(item->patientFirstName(), QStringLiteral("Ann"));
            QCOMPARE(item->matchName(), QStringLiteral("Drug"));
        }
        for (const HttpRequest &request : zStandIn.requestsTo("/Api/Client/DispenseInfo"))
            QCOMPARE(ZStandIn::values(request, QStringLiteral("ClientIDs")), QStringList{digits});
        for (const HttpRequest &request : zStandIn.requestsTo("/Api/Stock/Query"))
            QCOMPARE(ZStandIn::values(request, QStringLiteral("StockID")), QStringList{digits});
        QCOMPARE(zStandIn.requestsTo("/Api/Client/DispenseInfo").size(), 2);
    }

    void zInvoiceIds_data() { zIds_data(); }

    // Z Software's invoice poll: order ids, stock ids, the order number,
    // the invoice number in the source id and the notes, all in full; the
    // order's line joins it and its stock is found.
    void zInvoiceIds()
    {
        QFETCH(double, id);
        QFETCH(QString, digits);
        ZApi &api = *z;
        zStandIn.reset(api);
        zStandIn.answer("/Api/Order/Stocks",
                        json({QJsonObject{{"orderId", id}, {"orderNo", id}, {"invoiceNo", id}, {"receivedQty", 2},
                                          {"name", "Drug"}, {"id", id}, {"scheduleCode", "S4"}}}));
        zStandIn.answer("/Api/Order/Query",
                        json({QJsonObject{{"orderNo", id}, {"receivedDate", "2024-03-05T11:00:00"},
                                          {"orderSupplier", QJsonObject{{"supplierName", "Sigma"}}}}}));
        zStandIn.answer("/Api/Stock/Ethical",
                        json({QJsonObject{{"id", id}, {"amt", QJsonObject{{"tppId", id}}}, {"quantity", 3}}}));
        InvoiceRead read;
        readInvoices(api, at(10), at(12), read);
        QVERIFY2(read.ok, qPrintable(read.reason));
        QCOMPARE(read.items.size(), 1);
        const IntegrationInvoiceItem *item = read.items.first();
        QCOMPARE(item->invoiceSourceID(), QStringLiteral("z-%1|z-%1").arg(digits));
        QCOMPARE(item->invoiceNumber(), digits);
        QCOMPARE(item->notes(), QStringLiteral("Invoice #: ") + digits);
        QCOMPARE(item->productLines().size(), 1);
        QCOMPARE(item->productLines().first().ProductTPP, digits);
        QCOMPARE(item->productLines().first().Quantity, 6.0);
        QCOMPARE(ZStandIn::values(zStandIn.requestsTo("/Api/Order/Query").value(0), QStringLiteral("OrderIds")),
                 QStringList{digits});
        QCOMPARE(ZStandIn::values(zStandIn.requestsTo("/Api/Stock/Ethical").value(0), QStringLiteral("StockID")),
                 QStringList{digits});
    }

    // Rire VEZ Erudad: the order 4101 given as a number and as a text is one
    // invoice with all its lines; two orders without a number stay two,
    // each with an id of its own and a log line.
    void rireOrders()
    {
        FredNxtOfficeApi api;
        rireStandIn.reset();
        rireStandIn.configure(api);
        const auto line = [](const QJsonValue &order, const char *barcode, const char *invoice) {
            QJsonObject object{{"Barcode", barcode}, {"InvoiceQty", 1}, {"PackSize", 1},
                               {"InvoiceDate", "2024-03-05T10:00:00"}, {"InvoiceNoCode", invoice}, {"SupplierId", "SIG"}};
            if (!order.isUndefined())
                object.insert(QStringLiteral("OrderNoCode"), order);
            return object;
        };
        rireStandIn.orders(QJsonArray{line(4101, "b1", "INV-1"), line("4101", "b2", "INV-1"),
                                      line(QJsonValue::Null, "b1", "INV-A"), line(QJsonValue::Undefined, "b2", "INV-B")});
        for (const char *barcode : {"b1", "b2"})
            rireStandIn.drug(QLatin1String(barcode),
                             QJsonObject{{"Description", barcode}, {"Drug", QJsonObject{{"FredDrugCode", barcode}}}});
        rireStandIn.vendor(QStringLiteral("SIG"), QJsonArray{QJsonObject{{"Name", "Sigma"}}});
        ImportResult result;
        runImport(api, at(10), at(12), result);
        QVERIFY(result.ok);
        QStringList ids = sourceIds(result.items);
        ids.sort();
        QCOMPARE(ids, (QStringList{"fredNxtOffice-4101", "fredNxtOffice-|SIG|INV-A", "fredNxtOffice-|SIG|INV-B"}));
        for (const IntegrationInvoiceItem *item : qAsConst(result.items)) {
            const bool numbered = item->invoiceSourceID() == QLatin1String("fredNxtOffice-4101");
            QCOMPARE(item->productLines().size(), numbered ? 2 : 1);
            QCOMPARE(item->invoiceNumber(), numbered ? QStringLiteral("4101") : QString(""));
        }
        QCOMPARE(agent.log.count(QStringLiteral("Order without a number")), 2);
        QVERIFY(agent.log.contains(QStringLiteral("Order without a number (supplier \"SIG\", invoice \"INV-A\"): "
                                             "queued as fredNxtOffice-|SIG|INV-A")));
    }

    // POS Works Standalone: what the file does not give, and what it has no
    // place for, reaches the local database as empty text.
    void standaloneEmptyTexts()
    {
        agent.server.clearRecords();
        const QDateTime now = QDateTime::currentDateTime();
        QCOMPARE(agent.pollInvoices(now.addDays(-1), now), HandlerFixture::Complete);
        const QJsonArray queued = agent.server.recordedInvoices();
        QCOMPARE(queued.size(), 1);
        const QJsonObject invoice = queued.first().toObject();
        QCOMPARE(invoice.value(QStringLiteral("InvoiceSourceID")).toString(), QStringLiteral("PosWorksStandalone-PO-7"));
        QCOMPARE(invoice.value(QStringLiteral("SupplierAddress")).toString(), QStringLiteral("1 High St"));
        for (const char *field : {"SupplierMobilePhone", "SupplierContactName", "SupplierPremise", "Notes", "SupplierCity",
                                  "SupplierState", "SupplierPostCode", "SupplierWorkPhone", "SupplierEmail"}) {
            const QJsonValue value = invoice.value(QLatin1String(field));
            QVERIFY2(value.isString() && value.toString().isEmpty(), field);
        }
    }

    // The switches of the content kinds are published by the ODBC partners
    // whose dialogs show them; Fred Office reads invoices only and has none.
    void contentSwitches_data()
    {
        QTest::addColumn<QString>("partner");
        QTest::addColumn<bool>("published");
        QTest::newRow("Fred Office") << "fredoffice" << false;
        QTest::newRow("POS Works") << "posworks" << true;
        QTest::newRow("Corum LOTS") << "corumlots" << true;
        QTest::newRow("Corum Clear") << "corumclear" << true;
        QTest::newRow("RxOne") << "rxone" << true;
    }

    void contentSwitches()
    {
        QFETCH(QString, partner);
        QFETCH(bool, published);
        QScopedPointer<OdbcIntegration> api;
        if (partner == QLatin1String("fredoffice"))
            api.reset(new FredOfficeApi(&fred));
        else if (partner == QLatin1String("posworks"))
            api.reset(new PosWorksApi);
        else if (partner == QLatin1String("corumlots"))
            api.reset(new CorumLotsApi);
        else if (partner == QLatin1String("corumclear"))
            api.reset(new CorumClearApi);
        else
            api.reset(new RxOneApi);
        QCOMPARE(api->dispensingName(), partner);
        for (const char *name : {"prescriptionsEnabled", "invoicesEnabled"})
            QCOMPARE(api->metaObject()->indexOfProperty(name) >= 0, published);
        for (const char *name : {"active", "enabled", "serverName"})
            QVERIFY(api->metaObject()->indexOfProperty(name) >= 0);
    }

    // The rule every number that may name something follows.
    void numberTexts_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("a million") << QVariant(1e6) << "1000000";
        QTest::newRow("2^53 - 1") << QVariant(largestExactWhole) << "9007199254740991";
        QTest::newRow("past 2^63") << QVariant(1e20) << "100000000000000000000";
        QTest::newRow("negative") << QVariant(-12000000.0) << "-12000000";
        QTest::newRow("minus zero") << QVariant(-0.0) << "0";
        QTest::newRow("a half") << QVariant(2.5) << "2.5";
        QTest::newRow("float") << QVariant(300000000.0f) << "300000000";
        QTest::newRow("whole as an integer") << QVariant(qlonglong(1000000)) << "1000000";
        QTest::newRow("NULL decimal") << QVariant(QVariant::Double) << "";
        QTest::newRow("text") << QVariant(QStringLiteral("1e+06")) << "1e+06";
    }

    void numberTexts()
    {
        QFETCH(QVariant, value);
        QFETCH(QString, text);
        QCOMPARE(NumberText::of(value), text);
    }
};

TAVRIN_TEST_CORE_MAIN(TestRecordIdentity)
#include "test_recordidentity.moc"
