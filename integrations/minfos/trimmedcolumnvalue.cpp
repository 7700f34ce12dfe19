/*
 * Finds the first field of a row whose name matches exactly and returns a copy with its Value
 * trimmed; the record overload only takes the record's fields first.
 */
#include "trimmedcolumnvalue.h"

namespace Minfos {

Legacy::Q1__Field trimmedColumnValue(const Legacy::Q1__ArrayOfField &fields, const QString &name)
{
    const QList<Legacy::Q1__Field> list = fields.field();
    for (const Legacy::Q1__Field &field : list) {
        if (field.name() != name)
            continue;
        Legacy::Q1__Field column = field;
        // A field sent without Value stays without one.
        if (column.hasValueForValue())
            column.setValue(column.value().trimmed());
        return column;
    }
    return Legacy::Q1__Field();
}

Legacy::Q1__Field trimmedColumnValue(const Legacy::Q1__Record &record, const QString &name)
{
    return trimmedColumnValue(record.fields(), name);
}

} // namespace Minfos
