#pragma once

#include <QList>
#include <QPair>
#include <QString>

// A legacy row's fields from (Name, Value) pairs, Raw left unset, for the
// client's types (Legacy::) and the stand-in's (MinfosServer::Legacy::) alike.
template <class ArrayOfField, class Field>
ArrayOfField legacyFieldsOf(const QList<QPair<QString, QString>> &values)
{
    QList<Field> list;
    for (const auto &value : values) {
        Field field;
        field.setName(value.first);
        field.setValue(value.second);
        list << field;
    }
    ArrayOfField array;
    array.setField(list);
    return array;
}
