#pragma once

#include <QJsonDocument>
#include <QJsonObject>
#include <QString>

namespace OpenApi {

// The base of every generated data model of one client: a polymorphic value
// (not a QObject) holding one JSON object of its own. Generated models
// override these operations with their fields and never touch the held
// object, so in them it stays empty and is only carried along by copies.
// Nothing here throws or reports: unparsable text gives an empty object.
template <class Runtime>
class ModelObject
{
public:
    ModelObject() = default;
    ModelObject(const ModelObject &) = default;
    ModelObject &operator=(const ModelObject &) = default;
    virtual ~ModelObject() = default;

    virtual QJsonObject asJsonObject() const { return jObj; }
    // Compact text; generated models write theirs indented.
    virtual QString asJson() const
    {
        return QString::fromUtf8(QJsonDocument(jObj).toJson(QJsonDocument::Compact));
    }
    virtual void fromJson(QString jsonString)
    {
        jObj = QJsonDocument::fromJson(jsonString.toUtf8()).object();
    }
    virtual void fromJsonObject(QJsonObject json) { jObj = json; }
    virtual bool isSet() const { return false; }
    virtual bool isValid() const { return true; }

private:
    QJsonObject jObj;
};

} // namespace OpenApi
