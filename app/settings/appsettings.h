#pragma once

#include <QSettings>

class QObject;

// The one settings file of the agent. There is no central settings object:
// every user opens the file afresh, so a value written anywhere is seen
// everywhere on the next read.
namespace AppSettings {

inline constexpr const char *organisationName = "Tavrin Hall Technology";
inline constexpr const char *settingsApplicationName = "Velmora";

// A new settings object on the settings file, owned by parent (may be null).
QSettings *open(QObject *parent = nullptr);

} // namespace AppSettings
