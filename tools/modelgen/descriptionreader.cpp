/*
 * Reads one JSON description file into a ModelSet and checks it, stopping at the first problem by
 * throwing DescriptionError through fail with a message prefixed by place. readSet opens and
 * parses the file and checks the top-level options, then passes each entry of "classes" to
 * readClass, which passes each entry of "fields" to readField; checkAccessorsUnique then compares
 * the fields of one class. Every level rejects properties it does not know. Names given in "of"
 * and "fields_of" are kept as text and not looked up here, so a class read with "fields_of" has an
 * empty field list.
 */
#include "descriptionreader.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <optional>

namespace ModelGen {

namespace {

// Stops at the first key not in known, so when an object holds several unknown keys only one of
// them is reported.
void rejectUnknownProperties(const QJsonObject &object, const QStringList &known,
                             const QString &where)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(it.key()))
            fail(where + QStringLiteral("unknown property \"%1\"").arg(it.key()));
    }
}

// A missing key also fails, since value() then gives an undefined value that is no string. With
// mayBeEmpty an empty string passes but absence still fails, so an empty "prefix" must still be
// written out.
QString requiredText(const QJsonObject &object, const QString &name, const QString &where,
                     bool mayBeEmpty = false)
{
    const QJsonValue value = object.value(name);
    if (!value.isString() || (!mayBeEmpty && value.toString().isEmpty()))
        fail(where + QStringLiteral("\"%1\" must be a%2 text").arg(name, mayBeEmpty ? "" : " non-empty"));
    return value.toString();
}

// Compares against fieldTypeName of each type in turn, so the text must match exactly, case
// included; any other text gives nullopt.
std::optional<FieldType> fieldTypeFromText(const QString &text)
{
    for (FieldType type : allFieldTypes) {
        if (fieldTypeName(type) == text)
            return type;
    }
    return std::nullopt;
}

Field readField(const QJsonValue &value, int number, const ModelSet &set, const QString &className)
{
    // number is the field's 1-based position; it places messages only until the key is known,
    // after which they name the key.
    const QString atNumber = place(set.file, className) + QStringLiteral("field #%1: ").arg(number);
    if (!value.isObject())
        fail(atNumber + QStringLiteral("must be a JSON object"));
    const QJsonObject object = value.toObject();
    if (!object.value(QLatin1String("key")).isString()
        || object.value(QLatin1String("key")).toString().isEmpty())
        fail(atNumber + QStringLiteral("\"key\" must be a non-empty text"));

    Field field;
    field.key = object.value(QLatin1String("key")).toString();
    const QString where = place(set.file, className, field.key);
    rejectUnknownProperties(object, {"key", "type", "of", "required"}, where);

    // Only ASCII letters, digits and '_' pass: the check above 127 rules out letters such as 'é'
    // that isLetterOrNumber accepts, and "a-b" fails on '-'.
    for (const QChar c : field.key) {
        if (c.unicode() > 127 || !(c.isLetterOrNumber() || c == QLatin1Char('_')))
            fail(where + QStringLiteral("the key holds '%1', which no accessor name can hold").arg(c));
    }
    field.accessor = accessorName(field.key, set.naming);
    // A key made only of '_', such as "__", yields no pieces under either naming rule and so fails
    // here.
    if (field.accessor.isEmpty())
        fail(where + QStringLiteral("the key gives no accessor name"));

    // A missing or non-string type gives an empty text that matches no type name; toVariant lets
    // the message show a number or other value as written.
    const QJsonValue type = object.value(QLatin1String("type"));
    const std::optional<FieldType> parsed = fieldTypeFromText(type.toString());
    if (!type.isString() || !parsed)
        fail(where + QStringLiteral("unknown type \"%1\"").arg(type.toVariant().toString()));
    field.type = *parsed;

    // "of" must be a non-empty text for a model or a list and must be absent for every other type;
    // whether the name it gives exists is not checked here.
    const QJsonValue of = object.value(QLatin1String("of"));
    if (field.type == FieldType::Model || field.type == FieldType::List) {
        if (!of.isString() || of.toString().isEmpty())
            fail(where + QStringLiteral("a %1 needs \"of\": the %2")
                             .arg(type.toString(), field.type == FieldType::Model
                                                       ? QStringLiteral("nested model's name")
                                                       : QStringLiteral("element type (\"text\" or a model's name)")));
        field.of = of.toString();
    } else if (!of.isUndefined()) {
        fail(where + QStringLiteral("\"of\" belongs only to a model or a list"));
    }

    const QJsonValue required = object.value(QLatin1String("required"));
    if (!required.isUndefined() && !required.isBool())
        fail(where + QStringLiteral("\"required\" must be true or false"));
    // An absent "required" reads as false.
    field.required = required.toBool();
    return field;
}

