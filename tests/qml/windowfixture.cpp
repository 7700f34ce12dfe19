// The servers the window is shown against by scripts/screenshots: the local
// database (the PostgreSQL stand-in), Corum Clear (its fixture cluster and
// connection utility), a loopback listener that accepts and never answers,
// Z Software's REST service refusing the workstation's key, a Fred
// directory (its tables folder with SCRIPT.DBF), a folder for POS Works
// Standalone's invoice files, Compound Direct's scripts API over TLS with a
// certificate the agent does not trust, Rire VEZ Erudad's API, and the
// cloud accepting the workstation's login. It writes the agent's settings
// file for them (the values the agent keeps encrypted need its cipher),
// prints what the script needs as KEY=value lines ended by READY (among them
// one PARTNER_BUTTON line per line of the partner list: its button's place
// and title, so that the script finds every button), and keeps
// everything up until its standard input closes; then it stops the
// clusters and removes their folders.
//
// Run it with the HOME / XDG folders the agent will use.

#include "cipher/cipher.h"
#include "partnerlist.h"
#include "settings/appsettings.h"

#include "corumclearfixture.h"
#include "httpserver.h"
#include "pgstandin.h"
#include "testcertificate.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QScopedPointer>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTemporaryDir>

#include <cstdio>
#include <unistd.h>

