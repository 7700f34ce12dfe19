/*
 * Holds one ODBC partner's connection texts behind textsMutex and mirrors them into the settings
 * file under keys from the profile; the password is stored only as cipher text. A connection test
 * body is built on the main thread from a copy of connection() and runs on the pool. Its outcome
 * comes back through connectionTestEnded and takeOutcome, which set the error text and active. A
 * test never blocks on the shared mutex: when a read holds it, a single-shot timer polls until the
 * mutex is free and then tests again. Reads and extractions get a Connection copy that shares the
 * same mutex through its shared_ptr.
 */
#include "odbcintegration.h"

#include "odbcbackground.h"
#include "odbcextraction.h"
#include "odbcstatement.h"

#include "cipher/cipher.h"
#include "log/knownsecrets.h"
#include "log/log.h"
#include "quit/quitsignal.h"
#include "settings/appsettings.h"

#include <QMutexLocker>
#include <QSettings>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>

// The four buffer file paths are fixed here from dispensingName and do not follow any later
// change.
OdbcIntegration::OdbcIntegration(const OdbcIntegrationProfile &profile, QObject *parent)
    : IntegrationApi(parent)
    , scriptBufferFile(OdbcExtraction::bufferFilePath(profile.dispensingName, "_initialBufferScript.json"))
    , patientBufferFile(OdbcExtraction::bufferFilePath(profile.dispensingName, "_initialBufferPatient.json"))
    , scriptZipFile(OdbcExtraction::bufferFilePath(profile.dispensingName, "_initialBufferScript.gzip"))
    , patientZipFile(OdbcExtraction::bufferFilePath(profile.dispensingName, "_initialBufferPatient.gzip"))
    , m_profile(profile)
{
    cipher = new Cipher(this);
    settings = AppSettings::open(this);
    waitingTest = new QTimer(this);
    waitingTest->setSingleShot(true);
    waitingTest->setInterval(waitingTestPollMs);
    // The timer is single-shot, so each tick either restarts it or ends the wait. Disabling ends
    // the wait. While the mutex is held the timer restarts every waitingTestPollMs (250 ms). Once
    // it is free, the mutex is released at once and a test is requested. That test takes the mutex
    // itself in lockedTest and may find it busy again, which starts another wait.
    connect(waitingTest, &QTimer::timeout, this, [this] {
        if (!isEnabled()) {
            stopWaiting();
            return;
        }
        if (!mutex->try_lock()) {
            waitingTest->start();
            return;
        }
        mutex->unlock();
        requestConnectionTest(false);
    });
}

OdbcIntegration::~OdbcIntegration() = default;

QString OdbcIntegration::settingsKey(const char *name) const
{
    // For example, keyPrefix "CorumLots" and name "ServerName" give
    // "Integration/CorumLotsServerName".
    return QStringLiteral("Integration/") + m_profile.keyPrefix + QLatin1String(name);
}

QString OdbcIntegration::storedSecret(const char *name, const QString &fallback) const
{
    const QString key = settingsKey(name);
    // A missing key gives fallback without decrypting. Either value is passed to KnownSecrets, the
    // fallback included.
    const QString value = settings->contains(key) ? cipher->decrypt(settings->value(key).toString()) : fallback;
    KnownSecrets::remember(key, value);
    return value;
}

QString OdbcIntegration::logPrefix(const QString &operation, const QDateTime &from, const QDateTime &to) const
{
    return OdbcRead::prefix(m_profile.logName + QStringLiteral("::") + operation, from, to);
}

// Each getter returns a copy taken under textsMutex, because test bodies built on other threads
// read these texts through connectionString.
QString OdbcIntegration::serverName() const
{
    QMutexLocker locker(&textsMutex);
    return m_serverName;
}

QString OdbcIntegration::databaseName() const
{
    QMutexLocker locker(&textsMutex);
    return m_databaseName;
}

QString OdbcIntegration::username() const
{
    QMutexLocker locker(&textsMutex);
    return m_username;
}

QString OdbcIntegration::password() const
{
    QMutexLocker locker(&textsMutex);
    return m_password;
}

QString OdbcIntegration::error() const
{
    QMutexLocker locker(&textsMutex);
    return m_error;
}

// Stores the text only, so a caller can change it and emit errorChanged once.
void OdbcIntegration::setError(const QString &text)
{
    QMutexLocker locker(&textsMutex);
    m_error = text;
}

