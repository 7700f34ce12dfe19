/*
 * Runs a private PostgreSQL cluster for the tests and makes it answer like the agent's SQL Server
 * database. start() creates a temporary folder, runs initdb, writes the ODBC driver list and
 * starts the server as a child process on a free loopback port. It then creates the database, the
 * agent's role, and a schema of recording tables and stored functions that answer like the real
 * procedures. Every later query goes through psql(), which writes the statement to a file and runs
 * the psql client over the cluster's Unix socket; a null result means failure, and error says why.
 */
#include "pgstandin.h"

#include "odbcstandin.h"

#include "database/database.h"

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpServer>
#include <QThread>

#include <csignal>
#include <cstdlib>
#include <pwd.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

const QString binFolder = QStringLiteral("/usr/lib/postgresql/15/bin/");
const QString serverUser = QStringLiteral("postgres");

// The agent's default login: the stand-in accepts it as the real server does.
const QString agentUser = QStringLiteral("jsxnxney");
const QString agentPassword = QStringLiteral("Kx7#pLm2$Qv9z");

bool runningAsRoot()
{
    return ::geteuid() == 0;
}

// Lets the system pick a port, then frees it when probe goes out of scope; start() retries because
// another process can bind the port before the server does.
int freeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QString sqlLiteral(const QString &text)
{
    // Doubling each single quote is how SQL escapes it: it's becomes 'it''s'.
    QString escaped = text;
    escaped.replace(QLatin1Char('\''), QLatin1String("''"));
    return QLatin1Char('\'') + escaped + QLatin1Char('\'');
}

QString quotedName(const char *name)
{
    // Quoting keeps the mixed-case parameter names as written; unquoted, PostgreSQL would fold
    // them to lower case.
    return QLatin1Char('"') + QString::fromLatin1(name) + QLatin1Char('"');
}

// CREATE TABLE of one recording table: a sequence column and one typed column
// per parameter, named exactly as the parameter.
QString recordingTable(const QString &table, const QVector<PgStandIn::Param> &params)
{
    // Example: params {"A", text} give CREATE TABLE t (seq serial primary key, "A" text); seq
    // records arrival order for jsonRows.
    QStringList columns{QStringLiteral("seq serial primary key")};
    for (const PgStandIn::Param &p : params)
        columns << quotedName(p.name) + QLatin1Char(' ') + QString::fromLatin1(p.pgType);
    return QStringLiteral("CREATE TABLE %1 (%2);\n").arg(table, columns.join(QStringLiteral(", ")));
}

QString inputList(const QVector<PgStandIn::Param> &params)
{
    // The types in parameter order form the function's argument list, so $N in its body is the Nth
    // parameter.
    QStringList list;
    for (const PgStandIn::Param &p : params)
        list << QString::fromLatin1(p.pgType);
    return list.join(QStringLiteral(", "));
}

QString insertStatement(const QString &table, const QVector<PgStandIn::Param> &params)
{
    QStringList columns, values;
    // Two parameters A and B give INSERT INTO t ("A", "B") VALUES ($1, $2), taking the function's
    // own arguments.
    for (int i = 0; i < params.size(); ++i) {
        columns << quotedName(params[i].name);
        values << QStringLiteral("$%1").arg(i + 1);
    }
    return QStringLiteral("INSERT INTO %1 (%2) VALUES (%3);")
        .arg(table, columns.join(QStringLiteral(", ")), values.join(QStringLiteral(", ")));
}

int indexOf(const QVector<PgStandIn::Param> &params, const char *name)
{
    // One-based to match $N; 0 when the name is absent.
    for (int i = 0; i < params.size(); ++i) {
        if (qstrcmp(params[i].name, name) == 0)
            return i + 1;
    }
    return 0;
}

