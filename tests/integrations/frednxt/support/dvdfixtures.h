#pragma once

#include <QJsonObject>
#include <QJsonValue>
#include <QString>

#include "dvdmodels/modeltable.h"

// The partner's model fixtures: one full element per class, hand-written in
// tests/integrations/frednxt/data, and the generated class table.
namespace DvdFixtures {

using DoraVarezoreDuvu::ModelTable::Class;
using DoraVarezoreDuvu::ModelTable::Field;

// The JSON object of a data file (empty, with a warning, when unreadable).
QJsonObject dataObject(const QString &fileName);
QByteArray dataBytes(const QString &fileName);

// A full element of the class: every key with a value of its type.
QJsonObject fullObject(const QString &className);

const Class *findClass(const QString &className);
const Class &classOf(const QString &className);   // fatal when absent
int fieldIndex(const Class &model, const QString &key);   // -1 when absent

// A value of a JSON type that the field's type refuses.
QJsonValue wrongValue(const Field &field);

// A list reply built from the fixture element of a class: the element as
// written, with every value null, with values of types the fields refuse,
// with half its keys, an empty object, with texts full of brackets, quotes
// and escapes, and three elements that are no object; written with blanks
// and line breaks as a partner's server might.
QByteArray variedReply(const QString &className);

} // namespace DvdFixtures
