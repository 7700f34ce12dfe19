#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "cloudmodels/modeltable.h"

// JSON built from the generated class table, so that a test covers every
// class without restating its fields.
namespace ModelTableJson {

using TavrinEXCloud::ModelTable::Class;
using TavrinEXCloud::ModelTable::Field;

const Class *findClass(const QString &name);
const Field *findField(const Class &model, const QString &key);

// An object holding every key of the class with a value of its type that
// survives a round trip unchanged: distinct texts and numbers per key,
// floats exactly representable, one element per list, nested objects filled
// the same way.
QJsonObject fullObject(const Class &model);

// A value of a JSON type that the field's type refuses.
QJsonValue wrongValue(const Field &field);

} // namespace ModelTableJson
