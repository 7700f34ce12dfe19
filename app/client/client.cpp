/*
 * Builds the agent's long-lived services in a fixed order and publishes them to QML: the
 * auto-updater, the network manager before any integration, the database, then the integration
 * handler with the partner list and the main page's buttons. It then opens the settings file and
 * the platform's launch-on-startup entry, and writes first-run defaults for both of its settings.
 * The launch choice is kept twice, as the platform entry and as text in the settings file, and the
 * getter reads only the text.
 */
#include "client.h"

#include "database/database.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "partnerlist.h"
#include "settings/appsettings.h"
#include "startup/launchonstartup.h"
#include "updater/autoupdater.h"

#include <QCoreApplication>
#include <QQmlContext>
#include <QQmlEngine>
#include <QtQml>
#include <QSettings>

namespace {

const QString launchKey = QStringLiteral("Integration/launchOnStartup");
const QString crashReportsKey = QStringLiteral("Integration/sendCrashReports");
QString g_programPathForTesting;

QString programPath()
{
    // An empty test path means the real program path, so setting it back to empty undoes a test
    // override.
    return g_programPathForTesting.isEmpty() ? QCoreApplication::applicationFilePath()
                                             : g_programPathForTesting;
}

} // namespace

void Client::setProgramPathForTesting(const QString &path)
{
    g_programPathForTesting = path;
}

Client::Client(QQmlEngine *e, QObject *parent)
    : QObject(parent)
    , engine(e)
{
    if (engine)
        engine->rootContext()->setContextProperty(QStringLiteral("Client"), this);
    // The destructor deletes it itself.
    autoUpdater = new AutoUpdater(engine);

    // Before any peer listener exists: every integration registers with it.
    new NetworkManager(engine, this);
    new Database(this);
    if (engine)
        engine->rootContext()->setContextProperty(QStringLiteral("Database"), Database::instance());
    const PartnerList partners = Partners::list();
    integrationHandler = new IntegrationHandler(this, engine, partners);
    // Peers hear the agent's status again after every handshake.
    connect(Database::instance(), &Database::dbAuthorizedChanged, integrationHandler,
            &IntegrationHandler::sendStatus);
    if (engine) {
        QQmlContext *context = engine->rootContext();
        context->setContextProperty(QStringLiteral("IntegrationHandler"), integrationHandler);
        // The main page's buttons, with the objects the handler published.
        context->setContextProperty(
            QStringLiteral("Partners"), partnerButtons(partners, [context](const QString &name) {
                // A name with no published object, or one that holds no QObject, yields null.
                return context->contextProperty(name).value<QObject *>();
            }));
    }
    // The window reaches the one handler through the context property; a
    // second one made from QML would poll every partner a second time.
    qmlRegisterUncreatableType<IntegrationHandler>("packages", 1, 0, "IntegrationHandlerType",
                                                   QStringLiteral("IntegrationHandler is created once by Client"));

    settings = AppSettings::open(this);
    runSettings.reset(LaunchOnStartup::createForPlatform());

    // This runs only when no choice is stored, on the first run: the platform entry is written to
    // start minimised.
    if (!settings->contains(launchKey))
        setLaunchOnStartup(Minimized);
    // A stored choice is also written back and announced on every start.
    if (!settings->contains(crashReportsKey))
        setSendCrashReports(true);
    else
        setSendCrashReports(settings->value(crashReportsKey).toBool());
}

Client::~Client()
{
    delete autoUpdater;
    if (Logger *logger = Logger::instance())
        logger->quit();
}

void Client::setSendCrashReports(bool send)
{
    // This writes and emits even when the value is unchanged; the agent connects the signal to the
    // crash handler's refreshSettings.
    settings->setValue(crashReportsKey, send);
    m_sendCrashReports = send;
    emit sendCrashReportsChanged();
}

void Client::setLaunchOnStartup(Client::StartupRoles role)
{
    switch (role) {
    case No:
        runSettings->remove();
        settings->setValue(launchKey, QStringLiteral("No"));
        break;
    case Yes:
        // The second argument chooses a minimised start: false here, and true for Minimized.
        runSettings->setCommand(programPath(), false);
        settings->setValue(launchKey, QStringLiteral("Yes"));
        break;
    case Minimized:
        runSettings->setCommand(programPath(), true);
        settings->setValue(launchKey, QStringLiteral("Minimized"));
        break;
    }
}

int Client::getLaunchOnStartup()
{
    const QString value = settings->value(launchKey).toString();
    // Any other text, including a missing or hand-edited one, counts as Minimized, which is the
    // first-run default.
    if (value == QLatin1String("No"))
        return No;
    if (value == QLatin1String("Yes"))
        return Yes;
    return Minimized;
}
