/*
 * Loads the hand-written JSON fixtures from the source tree's data folder and maps each generated
 * model class to the element that fills it. It also builds list replies that mix that element with
 * nulled, mistyped, partial and non-object elements. fullObject finds a class's file, and an
 * optional nested key, through the places table. variedReply takes that element, asks classOf for
 * the class's fields to pick a refused value for each, and writes nine elements as one array with
 * uneven spacing and line breaks. A class missing from either table ends the run with qFatal.
 */
#include "dvdfixtures.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QtGlobal>

namespace DvdFixtures {

namespace {

// Each schema in places is compared with this prefix put before it, so a class name spelled as the
// model table spells it matches its entry.
const QString prefix = QStringLiteral("DoraVarezoreDuvu");

// Where each class's full element stands: a file and, for a nested class,
// the key of the enclosing object (the first element of a list).
struct Place
{
    const char *schema;
    const char *file;
    // Null when the whole file is the element; otherwise the key whose value is the element, taken
    // whole if it is an object or as its first element if it is a list.
    const char *key;
};

// Several classes share one file: both Patient classes and both Prescriber classes read their file
// whole, while the product classes each read one key of product.json. The first entry whose
// prefixed schema matches wins.
const Place places[] = {
    {"NXT_Integration_Scripts_Api_V1_1_Models_Script", "nxtscript.json", nullptr},
    {"TPI_Integration_Api_V1_2_Models_Script", "tpiscript.json", nullptr},
    {"TPI_Integration_Api_V1_1_Models_Patient", "patient.json", nullptr},
    {"NXT_Integration_Patients_Api_V1_1_Models_Patient", "patient.json", nullptr},
    {"NXT_Integration_Prescribers_Api_V1_1_Models_Prescriber", "prescriber.json", nullptr},
    {"TPI_Integration_Api_V1_1_Models_Prescriber", "prescriber.json", nullptr},
    {"TPI_Integration_Api_Models_Product", "product.json", nullptr},
    {"TPI_Integration_Api_Models_ProductExtension", "product.json", "Extension"},
    {"TPI_Integration_Api_Models_Measurements", "product.json", "Measurements"},
    {"TPI_Integration_Api_Models_Drug", "product.json", "Drug"},
    {"TPI_Integration_Api_Models_Inventory", "product.json", "Inventory"},
    {"TPI_Integration_Api_Models_Price", "product.json", "Prices"},
    {"TPI_Integration_Api_Models_Hierarchy", "product.json", "Hierarchies"},
    {"TPI_Integration_Api_Models_Vendor", "product.json", "Vendors"},
    {"TPI_Integration_Api_Models_Barcodes", "product.json", "Barcodes"},
    {"TPI_Integration_Api_Models_SigmaProduct", "product.json", "Sigma"},
    {"TPI_Integration_Api_Models_ProductSubset", "productsubset.json", nullptr},
    {"TPI_Integration_Api_Models_ProductInventoryPricing", "productsubset.json", "Products"},
};

} // namespace

// TAVRIN_SOURCE_DIR fixes the path at build time, so fixtures come from the source tree, not the
// build folder. On a failed open it warns and returns an empty array, which dataObject then turns
// into an empty object.
QByteArray dataBytes(const QString &fileName)
{
    QFile file(QStringLiteral(TAVRIN_SOURCE_DIR "/tests/integrations/frednxt/data/") + fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        qWarning("cannot read %s", qPrintable(file.fileName()));
        return {};
    }
    return file.readAll();
}

// An empty or unparsable file, or one whose top level is an array, gives an empty object, because
// object() of such a document is empty.
QJsonObject dataObject(const QString &fileName)
{
    return QJsonDocument::fromJson(dataBytes(fileName)).object();
}

// Scans places linearly for the entry whose prefixed schema equals className, and reads the file
// anew on each call. For example, the Price class reads product.json and takes the value under
// "Prices": its first element if it is an array, or the value itself if it is an object.
QJsonObject fullObject(const QString &className)
{
    for (const Place &place : places) {
        if (prefix + QLatin1String(place.schema) != className)
            continue;
        const QJsonObject file = dataObject(QLatin1String(place.file));
        if (!place.key)
            return file;
        const QJsonValue inner = file.value(QLatin1String(place.key));
        return inner.isArray() ? inner.toArray().first().toObject() : inner.toObject();
    }
    // Reached only when no entry matches; qFatal aborts the process, so the return after it never
    // runs.
    qFatal("no fixture for %s", qPrintable(className));
    return {};
}

// Linear search of the generated class table by exact name; null when nothing matches.
const Class *findClass(const QString &className)
{
    for (const Class &model : DoraVarezoreDuvu::ModelTable::classes()) {
        if (model.name == className)
            return &model;
    }
    return nullptr;
}

// The same lookup as findClass, but an absent class ends the run, so callers can use the reference
// without a check.
const Class &classOf(const QString &className)
{
    const Class *model = findClass(className);
    if (!model)
        qFatal("no class %s in the table", qPrintable(className));
    return *model;
}

// Keys are compared exactly, case included, in the class's own field order, and the first match
// wins.
int fieldIndex(const Class &model, const QString &key)
{
    for (int i = 0; i < model.fields.size(); ++i) {
        if (model.fields.at(i).key == key)
            return i;
    }
    return -1;
}

// Each branch gives a JSON value of another kind than the type reads. A text field gets an array,
// an integer an object, a double a numeric string, a bool the string "true", a date-time a bare
// number, and a model an array holding one empty object. A type not listed here falls through to
// an empty object.
QJsonValue wrongValue(const Field &field)
{
    const QString &type = field.type;
    if (type == QLatin1String("text"))
        return QJsonArray{QStringLiteral("a")};
    if (type == QLatin1String("int32") || type == QLatin1String("int64"))
        return QJsonObject{{QStringLiteral("n"), 1}};
    if (type == QLatin1String("double"))
        return QStringLiteral("1.5");
    if (type == QLatin1String("bool"))
        return QStringLiteral("true");
    if (type == QLatin1String("date-time"))
        return 20240301;
    if (type == QLatin1String("model"))
        return QJsonArray{QJsonObject()};
    return QJsonObject();
}

QByteArray variedReply(const QString &className)
{
    const QJsonObject full = fullObject(className);
    QJsonObject nulls;
    QJsonObject wrong;
    QJsonObject half;
    // i counts keys in QJsonObject's sorted key order, so half keeps every other key starting with
    // the first: with keys A, B, C, D, E it keeps A, C and E.
    int i = 0;
    for (auto it = full.begin(); it != full.end(); ++it, ++i) {
        nulls.insert(it.key(), QJsonValue::Null);
        if (i % 2 == 0)
            half.insert(it.key(), it.value());
    }
    // wrong is built from the class table's fields, not from the fixture's keys, so it carries
    // exactly one refused value per declared field.
    for (const Field &field : classOf(className).fields)
        wrong.insert(field.key, wrongValue(field));
    // Only string values change. Each gains a tail of a quote, brackets, braces, a comma, an
    // accented letter and a tab, so a reader that finds element boundaries by scanning for
    // brackets or commas would cut inside a string.
    QJsonObject escaped = full;
    for (auto it = escaped.begin(); it != escaped.end(); ++it) {
        if (it.value().isString())
            it.value() = it.value().toString() + QStringLiteral(" \"]}[{,\u00e9 \t");
    }
    // Nine elements in all. Six are objects: full, nulls, wrong, half, the empty object and
    // escaped. Three are not: the number 7, a string, and an array wrapping full. test_dvdapi
    // relies on exactly six objects and three skipped elements.
    const QList<QJsonValue> elements{full, nulls, 7, wrong, half, QJsonObject(), escaped, QStringLiteral("text"),
                                     QJsonArray{full}};
    // body starts as two bytes, "[\n". The size check below becomes true once any element is
    // appended, so the separator goes only between elements.
    QByteArray body = "[\n";
    for (const QJsonValue &element : elements) {
        if (body.size() > 2)
            body += " ,\r\n";
        // Objects are written indented, over several lines, and arrays compact. A scalar has no
        // document form of its own, so it is wrapped in a one-element array and the outer brackets
        // are cut: 7 becomes "[7]" and then "7".
        body += element.isObject()  ? QJsonDocument(element.toObject()).toJson(QJsonDocument::Indented)
                : element.isArray() ? QJsonDocument(element.toArray()).toJson(QJsonDocument::Compact)
                                    : QJsonDocument(QJsonArray{element}).toJson(QJsonDocument::Compact).mid(1).chopped(1);
    }
    // With the " ,\r\n" separators, the reply mixes a space before each comma, CRLF line ends
    // between elements and a bare newline before the closing bracket.
    return body + "\n]";
}

} // namespace DvdFixtures