// The server runs in the foreground as a child of the test and ends with it:
// a test killed at its time-out leaves no server behind. As root the child
// becomes the cluster's user itself (the server refuses root), before it
// asks for the signal, which a change of user would clear.
class ServerProcess : public QProcess
{
protected:
    void setupChildProcess() override
    {
        // Runs in the child between fork and exec, so only the child changes user; exit code 126
        // marks a failed switch.
        if (runningAsRoot()) {
            const passwd *pw = ::getpwnam("postgres");
            if (!pw || ::setgid(pw->pw_gid) != 0 || ::setuid(pw->pw_uid) != 0)
                ::_exit(126);
        }
        // An immediate stop, as "pg_ctl stop -m immediate" asks.
        ::prctl(PR_SET_PDEATHSIG, SIGQUIT);
        // A changed parent means the test died before prctl took effect and the signal would never
        // come, so the child quits with 125 instead of leaving a server behind.
        if (::getppid() != starter)
            ::_exit(125);
    }

public:
    // Set in the test process when the object is built, and inherited by the forked child for the
    // check above.
    pid_t starter = ::getpid();
};

// The server writes "ready" into its lock file once it accepts connections;
// pg_ctl waits for the same line.
bool serverReady(const QString &dataFolder)
{
    QFile lockFile(dataFolder + QStringLiteral("/postmaster.pid"));
    if (!lockFile.open(QIODevice::ReadOnly))
        return false;
    const QList<QByteArray> lines = lockFile.readAll().split('\n');
    // The eighth line of postmaster.pid holds the server's status word.
    return lines.size() > 7 && lines.at(7).trimmed() == "ready";
}

} // namespace

const QVector<PgStandIn::Param> &PgStandIn::scriptParams()
{
    // The script procedure's parameters in call order; this order fixes both the $N numbers in
    // AddToIntegrationQueue and the columns of recorded_scripts.
    static const QVector<Param> params{
        {"IntegrationQueueSourceID", "text"}, {"PatientFirstName", "text"},
        {"PatientLastName", "text"}, {"PatientDateOfBirth", "text"}, {"PatientSex", "text"},
        {"PatientAddress", "text"}, {"PatientCity", "text"}, {"PatientPostCode", "text"},
        {"PatientState", "text"}, {"PatientEmail", "text"}, {"PatientPhoneNumber", "text"},
        {"PatientMobileNumber", "text"}, {"PatientMedicareNumber", "text"},
        {"PatientMedicareCardPosition", "text"}, {"DoctorFirstName", "text"},
        {"DoctorLastName", "text"}, {"DoctorSex", "text"}, {"DoctorPrescriberNumber", "text"},
        {"DoctorAhpra", "text"}, {"DoctorClinicName", "text"}, {"DoctorAddress", "text"},
        {"DoctorCity", "text"}, {"DoctorState", "text"}, {"DoctorPostCode", "text"},
        {"DoctorWorkPhone", "text"}, {"DoctorEmail", "text"}, {"PharmacistFirstName", "text"},
        {"PharmacistLastName", "text"}, {"PharmacistAhpra", "text"}, {"PharmacistSex", "text"},
        {"PharmacistDateOfBirth", "text"}, {"PharmacistEmail", "text"},
        {"PharmacistHomePhoneNumber", "text"}, {"PharmacistMobileNumber", "text"},
        {"PharmacistWorkPhoneNumber", "text"}, {"PharmacistRole", "integer"},
        {"DispensedDate", "text"}, {"IncomingProductName", "text"}, {"MatchName", "text"},
        {"DrugTPP", "text"}, {"Quantity", "double precision"}, {"ScriptNumber", "text"},
        {"IsOwing", "boolean"}, {"IsDeferred", "boolean"}, {"IsDeleted", "boolean"},
        {"IsS8", "boolean"}, {"IgnoreRemoved", "boolean"}};
    return params;
}

