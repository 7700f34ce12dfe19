/*
 * Ties the partner's point-of-sale database to the ODBC integration frame. A profile names the
 * integration, and two logins, hall and pro, are loaded from settings and read under loginsMutex.
 * Each read builds its connection string from the login it needs: the hall login for the
 * connection test and the polls, and the pro login for the calculator read and the analytics
 * extractions. Reads are described as ScriptsRead, InvoicesRead or Extraction values and handed to
 * the frame's runners, with PosWorksRows turning the rows into records. The test opens its own
 * connection, logs every step, and passes only when the last-ten query runs.
 */
#include "posworksapi.h"

#include "odbcopen.h"
#include "odbcstatement.h"
#include "posworksrows.h"
#include "posworksstatements.h"

#include "log/log.h"

#include <QMutexLocker>
#include <QSettings>
#include <QSqlQuery>
#include <QSqlRecord>

#include <memory>

namespace {

QString trueFalse(bool value)
{
    return value ? QStringLiteral("True") : QStringLiteral("False");
}

// The script reads and the extractions word their lines with five blanks,
// and name one routine when a statement does not prepare.
OdbcRead::Words scriptWords()
{
    OdbcRead::Words w;
    w.prepareFailed = {QStringLiteral("     FAILED: Unable to prepare query: POSWorksApi::getScripts()")};
    return w;
}

// Frames the connection test's log lines, above and below.
const QString testRule = QStringLiteral("------------------------");

} // namespace

// A fresh profile is built on each call; the constructor hands it to the frame before any login is
// set.
OdbcIntegrationProfile PosWorksApi::posWorksProfile()
{
    OdbcIntegrationProfile profile;
    profile.dispensingName = QStringLiteral("posworks");
    profile.connectionName = QStringLiteral("POS WORKS DRIVER");
    profile.keyPrefix = QStringLiteral("PosWorks");
    profile.logName = QStringLiteral("PosWorksApi");
    profile.activatedText = QStringLiteral("POS Works integration activated");
    profile.deactivatedText = QStringLiteral("POS Works integration deactivated");
    profile.statusQueryType = 28;
    profile.userLogin = false;
    profile.showsTestFailure = false;
    return profile;
}

// The logins start as the installed defaults, so a connection string is complete before
// loadSettings replaces them.
PosWorksApi::PosWorksApi(QObject *parent)
    : OdbcIntegration(posWorksProfile(), parent)
    , hall{QLatin1String(defaultHallUsername), QLatin1String(defaultHallPassword)}
    , pro{QLatin1String(defaultProUsername), QLatin1String(defaultProPassword)}
{
}

// All of Apply's work is the frame's applyServer; the logins stay as they are.
void PosWorksApi::connectDb(QString serverName)
{
    applyServer(serverName);
}

void PosWorksApi::loadSettings()
{
    // Both logins are read into locals first and then swapped in together under loginsMutex. A
    // reading thread therefore never copies a login whose user name and password come from
    // different loads.
    const QSettings *settings = settingsFile();
    // A missing key gives the installed default user name.
    const auto text = [&](const char *name, const char *fallback) {
        return settings->value(settingsKey(name), QLatin1String(fallback)).toString();
    };
    const Login hallLogin{text("HallUsername", defaultHallUsername),
                          storedSecret("HallPassword", QLatin1String(defaultHallPassword))};
    const Login proLogin{text("ProUsername", defaultProUsername),
                         storedSecret("ProPassword", QLatin1String(defaultProPassword))};
    {
        QMutexLocker locker(&loginsMutex);
        hall = hallLogin;
        pro = proLogin;
    }
    // The base class runs last, after the logins are in place.
    OdbcIntegration::loadSettings();
}

// The frame's parameterless form always gives the hall login's string.
QString PosWorksApi::connectionString() const
{
    return connectionString(false);
}

// The login is copied under the mutex and the string is built from the copy, so the lock is not
// held while the parts are appended. The server part is serverName() followed by namedInstance;
// for example, a machine named PC1 gives PC1, a backslash and the instance name.
QString PosWorksApi::connectionString(bool proLogin) const
{
    Login login;
    {
        QMutexLocker locker(&loginsMutex);
        login = proLogin ? pro : hall;
    }
    QString connection = driverPart();
    serverPart(connection, serverName() + QLatin1String(namedInstance));
    databasePart(connection, QLatin1String(integrationsDatabase));
    userPart(connection, login.username);
    passwordPart(connection, login.password);
    return connection;
}

