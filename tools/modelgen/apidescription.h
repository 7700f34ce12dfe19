#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "description.h"

namespace ModelGen {

// What an operation's reply gives its receivers (the signals' "summary").
enum class ResultKind { None, Text, Int32, Bool, Model, List };

// One operation of an API class: its name, its result and, when the class
// sends it, the C++ parameter list of its call (implemented by hand beside
// the generated class). An operation without arguments is declared only:
// its signals and its server-configuration entry exist, nothing sends it.
struct Operation
{
    QString name;
    ResultKind result = ResultKind::None;
    QString of;            // Model: the schema name; List: the element's schema name
    bool built = false;
    QString parameters;    // C++ parameter list of the call, for built operations
    bool server = true;    // whether it gets a server configuration

    bool hasSummary() const { return result != ResultKind::None; }
};

struct ApiClass
{
    QString name;                // schema name; the class is the prefix followed by it
    QList<Operation> operations; // sorted by name, character by character
    QString constructionMessage; // debug message the constructor writes; empty: none
};

// The operations file of one client (see README.md).
struct ApiDescription
{
    QString file;
    QString nameSpace;
    QString prefix;
    QString frame;          // the non-QObject base holding the shared frame
    QString frameHeader;
    QString worker;         // the request worker class, in the namespace
    QString workerHeader;
    QString modelsFolder;   // the folder the model headers are included from
    bool subscriptionKey = false;  // the constructor takes (baseUrl, subscriptionKey, timeOut)
    bool qualifiedTypes = true;    // signal arguments spelt with the namespace
    QList<ApiClass> classes;
};

struct ApiLoadResult
{
    ApiDescription api;
    QString error;

    bool ok() const { return error.isEmpty(); }
};

// Reads the operations file and checks every model it names against the
// client's models (same namespace and prefix).
ApiLoadResult loadApi(const QString &file, const Client &client);

// The result as a C++ type, qualified with the namespace unless the file
// says otherwise ("" for none).
QString resultType(const Operation &operation, const ApiDescription &api);

// File stem of a class's generated header and source: the name in lower case.
QString apiStem(const ApiClass &apiClass);

} // namespace ModelGen
