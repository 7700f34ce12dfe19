/*
 * Reads the start-up switches from the argument list into a StartupOptions value without touching
 * Qt's global state, then applies them in a separate step. parseStartupOptions looks only at the
 * first "-restartFromCrash" and the first "-opengl", and a restart that comes too soon returns
 * before the OpenGL switch is read.
 */
#include "startup/commandline.h"

#include <QCoreApplication>
#include <QDebug>

bool tooSoonAfterCrashedStart(const QDateTime &crashedCopyStart, const QDateTime &now)
{
    // Strictly less: with a crashed start at 12:00:00, a restart at 12:00:09 ends at once and one
    // at 12:00:10 goes on.
    return now < crashedCopyStart.addSecs(10);
}

StartupOptions parseStartupOptions(const QStringList &arguments, const QDateTime &now)
{
    StartupOptions options;
    if (arguments.isEmpty())
        return options;

    const int restartAt = arguments.indexOf(QStringLiteral("-restartFromCrash"));
    // The time is the argument after the switch, read in Qt::TextDate form; a switch with nothing
    // after it is ignored.
    if (restartAt >= 0 && restartAt + 1 < arguments.size()) {
        const QDateTime crashedCopyStart = QDateTime::fromString(arguments.at(restartAt + 1), Qt::TextDate);
        // An unreadable time does not end the program.
        if (crashedCopyStart.isValid() && tooSoonAfterCrashedStart(crashedCopyStart, now)) {
            options.endAtOnce = true;
            return options;
        }
    }

    const int openGlAt = arguments.indexOf(QStringLiteral("-opengl"));
    if (openGlAt >= 0) {
        if (openGlAt + 1 >= arguments.size()) {
            options.messages << QStringLiteral("please specify an opengl mode");
        } else {
            const QString mode = arguments.at(openGlAt + 1);
            if (mode == QLatin1String("desktop")) {
                options.messages << QStringLiteral("Setting opengl mode to desktop");
                options.openGlMode = StartupOptions::OpenGlMode::Desktop;
            } else if (mode == QLatin1String("software")) {
                options.messages << QStringLiteral("Setting opengl mode to software");
                options.openGlMode = StartupOptions::OpenGlMode::Software;
            } else if (mode == QLatin1String("angle")) {
                options.messages << QStringLiteral("Setting opengl mode to angle");
                options.openGlMode = StartupOptions::OpenGlMode::Angle;
            } else {
                options.messages << QStringLiteral("Unknown opengl mode");
            }
        }
    }
    return options;
}

void applyStartupOptions(const StartupOptions &options)
{
    // noquote keeps each message free of the quotes qDebug would put around a QString.
    for (const QString &message : options.messages)
        qDebug().noquote() << message;
    // Unchanged sets no attribute and leaves Qt's own choice of OpenGL.
    switch (options.openGlMode) {
    case StartupOptions::OpenGlMode::Desktop:
        QCoreApplication::setAttribute(Qt::AA_UseDesktopOpenGL);
        break;
    case StartupOptions::OpenGlMode::Software:
        QCoreApplication::setAttribute(Qt::AA_UseSoftwareOpenGL);
        break;
    case StartupOptions::OpenGlMode::Angle:
        QCoreApplication::setAttribute(Qt::AA_UseOpenGLES);
        break;
    case StartupOptions::OpenGlMode::Unchanged:
        break;
    }
}