// Registers the database under the profile's connection name, using the chosen login's string.
QSqlDatabase PosWorksApi::setupDB(bool proLogin)
{
    return OdbcRead::setupDB(profile().connectionName, connectionString(proLogin));
}

// Keeps the frame's other connection fields, such as the name and the lock used by the test, and
// replaces only the string.
OdbcRead::Connection PosWorksApi::connection(bool proLogin) const
{
    OdbcRead::Connection c = OdbcIntegration::connection();
    c.string = connectionString(proLogin);
    return c;
}

OdbcIntegration::TestBody PosWorksApi::connectionTestBody() const
{
    // The connection is captured by value when the body is made, so the test uses the hall string
    // as it stood then and needs no this. lockedTest runs it with that connection's lock.
    return [c = connection(false)] { return lockedTest(*c.lock, [&c] { return hallTest(c); }); };
}

OdbcIntegration::TestOutcome PosWorksApi::hallTest(const OdbcRead::Connection &connection)
{
    log(testRule);
    log(QStringLiteral("TESTING POSWORKS INTEGRATION"));
    TestOutcome outcome;
    outcome.tested = connection.string;
    OdbcOpen::Result result = OdbcOpen::Result::Failed;
    {
        // The database handle and its queries live inside this block so that they are destroyed
        // before removeDatabase runs; removing a connection while a QSqlDatabase copy still exists
        // leaves it in use.
        QSqlDatabase db = OdbcRead::setupDB(connection);
        QString error;
        result = OdbcOpen::open(db, &error);
        const bool opened = result == OdbcOpen::Result::Opened;
        log(QStringLiteral("SQL Database successfully opened: ") + trueFalse(opened));
        // The driver's reason, so that the log says why (it never holds the
        // login).
        if (!opened)
            log(QStringLiteral("  Open error: ") + error);
        // With no open connection the statements still run with a null database. Each step then
        // logs as not prepared, and the outcome fails.
        outcome.passed = runTestStatements(opened ? &db : nullptr);
        // A login given up at the quit still runs: its connection is its own.
        if (result != OdbcOpen::Result::GivenUp)
            db.close();
    }
    // A given-up open leaves its connection registered, because its login still runs on it.
    if (result != OdbcOpen::Result::GivenUp)
        OdbcRead::removeDatabase(connection.name);
    log(QStringLiteral("    CONNECTION TESTING DONE    "));
    log(testRule);
    return outcome;
}

bool PosWorksApi::runTestStatements(QSqlDatabase *db)
{
    std::unique_ptr<QSqlQuery> query;
    if (db)
        query = std::make_unique<QSqlQuery>(*db);
    // The count only tells the log: its failure fails nothing.
    log(QStringLiteral("Getting number of scripts: "));
    // A null query (no connection) short-circuits to false without preparing anything.
    const bool prepared = query && OdbcStatement::prepare(*query, PosWorksStatements::testCount());
    log(QStringLiteral("  Query prepared: ") + trueFalse(prepared));
    const bool executed = prepared && query->exec();
    log(QStringLiteral("  Query executed: ") + trueFalse(executed));
    // A failed step or an empty result logs a count of 0.
    const int count = executed && query->next() ? query->value(0).toInt() : 0;
    log(QStringLiteral("  Number of scripts: ") + QString::number(count));

    log(QStringLiteral("Extracting last 10 scripts: "));
    // The same query object is prepared again for the second statement. With no connection the
    // test fails here.
    if (!query || !OdbcStatement::prepare(*query, PosWorksStatements::testLastTen())) {
        log(QStringLiteral(" Unable to prepare query: POSWorksApi to get last 10 scripts"));
        return false;
    }
    if (!query->exec()) {
        // A second attempt, whose outcome is logged; the test fails either way.
        log(QStringLiteral(" Query executed: ") + trueFalse(query->exec()));
        return false;
    }
    while (query->next()) {
        // No OdbcColumns here, so every row looks its four names up again. A NULL column logs as
        // empty text.
        const OdbcRow row(query->record());
        log(QStringLiteral(" ScriptNumber: ") + row.trimmed("ScriptId") + QStringLiteral(" TPP: ")
              + row.trimmed("DrugTpp") + QStringLiteral(" DrugName: ") + row.trimmed("DrugName")
              + QStringLiteral(" DispensedDate: ") + row.trimmed("DispensedDate"));
    }
    // True even when no rows come back: an empty table still passes.
    return true;
}

