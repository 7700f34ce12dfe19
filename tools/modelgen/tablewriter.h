#pragma once

#include <QByteArray>
#include <QString>

#include "description.h"

namespace ModelGen {

// A table of every class of a client, for tests only: per class its set,
// name and factory, per field its key, type, required mark and flag
// accessors. Declared in the client's namespace as <name>::classes().
QByteArray tableHeader(const Client &client, const QString &name);
QByteArray tableSource(const Client &client, const QString &name);

} // namespace ModelGen