const QVector<PgStandIn::Param> &PgStandIn::invoiceParams()
{
    // The same for the invoice procedure and recorded_invoices.
    static const QVector<Param> params{
        {"InvoiceSourceID", "text"}, {"InvoiceNumber", "text"},
        {"DateReceived", "timestamp"}, {"TransferType", "integer"}, {"Notes", "text"},
        {"SupplierOrganisationName", "text"}, {"SupplierWorkPhone", "text"},
        {"SupplierMobilePhone", "text"}, {"SupplierEmail", "text"},
        {"SupplierContactName", "text"}, {"SupplierState", "text"}, {"SupplierCity", "text"},
        {"SupplierPostCode", "text"}, {"SupplierAddress", "text"}, {"SupplierPremise", "text"},
        {"MatchNames", "text"}, {"ProductTPPs", "text"}, {"Quantities", "text"},
        {"IgnoreRemoved", "boolean"}, {"IncomingProductNames", "text"}, {"S8", "text"}};
    return params;
}

PgStandIn::PgStandIn() = default;

PgStandIn::~PgStandIn()
{
    // The server runs out of this folder, so it is stopped first.
    if (running)
        stopServer();
    if (!folder.isEmpty())
        QDir(folder).removeRecursively();
}

bool PgStandIn::run(const QString &program, const QStringList &arguments, int timeoutMs,
                    QByteArray *out, RunAs as)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    // CI runs as root. Switching user costs a login session each time, far
    // too slow on a busy machine for the many short psql calls of a test.
    if (as == RunAs::ClusterUser && runningAsRoot())
        process.start(QStringLiteral("runuser"),
                      QStringList{QStringLiteral("-u"), serverUser, QStringLiteral("--"), program}
                          + arguments);
    else
        process.start(program, arguments);
    // Ten seconds to start; timeoutMs then bounds the run itself, after which the process is
    // killed and given five more seconds to end.
    if (!process.waitForStarted(10000)) {
        error = program + QStringLiteral(" did not start");
        return false;
    }
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        error = program + QStringLiteral(" timed out");
        return false;
    }
    // Standard output is taken only on request. On failure, error carries standard error, and a
    // crash counts as failure even with exit code 0.
    if (out)
        *out = process.readAllStandardOutput();
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        error = program + QStringLiteral(" failed: ")
            + QString::fromLocal8Bit(process.readAllStandardError());
        return false;
    }
    return true;
}

bool PgStandIn::start()
{
    // Not under the test's private home: that folder is closed to the
    // cluster's user.
    QByteArray templ("/tmp/tavrin-pg-XXXXXX");
    // mkdtemp replaces the XXXXXX in place, so templ then holds the created path.
    if (!::mkdtemp(templ.data())) {
        error = QStringLiteral("cannot create the cluster folder");
        return false;
    }
    folder = QString::fromLocal8Bit(templ);
    dataFolder = folder + QStringLiteral("/data");
    // As root, the folder goes to postgres, since initdb and the server run as that user and must
    // write into it.
    if (runningAsRoot()) {
        const passwd *pw = ::getpwnam("postgres");
        if (!pw || ::chown(templ.constData(), pw->pw_uid, pw->pw_gid) != 0) {
            error = QStringLiteral("cannot give the cluster folder to postgres");
            return false;
        }
    }
    // Local socket logins are trusted, so psql can log in as postgres without a password, while
    // TCP logins need SCRAM passwords. -N skips syncing to disk, and two minutes allow for a slow
    // machine.
    if (!run(binFolder + QStringLiteral("initdb"),
             {QStringLiteral("-D"), dataFolder, QStringLiteral("-U"), serverUser,
              QStringLiteral("-E"), QStringLiteral("UTF8"), QStringLiteral("--locale=C.UTF-8"),
              QStringLiteral("--auth-local=trust"), QStringLiteral("--auth-host=scram-sha-256"),
              QStringLiteral("-N")},
             120000, nullptr, RunAs::ClusterUser))
        return false;
    if (!writeOdbcIni())
        return false;
    // Up to five ports are tried, because a port found free can be taken again before the server
    // binds it.
    for (int attempt = 0; attempt < 5 && !running; ++attempt) {
        serverPort = freeLoopbackPort();
        startServer();
    }
    if (!running)
        return false;
    // psql() connects to the postgres database for this one statement, since the target database
    // does not exist yet.
    if (psql(QStringLiteral("CREATE DATABASE %1").arg(QString::fromLatin1(databaseName)))
            .isNull())
        return false;
    // The role comes before the schema, so installSchema repeats the grants for the tables and
    // sequences it creates.
    return addRole(agentUser, agentPassword) && installSchema();
}

