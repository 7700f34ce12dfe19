// The stand-ins of the stall runs, one per line of the partner list: each
// starts the partner's stand-in as the partner's own tests do, stores the
// settings that make the partner active against it, and puts its gate where
// the partner's replies come from (the HTTP or SOAP server, the statement
// hook of the ODBC partners).
#include "partnerstalls.h"

#include "cipher/cipher.h"
#include "frednxt/frednxtapi.h"
#include "frednxt/frednxtofficeapi.h"
#include "frednxt/jobs/integrationmanager.h"
#include "minfos/minfosapi.h"
#include "minfos/serviceaccess.h"
#include "odbc/corumclearapi.h"
#include "odbc/odbcstatement.h"
#include "rest/compounddirect.h"
#include "rest/zapi.h"
#include "settings/appsettings.h"

#include "compounddirectstandin.h"
#include "corumclearfixture.h"
#include "fredfixture.h"
#include "fredofficefixture.h"
#include "foxprorewriter.h"
#include "httpserver.h"
#include "lotsfixture.h"
#include "minfosinvoicefixture.h"
#include "minfosscriptfixture.h"
#include "minfosstandin.h"
#include "odbcstandin.h"
#include "posworksfixture.h"
#include "rxonefixture.h"
#include "tsqlrewriter.h"
#include "zstandin.h"

#include <QDir>
#include <QScopedPointer>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>

namespace PartnerStalls {
namespace {

// Opens the application settings once and writes each pair in list order, so a key listed twice
// ends with its later value. The scoped pointer deletes the settings object when the function
// returns.
void store(const QList<QPair<QString, QVariant>> &values)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    for (const auto &value : values)
        settings->setValue(value.first, value.second);
}

QString encrypted(const QString &secret)
{
    return Cipher().encrypt(secret);
}

// Every statement of an ODBC partner passes the gate on the thread that
// prepares it, then the partner's dialect is turned into the stand-in's.
void gateStatements(StandInGate *gate, std::function<QString(const QString &)> dialect)
{
    OdbcStatement::setRewriteForTesting([gate, dialect](const QString &sql) {
        gate->passBlocking();
        // An empty function, as CorumClearStandIn passes with {}, leaves the SQL text unchanged.
        return dialect ? dialect(sql) : sql;
    });
}

// A partner database as a SQLite file behind the SQLite ODBC driver.
class SqliteStandIn : public StandIn
{
protected:
    QTemporaryDir dir;

    // Registers the SQLite ODBC driver under the SQL Server name. When that fails, it fills why
    // and returns false, and every caller returns before making its fixture.
    bool registerDriver(QString *why)
    {
        if (OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver()))
            return true;
        *why = QStringLiteral("no SQLite ODBC driver");
        return false;
    }
};

class CorumClearStandIn : public StandIn
{
    CorumClearFixture fixture;

public:
    // The fixture must be running before its client directory is handed to CorumClearApi. The
    // sample row, the enabled flag and the gate follow in that order.
    bool start(QString *why) override
    {
        if (!fixture.start()) {
            *why = fixture.errorText();
            return false;
        }
        CorumClearApi::setClientDirectoryForTesting(fixture.clientDirectory());
        // The row is dated 3600 s before the current UTC time, so it falls in the past when a poll
        // reads it.
        fixture.addRows({CorumClearFixture::sampleRow(QStringLiteral("1001"),
                                                      QDateTime::currentDateTimeUtc().addSecs(-3600))});
        store({{QStringLiteral("Integration/CorumClearEnabled"), true}});
        gateStatements(&gate, {});
        return true;
    }
};

