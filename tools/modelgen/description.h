#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "naming.h"

namespace ModelGen {

enum class FieldType { Text, Int32, Int64, Double, Float, Bool, DateTime, Date, Model, List };
inline constexpr FieldType allFieldTypes[] = {
    FieldType::Text, FieldType::Int32,    FieldType::Int64, FieldType::Double, FieldType::Float,
    FieldType::Bool, FieldType::DateTime, FieldType::Date,  FieldType::Model,  FieldType::List,
};

// One field of a model: a JSON key and the value it holds.
struct Field
{
    QString key;          // exactly as the JSON spells it
    FieldType type = FieldType::Text;
    QString of;           // Model: the nested schema name; List: "text" or the element's schema name
    bool required = false;
    QString accessor;     // X of getX, setX, isXSet, isXValid

    bool isListOfText() const { return type == FieldType::List && of == QLatin1String("text"); }
    // The schema name of the model this field nests, by value or in a list; empty for none.
    QString nestedModel() const;
};

// One model class of a set.
struct ModelClass
{
    QString name;                  // schema name; the class is the set's prefix followed by it
    QString fieldsOf;              // schema name whose field list this class shares
    QList<Field> fields;           // resolved: shared lists are copied in
    QStringList validWhenNonEmpty; // own validity rule: these text fields hold non-empty values

    bool hasOwnIsValid() const;
};

// One description file: a set of models of one client.
struct ModelSet
{
    QString file;               // the path given
    QString stem;               // the file's base name; names the generated files
    QString nameSpace;
    QString prefix;
    QString base;
    QString baseHeader;
    QString conversions;        // namespace of fromJsonValue / toJsonValue
    QString conversionsHeader;
    bool setters = true;
    Naming naming = Naming::Underscore;
    QList<ModelClass> classes;  // in an order where every class follows what it nests
};

// All sets of one client, read together so that a set may nest the models
// of another.
struct Client
{
    QList<ModelSet> sets;  // in an order where every set follows the sets it includes

    struct Location
    {
        int set = -1;
        int index = -1;
    };
    QHash<QString, Location> bySchemaName;

    const ModelClass *find(const QString &schemaName) const;
    const ModelSet *setOf(const QString &schemaName) const;
    // The sets whose headers the given set includes (other sets it nests models of).
    QStringList includedStems(const ModelSet &set) const;
};

struct LoadResult
{
    Client client;
    QString error;  // empty on success; else names file, class and field

    bool ok() const { return error.isEmpty(); }
};

// Reads and checks the description files of one client. Nothing is
// generated from a client that fails to load.
LoadResult loadClient(const QStringList &files);

// The type's name as descriptions spell it ("text", "int32", ..., "list").
QString fieldTypeName(FieldType type);

} // namespace ModelGen
