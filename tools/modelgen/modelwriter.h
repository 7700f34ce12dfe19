#pragma once

#include <QByteArray>

#include "description.h"

namespace ModelGen {

// The C++ of one description file: a header declaring its classes and a
// source defining them, both self-contained apart from the client's base
// and conversion headers and the headers of the sets it nests.
QByteArray modelHeader(const ModelSet &set, const Client &client);
QByteArray modelSource(const ModelSet &set, const Client &client);

// The C++ type that holds a field's value.
QString valueType(const Field &field, const ModelSet &set);

} // namespace ModelGen
