#include "agentmain.h"

#include "client.h"
#include "crash/crashhandler.h"
#include "database/database.h"
#include "crash/minidumphandler.h"
#include "instance/singleinstanceguard.h"
#include "log/logger.h"
#include "network/bearerpolling.h"
#include "quit/orderedshutdown.h"
#include "quit/quitsignal.h"
#include "settings/appsettings.h"
#include "settings/settingsencoding.h"
#include "settings/settingsstatus.h"
#include "startup/commandline.h"
#include "startup/earlymessages.h"
#include "startup/exitstatus.h"
#include "startup/raisewindow.h"
#include "startup/terminationsignals.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QPointer>
#include <QQmlApplicationEngine>
#include <QQmlContext>
#include <QQuickStyle>

#include <cstdlib>
#include <memory>
#include <optional>

namespace {

const QByteArray raiseMessage = QByteArrayLiteral("^RAISE\n\n");

bool onCrash(QFile &dumpFile, void *context)
{
    static_cast<CrashHandler *>(context)->writeCrashReport(dumpFile);
    // Whoever started the agent learns that it crashed, and of which signal.
    std::_Exit(crashExitStatus());
}

// Reads every value of the settings file once, before anything relies on
// it: a damaged value, or a file that is no text, is named now and the
// agent ends, rather than crash in whichever read meets it first or write
// the file back damaged. A file saved as UTF-16, or in the Windows code
// page, is made UTF-8 first.
bool settingsFileReadable()
{
    if (!SettingsEncoding::prepare(AppSettings::filePath()))
        return false;
    std::unique_ptr<QSettings> settings(AppSettings::open());
    return SettingsStatus::checkEveryValue(*settings).isEmpty();
}

void setIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tavrin Hall Technology"));
    QCoreApplication::setOrganizationDomain(QStringLiteral("tavrinhall.com.au"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrin Integration"));
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVRIN_APP_VERSION));
}

// The report of a crash, written by the process that the crashed copy
// started for it: nothing of the crashed process is trusted after its fault.
int reportHandedOverCrash(int argc, char *argv[], const HandedOverCrash &crash)
{
    QCoreApplication app(argc, argv);
    setIdentity();
    CrashHandler crashHandler(crash);
    try {
        crashHandler.refreshSettings();
    } catch (...) {
        // A damaged settings file: the report stays local.
    }
    // The report's own lines go into its "log.txt" and, without waiting for
    // a reader, to the error stream.
    new Logger(false);
    QFile dumpFile(crash.dumpPath);
    onCrash(dumpFile, &crashHandler);
    return crashExitStatus();
}

} // namespace

int runAgent(int argc, char *argv[], const AgentStartedHook &started)
{
    if (const std::optional<HandedOverCrash> crash = handedOverCrash(argc, argv))
        return reportHandedOverCrash(argc, argv, *crash);

    CrashHandler crashHandler;
    installCrashHandler(QDir::current().absolutePath(), &onCrash, &crashHandler);

    if (argc > 1) {
        QStringList arguments;
        for (int i = 1; i < argc; ++i)
            arguments << QString::fromLocal8Bit(argv[i]);
        const StartupOptions options = parseStartupOptions(arguments, QDateTime::currentDateTime());
        if (options.endAtOnce)
            return 0;
        applyStartupOptions(options);
    }

    // Named before the application object exists, so that a start that
    // cannot open its display says so in the usual log folder.
    setIdentity();
    installEarlyMessageHandler();
    stopBearerPolling();

    QCoreApplication::setAttribute(Qt::AA_EnableHighDpiScaling);
    QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);

    QApplication app(argc, argv);
    // First of all that happens at the end of the loop, so that every wait
    // the quit ends is told it was the quit.
    QObject::connect(&app, &QCoreApplication::aboutToQuit, &app, &QuitSignal::raise);
    QObject::connect(&app, &QGuiApplication::applicationStateChanged,
                     &crashHandler, &CrashHandler::setApplicationState);
    setIdentity();
    QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/Images/TVIcon.ico")));

    SingleInstanceGuard guard;
    if (!guard.isPrimaryInstance()) {
        qInfo("Application already running! Bye bye [ \u00b1 _ \u00b1 ]");
        guard.sendMessage(raiseMessage);
        return 0;
    }
    quitOnTerminationSignals();

    QQuickStyle::setStyle(QStringLiteral("Material"));
    QFontDatabase::addApplicationFont(QStringLiteral(":/Fonts/arial.ttf"));

    QQmlApplicationEngine engine;

    auto *logger = new Logger(true);
    logger->write(QStringLiteral("Application Launch ( Version %1 )").arg(QStringLiteral(TAVRIN_APP_VERSION)));
    // The debug window follows the log whatever else is built in; the
    // integration handler publishes the same object again.
    engine.rootContext()->setContextProperty(QStringLiteral("Logger"), logger);

    if (!settingsFileReadable())
        return ExitStatus::settingsDamaged;
    crashHandler.refreshSettings();

    auto *client = new Client(&engine);
    QObject::connect(client, &Client::sendCrashReportsChanged, &crashHandler, &CrashHandler::refreshSettings);
    // Read by the crash reporter while the crashed thread is stopped: only a
    // stored number, no lock and no query.
    CrashHandler::setDatabaseVersionProvider([] {
        const Database *database = Database::instance();
        return database ? database->dbVersion() : -1;
    });

    const QUrl mainUrl(QStringLiteral("qrc:/main.qml"));
    QObject::connect(&engine, &QQmlApplicationEngine::objectCreated, &app,
        [mainUrl](QObject *object, const QUrl &url) {
            if (!object && url == mainUrl)
                QCoreApplication::exit(-1);
        },
        Qt::QueuedConnection);
    engine.load(mainUrl);

    QPointer<QQmlApplicationEngine> weakEngine(&engine);
    QObject::connect(&guard, &SingleInstanceGuard::messageReceived, &app, [weakEngine](const QByteArray &message) {
        if (message == raiseMessage && raiseMainWindow(weakEngine.data()))
            return;
        qWarning("Unhandled command: \"%s\"", message.left(20).constData());
    });

    if (started)
        started(engine);

    if (terminationRequested())
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    const int status = app.exec();
    // Nothing a pool job can reach goes while the job runs. Pool work that
    // outlives the bound is left to the system: the process ends without
    // destroying what it uses (the lock and the port go with the process).
    const bool drained = OrderedShutdown::stopWork();
    logger->quit();
    if (!drained)
        std::_Exit(status);
    // The window goes with the engine, the single-instance lock after it,
    // once nothing else runs.
    return status;
}
