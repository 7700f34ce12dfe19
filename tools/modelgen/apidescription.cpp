/*
 * Reads a client's operations file from JSON into an ApiDescription, checking every property and
 * rejecting unknown ones. It also derives C++ result types and file stems from the result. loadApi
 * is the entry point: read walks the top-level object and each class, and readOperation parses
 * each operation against the already loaded Client, so model results must name known schemas.
 * Error texts carry a location that grows from file to class to operation. The Client must be
 * loaded first, because its first model set fixes the namespace and prefix the file must repeat.
 */
#include "apidescription.h"

#include "descriptionreader.h"
#include "naming.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSet>

#include <algorithm>

namespace ModelGen {

namespace {

// Accepts only a JSON string with at least one character; a missing key, a number or "" all fail
// with the location prefix.
QString textOf(const QJsonObject &object, const char *name, const QString &where)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (!value.isString() || value.toString().isEmpty())
        fail(where + QStringLiteral("\"%1\" must be a non-empty text").arg(QLatin1String(name)));
    return value.toString();
}

// An absent key yields byDefault, so "server" on {} gives true. A present non-boolean such as
// "yes" or 1 fails rather than being coerced.
bool flagOf(const QJsonObject &object, const char *name, bool byDefault, const QString &where)
{
    const QJsonValue value = object.value(QLatin1String(name));
    if (value.isUndefined())
        return byDefault;
    if (!value.isBool())
        fail(where + QStringLiteral("\"%1\" must be true or false").arg(QLatin1String(name)));
    return value.toBool();
}

// Every key must be in the list, so a misspelt property such as "parameter" fails instead of being
// silently ignored.
void rejectUnknown(const QJsonObject &object, const QStringList &known, const QString &where)
{
    for (auto it = object.begin(); it != object.end(); ++it) {
        if (!known.contains(it.key()))
            fail(where + QStringLiteral("unknown property \"%1\"").arg(it.key()));
    }
}

Operation readOperation(const QJsonValue &value, const QString &where, const Client &client)
{
    if (!value.isObject())
        fail(where + QStringLiteral("an operation must be a JSON object"));
    const QJsonObject object = value.toObject();
    Operation operation;
    operation.name = textOf(object, "name", where);
    // Later messages name the operation as well as its class.
    const QString at = where + QStringLiteral("operation %1: ").arg(operation.name);
    rejectUnknown(object, {"name", "result", "of", "parameters", "server"}, at);
    if (!isIdentifier(operation.name))
        fail(at + QStringLiteral("the name must be a C++ identifier"));

    const QString result = textOf(object, "result", at);
    // Matching is exact and case-sensitive, so "Text" is an unknown result.
    static const QList<QPair<QString, ResultKind>> kinds = {
        {"none", ResultKind::None}, {"text", ResultKind::Text}, {"int32", ResultKind::Int32},
        {"bool", ResultKind::Bool}, {"model", ResultKind::Model}, {"list", ResultKind::List}};
    bool known = false;
    for (const auto &kind : kinds) {
        if (kind.first == result) {
            operation.result = kind.second;
            known = true;
        }
    }
    if (!known)
        fail(at + QStringLiteral("unknown result \"%1\"").arg(result));
    // "of" is required for model and list results and must name a schema the Client already
    // indexes; every other result must omit it.
    if (operation.result == ResultKind::Model || operation.result == ResultKind::List) {
        operation.of = textOf(object, "of", at);
        if (!client.find(operation.of))
            fail(at + QStringLiteral("unknown model \"%1\"").arg(operation.of));
    } else if (object.contains(QLatin1String("of"))) {
        fail(at + QStringLiteral("\"of\" belongs only to a model or a list"));
    }
    // Presence alone marks the operation built: "parameters": "" gives a built call with an empty
    // parameter list, while omitting the key leaves built false.
    if (object.contains(QLatin1String("parameters"))) {
        if (!object.value(QLatin1String("parameters")).isString())
            fail(at + QStringLiteral("\"parameters\" must be a text (may be empty)"));
        operation.built = true;
        operation.parameters = object.value(QLatin1String("parameters")).toString();
    }
    operation.server = flagOf(object, "server", true, at);
    return operation;
}

ApiDescription read(const QString &path, const Client &client)
{
    ApiDescription api;
    api.file = path;
    const QString where = place(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        fail(where + QStringLiteral("cannot be read: %1").arg(file.errorString()));
    // A syntax error and a valid document whose top level is an array both produce the same
    // message.
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    if (error.error != QJsonParseError::NoError || !document.isObject())
        fail(where + QStringLiteral("must be a JSON object"));
    const QJsonObject object = document.object();
    rejectUnknown(object,
                  {"namespace", "prefix", "frame", "frame_header", "worker", "worker_header", "models_folder",
                   "subscription_key", "qualified_types", "classes"},
                  where);
    api.nameSpace = textOf(object, "namespace", where);
    // The prefix is optional; an absent or non-text value becomes an empty prefix instead of
    // failing.
    api.prefix = object.value(QLatin1String("prefix")).toString();
    api.frame = textOf(object, "frame", where);
    api.frameHeader = textOf(object, "frame_header", where);
    api.worker = textOf(object, "worker", where);
    api.workerHeader = textOf(object, "worker_header", where);
    api.modelsFolder = textOf(object, "models_folder", where);
    api.subscriptionKey = flagOf(object, "subscription_key", false, where);
    api.qualifiedTypes = flagOf(object, "qualified_types", true, where);
    // Only the first set is compared, because loadClient already requires every set to share
    // namespace and prefix. With no sets the check is skipped.
    if (!client.sets.isEmpty()
        && (client.sets.first().nameSpace != api.nameSpace || client.sets.first().prefix != api.prefix))
        fail(where + QStringLiteral("namespace and prefix must be those of the models"));

    // A missing or non-array "classes" reads as an empty array and fails the same way.
    const QJsonArray classes = object.value(QLatin1String("classes")).toArray();
    if (classes.isEmpty())
        fail(where + QStringLiteral("\"classes\" must be a non-empty array"));
    QSet<QString> classNames;
    for (const QJsonValue &value : classes) {
        // A non-object entry becomes an empty object and so fails on its missing "name".
        const QJsonObject entry = value.toObject();
        ApiClass apiClass;
        apiClass.name = textOf(entry, "name", where);
        const QString at = where + QStringLiteral("class %1: ").arg(apiClass.name);
        rejectUnknown(entry, {"name", "operations", "construction_message"}, at);
        if (entry.contains(QLatin1String("construction_message")))
            apiClass.constructionMessage = textOf(entry, "construction_message", at);
        // The check covers prefix plus name: prefix "OAI" and name "Pet" must make "OAIPet" an
        // identifier. The same name given twice fails.
        if (!isIdentifier(api.prefix + apiClass.name) || classNames.contains(apiClass.name))
            fail(at + QStringLiteral("the name must make a C++ class name and appear once"));
        classNames.insert(apiClass.name);
        QSet<QString> names;
        // Operation names need only be unique within one class; two classes may share one. A
        // missing "operations" array gives no iterations and fails below.
        for (const QJsonValue &op : entry.value(QLatin1String("operations")).toArray()) {
            const Operation operation = readOperation(op, at, client);
            if (names.contains(operation.name))
                fail(at + QStringLiteral("operation %1 appears twice").arg(operation.name));
            names.insert(operation.name);
            apiClass.operations << operation;
        }
        if (apiClass.operations.isEmpty())
            fail(at + QStringLiteral("\"operations\" must be a non-empty array"));
        // Signals follow the operations' order by name, character by character.
        std::sort(apiClass.operations.begin(), apiClass.operations.end(),
                  [](const Operation &a, const Operation &b) { return a.name < b.name; });
        api.classes << apiClass;
    }
    return api;
}

} // namespace

// A DescriptionError raised while reading leaves api default-constructed and puts the message in
// error, so callers test ok() instead of catching.
ApiLoadResult loadApi(const QString &file, const Client &client)
{
    ApiLoadResult result;
    try {
        result.api = read(file, client);
    } catch (const DescriptionError &error) {
        result.error = error.message;
    }
    return result;
}

QString resultType(const Operation &operation, const ApiDescription &api)
{
    // Built for every kind but used only by Model and List. With namespace "Api", prefix "OAI", of
    // "Pet" and qualifiedTypes set, Model gives "Api::OAIPet" and List gives "QList<Api::OAIPet>".
    const QString qualified = (api.qualifiedTypes ? api.nameSpace + QStringLiteral("::") : QString()) + api.prefix
                              + operation.of;
    switch (operation.result) {
    case ResultKind::None:
        return QString();
    case ResultKind::Text:
        return QStringLiteral("QString");
    case ResultKind::Int32:
        return QStringLiteral("qint32");
    case ResultKind::Bool:
        return QStringLiteral("bool");
    case ResultKind::Model:
        return qualified;
    case ResultKind::List:
        return QStringLiteral("QList<%1>").arg(qualified);
    }
    // Reached only for a value outside the enumerators.
    return QString();
}

QString apiStem(const ApiClass &apiClass)
{
    // For example, "PetApi" gives "petapi".
    return apiClass.name.toLower();
}

} // namespace ModelGen
