#pragma once

#include "odbcextraction.h"
#include "odbcpollread.h"
#include "odbcread.h"

#include "core/integrationapi.h"
#include "core/readrun.h"
#include "database/msodbcclient.h"

#include <QFile>
#include <QMap>
#include <QMutex>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

class Cipher;
class QSettings;
class QTimer;

// What sets one ODBC partner apart from the others on the shared frame.
struct OdbcIntegrationProfile
{
    QString dispensingName;  // registry key and buffer-file prefix, e.g. "corumlots"
    QString connectionName;  // Qt connection name, e.g. "CORUM LOTS DRIVER"
    QString keyPrefix;       // after "Integration/", e.g. "CorumLots"
    QString logName;         // begins the log lines of its reads, e.g. "CorumLotsApi"
    QString activatedText;   // logged when active turns true
    QString deactivatedText; // logged when active turns false
    int statusQueryType = 0; // peer question; the answer goes out as type + 1
    // Whether the prescriptions and invoices switches are kept in the
    // settings file (most partners) or live only for the run.
    bool storesContentFlags = true;
    // Whether the user gives the database, user name and password. A partner
    // with a login of its own keeps only the server name: the other texts are
    // neither read, stored nor published (its connectionString supplies them).
    bool userLogin = true;
    // The connection test: a count that must be above 0, and the error text
    // when it is not.
    QString testStatement;
    QString testEmptyText;
    // Whether a failed test puts its reason in the error text (most
    // partners) or only in the log.
    bool showsTestFailure = true;
};

// The frame every partner integration over ODBC is built on. It owns what
// every such partner repeats: the connection texts with their settings keys
// (the password only ever stored encrypted), the flags with their log lines,
// one named connection opened afresh per operation (withConnection), the
// connection lock, the connection test, the one read routine
// (OdbcRead::readRows, every statement through the statement hook), the
// asynchronous run of the polling reads (ReadRun), the extraction driver,
// and the answer to a peer's status question.
//
// Threads: the object lives on the main thread; setters and loadSettings
// run there. The connection tests it starts itself (at loadSettings, Apply,
// refreshActive) run on a pool thread, as the reads and extractions do, and
// use only what was copied when they started: a driver may hold a login for
// as long as it likes, and the window, the start and the quit must not wait
// for it. Their answers, the active flag among them, are taken on the main
// thread. Every path that took the lock releases it, and no connection
// outlives the operation that opened it.
// Failures are answers: a read ends in exactly one of Complete or Failed,
// an extraction in exactly one of writeToFileComplete or writeToFileFailed.
//
// How an ODBC partner joins:
//  1. Derive from OdbcLoginIntegration (the user gives server, database, user
//     name and password) or from OdbcIntegration (a login of its own: set
//     userLogin false, override connectionString, declare the serverName
//     property and an invokable that calls applyServer). Name its failure
//     text property as its dialog knows it: READ error, NOTIFY errorChanged.
//     Publish the switches prescriptionsEnabled and invoicesEnabled (READ
//     isPrescriptionsEnabled / isInvoicesEnabled, WRITE the setters, NOTIFY
//     the base's signals) when its dialog shows them: a partner that reads
//     one kind of record only has none to show.
//  2. Give its profile: names, keys, log texts, status query, test statement.
//  3. Write its statements and its row mapping (records from a QSqlRecord,
//     read through OdbcRow) in files of its own. Its reads state a
//     ScriptsRead or InvoicesRead (connection, prefix, query, its own Words,
//     mapping) for runScriptsRead / runScriptsReadSync / runInvoicesRead;
//     its extractions fill analyticsExtraction() and call extract().
//     Never copy a read or extraction routine: extend this frame.
//  4. Add its profile to the frame test's table (tests/integrations/odbc/
//     test_odbcframe.cpp); its own test holds only its statements, mapping
//     and dialog. Then its line in integrations/partnerlist.cpp.
class OdbcIntegration : public IntegrationApi, public MSODBCClient
{
    Q_OBJECT
    // While a connection test runs (the dialog shows it is busy).
    Q_PROPERTY(bool testing READ isTestingConnection NOTIFY testingChanged)

public:
    OdbcIntegration(const OdbcIntegrationProfile &profile, QObject *parent = nullptr);
    ~OdbcIntegration() override;

    const OdbcIntegrationProfile &profile() const { return m_profile; }

    QString serverName() const;
    QString databaseName() const;
    QString username() const;
    QString password() const;
    QString error() const;