// The compare and the assignment happen under textsMutex. The settings write and the signal come
// after the lock is released, so a slot can call the getters without locking the same mutex twice.
// An unchanged value returns early: nothing is written and no signal is emitted.
void OdbcIntegration::setText(QString &member, const QString &value, const char *key,
                              void (OdbcIntegration::*changed)())
{
    {
        QMutexLocker locker(&textsMutex);
        if (member == value)
            return;
        member = value;
    }
    settings->setValue(settingsKey(key), value);
    emit(this->*changed)();
}

void OdbcIntegration::setServerName(const QString &value)
{
    setText(m_serverName, value, "ServerName", &OdbcIntegration::serverNameChanged);
}

void OdbcIntegration::setDatabaseName(const QString &value)
{
    setText(m_databaseName, value, "DatabaseName", &OdbcIntegration::databaseNameChanged);
}

void OdbcIntegration::setUsername(const QString &value)
{
    setText(m_username, value, "Username", &OdbcIntegration::usernameChanged);
}

// This does not use setText because the stored form differs: the plain text goes to KnownSecrets
// and only the cipher text goes to the settings file.
void OdbcIntegration::setPassword(const QString &value)
{
    {
        QMutexLocker locker(&textsMutex);
        if (m_password == value)
            return;
        m_password = value;
    }
    KnownSecrets::remember(settingsKey("Password"), value);
    // Only the cipher text reaches the settings file.
    settings->setValue(settingsKey("Password"), cipher->encrypt(value));
    emit passwordChanged();
}

// The texts are loaded before the test so that the test's connection string uses them. A missing
// Enabled key means disabled, and a missing content-flag key means on.
void OdbcIntegration::loadSettings()
{
    setServerName(settings->value(settingsKey("ServerName")).toString());
    if (m_profile.userLogin) {
        setDatabaseName(settings->value(settingsKey("DatabaseName")).toString());
        setUsername(settings->value(settingsKey("Username")).toString());
        setPassword(cipher->decrypt(settings->value(settingsKey("Password")).toString()));
    }
    setEnabled(settings->value(settingsKey("Enabled"), false).toBool());
    if (m_profile.storesContentFlags) {
        setPrescriptionsEnabled(settings->value(settingsKey("PrescriptionsEnabled"), true).toBool());
        setInvoicesEnabled(settings->value(settingsKey("InvoicesEnabled"), true).toBool());
    }
    // newSettings is true, so a test already running is followed by another with the loaded texts.
    if (isEnabled())
        requestConnectionTest(true);
    else
        setActive(false);
}

bool OdbcIntegration::refreshActive()
{
    // The test is only started here; the value returned is active as it was before that test
    // answers.
    requestConnectionTest(false);
    return isActive();
}

bool OdbcIntegration::isTestingConnection() const
{
    return testRunning;
}

void OdbcIntegration::requestConnectionTest(bool newSettings)
{
    if (testRunning) {
        // A request without new settings does not clear an earlier one that had them; the running
        // test's answer is enough for it.
        retestWanted = retestWanted || newSettings;
        return;
    }
    startConnectionTest();
}

void OdbcIntegration::startConnectionTest()
{
    // connectionTestBody is called in this statement, so the test uses the texts as they are now.
    retestWanted = false;
    testRunning = true;
    emit testingChanged();
    OdbcBackground::run<TestOutcome>(this, m_profile.logName + QStringLiteral(" connection test"),
                                     connectionTestBody(),
                                     [this](const TestOutcome &outcome) { connectionTestEnded(outcome); });
}

void OdbcIntegration::connectionTestEnded(const TestOutcome &outcome)
{
    // A login given up at the quit says nothing about the partner.
    if (QuitSignal::isRaised())
        return;
    testRunning = false;
    // The outcome was for older settings, so it is dropped. testingChanged is not emitted because
    // a test is still running.
    if (retestWanted) {
        startConnectionTest();
        return;
    }
    // The error text is set before testingChanged, so the dialog sees the reason when the busy
    // state ends.
    const bool answer = takeOutcome(outcome);
    emit testingChanged();
    setActive(answer);
}

void OdbcIntegration::activeChanging(bool wasActive, bool value)
{
    // Logs only on a real change; setting active to the value it already has logs nothing.
    if (value && !wasActive)
        log(m_profile.activatedText);
    else if (!value && wasActive)
        log(m_profile.deactivatedText);
}

void OdbcIntegration::setEnabled(bool value)
{
    // An unchanged value writes nothing. Enabling does not start a test here, while disabling ends
    // any wait for the lock.
    if (value == isEnabled())
        return;
    settings->setValue(settingsKey("Enabled"), value);
    IntegrationApi::setEnabled(value);
    if (!value)
        stopWaiting();
}