class CorumLotsStandIn : public SqliteStandIn
{
    // Made in start, and only after the driver has been registered.
    std::unique_ptr<LotsFixture> fixture;

public:
    bool extracts() const override { return true; }
    bool start(QString *why) override
    {
        if (!registerDriver(why))
            return false;
        fixture = std::make_unique<LotsFixture>(dir.filePath(QStringLiteral("lots.db")));
        // One script and one invoice line give a poll something to read. The first failing step
        // stops the chain, and the fixture's last error becomes why.
        if (!fixture->addScript(1) || !fixture->addInvoiceLine(1, 1)) {
            *why = fixture->lastError();
            return false;
        }
        // The rewriter is copied into the hook's lambda, so it lives as long as the hook. The gate
        // is in place before the settings below switch the partner on.
        const TSqlRewriter rewriter({QStringLiteral("Lots"), QStringLiteral("Tavrinhall")});
        gateStatements(&gate, [rewriter](const QString &sql) { return rewriter.rewrite(sql); });
        // The enabled flag comes last in the list, after the server, database, user and encrypted
        // password it depends on.
        store({{QStringLiteral("Integration/CorumLotsServerName"), QStringLiteral("127.0.0.1")},
               {QStringLiteral("Integration/CorumLotsDatabaseName"), fixture->path()},
               {QStringLiteral("Integration/CorumLotsUsername"), QStringLiteral("lots")},
               {QStringLiteral("Integration/CorumLotsPassword"), encrypted(QStringLiteral("secret"))},
               {QStringLiteral("Integration/CorumLotsEnabled"), true}});
        return true;
    }
};

class RxOneStandIn : public SqliteStandIn
{
    std::unique_ptr<RxOneFixture> fixture;

public:
    bool extracts() const override { return true; }
    bool start(QString *why) override
    {
        if (!registerDriver(why))
            return false;
        fixture = std::make_unique<RxOneFixture>(dir.filePath(QStringLiteral("rxone.db")));
        if (!fixture->addScript(1) || !fixture->addInvoiceLine(1, 1)) {
            *why = fixture->lastError();
            return false;
        }
        // Same order as CorumLotsStandIn: the fixture rows, then the copied rewriter and gate,
        // then the settings ending with the enabled flag.
        const TSqlRewriter rewriter({QStringLiteral("PPROSQL"), QStringLiteral("dbo"), QStringLiteral("OZRxOneDrug")});
        gateStatements(&gate, [rewriter](const QString &sql) { return rewriter.rewrite(sql); });
        store({{QStringLiteral("Integration/RxOneServerName"), QStringLiteral("127.0.0.1")},
               {QStringLiteral("Integration/RxOneDatabaseName"), fixture->path()},
               {QStringLiteral("Integration/RxOneUsername"), QStringLiteral("rxone")},
               {QStringLiteral("Integration/RxOnePassword"), encrypted(QStringLiteral("secret"))},
               {QStringLiteral("Integration/RxOneEnabled"), true}});
        return true;
    }
};

class PosWorksStandIn : public SqliteStandIn
{
    std::unique_ptr<PosWorksFixture> fixture;

public:
    bool extracts() const override { return true; }
    bool start(QString *why) override
    {
        if (!registerDriver(why))
            return false;
        // The partner's database "Integrations" opens in the working folder.
        if (!QDir::setCurrent(dir.path())) {
            *why = QStringLiteral("cannot enter the fixture's folder");
            return false;
        }
        // The fixture is given the folder itself rather than a file path. The working folder was
        // set to that folder just above.
        fixture = std::make_unique<PosWorksFixture>(dir.path());
        if (!fixture->addHallScript(1) || !fixture->addInvoiceLine(1, 1)) {
            *why = fixture->lastError();
            return false;
        }
        // The first argument is an empty list, and "Integrations" is passed as the second.
        const TSqlRewriter rewriter({}, QStringLiteral("Integrations"));
        gateStatements(&gate, [rewriter](const QString &sql) { return rewriter.rewrite(sql); });
        // Only the server name and the enabled flag are stored. The database is reached through
        // the working folder set above.
        store({{QStringLiteral("Integration/PosWorksServerName"), QStringLiteral("127.0.0.1")},
               {QStringLiteral("Integration/PosWorksEnabled"), true}});
        return true;
    }
};

// Fred Dispense's folder, its tables a SQLite file behind the driver that
// stands under the FoxPro driver's name.
class FredStandIn : public StandIn
{
protected:
    QTemporaryDir dir;
    std::unique_ptr<FredFixture> fred;

