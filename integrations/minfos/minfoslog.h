#pragma once

#include <QString>

// The Minfos layers' log lines: a prefix naming the operation (its full
// name, its arguments where it has them, and four blanks), then the words.
namespace Minfos {

// "Minfos::ServiceProvider::clearCache" gives "Minfos::ServiceProvider::clearCache    ".
inline QString prefix(const QString &operation)
{
    return operation + QLatin1String("    ");
}

// One line to the process log; a no-op before the log exists. Any thread.
void log(const QString &line);

} // namespace Minfos