    void setServerName(const QString &value);
    void setDatabaseName(const QString &value);
    void setUsername(const QString &value);
    void setPassword(const QString &value);

    // The texts the profile has, enabled, the content switches; then, when
    // enabled, a connection test whose answer sets active, else active false.
    void loadSettings() override;
    // Starts a connection test unless one runs (its answer sets active) and
    // returns active as it is now: the answer comes later, on this thread.
    bool refreshActive() override;
    bool isTestingConnection() const override;
    void setEnabled(bool value) override;
    void setPrescriptionsEnabled(bool value) override;
    void setInvoicesEnabled(bool value) override;
    QString dispensingName() override;
    void onNetworkMessage(int type, QString text) override;

    // The connection test (connectionTestBody) on the calling thread, which
    // it holds for the whole login: never the window's thread, whose tests
    // run on a worker (refreshActive). The test never waits for the
    // connection lock: while a read holds it, error says waitingText, the
    // test runs again as soon as the lock is free and active follows it;
    // until then the answer is true only for settings whose last test
    // passed. Otherwise error becomes the reason (empty when it passed) and
    // errorChanged is emitted.
    bool testConnection() final;
    static constexpr const char *waitingText = "Testing when the current read ends";
    // How often a waiting test looks at the lock.
    static constexpr int waitingTestPollMs = 250;
    bool isTestWaiting() const;

    // The four texts of a login, as the user (or a partner's utility) gives them.
    struct LoginTexts
    {
        QString server;
        QString database;
        QString username;
        QString password;
    };
    LoginTexts loginTexts() const;
    // The connection string of a login after the driver part (driverPart()).
    static QString loginString(const QString &driverPart, const LoginTexts &login);
    // The ODBC connection string of the current settings.
    virtual QString connectionString() const;
    // The named connection, registered afresh and not opened.
    virtual QSqlDatabase setupDB();
    void removeDatabase();

    // What a read started now needs of this object.
    OdbcRead::Connection connection() const;
    // The log prefix of one read: logName "::" operation "(" from ", " to ")".
    QString logPrefix(const QString &operation, const QDateTime &from, const QDateTime &to) const;

signals:
    void serverNameChanged();
    void databaseNameChanged();
    void usernameChanged();
    void passwordChanged();
    void errorChanged();
    void testingChanged();

protected:
    // A polling read of scripts as a partner states it: its connection
    // (copied now), log prefix, statement, words and row mapping. The frame
    // runs it; toItem must use nothing but the row.
    struct ScriptsRead
    {
        OdbcRead::Connection connection;
        QString prefix;
        OdbcRead::Query query;
        OdbcRead::Words words;
        OdbcPollRead::ScriptRow toItem;
    };
    // The same for invoices: rows grouped by the text of idColumn, then built;
    // a partner whose invoices can share a number states its further
    // statement (OdbcPollRead::SharedNumbers).
    struct InvoicesRead
    {
        OdbcRead::Connection connection;
        QString prefix;
        OdbcRead::Query query;
        OdbcRead::Words words;
        QString idColumn = QStringLiteral("InvoiceID");
        OdbcPollRead::InvoiceBuilder build;
        OdbcPollRead::SharedNumbers sharedNumbers;
    };
    // getScripts / getInvoices: the read on Qt's pool, answered on this
    // object's thread with exactly one of Complete or Failed.
    void runScriptsRead(const ScriptsRead &read, bool ignoreRemoved);
    void runInvoicesRead(const InvoicesRead &read, bool ignoreRemoved);
    // getScriptsSync: the read on the caller's thread; ok false (and no
    // records) when it failed.
    static QList<IntegrationItem *> runScriptsReadSync(const ScriptsRead &read, bool *ok);

    // One analytics extraction into a buffer file (odbcextraction.h); with
    // no connection given it reads connection().
    using Extraction = OdbcExtraction::Extraction;
    enum class Analytics { Patients, Scripts };
    // An extraction into the buffer files of that kind, for this object's
    // connection; the caller adds the prefix and the query.
    Extraction analyticsExtraction(Analytics kind, bool isInitialUpload, const QString &token);
    // The extraction driver: lock before the reset (the file may be one the
    // lock's holder is still writing), stop at a failed reset, row by row
    // into the file, abandon the file on any failure, finish it after the
    // last row and only then log the completion. Ends in exactly one of
    // writeToFileComplete or writeToFileFailed.
    void extract(const Extraction &extraction, const OdbcRead::Words &words);