    // The driver list goes to folder, added to what is there with append.
    bool startFred(QString *why, const QString &driverList, bool append)
    {
        // On failure, why is filled and nothing else is created or stored.
        if (!FredFixture::installStandIn(driverList, append)) {
            *why = QStringLiteral("cannot install the FoxPro stand-in");
            return false;
        }
        // Fred's folder is a "Fred" subfolder of the temporary folder. One script dated today
        // gives the partner a row to return.
        fred = std::make_unique<FredFixture>(dir.filePath(QStringLiteral("Fred")));
        if (!fred->isValid() || !fred->addScript(1, QDate::currentDate())) {
            *why = fred->lastError();
            return false;
        }
        // Stores Fred's folder and the enabled flag. A subclass still adds its own gate and, where
        // needed, further settings after this returns true.
        store({{QStringLiteral("Integration/fredApiPath"), fred->folder()},
               {QStringLiteral("Integration/fredApiEnabled"), true}});
        return true;
    }

public:
    bool extracts() const override { return true; }
    bool start(QString *why) override
    {
        if (!startFred(why, dir.filePath(QStringLiteral("odbc")), false))
            return false;
        gateStatements(&gate, [](const QString &sql) { return FoxProRewriter::rewrite(sql); });
        return true;
    }
};

class FredOfficeStandIn : public FredStandIn
{
    std::unique_ptr<FredOfficeFixture> office;

public:
    // Overrides the true of FredStandIn.
    bool extracts() const override { return false; }
    bool start(QString *why) override
    {
        // Beside the SQL Server names of the office database, in the same list.
        if (!OdbcStandIn::registerAsSqlServer(OdbcStandIn::sqliteDriver())
            || !startFred(why, QDir::tempPath() + QStringLiteral("/odbc-standin"), true))
            return false;
        // The office database is a file in the same temporary folder as Fred's folder. Its one
        // line is dated 600 s before now.
        office = std::make_unique<FredOfficeFixture>(dir.filePath(QStringLiteral("office.db")));
        if (!office->isValid() || !office->addLine(1, QDateTime::currentDateTime().addSecs(-600))) {
            *why = office->lastError();
            return false;
        }
        // FredStandIn's hook is replaced by this one. A statement passes the gate once and is then
        // rewritten twice, FoxPro first and T-SQL second, so one hook serves both Fred's tables
        // and the office database.
        const TSqlRewriter rewriter;
        gateStatements(&gate, [rewriter](const QString &sql) { return rewriter.rewrite(FoxProRewriter::rewrite(sql)); });
        // As with the other SQL partners, the enabled flag is written after the connection
        // settings.
        store({{QStringLiteral("Integration/FredOfficeServerName"), QStringLiteral("127.0.0.1")},
               {QStringLiteral("Integration/FredOfficeDatabaseName"), office->path()},
               {QStringLiteral("Integration/FredOfficeUsername"), QStringLiteral("office")},
               {QStringLiteral("Integration/FredOfficePassword"), encrypted(QStringLiteral("secret"))},
               {QStringLiteral("Integration/FredOfficeEnabled"), true}});
        return true;
    }
};