// Keys must be unique and so must accessors, since two keys can map to one name: under Underscore
// "ab_c" and "ab__c" both give "AbC". A repeated key is reported before its accessor is compared.
void checkAccessorsUnique(const QList<Field> &fields, const QString &file, const QString &className)
{
    QHash<QString, QString> keyByAccessor;
    QSet<QString> keys;
    for (const Field &field : fields) {
        if (keys.contains(field.key))
            fail(place(file, className, field.key) + QStringLiteral("the key appears twice"));
        keys.insert(field.key);
        const auto clash = keyByAccessor.constFind(field.accessor);
        if (clash != keyByAccessor.constEnd())
            fail(place(file, className, field.key)
                 + QStringLiteral("gives the accessor name %1, as field \"%2\" does")
                       .arg(field.accessor, *clash));
        keyByAccessor.insert(field.accessor, field.key);
    }
}

ModelClass readClass(const QJsonValue &value, int number, const ModelSet &set)
{
    const QString atNumber = place(set.file) + QStringLiteral("class #%1: ").arg(number);
    if (!value.isObject())
        fail(atNumber + QStringLiteral("must be a JSON object"));
    const QJsonObject object = value.toObject();
    ModelClass model;
    model.name = object.value(QLatin1String("name")).toString();
    // The empty check is needed because a non-empty prefix alone would pass isIdentifier; a
    // missing or non-string name also reads as empty. "text" is refused because a list's "of" uses
    // it for text elements.
    if (!isIdentifier(set.prefix + model.name) || model.name.isEmpty()
        || model.name == QLatin1String("text"))
        fail(atNumber + QStringLiteral("\"name\" must be a text that makes a C++ class name"));
    const QString where = place(set.file, model.name);
    rejectUnknownProperties(object, {"name", "fields", "fields_of", "valid_when_non_empty"}, where);

    const QJsonValue fields = object.value(QLatin1String("fields"));
    const QJsonValue fieldsOf = object.value(QLatin1String("fields_of"));
    // Equal answers mean both keys are present or both are missing, and either case fails.
    if (fields.isUndefined() == fieldsOf.isUndefined())
        fail(where + QStringLiteral("needs either \"fields\" or \"fields_of\", not both"));
    if (!fieldsOf.isUndefined()) {
        if (!fieldsOf.isString() || fieldsOf.toString().isEmpty())
            fail(where + QStringLiteral("\"fields_of\" must name a model"));
        // Only the name is stored; fields stays empty here.
        model.fieldsOf = fieldsOf.toString();
    } else {
        if (!fields.isArray() || fields.toArray().isEmpty())
            fail(where + QStringLiteral("\"fields\" must be a non-empty array"));
        const QJsonArray array = fields.toArray();
        for (int i = 0; i < array.size(); ++i)
            model.fields << readField(array.at(i), i + 1, set, model.name);
        checkAccessorsUnique(model.fields, set.file, model.name);
    }

    const QJsonValue rule = object.value(QLatin1String("valid_when_non_empty"));
    if (!rule.isUndefined()) {
        // The keys are stored as given; whether they name fields of the class is not checked here.
        if (!rule.isArray() || rule.toArray().isEmpty())
            fail(where + QStringLiteral("\"valid_when_non_empty\" must be a non-empty array of keys"));
        for (const QJsonValue key : rule.toArray()) {
            if (!key.isString())
                fail(where + QStringLiteral("\"valid_when_non_empty\" must hold keys as texts"));
            model.validWhenNonEmpty << key.toString();
        }
    }
    return model;
}

} // namespace