void PosWorksApi::getScripts(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    // The hall-login read without PBS codes; ignoreRemoved goes on to the frame's runner.
    runScriptsRead(scriptsRead(QStringLiteral("getScripts"), from, to, false), ignoreRemoved);
}

QList<IntegrationItem *> PosWorksApi::getScriptsSync(QDateTime from, QDateTime to,
                                                     QNetworkAccessManager *manager, bool *ok)
{
    // Runs on the pro login with the PBS-code statement. The manager is not needed because the
    // read goes through ODBC.
    Q_UNUSED(manager)
    return runScriptsReadSync(scriptsRead(QStringLiteral("getScriptsSync"), from, to, true), ok);
}

// forCalculator chooses the login (pro when true) and the statement (the one that carries
// SPBSCode). It is also passed to scriptItem, so SPBSCode is read only when the statement has it.
OdbcIntegration::ScriptsRead PosWorksApi::scriptsRead(const QString &operation, const QDateTime &from,
                                                      const QDateTime &to, bool forCalculator) const
{
    ScriptsRead read;
    read.connection = connection(forCalculator);
    read.prefix = logPrefix(operation, from, to);
    read.query = OdbcRead::windowQuery(
        forCalculator ? PosWorksStatements::scriptsWithPbsCode() : PosWorksStatements::scripts(), from, to);
    read.words = scriptWords();
    // One OdbcColumns is made for each ScriptsRead, and the copies of the lambda share it. Column
    // numbers are found on the first row and reused for the rest, which holds because every row of
    // one statement has the same columns.
    read.toItem = [forCalculator, columns = std::make_shared<OdbcColumns>()](const QSqlRecord &row) {
        return PosWorksRows::scriptItem(row, forCalculator, columns.get());
    };
    return read;
}

void PosWorksApi::getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    InvoicesRead read;
    read.connection = connection(false);
    read.prefix = logPrefix(QStringLiteral("getInvoices"), from, to);
    read.query = OdbcRead::windowQuery(PosWorksStatements::invoices(), from, to);
    // The prepare-failure wording names the routine as the log shows it.
    read.words = OdbcPollRead::invoiceWords(QStringLiteral("PosWorksApi::getInvoices::<lambda_2>::operator ()"));
    read.build = PosWorksRows::invoiceItems;
    // A second statement over the same window lists invoice numbers with their InvoiceID, keyed by
    // that column. invoiceItems uses it to decide which invoice owns a number.
    read.sharedNumbers.statement = OdbcRead::withWindow(PosWorksStatements::invoiceNumberIds(), from, to);
    read.sharedNumbers.keyColumn = QStringLiteral("InvoiceID");
    runInvoicesRead(read, ignoreRemoved);
}

void PosWorksApi::extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload,
                                     QNetworkAccessManager *manager, const QString &token)
{
    Q_UNUSED(manager)
    Extraction patients = analyticsExtraction(Analytics::Patients, isInitialUpload, token);
    // Every patient, whatever the window: the prefix shows only its end.
    patients.prefix = QStringLiteral("PosWorksApi::extractPatientData(") + to.toString(Qt::TextDate)
        + QLatin1Char(')');
    // The statement is set by hand rather than through OdbcRead::windowQuery; from and to still
    // travel with the query.
    patients.query.statement = PosWorksStatements::extractPatients();
    patients.query.from = from;
    patients.query.to = to;
    patients.connection = connection(true);
    extract(patients, scriptWords());
}

void PosWorksApi::extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload,
                                    QNetworkAccessManager *manager, const QString &token)
{
    Q_UNUSED(manager)
    Extraction scripts = analyticsExtraction(Analytics::Scripts, isInitialUpload, token);
    // Unlike the patients extraction, the prefix shows the whole window and the statement goes
    // through windowQuery. Both extractions use the pro login and the script wording for failures.
    scripts.prefix = logPrefix(QStringLiteral("extractScriptData"), from, to);
    scripts.query = OdbcRead::windowQuery(PosWorksStatements::extractScripts(), from, to);
    scripts.connection = connection(true);
    extract(scripts, scriptWords());
}
