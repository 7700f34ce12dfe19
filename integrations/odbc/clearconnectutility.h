#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

// Corum Clear's own client installs a small program that prints the
// connection details of its database. This runs it where the partner client
// lies (written with the platform's separators) and reads what it prints.
namespace ClearConnectUtility {

inline constexpr const char *programName = "Corum.Util.ClearConnect.exe";
inline constexpr int defaultFirstOutputTimeoutMs = 30000;

// The utility's full path in a client folder given in Windows form.
QString programPath(const QString &clientDirectory);

// Parts separated by ";", each key "=" value; parts without "=" are skipped,
// a value ends at its own first "=", nothing is trimmed, a later key wins.
QMap<QString, QString> parseDetails(const QByteArray &output);

// Runs the program with the arguments and returns the details it printed
// first; an empty map when it cannot start, stays silent for the time-out
// or ends without output. Blocks the caller for at most the time-out, and
// no longer once the quit is raised.
QMap<QString, QString> fetch(const QString &program, const QStringList &arguments,
                             int firstOutputTimeoutMs = defaultFirstOutputTimeoutMs);

} // namespace ClearConnectUtility