// Marked noreturn, so each caller's code after an if that calls fail can assume the check passed.
[[noreturn]] void fail(const QString &message)
{
    throw DescriptionError{message};
}

// place("a.json", "Foo", "id") gives "a.json: class Foo: field "id": ". The key part is tested
// with isNull, so an empty but non-null key still adds it, while className is tested with isEmpty.
QString place(const QString &file, const QString &className, const QString &key)
{
    QString text = file + QStringLiteral(": ");
    if (!className.isEmpty())
        text += QStringLiteral("class %1: ").arg(className);
    if (!key.isNull())
        text += QStringLiteral("field \"%1\": ").arg(key);
    return text;
}

ModelSet readSet(const QString &path)
{
    ModelSet set;
    set.file = path;
    // completeBaseName drops only the last suffix: "dir/orders.v2.json" gives "orders.v2", which
    // then fails the identifier check below.
    set.stem = QFileInfo(path).completeBaseName();
    const QString where = place(path);

    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(where + QStringLiteral("cannot be read: %1").arg(file.errorString()));
    const QByteArray bytes = file.readAll();
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    if (error.error != QJsonParseError::NoError) {
        const QByteArray before = bytes.left(error.offset);
        fail(where + QStringLiteral("not JSON: %1 at line %2")
                         .arg(error.errorString())
                         .arg(before.count('\n') + 1));
    }
    if (!document.isObject())
        fail(where + QStringLiteral("the description must be a JSON object"));
    // The stem is checked after parsing, so a file that is both badly named and not JSON reports
    // the JSON error.
    if (!isIdentifier(set.stem))
        fail(where + QStringLiteral("the file's base name must be a C++ identifier; it names the generated files"));

    const QJsonObject object = document.object();
    rejectUnknownProperties(object,
                            {"namespace", "prefix", "base", "base_header", "conversions",
                             "conversions_header", "setters", "naming", "classes"},
                            where);
    set.nameSpace = requiredText(object, QStringLiteral("namespace"), where);
    // Only "prefix" may be an empty text; the other five options must be non-empty.
    set.prefix = requiredText(object, QStringLiteral("prefix"), where, true);
    set.base = requiredText(object, QStringLiteral("base"), where);
    set.baseHeader = requiredText(object, QStringLiteral("base_header"), where);
    set.conversions = requiredText(object, QStringLiteral("conversions"), where);
    set.conversionsHeader = requiredText(object, QStringLiteral("conversions_header"), where);
    for (const QString &name : {set.nameSpace, set.conversions}) {
        // Each part between "::" must be an identifier, so "a::b" passes while "::a" or "a::"
        // fails on its empty part.
        for (const QString &part : name.split(QStringLiteral("::"))) {
            if (!isIdentifier(part))
                fail(where + QStringLiteral("\"%1\" is no C++ namespace").arg(name));
        }
    }
    if (!isIdentifier(set.base))
        fail(where + QStringLiteral("\"base\" must name a class of the namespace"));
    // "setters" is required even though ModelSet defaults it to true: a missing key is no bool and
    // fails.
    if (!object.value(QLatin1String("setters")).isBool())
        fail(where + QStringLiteral("\"setters\" must be true or false"));
    set.setters = object.value(QLatin1String("setters")).toBool();
    // "naming" is optional and keeps Underscore when absent; a non-string value reads as empty
    // text, which namingFromText refuses.
    if (object.contains(QLatin1String("naming"))
        && !namingFromText(object.value(QLatin1String("naming")).toString(), &set.naming))
        fail(where + QStringLiteral("unknown naming rule \"%1\"")
                         .arg(object.value(QLatin1String("naming")).toVariant().toString()));

    const QJsonValue classes = object.value(QLatin1String("classes"));
    if (!classes.isArray() || classes.toArray().isEmpty())
        fail(where + QStringLiteral("\"classes\" must be a non-empty array"));
    // Classes are appended in file order. The options above must already be set, because readClass
    // reads set.prefix and readField reads set.naming.
    const QJsonArray array = classes.toArray();
    for (int i = 0; i < array.size(); ++i)
        set.classes << readClass(array.at(i), i + 1, set);
    return set;
}


} // namespace ModelGen