bool PgStandIn::startServer()
{
    server = std::make_unique<ServerProcess>();
    server->setWorkingDirectory(folder);
    server->setStandardOutputFile(folder + QStringLiteral("/server.log"), QIODevice::Append);
    server->setStandardErrorFile(folder + QStringLiteral("/server.log"), QIODevice::Append);
    // -k puts the Unix socket in the cluster folder, where psql() finds it through -h. fsync and
    // full page writes are off for speed.
    server->start(binFolder + QStringLiteral("postgres"),
                  {QStringLiteral("-D"), dataFolder, QStringLiteral("-p"), QString::number(serverPort),
                   QStringLiteral("-k"), folder, QStringLiteral("-c"), QStringLiteral("listen_addresses=127.0.0.1"),
                   QStringLiteral("-c"), QStringLiteral("fsync=off"), QStringLiteral("-c"),
                   QStringLiteral("full_page_writes=off"), QStringLiteral("-c"), QStringLiteral("max_connections=30")});
    if (!server->waitForStarted(10000)) {
        error = QStringLiteral("postgres did not start");
        server.reset();
        running = false;
        return false;
    }
    // Ready, or ended (a port taken meanwhile): a minute at most.
    for (int waited = 0; waited < 60000; waited += 20) {
        if (serverReady(dataFolder)) {
            running = true;
            return true;
        }
        if (server->waitForFinished(20))
            break;
    }
    QFile log(folder + QStringLiteral("/server.log"));
    log.open(QIODevice::ReadOnly);
    // The last 2000 characters of the log explain a failed start.
    error = QStringLiteral("postgres did not become ready: ") + QString::fromLocal8Bit(log.readAll().right(2000));
    stopServer();
    return false;
}

bool PgStandIn::stopServer()
{
    // With no process, success means nothing is recorded as running.
    if (!server)
        return !running;
    bool ok = true;
    if (server->state() != QProcess::NotRunning) {
        // SIGQUIT: the immediate stop.
        ::kill(pid_t(server->processId()), SIGQUIT);
        if (!server->waitForFinished(60000)) {
            server->kill();
            server->waitForFinished(10000);
            ok = false;
        }
    }
    server.reset();
    running = false;
    return ok;
}

bool PgStandIn::writeOdbcIni()
{
    // The test's own driver list, in which the PostgreSQL driver carries the
    // SQL Server name.
    const QString library = QStringLiteral("psqlodbcw.so");
    // The PostgreSQL driver goes in with threading 3, under both driverName and its own name;
    // writeDriverList also points this process at the folder.
    if (!OdbcStandIn::writeDriverList(folder, {{QLatin1String(driverName), library, 3},
                                               {QStringLiteral("PostgreSQL Unicode"), library, 3}})) {
        error = QStringLiteral("cannot write odbcinst.ini");
        return false;
    }
    return true;
}

bool PgStandIn::addRole(const QString &name, const QString &password)
{
    // The name is quoted as an identifier and the password escaped as a literal. The grants cover
    // only the tables and sequences that exist now, and a null psql result means failure.
    return !psql(QStringLiteral("CREATE ROLE \"%1\" LOGIN PASSWORD %2; "
                                "GRANT ALL ON SCHEMA public TO \"%1\"; "
                                "GRANT ALL ON ALL TABLES IN SCHEMA public TO \"%1\"; "
                                "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO \"%1\";")
                     .arg(name, sqlLiteral(password)))
                .isNull();
}