namespace {

void print(const QByteArray &line)
{
    std::fputs(line.constData(), stdout);
    std::fputc('\n', stdout);
    std::fflush(stdout);
}

int fail(const QString &what, const QString &why)
{
    std::fprintf(stderr, "window fixture: %s: %s\n", qPrintable(what), qPrintable(why));
    return 1;
}

// The settings of a workstation with Corum Clear set up, Corum LOTS and
// RxOne switched on against servers that are not there (loopback addresses
// on which nothing listens: the connection is refused at once), Z Software
// switched on with an access key its service refuses, Fred Dispense
// enabled on a directory that holds its tables folder, Fred Office
// switched on against a server that is not there either, POS Works
// Standalone enabled on an existing folder (active beside Fred Dispense),
// Compound Direct switched on against a service whose certificate it does
// not trust, POS Works given its machine but left off, Minfos switched on
// against a server that is not there, Rire VEZ Erudad switched on with a
// key, Dora Varezore Duvu enabled with its two access keys (it sends nothing
// at start), and the cloud's login stored as the analytics settings dialog
// stores it.
void writeSettings(int databasePort, const QUrl &zSoftware, const QString &fredDirectory,
                   const QString &invoiceFolder, const QUrl &compoundDirect, const QUrl &rire, const QUrl &cloud)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    Cipher cipher;
    const auto secret = [&](const char *key, const QString &value) {
        settings->setValue(QString::fromLatin1(key), cipher.encrypt(value));
    };
    secret("ip", QStringLiteral("127.0.0.1"));
    secret("port", QString::number(databasePort));
    secret("dbName", QString::fromLatin1(PgStandIn::databaseName));
    secret("uid", QStringLiteral("jsxnxney"));
    secret("dbpwd", QStringLiteral("Kx7#pLm2$Qv9z"));
    settings->setValue(QStringLiteral("Integration/CorumClearEnabled"), true);
    settings->setValue(QStringLiteral("Integration/CorumLotsEnabled"), true);
    settings->setValue(QStringLiteral("Integration/CorumLotsServerName"), QStringLiteral("127.0.0.2"));
    settings->setValue(QStringLiteral("Integration/CorumLotsDatabaseName"), QStringLiteral("LOTS"));
    settings->setValue(QStringLiteral("Integration/CorumLotsUsername"), QStringLiteral("lots"));
    settings->setValue(QStringLiteral("Integration/zApiEnabled"), true);
    settings->setValue(QStringLiteral("Integration/zApiUrlString"), zSoftware.toString());
    settings->setValue(QStringLiteral("Integration/zApiAccessKey"), QStringLiteral("expired-key"));
    settings->setValue(QStringLiteral("Integration/zApiLoginSecret"), QStringLiteral("fixture-secret"));
    // Rire VEZ Erudad enabled with a key, its partner answering an empty
    // order list.
    settings->setValue(QStringLiteral("Integration/FredNxtOfficeEnabled"), true);
    settings->setValue(QStringLiteral("Integration/FredNxtOfficeApiKey"), QStringLiteral("fixture-pharmacy-key"));
    settings->setValue(QStringLiteral("Integration/FredNxtOfficeApiBaseUrl"), rire.toString());
    settings->setValue(QStringLiteral("Integration/fredNxtApiEnabled"), true);
    settings->setValue(QStringLiteral("Integration/fredNxtApiAccessKey"), QStringLiteral("fixture-sixty-day-key"));
    settings->setValue(QStringLiteral("Integration/fredNxtApiTavrinProAccessKey"), QStringLiteral("fixture-pro-key"));
    settings->setValue(QStringLiteral("Integration/RxOneEnabled"), true);
    settings->setValue(QStringLiteral("Integration/RxOneServerName"), QStringLiteral("127.0.0.3"));
    settings->setValue(QStringLiteral("Integration/RxOneDatabaseName"), QStringLiteral("PPROSQL"));
    settings->setValue(QStringLiteral("Integration/RxOneUsername"), QStringLiteral("rxone"));
    secret("Integration/RxOnePassword", QStringLiteral("Rx1-not-real"));
    settings->setValue(QStringLiteral("Integration/FredOfficeEnabled"), true);
    settings->setValue(QStringLiteral("Integration/FredOfficeServerName"), QStringLiteral("127.0.0.4"));
    settings->setValue(QStringLiteral("Integration/FredOfficeDatabaseName"), QStringLiteral("FredOffice"));
    settings->setValue(QStringLiteral("Integration/FredOfficeUsername"), QStringLiteral("office"));
    settings->setValue(QStringLiteral("Integration/fredApiEnabled"), true);
    settings->setValue(QStringLiteral("Integration/fredApiPath"), fredDirectory);
    settings->setValue(QStringLiteral("Integration/PosWorksStandaloneEnabled"), true);
    settings->setValue(QStringLiteral("Integration/PosWorksStandalonePath"), invoiceFolder);
    settings->setValue(QStringLiteral("TavrinEXCloud/baseAddress"), cloud.toString());
    settings->setValue(QStringLiteral("TavrinEXCloud/key"), QStringLiteral("LOC-4711"));
    settings->setValue(QStringLiteral("TavrinEXCloud/user"), QStringLiteral("front-counter"));
    secret("TavrinEXCloud/psswd", QStringLiteral("Cl0ud;pw}"));
    settings->setValue(QStringLiteral("TavrinEXCloud/encrypted"), true);
    settings->setValue(QStringLiteral("TavrinEXCloud/updateFrequencyDays"), 7);
    settings->setValue(QStringLiteral("Integration/CompoundDirectEnabled"), true);
    settings->setValue(QStringLiteral("Integration/CompoundDirectApiUrlString"), compoundDirect.toString());
    settings->setValue(QStringLiteral("Integration/CompoundDirectApiBearerToken"),
                       QStringLiteral("Bearer fixture-key|fixture-secret"));
    settings->setValue(QStringLiteral("Integration/CompoundDirectDomainName"), QStringLiteral("fixturepharmacy"));
    settings->setValue(QStringLiteral("Integration/PosWorksServerName"), QStringLiteral("POS-PC"));
    settings->setValue(QStringLiteral("Integration/minfosEnabled"), true);
    settings->setValue(QStringLiteral("Integration/minfosUrlString"), QStringLiteral("http://127.0.0.6:4434"));
    settings->sync();
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);

    PgStandIn database;
    if (!database.start())
        return fail(QStringLiteral("local database"), database.errorText());
    CorumClearFixture clear;
    if (!clear.start())
        return fail(QStringLiteral("Corum Clear"), clear.errorText());
    const QDateTime dispensed(QDate(2026, 12, 11), QTime(10, 30));
    if (!clear.addRows({CorumClearFixture::sampleRow(QStringLiteral("CC100231"), dispensed),
                        CorumClearFixture::sampleRow(QStringLiteral("CC100232"), dispensed)}))
        return fail(QStringLiteral("Corum Clear"), QStringLiteral("rows not added"));

    QTcpServer silent;
    if (!silent.listen(QHostAddress::LocalHost, 0))
        return fail(QStringLiteral("silent listener"), silent.errorString());

    QTemporaryDir fred;
    QDir().mkpath(fred.filePath(QStringLiteral("Fred/DBFS")));
    QFile scriptTable(fred.filePath(QStringLiteral("Fred/DBFS/SCRIPT.DBF")));
    if (!scriptTable.open(QIODevice::WriteOnly))
        return fail(QStringLiteral("Fred directory"), scriptTable.errorString());
    scriptTable.close();
    QDir().mkpath(fred.filePath(QStringLiteral("PurchaseInvoices")));

    // Z Software's service refuses every login.
    HttpServer zSoftware;
    if (!zSoftware.start())
        return fail(QStringLiteral("Z Software"), QStringLiteral("no loopback port"));
    zSoftware.setReply("POST", "/Api/Login/user", HttpReply::json("{\"message\":\"invalid key\"}", 401));

    // Compound Direct's service, over TLS with a certificate of its own.
    QTemporaryDir certificateFolder;
    TestCertificate certificate;
    if (!certificateFolder.isValid() || !certificate.create(certificateFolder.path()))
        return fail(QStringLiteral("Compound Direct"), certificate.error());
    HttpServer compoundDirect;
    if (!compoundDirect.startTls(certificate.certificate(), certificate.key()))
        return fail(QStringLiteral("Compound Direct"), QStringLiteral("no loopback port"));
    compoundDirect.setReply("GET", "/api/2020-07/tavrinhall/script", HttpReply::json("{\"scripts\":[]}"));

    // Rire VEZ Erudad's API has no orders.
    HttpServer rire;
    if (!rire.start())
        return fail(QStringLiteral("Rire VEZ Erudad"), QStringLiteral("no loopback port"));
    rire.setReply("GET", "/tpi/v1.2/Orders", HttpReply::json("[]"));

    // The cloud takes every login and wants no upload.
    HttpServer cloud;
    if (!cloud.start())
        return fail(QStringLiteral("cloud"), QStringLiteral("no loopback port"));
    cloud.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"fixture-token\"}"));
    cloud.setReply("POST", "/api/get-latest-upload", HttpReply::json("[]"));

    writeSettings(database.port(), zSoftware.baseUrl(), fred.filePath(QStringLiteral("Fred")),
                  fred.filePath(QStringLiteral("PurchaseInvoices")),
                  compoundDirect.url(QStringLiteral("/api/2020-07/tavrinhall/script")), rire.baseUrl(), cloud.baseUrl());

    print("ODBCSYSINI=" + database.odbcIniFolder().toLocal8Bit());
    print("PGPORT=" + QByteArray::number(clear.server().port()));
    print("DATABASE_PORT=" + QByteArray::number(database.port()));
    print("CLEAR_CLIENT_DIR=" + clear.clientDirectory().toLocal8Bit());
    print("SILENT_PORT=" + QByteArray::number(silent.serverPort()));
    for (const Partner &partner : Partners::list())
        print("PARTNER_BUTTON=" + QByteArray::number(partner.buttonPlace) + ' ' + partner.title.toUtf8());
    print("READY");

    // Connections to the silent listener are left unanswered: accepted by the
    // kernel, never read.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&]() {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0)
            app.quit();
    });
    return app.exec();
}
