#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

// The JSON value conversions that both clients' fromJsonValue / toJsonValue
// overloads forward to. A read answers whether the JSON value was usable and
// leaves the value untouched when its JSON type does not fit; none of them
// throws or logs. Reentrant.
namespace OpenApi::JsonValue {

bool readString(QString &value, const QJsonValue &json);
// A whole number in range, or a decimal-integer text in range.
bool readInt32(qint32 &value, const QJsonValue &json);
// A number rounded half up, a decimal-integer text, or true/false as 1/0.
bool readInt64(qint64 &value, const QJsonValue &json);
bool readDouble(double &value, const QJsonValue &json);
bool readFloat(float &value, const QJsonValue &json);
bool readBool(bool &value, const QJsonValue &json);

// The date-time format in force: a QDateTime format text when formatSet,
// else dateFormat when enumSet, else the client's default.
struct DateTimeFormatChoice
{
    bool useText = false;
    QString text;
    Qt::DateFormat format = Qt::ISODate;
};

// Only a string is considered; an unparsable one still stores the invalid
// date-time it parses to.
bool readDateTime(QDateTime &value, const QJsonValue &json, const DateTimeFormatChoice &format);
QString dateTimeText(const QDateTime &value, const DateTimeFormatChoice &format);
bool readDate(QDate &value, const QJsonValue &json);
QString dateText(const QDate &value);

// Whole numbers in full, others in the shortest form that reads back equal.
QString numberText(double number);

// Only an object is read into a model; the answer is the model's own verdict.
template <class Model>
bool readModel(Model &value, const QJsonValue &json)
{
    if (!json.isObject())
        return false;
    value.fromJsonObject(json.toObject());
    return value.isValid();
}

template <class Settings>
DateTimeFormatChoice formatChoice(Qt::DateFormat clientDefault)
{
    const auto fields = Settings::instance()->dateTimeFormat();
    DateTimeFormatChoice choice;
    choice.useText = fields.formatSet;
    choice.text = fields.format;
    choice.format = fields.enumSet ? fields.dateFormat : clientDefault;
    return choice;
}

} // namespace OpenApi::JsonValue