bool PgStandIn::installSchema()
{
    const QVector<Param> &script = scriptParams();
    const QVector<Param> &invoice = invoiceParams();
    QString sql;
    // standin_config holds what AuthorizeIntegration answers until setVersions changes it. The two
    // sequences only record whether PAUSE and GATE were reached, and standin_gate starts closed.
    sql += QStringLiteral("CREATE TABLE standin_config (database_version int, expected_version text);\n"
                          "INSERT INTO standin_config VALUES (7, '1.13.20');\n"
                          "CREATE TABLE recorded_handshakes (seq serial primary key, version text);\n"
                          "CREATE SEQUENCE pause_seen;\n"
                          "CREATE SEQUENCE gate_reached;\n"
                          "CREATE TABLE standin_gate (open boolean);\n"
                          "INSERT INTO standin_gate VALUES (false);\n"
                          "CREATE TABLE refused_source_ids (id text primary key);\n");
    sql += recordingTable(QStringLiteral("recorded_scripts"), script);
    sql += recordingTable(QStringLiteral("recorded_invoices"), invoice);
    // The answers look the source IDs up: keep that cheap for large batches.
    sql += QStringLiteral("CREATE INDEX ON recorded_scripts (\"IntegrationQueueSourceID\");\n"
                          "CREATE INDEX ON recorded_invoices (\"InvoiceSourceID\");\n");

    // Records each handshake's version argument and returns the two configured values as its OUT
    // columns.
    sql += QStringLiteral(
        "CREATE FUNCTION AuthorizeIntegration(text, OUT DatabaseVersion int, "
        "OUT DatabaseIntegrationVersion text) AS $f$\n"
        "BEGIN\n"
        "  INSERT INTO recorded_handshakes (version) VALUES ($1);\n"
        "  SELECT database_version, expected_version INTO DatabaseVersion, "
        "DatabaseIntegrationVersion FROM standin_config;\n"
        "END $f$ LANGUAGE plpgsql;\n");

    // Source ID RAISE fails, and an ID in refused_source_ids fails with SQLSTATE 22001. PAUSE
    // marks pause_seen and sleeps 120 s. GATE marks gate_reached and polls the gate every 20 ms
    // for up to 6000 rounds, about 120 s. The answer is 3 when IsDeleted is true, 2 when the ID is
    // already recorded, else 1, and the row is recorded on every path that raises no exception.
    const int source = indexOf(script, "IntegrationQueueSourceID");
    const int deleted = indexOf(script, "IsDeleted");
    // The chained arg calls fill %1 to %4 in turn, and a lone % in the RAISE messages has no digit
    // after it, so it stays for PL/pgSQL. With 47 parameters, %2 becomes $1 and %3 becomes $45.
    sql += QStringLiteral(
               "CREATE FUNCTION AddToIntegrationQueue(%1, OUT responseID int, OUT responseMessage text) AS $f$\n"
               "BEGIN\n"
               "  IF $%2 = 'RAISE' THEN RAISE EXCEPTION 'stand-in refused script %', $%2; END IF;\n"
               "  IF EXISTS (SELECT 1 FROM refused_source_ids WHERE id = $%2) THEN\n"
               "    RAISE EXCEPTION 'stand-in refused script %: value too long', $%2 USING ERRCODE = '22001';\n"
               "  END IF;\n"
               "  IF $%2 = 'PAUSE' THEN PERFORM nextval('pause_seen'); PERFORM pg_sleep(120); END IF;\n"
               // Each SELECT of the loop sees the gate as last committed.
               "  IF $%2 = 'GATE' THEN\n"
               "    PERFORM nextval('gate_reached');\n"
               "    FOR i IN 1..6000 LOOP\n"
               "      EXIT WHEN (SELECT open FROM standin_gate);\n"
               "      PERFORM pg_sleep(0.02);\n"
               "    END LOOP;\n"
               "  END IF;\n"
               "  IF $%3 THEN responseID := 3; responseMessage := 'Script removed from queue';\n"
               "  ELSIF EXISTS (SELECT 1 FROM recorded_scripts WHERE \"IntegrationQueueSourceID\" = $%2) THEN\n"
               "    responseID := 2; responseMessage := 'Script updated in queue';\n"
               "  ELSE responseID := 1; responseMessage := 'Script added to queue'; END IF;\n"
               "  %4\n"
               "END $f$ LANGUAGE plpgsql;\n")
               .arg(inputList(script))
               .arg(source)
               .arg(deleted)
               .arg(insertStatement(QStringLiteral("recorded_scripts"), script));

    // The same refusal checks for invoices, but with no PAUSE, GATE or deletion: 2 when the
    // InvoiceSourceID was already recorded, else 1; %2 becomes $1.
    const int invoiceSource = indexOf(invoice, "InvoiceSourceID");
    sql += QStringLiteral(
               "CREATE FUNCTION AddToIntegrationInvoiceQueue(%1, OUT ResponseID int, OUT ResponseMessage text) AS $f$\n"
               "BEGIN\n"
               "  IF $%2 = 'RAISE' THEN RAISE EXCEPTION 'stand-in refused invoice %', $%2; END IF;\n"
               "  IF EXISTS (SELECT 1 FROM refused_source_ids WHERE id = $%2) THEN\n"
               "    RAISE EXCEPTION 'stand-in refused invoice %: value too long', $%2 USING ERRCODE = '22001';\n"
               "  END IF;\n"
               "  IF EXISTS (SELECT 1 FROM recorded_invoices WHERE \"InvoiceSourceID\" = $%2) THEN\n"
               "    ResponseID := 2; ResponseMessage := 'Invoice already queued';\n"
               "  ELSE ResponseID := 1; ResponseMessage := 'Invoice added to queue'; END IF;\n"
               "  %3\n"
               "END $f$ LANGUAGE plpgsql;\n")
               .arg(inputList(invoice))
               .arg(invoiceSource)
               .arg(insertStatement(QStringLiteral("recorded_invoices"), invoice));

    // Repeated here because addRole's grants reached only the tables and sequences that existed
    // then.
    sql += QStringLiteral("GRANT ALL ON ALL TABLES IN SCHEMA public TO \"%1\";\n"
                          "GRANT ALL ON ALL SEQUENCES IN SCHEMA public TO \"%1\";\n")
               .arg(agentUser);
    return !psql(sql).isNull();
}

