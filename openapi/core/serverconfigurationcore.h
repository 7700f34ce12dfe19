#pragma once

#include <QMap>
#include <QSet>
#include <QString>
#include <QUrl>

#include <stdexcept>

namespace OpenApi {

// Replaces every {name} in an address text by value. QUrl's text form
// writes the braces percent-encoded, so that form counts as a placeholder
// too; name and value are taken as text, never as patterns.
QString substitutePlaceholder(const QString &address, const QString &name, const QString &value);

// One variable of a server address template: the value put into the
// address and, when not empty, the values it may take.
template <class Runtime>
class ServerVariable
{
public:
    ServerVariable() = default;
    ServerVariable(QString defaultValue, QString description, QSet<QString> enumValues)
        : defaultValue(std::move(defaultValue))
        , description(std::move(description))
        , enumValues(std::move(enumValues))
    {
    }

    QString defaultValue;
    QString description;
    QSet<QString> enumValues;   // empty: any value
};

// A server an API operation can use: an address template with {name}
// placeholders, its description and its variables.
template <class Runtime>
class ServerConfiguration
{
public:
    ServerConfiguration() = default;
    ServerConfiguration(QUrl url, QString description, QMap<QString, ServerVariable<Runtime>> variables)
        : description(std::move(description))
        , variables(std::move(variables))
        , url(std::move(url))
    {
    }

    // The address with every {name} replaced by its variable's value, in
    // name order. Throws std::runtime_error for a value outside its allowed
    // set; the agent's configurations have no variables, and a caller with
    // variables calls this outside Qt event handlers or catches it there.
    QString URL() const
    {
        QString result = url.toString();
        for (auto it = variables.cbegin(); it != variables.cend(); ++it) {
            const QString &value = it.value().defaultValue;
            if (!it.value().enumValues.isEmpty() && !it.value().enumValues.contains(value)) {
                throw std::runtime_error(QStringLiteral("The variable %1 in the server URL has invalid value %2.")
                                             .arg(it.key(), value)
                                             .toStdString());
            }
            result = substitutePlaceholder(result, it.key(), value);
        }
        return result;
    }

    QString description;
    QMap<QString, ServerVariable<Runtime>> variables;   // visited in name order
    QUrl url;
};

} // namespace OpenApi
