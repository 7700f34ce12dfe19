#pragma once

#include "soap/minfossoap.h"

#include <QString>

namespace Minfos {

// One column of a legacy-table row, looked up by exact (case-sensitive)
// name: a copy of the first field of that name, its Value trimmed of white
// space at both ends. With no such field, an empty field whose Name, Raw
// and Value are all unset. Never fails; any thread.
Legacy::Q1__Field trimmedColumnValue(const Legacy::Q1__ArrayOfField &fields, const QString &name);
Legacy::Q1__Field trimmedColumnValue(const Legacy::Q1__Record &record, const QString &name);

} // namespace Minfos
