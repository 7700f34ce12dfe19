#pragma once

#include <QString>

#include "description.h"

// The reading of single description files, shared by the loader. Both
// raise DescriptionError, which loadClient turns into its error text.
namespace ModelGen {

struct DescriptionError
{
    QString message;
};

[[noreturn]] void fail(const QString &message);

// "file: class X: field "k": " as far as the place is known.
QString place(const QString &file, const QString &className = QString(),
              const QString &key = QString());

// One description file, read and checked on its own: its options, its
// classes and their fields, with accessor names made and unique per class.
// Nested model names and shared field lists are resolved by the loader.
ModelSet readSet(const QString &path);

} // namespace ModelGen