void OdbcIntegration::setPrescriptionsEnabled(bool value)
{
    // A profile that keeps no content flags passes each value straight to the base and stores
    // nothing.
    if (!m_profile.storesContentFlags) {
        IntegrationApi::setPrescriptionsEnabled(value);
        return;
    }
    if (value == isPrescriptionsEnabled())
        return;
    settings->setValue(settingsKey("PrescriptionsEnabled"), value);
    IntegrationApi::setPrescriptionsEnabled(value);
}

void OdbcIntegration::setInvoicesEnabled(bool value)
{
    if (!m_profile.storesContentFlags) {
        IntegrationApi::setInvoicesEnabled(value);
        return;
    }
    if (value == isInvoicesEnabled())
        return;
    settings->setValue(settingsKey("InvoicesEnabled"), value);
    IntegrationApi::setInvoicesEnabled(value);
}

QString OdbcIntegration::dispensingName()
{
    return m_profile.dispensingName;
}

void OdbcIntegration::onNetworkMessage(int type, QString)
{
    // For example, a statusQueryType of 40 is answered as 41. Other types and the text are
    // ignored.
    if (type == m_profile.statusQueryType)
        answerStatusQuestion(type + 1);
}

void OdbcIntegration::applySettings(const QString &serverName, const QString &databaseName,
                                    const QString &username, const QString &password)
{
    setServerName(serverName);
    // Without userLogin only the server name is applied, so the empty texts from applyServer never
    // overwrite anything.
    if (m_profile.userLogin) {
        setDatabaseName(databaseName);
        setUsername(username);
        setPassword(password);
    }
    if (isEnabled())
        requestConnectionTest(true);
}

void OdbcIntegration::applyServer(const QString &serverName)
{
    applySettings(serverName, {}, {}, {});
}

OdbcIntegration::LoginTexts OdbcIntegration::loginTexts() const
{
    // All four texts are copied under one lock, so a login never mixes texts from two different
    // Apply calls.
    QMutexLocker locker(&textsMutex);
    return {m_serverName, m_databaseName, m_username, m_password};
}

QString OdbcIntegration::loginString(const QString &driverPart, const LoginTexts &login)
{
    // The parts are appended to driverPart in a fixed order: server, database, user name,
    // password.
    QString connection = driverPart;
    serverPart(connection, login.server);
    databasePart(connection, login.database);
    userPart(connection, login.username);
    passwordPart(connection, login.password);
    return connection;
}

QString OdbcIntegration::connectionString() const
{
    return loginString(driverPart(), loginTexts());
}

QSqlDatabase OdbcIntegration::setupDB()
{
    return OdbcRead::setupDB(m_profile.connectionName, connectionString());
}

void OdbcIntegration::removeDatabase()
{
    OdbcRead::removeDatabase(m_profile.connectionName);
}

OdbcRead::Connection OdbcIntegration::connection() const
{
    // The copy shares the mutex through the shared_ptr, so a read that outlives this object still
    // has a live lock.
    OdbcRead::Connection c;
    c.lock = mutex;
    c.name = m_profile.connectionName;
    c.string = connectionString();
    return c;
}

bool OdbcIntegration::testConnection()
{
    // Builds the body and runs it at once on the calling thread, then takes its outcome here.
    return takeOutcome(connectionTestBody()());
}

bool OdbcIntegration::takeOutcome(const TestOutcome &outcome)
{
    // The partner sees every outcome first, including the busy ones, before the error text and
    // active change.
    connectionTestAnswered(outcome);
    if (outcome.lockBusy)
        return waitForTheLock();
    const bool wasWaiting = waitingForLock;
    waitingForLock = false;
    waitingTest->stop();
    // Only a passed test records its string. A failure clears it, so waitForTheLock will not vouch
    // for the old settings.
    testedConnection = outcome.passed ? outcome.tested : QString();
    // With showsTestFailure, each answer replaces the error text, leaving it empty on a pass.
    // Without it, the error text is only cleared when it was the waiting text of a wait that has
    // ended.
    if (m_profile.showsTestFailure) {
        setError(outcome.passed ? QString() : outcome.failure);
        emit errorChanged();
    } else if (wasWaiting) {
        setError(QString());
        emit errorChanged();
    }
    return outcome.passed;
}

OdbcIntegration::TestBody OdbcIntegration::connectionTestBody() const
{
    // Everything is captured by value and there is no this, so the body can run on any thread
    // after the object is gone.
    return [c = connection(), statement = m_profile.testStatement, emptyText = m_profile.testEmptyText] {
        // The [&] refers to the outer lambda's copies, which live for the whole call.
        return lockedTest(*c.lock, [&] { return countTest(c, statement, emptyText); });
    };
}

