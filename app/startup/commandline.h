#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

// What the command line asks of start-up, read before the application object
// exists (the OpenGL mode must be chosen before it is created).
struct StartupOptions
{
    enum class OpenGlMode { Unchanged, Desktop, Software, Angle };

    bool endAtOnce = false;            // restarted too soon after a crash
    OpenGlMode openGlMode = OpenGlMode::Unchanged;
    QStringList messages;              // debug messages for Qt's default output
};

// A copy restarted after a crash ends at once while now is less than 10 s
// after the crashed copy's start, so that a copy crashing as it starts is not
// started again and again.
bool tooSoonAfterCrashedStart(const QDateTime &crashedCopyStart, const QDateTime &now);

// arguments: the program arguments without the program name.
StartupOptions parseStartupOptions(const QStringList &arguments, const QDateTime &now);

// Applies the OpenGL attribute and writes the messages.
void applyStartupOptions(const StartupOptions &options);