QString PgStandIn::psql(const QString &sql, int timeoutMs)
{
    // The statement goes through a file rather than the command line, and read permission for
    // others lets a psql running as another user read it.
    QFile file(folder + QStringLiteral("/statement.sql"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        error = QStringLiteral("cannot write the statement file");
        return QString();
    }
    file.write(sql.toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    QByteArray out;
    // -X skips startup files, and -A and -t print bare unaligned rows. ON_ERROR_STOP makes any
    // failing statement end psql with a nonzero code, which run turns into a null result. CREATE
    // DATABASE runs against the postgres database, since the target may not exist.
    if (!run(binFolder + QStringLiteral("psql"),
             {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-A"), QStringLiteral("-t"),
              QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"), QStringLiteral("-h"), folder,
              QStringLiteral("-p"), QString::number(serverPort), QStringLiteral("-U"), serverUser,
              QStringLiteral("-d"),
              sql.startsWith(QLatin1String("CREATE DATABASE")) ? QStringLiteral("postgres")
                                                                : QString::fromLatin1(databaseName),
              QStringLiteral("-f"), file.fileName()},
             timeoutMs, &out))
        return QString();
    // One trailing newline is dropped, so a single value compares as is, such as t for true.
    if (out.endsWith('\n'))
        out.chop(1);
    // Success with no output is an empty, not a null, text.
    QString result = QString::fromUtf8(out);
    if (result.isNull())
        result = QLatin1String("");
    return result;
}

bool PgStandIn::psqlFile(const QString &path, int timeoutMs)
{
    // Like psql(), but runs the file at path and discards its output, reporting only success.
    return run(binFolder + QStringLiteral("psql"),
               {QStringLiteral("-X"), QStringLiteral("-q"), QStringLiteral("-o"),
                QStringLiteral("/dev/null"), QStringLiteral("-v"), QStringLiteral("ON_ERROR_STOP=1"),
                QStringLiteral("-h"), folder, QStringLiteral("-p"), QString::number(serverPort),
                QStringLiteral("-U"), serverUser, QStringLiteral("-d"),
                QString::fromLatin1(databaseName), QStringLiteral("-f"), path},
               timeoutMs);
}

void PgStandIn::setVersions(int databaseVersion, const QString &expectedIntegrationVersion)
{
    // Failure is not reported here; error holds the reason.
    psql(QStringLiteral("UPDATE standin_config SET database_version = %1, expected_version = %2;")
             .arg(databaseVersion)
             .arg(sqlLiteral(expectedIntegrationVersion)));
}

void PgStandIn::serve(Database &database)
{
    // Points the database settings at this server and resets the handshake answers to version 7
    // and the build's version macro.
    database.updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(serverPort));
    setVersions(7, QStringLiteral(TAVRIN_APP_VERSION));
}

void PgStandIn::refuseSourceIds(const QStringList &sourceIds)
{
    // The list is replaced, not extended, in a single psql run; an empty list only clears it.
    QString sql = QStringLiteral("TRUNCATE refused_source_ids;");
    for (const QString &id : sourceIds)
        sql += QStringLiteral("INSERT INTO refused_source_ids VALUES (%1);").arg(sqlLiteral(id));
    psql(sql);
}

void PgStandIn::clearRecords()
{
    // RESTART IDENTITY resets seq, and the restarted sequences make pauseSeen and gateReached
    // false again; the gate closes.
    psql(QStringLiteral("TRUNCATE recorded_scripts, recorded_invoices, recorded_handshakes "
                        "RESTART IDENTITY; ALTER SEQUENCE pause_seen RESTART; ALTER SEQUENCE gate_reached RESTART; "
                        "UPDATE standin_gate SET open = false;"));
}

QJsonArray PgStandIn::jsonRows(const QString &table)
{
    // json_agg returns NULL over no rows, hence the fallback to an empty array. A failed psql
    // gives a null text, which parses to an empty array too.
    const QString out = psql(
        QStringLiteral("SELECT coalesce(json_agg(t ORDER BY seq), '[]') FROM %1 t;").arg(table));
    return QJsonDocument::fromJson(out.toUtf8()).array();
}

QStringList PgStandIn::column(const QJsonArray &records, const char *name)
{
    QStringList values;
    for (const QJsonValue &record : records)
        values << record.toObject().value(QLatin1String(name)).toVariant().toString();
    return values;
}

QJsonArray PgStandIn::recordedScripts()
{
    return jsonRows(QStringLiteral("recorded_scripts"));
}

QJsonArray PgStandIn::recordedInvoices()
{
    return jsonRows(QStringLiteral("recorded_invoices"));
}

QStringList PgStandIn::recordedHandshakes()
{
    const QString out = psql(QStringLiteral("SELECT version FROM recorded_handshakes ORDER BY seq;"));
    // Splitting an empty text would give one empty entry, so no handshakes gives an empty list.
    return out.isEmpty() ? QStringList() : out.split(QLatin1Char('\n'));
}

bool PgStandIn::pauseSeen()
{
    // is_called turns true after the first nextval, which only a PAUSE call makes; psql prints
    // booleans as t or f.
    return psql(QStringLiteral("SELECT is_called FROM pause_seen;")) == QLatin1String("t");
}

bool PgStandIn::gateReached()
{
    return psql(QStringLiteral("SELECT is_called FROM gate_reached;")) == QLatin1String("t");
}

bool PgStandIn::openGate()
{
    // Functions polling the gate see the change at their next check.
    return !psql(QStringLiteral("UPDATE standin_gate SET open = true;")).isNull();
}

QString PgStandIn::connectionPrefix() const
{
    // The braces keep a driver name with spaces as one value.
    return QStringLiteral("DRIVER={%1};Server=127.0.0.1;Port=%2;Database=%3;")
        .arg(QString::fromLatin1(driverName))
        .arg(serverPort)
        .arg(QString::fromLatin1(databaseName));
}
