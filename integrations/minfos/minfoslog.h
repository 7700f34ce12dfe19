#pragma once

#include "log/log.h"

#include <QString>

// The Minfos layers' log lines (log()): a prefix naming the operation (its
// full name, its arguments where it has them, and four blanks), then the
// words.
namespace Minfos {

// "Minfos::ServiceProvider::clearCache" gives "Minfos::ServiceProvider::clearCache    ".
inline QString prefix(const QString &operation)
{
    return operation + QLatin1String("    ");
}

} // namespace Minfos
