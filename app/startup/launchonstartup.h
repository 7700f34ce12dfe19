#pragma once

#include <QString>

// Where the agent records that it starts with the user's session. On Windows
// the per-user Run value "Tavrin Integration Utility"; elsewhere an XDG
// autostart entry that carries the same command.
class LaunchOnStartup
{
public:
    virtual ~LaunchOnStartup() = default;

    // command: the program's absolute path, optionally followed by " -minimized".
    virtual void setCommand(const QString &programPath, bool minimized) = 0;
    virtual void remove() = 0;
    // What is stored now, in the platform's own form; empty when nothing is.
    virtual QString storedCommand() const = 0;

    static LaunchOnStartup *createForPlatform();

    // The Run value's text: the path with every "/" turned into "\".
    static QString windowsRunValue(const QString &programPath, bool minimized);
};

inline constexpr const char *runValueName = "Tavrin Integration Utility";
