#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QVector>

#include <memory>

class Database;
class QProcess;

// A private PostgreSQL cluster that stands in for the local database server,
// reached through unixODBC and the PostgreSQL ODBC driver registered under
// the SQL Server driver's name in a test-private odbcinst.ini. The agent's own
// connection strings and call texts run against it unchanged.
//
// Its queue and handshake procedures are PL/pgSQL functions that record every
// value bound to them (recordedScripts(), recordedInvoices(),
// recordedHandshakes()) and answer as the real server does: a response number
// and text per record, the version numbers for the handshake.
//
// Special source IDs steer a script or invoice call: "RAISE" makes the call
// fail with an error; "PAUSE" marks the sequence pause_seen and then sleeps
// (so a test can stop the server while a batch is in flight); "GATE" marks
// gate_reached and then waits (two minutes at most) until the test opens
// the gate, so a test can act while that record is in hand. The IDs given
// to refuseSourceIds are refused every time, as a value too long would be
// (SQLSTATE 22001).
class PgStandIn
{
public:
    struct Param
    {
        const char *name;
        const char *pgType;
    };
    // The input parameters of the two queue procedures, in call order.
    static const QVector<Param> &scriptParams();
    static const QVector<Param> &invoiceParams();

    static constexpr const char *driverName = "ODBC Driver 18 for SQL Server";
    static constexpr const char *databaseName = "vlmdb";

    PgStandIn();
    ~PgStandIn();
    PgStandIn(const PgStandIn &) = delete;
    PgStandIn &operator=(const PgStandIn &) = delete;

    // Creates the cluster, starts it on a free loopback port, installs the
    // schema and points unixODBC (ODBCSYSINI) at the private driver list.
    bool start();
    QString errorText() const { return error; }

    // The server runs as a child of this process and ends with it, also when
    // the process is killed.
    bool stopServer();
    bool startServer();

    int port() const { return serverPort; }
    QString odbcIniFolder() const { return folder; }

    // A login role with a password (the agent's default login is created by
    // start()).
    bool addRole(const QString &name, const QString &password);

    // Runs SQL as the cluster's superuser on the stand-in database; returns
    // psql's unaligned output, or a null string on failure.
    QString psql(const QString &sql, int timeoutMs = 60000);
    // Runs a file of SQL statements; for benchmarks.
    bool psqlFile(const QString &path, int timeoutMs = 600000);

    void setVersions(int databaseVersion, const QString &expectedIntegrationVersion);
    // Points the agent's database at this server (loopback, its port) and
    // has the server accept this build's version; the handshake is the
    // caller's.
    void serve(Database &database);
    void refuseSourceIds(const QStringList &sourceIds);
    void clearRecords();

    QJsonArray recordedScripts();
    QJsonArray recordedInvoices();
    // One parameter's values over recorded calls, in call order, as text.
    static QStringList column(const QJsonArray &records, const char *name);
    QStringList recordedHandshakes();
    bool pauseSeen();
    bool gateReached();
    bool openGate();

    // "DRIVER=...;Server=127.0.0.1;Port=..;Database=vlmdb;" without login.
    QString connectionPrefix() const;

private:
    // initdb refuses to run as root, so under root it runs as the cluster's
    // user; psql connects as that user over the trusted socket from any account.
    enum class RunAs { Caller, ClusterUser };
    bool run(const QString &program, const QStringList &arguments, int timeoutMs,
             QByteArray *out = nullptr, RunAs as = RunAs::Caller);
    bool writeOdbcIni();
    bool installSchema();
    QJsonArray jsonRows(const QString &table);

    QString folder;       // owned by the cluster's user
    QString dataFolder;
    int serverPort = 0;
    QString error;
    bool running = false;
    std::unique_ptr<QProcess> server;   // in the foreground, a child of this process
};
