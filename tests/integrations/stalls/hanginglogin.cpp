#include "hanginglogin.h"

#include "cipher/cipher.h"
#include "core/integrationapi.h"
#include "odbc/fredapi.h"
#include "odbc/odbcintegration.h"
#include "partnerlist.h"
#include "settings/appsettings.h"

#include "agentprocess.h"
#include "odbcstandin.h"
#include "silentlistener.h"
#include "testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QMap>
#include <QSettings>
#include <QTest>

#include <memory>

namespace HangingLogin {

namespace {

// Generous: nothing here has a bound of its own to wait for.
constexpr int waitMs = 60000;

// The partners of the list made as the handler makes them (each after the
// ones before it), children of owner, by published name.
QMap<QString, IntegrationApi *> madePartners(QObject *owner)
{
    QList<IntegrationApi *> made;
    QMap<QString, IntegrationApi *> byName;
    for (const Partner &partner : Partners::list()) {
        if (IntegrationApi *integration = partner.make ? partner.make(owner, made) : nullptr) {
            made << integration;
            byName.insert(partner.publishedName, integration);
        }
    }
    return byName;
}

// FreeTDS under the SQL Server and FoxPro driver names, in the environment
// for the agent only: this process keeps its own list.
bool silentServerDrivers(QProcessEnvironment *environment)
{
    const QByteArray sysIni = qgetenv("ODBCSYSINI");
    const QByteArray ini = qgetenv("ODBCINI");
    QList<OdbcStandIn::Driver> drivers;
    for (const QString &name : OdbcStandIn::sqlServerDriverNames())
        drivers.append({name, OdbcStandIn::freeTdsDriver()});
    drivers.append({QStringLiteral("Microsoft Visual FoxPro Driver"), OdbcStandIn::freeTdsDriver()});
    const bool written = OdbcStandIn::writeDriverList(QDir::tempPath() + QStringLiteral("/odbc-silent"), drivers);
    for (const char *name : {"ODBCSYSINI", "ODBCINI"})
        environment->insert(QLatin1String(name), qEnvironmentVariable(name));
    qputenv("ODBCSYSINI", sysIni);
    qputenv("ODBCINI", ini);
    return written;
}

// The last lines of the agent's log today, for a failure's text.
QString logTail()
{
    return AgentProcess::readTodaysLog().right(2500);
}

// Asks the agent for the partner's state until its connection test has
// answered.
bool waitForTestEnd(AgentProcess &agent, const QString &partner)
{
    const QString asked = QStringLiteral("state ") + partner;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < waitMs) {
        const int before = agent.lines().filter(asked).size();
        agent.writeLine(asked);
        if (!QTest::qWaitFor([&] { return agent.lines().filter(asked).size() > before; }, waitMs))
            return false;
        if (agent.lines().filter(asked).constLast().contains(QLatin1String(" testing 0")))
            return true;
        QTest::qWait(100);
    }
    return false;
}

} // namespace

QList<QPair<QString, bool>> odbcPartners()
{
    QObject owner;
    const QMap<QString, IntegrationApi *> made = madePartners(&owner);
    QList<QPair<QString, bool>> found;
    for (const Partner &partner : Partners::list()) {
        IntegrationApi *integration = made.value(partner.publishedName);
        // Fred Dispense's own test looks for a file; its login is the first
        // start's search for its directory.
        if (qobject_cast<OdbcIntegration *>(integration))
            found.append({partner.publishedName, true});
        else if (qobject_cast<FredApi *>(integration))
            found.append({partner.publishedName, false});
    }
    return found;
}

bool Runner::start(QString *why)
{
    if (browser.start())
        return true;
    *why = browser.errorText();
    return false;
}

// The settings that switch the partner on against the server at the
// browser's address and port, and what the agent's environment needs
// besides.
bool Runner::pointAt(const QString &publishedName, quint16 port, QProcessEnvironment *environment)
{
    QFile::remove(TestEnvironment::settingsFilePath());
    if (publishedName.isEmpty())
        return true;
    const std::unique_ptr<QSettings> settings(AppSettings::openFile(TestEnvironment::settingsFilePath()));
    const QString server = QStringLiteral("%1,%2").arg(browser.address()).arg(port);
    QObject owner;
    IntegrationApi *integration = madePartners(&owner).value(publishedName);
    if (const auto *odbc = qobject_cast<OdbcIntegration *>(integration)) {
        const OdbcIntegrationProfile &profile = odbc->profile();
        const auto key = [&profile](const char *name) {
            return QStringLiteral("Integration/") + profile.keyPrefix + QLatin1String(name);
        };
        settings->setValue(key("Enabled"), true);
        // A partner with a login of its own names only the machine.
        if (!profile.userLogin) {
            settings->setValue(key("ServerName"), browser.address());
            return true;
        }
        settings->setValue(key("ServerName"), server);
        settings->setValue(key("DatabaseName"), QStringLiteral("pharmacy"));
        settings->setValue(key("Username"), QStringLiteral("user"));
        settings->setValue(key("Password"), Cipher().encrypt(QStringLiteral("not-a-real-secret")));
        return true;
    }
    if (!qobject_cast<FredApi *>(integration))
        return false;
    // No directory stored: the first start looks for it in the local
    // installation's tables.
    settings->setValue(QStringLiteral("Integration/fredApiEnabled"), true);
    environment->insert(QStringLiteral("TAVRIN_FOXPRO_SERVER"), server);
    return true;
}