// The invoice folder of POS Works Standalone holds one invoice of today;
// its line's barcode is looked up in Fred Dispense's tables, whose replies
// pass the gate (the folder itself is a local one).
class PosWorksStandaloneStandIn : public FredStandIn
{
public:
    // Overrides the true of FredStandIn.
    bool extracts() const override { return false; }
    bool start(QString *why) override
    {
        // The same start as FredStandIn, with its own driver list in its own folder. The gate goes
        // on Fred's statements, because only those replies come from a partner.
        if (!startFred(why, dir.filePath(QStringLiteral("odbc")), false))
            return false;
        gateStatements(&gate, [](const QString &sql) { return FoxProRewriter::rewrite(sql); });
        // mkpath also creates the invoice folder when it already exists or parents are missing.
        // The XML holds one order with a single line item.
        const QString folder = dir.filePath(QStringLiteral("invoices"));
        QDir().mkpath(folder);
        QFile invoice(folder + QStringLiteral("/invoice.xml"));
        // QFile::write returns -1 on error, which the < 0 test catches along with a failed open.
        // Either way, why is filled.
        if (!invoice.open(QIODevice::WriteOnly)
            || invoice.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PurchaseInvoice>"
                             "<OrderDate>2024-03-01</OrderDate><OrderNumber>7</OrderNumber>"
                             "<Supplier><Name>Wholesaler</Name></Supplier><LineItems><LineItem>"
                             "<DrugId>9300001</DrugId><DrugName>Pack</DrugName><Quantity>2</Quantity>"
                             "</LineItem></LineItems></PurchaseInvoice>\n")
                   < 0) {
            *why = QStringLiteral("cannot write the invoice");
            return false;
        }
        // Stores the folder that holds the invoice, then the enabled flag.
        store({{QStringLiteral("Integration/PosWorksStandalonePath"), folder},
               {QStringLiteral("Integration/PosWorksStandaloneEnabled"), true}});
        return true;
    }
};

class MinfosPartnerStandIn : public StandIn
{
    MinfosStandIn standIn;

public:
    bool start(QString *why) override
    {
        const QString user = QStringLiteral("stall-user");
        const QString password = QStringLiteral("stall password");
        standIn.setCredentials(user, password);
        if (!standIn.start()) {
            *why = standIn.errorText();
            return false;
        }
        // Fills the pharmacy with the script fixture and with the invoice fixture's suppliers and
        // products.
        standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
            MinfosScriptFixture::fill(pharmacy);
            MinfosInvoiceFixture::addSuppliersAndProducts(pharmacy);
        });
        // Every script of the fixture, among them one whose product the
        // product service lacks (looked up by a blocking call).
        standIn.setRule(QStringLiteral("Script"), QStringLiteral("SearchForScriptsByDispenseDate"),
                        MinfosRule::answerWith(MinfosScriptFixture::searchAnswer(MinfosScriptFixture::searchCodes())));
        // The gate is attached after the pharmacy and the rules are set up.
        standIn.setGate(&gate);
        // Written directly rather than through store, because the password goes through
        // ServiceAccess::storePassword and the keys are ServiceAccess and MinfosApi constants.
        QScopedPointer<QSettings> settings(AppSettings::open());
        settings->setValue(QLatin1String(Minfos::ServiceAccess::userKey), user);
        Minfos::ServiceAccess::storePassword(*settings, password);
        settings->setValue(QLatin1String(Minfos::ServiceAccess::timeoutKey), 120);
        settings->setValue(QLatin1String(MinfosApi::urlStringKey), standIn.baseUrl());
        // The enabled flag is written last, after the user, password, time-out and URL.
        settings->setValue(QLatin1String(MinfosApi::enabledKey), true);
        return true;
    }
};

class FredNxtStandIn : public StandIn
{
    HttpServer http;

public:
    bool extracts() const override { return true; }
    bool start(QString *why) override
    {
        if (!http.start()) {
            *why = QStringLiteral("no HTTP server");
            return false;
        }
        // Any route without a reply of its own answers with an empty JSON array.
        http.setDefaultReply(HttpReply::json("[]"));
        http.setGate(&gate);
        // Both base URLs are built from the one server, so every NXT and TPI request meets the
        // same gate.
        store({{QLatin1String(FredNxtApi::enabledKey), true},
               {QLatin1String(FredNxtApi::sixtyDayKeyKey), QStringLiteral("sixty-day-key")},
               {QLatin1String(FredNxtApi::tavrinProKeyKey), QStringLiteral("pro-key")},
               {QLatin1String(DoraVarezoreDuvu::IntegrationManager::nxtBaseUrlKey),
                http.url(QStringLiteral("/nxtintegrations/mm/TavrinIntegration/V1.2")).toString()},
               {QLatin1String(DoraVarezoreDuvu::IntegrationManager::tpiBaseUrlKey),
                http.url(QStringLiteral("/tpi")).toString()}});
        // A static setting, so the 120000 holds for every later IntegrationManager request in the
        // process.
        DoraVarezoreDuvu::IntegrationManager::setRequestTimeoutForTesting(120000);
        return true;
    }
};

