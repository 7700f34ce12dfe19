#pragma once

#include "settings/settingsstatus.h"

// Statuses the agent ends with besides the event loop's own result.
namespace ExitStatus {

inline constexpr int ok = 0;
// The window system cannot be opened (no display, no platform plug-in).
inline constexpr int cannotOpenDisplay = 2;
// The settings file holds a value that cannot be read.
inline constexpr int settingsDamaged = SettingsStatus::damagedExitStatus;
// After a crash report: 128 + the signal (crashExitStatus()).

} // namespace ExitStatus