Outcome Runner::run(const QString &victim, const QString &publishedName, bool atStart)
{
    Outcome outcome;
    const auto fail = [&outcome](const QString &why) {
        outcome.failure = why + QStringLiteral("\n") + logTail();
        return outcome;
    };
    QFile::remove(AgentProcess::todaysLogPath());
    QProcessEnvironment environment;
    if (!silentServerDrivers(&environment))
        return fail(QStringLiteral("no FreeTDS driver"));
    // A port on the browser's address, free now: the server listens there
    // from the start, or only once the start's test has failed.
    const QHostAddress host(browser.address());
    quint16 port = 0;
    {
        SilentListener reserved;
        if (!reserved.start(host))
            return fail(QStringLiteral("no port"));
        port = reserved.serverPort();
    }
    SilentListener database;
    if (atStart && !database.start(host, port))
        return fail(QStringLiteral("the silent server did not listen"));
    browser.answerWith(port);
    if (!pointAt(publishedName, port, &environment))
        return fail(QStringLiteral("not an ODBC partner of the list: ") + publishedName);

    AgentProcess agent;
    agent.setProgram(victim);
    agent.environment().insert(environment);
    QElapsedTimer clock;
    clock.start();
    agent.start();
    if (!agent.waitForLineStartingWith(QStringLiteral("started"), waitMs))
        return fail(QStringLiteral("the agent's start did not complete"));
    outcome.startMs = clock.elapsed();
    if (!publishedName.isEmpty()) {
        if (!atStart) {
            if (!waitForTestEnd(agent, publishedName))
                return fail(QStringLiteral("the test of the start did not answer"));
            if (!database.start(host, port))
                return fail(QStringLiteral("the silent server did not listen"));
            agent.writeLine(QStringLiteral("refresh ") + publishedName);
            if (!agent.waitForLineStartingWith(QStringLiteral("refreshed ") + publishedName, waitMs))
                return fail(QStringLiteral("refreshActive did not return"));
        }
        if (!QTest::qWaitFor([&database] { return database.accepted() > 0; }, waitMs))
            return fail(QStringLiteral("the login never reached the server"));
    }
    agent.writeLine(QStringLiteral("ping"));
    if (!agent.waitForLineStartingWith(QStringLiteral("pong "), waitMs))
        return fail(QStringLiteral("the main thread did not answer while the login waited"));
    outcome.longestGapMs = agent.lines().filter(QRegularExpression(QStringLiteral("^pong "))).constLast()
                               .section(QLatin1Char(' '), 1).toLongLong();
    if (!publishedName.isEmpty()) {
        const QString asked = QStringLiteral("state ") + publishedName;
        agent.writeLine(asked);
        if (!agent.waitForLineStartingWith(asked, waitMs)
            || !agent.lines().filter(asked).constLast().endsWith(QLatin1String(" active 0")))
            return fail(QStringLiteral("the partner is active against a server that never answered"));
    }
    if (agent.state() != QProcess::Running)
        return fail(QStringLiteral("the agent ended before the quit"));

    QElapsedTimer quitting;
    quitting.start();
    agent.terminate();
    if (!agent.waitForFinished(waitMs))
        return fail(QStringLiteral("SIGTERM did not end the agent"));
    outcome.quitMs = quitting.elapsed();
    browser.answerWith(0);
    if (agent.exitStatus() != QProcess::NormalExit || agent.exitCode() != 0)
        return fail(QStringLiteral("the agent ended with status %1").arg(agent.exitCode()));
    const QString log = AgentProcess::readTodaysLog();
    if (log.contains(QStringLiteral("work still running")) || !log.endsWith(QStringLiteral(") Application Exit\n")))
        return fail(QStringLiteral("the agent's quit did not end in order"));
    outcome.ok = true;
    return outcome;
}

} // namespace HangingLogin