    // The dialog's Apply: the texts the profile has, then, when enabled, a
    // new connection test.
    void applySettings(const QString &serverName, const QString &databaseName,
                       const QString &username, const QString &password);
    void applyServer(const QString &serverName);

    // What one connection test found, on whichever thread it ran.
    struct TestOutcome
    {
        bool passed = false;
        // A read held the connection lock: nothing was tried.
        bool lockBusy = false;
        QString failure;
        // The connection string it tested.
        QString tested;
        // What a partner's test fetched besides the login (the details its
        // utility handed out), for connectionTestAnswered.
        QMap<QString, QString> fetched;
    };
    using TestBody = std::function<TestOutcome()>;
    // The test as it will run, made now on this thread of the settings of
    // now; it runs on any thread and uses nothing of the object. The frame's:
    // the profile's count, under the lock (lockedTest).
    virtual TestBody connectionTestBody() const;
    // Each outcome, on this thread, before it sets the error text: a partner
    // takes here what its test fetched, and says why a test failed.
    virtual void connectionTestAnswered(const TestOutcome &outcome) { Q_UNUSED(outcome) }
    // test, run only when the lock is free at once (else lockBusy): a test
    // never waits behind a read.
    static TestOutcome lockedTest(QMutex &lock, const std::function<TestOutcome()> &test);
    // The profile's kind of test: statement counts above 0, else emptyText.
    static TestOutcome countTest(const OdbcRead::Connection &connection, const QString &statement,
                                 const QString &emptyText);

    void setError(const QString &text); // stores only; callers emit errorChanged
    QSettings *settingsFile() const { return settings; }
    QString settingsKey(const char *name) const;
    // A secret kept as cipher text under settingsKey(name); fallback when
    // the key is missing, the empty text when it cannot be decrypted.
    QString storedSecret(const char *name, const QString &fallback) const;

    // Guards the named connection; readers take it with a 1000 ms try-lock.
    // Shared with the running reads, so that a read still on a pool thread
    // when the object goes away (at exit) touches nothing of the object.
    const std::shared_ptr<QMutex> mutex = std::make_shared<QMutex>();

    // Analytics buffers: dispensingName + "_initialBuffer<Kind>.json" /
    // ".gzip" in the application-data folder.
    QFile scriptBufferFile;
    QFile patientBufferFile;
    QFile scriptZipFile;
    QFile patientZipFile;

protected:
    void activeChanging(bool wasActive, bool value) override;

private:
    void setText(QString &member, const QString &value, const char *key,
                 void (OdbcIntegration::*changed)());
    // A test on a worker, unless one runs: then, for newSettings, another
    // once it has answered (its outcome is for the settings before).
    void requestConnectionTest(bool newSettings);
    void startConnectionTest();
    void connectionTestEnded(const TestOutcome &outcome);
    // The outcome's error text and lock wait; the answer for active.
    bool takeOutcome(const TestOutcome &outcome);
    bool waitForTheLock();
    void stopWaiting();

    // A test asked for while a read held the lock, run when it is free.
    QTimer *waitingTest = nullptr;
    bool waitingForLock = false;
    bool testRunning = false;
    bool retestWanted = false;
    // The connection string of the last test that passed (main thread).
    QString testedConnection;

    OdbcIntegrationProfile m_profile;
    mutable QMutex textsMutex; // the texts are read by worker threads too
    QString m_serverName;
    QString m_databaseName;
    QString m_username;
    QString m_password;
    QString m_error;
    QSettings *settings = nullptr;
    Cipher *cipher = nullptr;
};

// A partner whose login the user gives: server, database, user name and
// password are its properties, and its dialog applies them with start().
class OdbcLoginIntegration : public OdbcIntegration
{
    Q_OBJECT
    Q_PROPERTY(QString serverName READ serverName WRITE setServerName NOTIFY serverNameChanged)
    Q_PROPERTY(QString databaseName READ databaseName WRITE setDatabaseName NOTIFY databaseNameChanged)
    Q_PROPERTY(QString username READ username WRITE setUsername NOTIFY usernameChanged)
    Q_PROPERTY(QString password READ password WRITE setPassword NOTIFY passwordChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    using OdbcIntegration::OdbcIntegration;

    // The settings dialog's Apply: stores the four texts, and when enabled
    // tests the connection again.
    Q_INVOKABLE void start(QString serverName, QString databaseName, QString username,
                           QString password);
};
