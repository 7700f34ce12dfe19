/*
 * Builds JSON for the generated model classes by walking TavrinEXCloud::ModelTable::classes().
 * findClass and findField look things up by name, fullObject fills every field through fullValue,
 * and wrongValue gives a value of the wrong JSON kind. fullValue and fullObject call each other,
 * so model and list-of-model fields are filled by recursing into the named class.
 */
#include "modeltablejson.h"

#include <QJsonArray>

namespace ModelTableJson {

namespace {

// Values depend on the field's index in its class, so numbers differ from key to key. The field at
// index 3 gets 1003 as int32, 3.5 as double and 3.25 as float; halves and quarters are exact in
// binary.
QJsonValue fullValue(const Field &field, int position)
{
    const QString &type = field.type;
    if (type == QLatin1String("text"))
        return QStringLiteral("text of ") + field.key;
    if (type == QLatin1String("int32"))
        return 1000 + position;
    // The base lies beyond the 32-bit integer range, so an int64 narrowed on the way would not
    // come back unchanged.
    if (type == QLatin1String("int64"))
        return 5000000000.0 + position;
    if (type == QLatin1String("double"))
        return position + 0.5;
    if (type == QLatin1String("float"))
        return position + 0.25;
    if (type == QLatin1String("bool"))
        return true;
    if (type == QLatin1String("date-time"))
        return QStringLiteral("2024-03-01T10:15:30.123");
    if (type == QLatin1String("date"))
        return QStringLiteral("2024-02-29");
    if (type == QLatin1String("model"))
        return fullObject(*findClass(field.of));
    // Any type not matched above is handled as a one-element list of field.of: a string for text
    // items, otherwise a filled object of the named class.
    if (field.of == QLatin1String("text"))
        return QJsonArray{QStringLiteral("item of ") + field.key};
    return QJsonArray{fullObject(*findClass(field.of))};
}

} // namespace

const Class *findClass(const QString &name)
{
    for (const Class &model : TavrinEXCloud::ModelTable::classes()) {
        if (model.name == name)
            return &model;
    }
    return nullptr;
}

const Field *findField(const Class &model, const QString &key)
{
    for (const Field &field : model.fields) {
        if (field.key == key)
            return &field;
    }
    return nullptr;
}

QJsonObject fullObject(const Class &model)
{
    QJsonObject object;
    for (int i = 0; i < model.fields.size(); ++i)
        object.insert(model.fields[i].key, fullValue(model.fields[i], i));
    return object;
}

// Each type gets a JSON kind other than its own, sometimes with content that resembles the right
// value, as the numeric text for double or the object-like text for model.
QJsonValue wrongValue(const Field &field)
{
    const QString &type = field.type;
    if (type == QLatin1String("text"))
        return QJsonArray{QStringLiteral("a")};
    if (type == QLatin1String("int32") || type == QLatin1String("int64"))
        return QJsonObject{{QStringLiteral("n"), 1}};
    if (type == QLatin1String("double") || type == QLatin1String("float"))
        return QStringLiteral("1.5");
    if (type == QLatin1String("bool"))
        return 1;
    if (type == QLatin1String("date-time"))
        return 20240301;
    if (type == QLatin1String("date"))
        return true;
    if (type == QLatin1String("model"))
        return QStringLiteral("{}");
    // The list fields that fall through get an object where an array belongs.
    return QJsonObject();
}

} // namespace ModelTableJson
