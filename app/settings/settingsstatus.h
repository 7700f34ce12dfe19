#pragma once

#include <QString>

class QSettings;

// Tells why the settings file cannot be read or its changes cannot be saved:
// a file that is a folder or unreadable, a read-only file or folder, a full
// disk, a damaged value. Each cause is logged once per file and run, as a
// critical line naming the file and the reason (the log echoes it on the
// error stream); a cause that clears and comes back is logged again.
namespace SettingsStatus {

// After a settings object was opened. Returns false when the file could not
// be read.
bool reportAfterOpening(const QSettings &settings);
// After a save (sync). Returns false when the changes did not reach the file.
bool reportAfterSaving(const QSettings &settings);

// Reads every value of the file once, so that a damaged value is found at
// start rather than in the middle of some later read. Qt's reader cannot be
// unwound when a damaged "@Variant(...)" makes it throw (the program is
// terminated with the reader's lock held), so while this runs a termination
// is taken over: the file and the key are named in a critical line (log and
// error stream) and the process ends with damagedExitStatus, before any
// crash report or restart. Returns the empty text when all is well (a
// reader that does throw never returns).
//
// Before any value is read, every encoded value is checked for lists and
// maps nested deeper than maxNesting: Qt's reader follows them by recursion
// and would overflow the stack. Such a value is named like a damaged one,
// and the result then says why (the caller ends with damagedExitStatus).
inline constexpr int damagedExitStatus = 3;
inline constexpr int maxNesting = 100;
QString checkEveryValue(QSettings &settings);

// Names the file and why it cannot be read in a critical line, once per cause.
void reportUnreadable(const QString &path, const QString &cause);

// Why the file at path cannot be read (empty: it can, or it does not exist).
QString readProblem(const QString &path);
// Why changes to the file at path cannot be saved (empty: none is known).
QString saveProblem(const QString &path);

// Forgets the causes already reported (tests).
void resetForTesting();

} // namespace SettingsStatus
