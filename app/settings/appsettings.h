#pragma once

#include <QSettings>
#include <QString>
#include <QVariant>

class QObject;

// The one settings file of the agent. There is no central settings object:
// every user opens the file afresh, so a value written anywhere is seen
// everywhere on the next read.
//
// Every settings object opened here reads and writes the file as UTF-8,
// whether or not an editor saved it with a byte-order mark: left to itself,
// Qt reads a file with a mark as UTF-8 and rewrites it without one, and the
// next start then reads those raw bytes as Latin-1, which corrupts the binary
// date-times stored in the file.
namespace AppSettings {

inline constexpr const char *organisationName = "Tavrin Hall Technology";
inline constexpr const char *settingsApplicationName = "Velmora";

// A new settings object on the settings file, owned by parent (may be null).
// A file that cannot be read, or whose changes cannot be saved, is reported
// once per cause (see SettingsStatus).
QSettings *open(QObject *parent = nullptr);
// The same codec on any INI file (tests, copies of the settings).
QSettings *openFile(const QString &path, QObject *parent = nullptr);

// The settings file's absolute path, whether it exists or not.
QString filePath();

// Writes one value and saves the file at once; a save that fails is
// reported once per cause. Returns whether the file now holds the value.
bool write(QSettings &settings, const QString &key, const QVariant &value);

} // namespace AppSettings