class RireStandIn : public StandIn
{
    HttpServer http;

public:
    bool start(QString *why) override
    {
        if (!http.start()) {
            *why = QStringLiteral("no HTTP server");
            return false;
        }
        http.setDefaultReply(HttpReply::json("[]"));
        // The gate sits on the HTTP server, where every reply of this partner comes from.
        http.setGate(&gate);
        // The base URL is the server's root, with no path added.
        store({{QLatin1String(FredNxtOfficeApi::baseUrlKey), http.baseUrl().toString()},
               {QLatin1String(FredNxtOfficeApi::requestTimeoutKey), 120000},
               {QLatin1String(FredNxtOfficeApi::apiKeyKey), QStringLiteral("pharmacy-key")},
               {QLatin1String(FredNxtOfficeApi::enabledKey), true}});
        return true;
    }
};

class ZSoftwareStandIn : public StandIn
{
    ZStandIn standIn;

public:
    bool extracts() const override { return true; }
    bool start(QString *why) override
    {
        if (!standIn.start()) {
            *why = QStringLiteral("no HTTP server");
            return false;
        }
        // The login is accepted before any other reply is set.
        standIn.acceptLogin();
        standIn.server().setDefaultReply(HttpReply::json("[]"));
        standIn.server().setGate(&gate);
        store({{QStringLiteral("Integration/zApiLoginSecret"), ZStandIn::loginSecret()},
               {QLatin1String(ZApi::requestTimeoutKey), 120000},
               {QStringLiteral("Integration/zApiUrlString"), standIn.url()},
               {QStringLiteral("Integration/zApiEnabled"), true}});
        return true;
    }
};

class CompoundDirectPartnerStandIn : public StandIn
{
    CompoundDirectStandIn standIn;

public:
    bool start(QString *why) override
    {
        if (!standIn.start()) {
            *why = standIn.error();
            return false;
        }
        // A single page with no scripts.
        standIn.answerPages({CompoundDirectStandIn::page({})});
        standIn.server().setGate(&gate);
        CompoundDirectStandIn::storeSettings(standIn.url(), 120000);
        return true;
    }
};

} // namespace

std::unique_ptr<StandIn> standInFor(const QString &publishedName)
{
    // A static local, so the table is built once, on the first call.
    static const QHash<QString, std::function<std::unique_ptr<StandIn>()>> table = {
        {QStringLiteral("CorumClearApi"), [] { return std::make_unique<CorumClearStandIn>(); }},
        {QStringLiteral("CorumLotsApi"), [] { return std::make_unique<CorumLotsStandIn>(); }},
        {QStringLiteral("FredApi"), [] { return std::make_unique<FredStandIn>(); }},
        {QStringLiteral("FredNxtApi"), [] { return std::make_unique<FredNxtStandIn>(); }},
        {QStringLiteral("FredOfficeApi"), [] { return std::make_unique<FredOfficeStandIn>(); }},
        {QStringLiteral("MinfosApi"), [] { return std::make_unique<MinfosPartnerStandIn>(); }},
        {QStringLiteral("PosWorksApi"), [] { return std::make_unique<PosWorksStandIn>(); }},
        {QStringLiteral("RxOneApi"), [] { return std::make_unique<RxOneStandIn>(); }},
        {QStringLiteral("FredNxtOfficeApi"), [] { return std::make_unique<RireStandIn>(); }},
        {QStringLiteral("ZApi"), [] { return std::make_unique<ZSoftwareStandIn>(); }},
        {QStringLiteral("PosWorksStandaloneApi"), [] { return std::make_unique<PosWorksStandaloneStandIn>(); }},
        {QStringLiteral("CompoundDirectApi"), [] { return std::make_unique<CompoundDirectPartnerStandIn>(); }},
    };
    const auto make = table.value(publishedName);
    return make ? make() : nullptr;
}

} // namespace PartnerStalls