OdbcIntegration::TestOutcome OdbcIntegration::lockedTest(QMutex &lock, const std::function<TestOutcome()> &test)
{
    // try_to_lock never blocks. The lock is released when held goes out of scope after test
    // returns.
    std::unique_lock<QMutex> held(lock, std::try_to_lock);
    if (!held.owns_lock()) {
        TestOutcome busy;
        busy.lockBusy = true;
        return busy;
    }
    return test();
}

OdbcIntegration::TestOutcome OdbcIntegration::countTest(const OdbcRead::Connection &connection,
                                                         const QString &statement, const QString &emptyText)
{
    TestOutcome outcome;
    // The tested string is recorded even on failure, but takeOutcome keeps it only for a pass.
    outcome.tested = connection.string;
    QString failure;
    const bool opened = OdbcRead::withConnection(connection, &failure, [&](QSqlDatabase &db) {
        QSqlQuery query(db);
        if (!OdbcStatement::prepare(query, statement))
            failure = QStringLiteral("Unable to prepare query: ") + statement;
        else if (!query.exec())
            failure = QStringLiteral("Test query failed, error: ") + query.lastError().text();
        else if (query.next() && query.value(0).toInt() > 0)
            outcome.passed = true;
        else
            failure = emptyText;
    });
    // When the connection did not open, the reason that withConnection wrote gets this prefix.
    outcome.failure = opened ? failure : QStringLiteral("Database failed to open, error: ") + failure;
    return outcome;
}

bool OdbcIntegration::isTestWaiting() const
{
    return waitingForLock;
}

// A read holds the lock (an extraction may hold it for minutes): the window
// is told, and the settings are tested once the read has let it go.
bool OdbcIntegration::waitForTheLock()
{
    log(m_profile.logName + QStringLiteral("::testConnection    ") + QLatin1String(waitingText));
    setError(QLatin1String(waitingText));
    emit errorChanged();
    waitingForLock = true;
    waitingTest->start();
    // Only settings that passed before are known to work.
    return isActive() && !testedConnection.isEmpty() && testedConnection == connectionString();
}

void OdbcIntegration::stopWaiting()
{
    if (!waitingForLock)
        return;
    waitingForLock = false;
    waitingTest->stop();
    // Only the waiting text is cleared, so a newer failure text stays.
    if (error() == QLatin1String(waitingText)) {
        setError(QString());
        emit errorChanged();
    }
}

void OdbcIntegration::runScriptsRead(const ScriptsRead &read, bool ignoreRemoved)
{
    // The read is copied into the body, so the pool thread uses nothing of this object.
    ReadRun::scripts(this, read.query.from, read.query.to, ignoreRemoved, [read] {
        return OdbcPollRead::scripts(read.connection, read.prefix, read.words, read.query, read.toItem);
    });
}

void OdbcIntegration::runInvoicesRead(const InvoicesRead &read, bool ignoreRemoved)
{
    ReadRun::invoices(this, read.query.from, read.query.to, ignoreRemoved, [read] {
        return OdbcPollRead::invoices(read.connection, read.prefix, read.words, read.query, read.idColumn,
                                      read.build, read.sharedNumbers);
    });
}

QList<IntegrationItem *> OdbcIntegration::runScriptsReadSync(const ScriptsRead &read, bool *ok)
{
    const ReadResult<IntegrationItem> result =
        OdbcPollRead::scripts(read.connection, read.prefix, read.words, read.query, read.toItem);
    // ok may be null when the caller does not need it.
    if (ok)
        *ok = !result.failed;
    return result.items;
}

OdbcIntegration::Extraction OdbcIntegration::analyticsExtraction(Analytics kind, bool isInitialUpload,
                                                                 const QString &token)
{
    const bool patients = kind == Analytics::Patients;
    // prefix and query are left empty for the caller to fill.
    Extraction x;
    x.fileType = patients ? QStringLiteral("patient") : QStringLiteral("script");
    x.file = patients ? &patientBufferFile : &scriptBufferFile;
    x.zipFile = patients ? &patientZipFile : &scriptZipFile;
    x.isInitialUpload = isInitialUpload;
    x.token = token;
    x.connection = connection();
    return x;
}

void OdbcIntegration::extract(const Extraction &x, const OdbcRead::Words &words)
{
    // Whatever connection it reads, it holds this object's lock.
    OdbcRead::Connection reading = x.connection.lock ? x.connection : connection();
    reading.lock = mutex;
    OdbcExtraction::run(*this, reading, x, words);
}

void OdbcLoginIntegration::start(QString serverName, QString databaseName, QString username,
                                 QString password)
{
    // All four texts go to applySettings, which ignores the last three when the profile has no
    // userLogin.
    applySettings(serverName, databaseName, username, password);
}
