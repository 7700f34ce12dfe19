/*
 * Gives each client its overloads of fromJsonValue, toJsonValue and the string conversions, all
 * forwarding to the shared readers and writers in OpenApi::JsonValue. Date-time conversions read
 * the client's SerializerSettings on every call through dateTimeFormat, so one format governs both
 * reading and writing. The two namespaces cover different types: only Dora Varezore Duvu handles
 * qint64, and only TavrinEXCloud handles float, QDate and the extra string forms.
 */
#include "openapi/jsonvalue.h"

#include "openapi/core/jsonvaluecore.h"

using namespace OpenApi::JsonValue;

namespace {

template <class Runtime>
DateTimeFormatChoice dateTimeFormat()
{
    // Runtime supplies the format used when the settings set no enum format.
    return formatChoice<OpenApi::SerializerSettings<Runtime>>(Runtime::defaultDateFormat);
}

} // namespace

namespace DoraVarezoreDuvu {

bool fromJsonValue(QString &value, const QJsonValue &json) { return readString(value, json); }
bool fromJsonValue(qint32 &value, const QJsonValue &json) { return readInt32(value, json); }
// Unlike the qint32 overload, this one accepts a bool or a fractional number.
bool fromJsonValue(qint64 &value, const QJsonValue &json) { return readInt64(value, json); }
bool fromJsonValue(double &value, const QJsonValue &json) { return readDouble(value, json); }
bool fromJsonValue(bool &value, const QJsonValue &json) { return readBool(value, json); }
bool fromJsonValue(QDateTime &value, const QJsonValue &json)
{
    return readDateTime(value, json, dateTimeFormat<RuntimeTraits>());
}
// Non-object JSON fails without touching the model.
bool fromJsonValue(DoraVarezoreDuvuObject &value, const QJsonValue &json) { return readModel(value, json); }

QJsonValue toJsonValue(const QString &value) { return value; }
QJsonValue toJsonValue(qint32 value) { return value; }
QJsonValue toJsonValue(qint64 value) { return value; }
QJsonValue toJsonValue(double value) { return value; }
QJsonValue toJsonValue(bool value) { return value; }
// Uses the same format choice that fromJsonValue reads with.
QJsonValue toJsonValue(const QDateTime &value) { return dateTimeText(value, dateTimeFormat<RuntimeTraits>()); }
QJsonValue toJsonValue(const DoraVarezoreDuvuObject &value) { return value.asJsonObject(); }

QString toStringValue(const QString &value) { return value; }

} // namespace DoraVarezoreDuvu

namespace TavrinEXCloud {

bool fromJsonValue(QString &value, const QJsonValue &json) { return readString(value, json); }
bool fromJsonValue(qint32 &value, const QJsonValue &json) { return readInt32(value, json); }
bool fromJsonValue(double &value, const QJsonValue &json) { return readDouble(value, json); }
bool fromJsonValue(float &value, const QJsonValue &json) { return readFloat(value, json); }
bool fromJsonValue(bool &value, const QJsonValue &json) { return readBool(value, json); }
bool fromJsonValue(QDateTime &value, const QJsonValue &json)
{
    return readDateTime(value, json, dateTimeFormat<RuntimeTraits>());
}
bool fromJsonValue(QDate &value, const QJsonValue &json) { return readDate(value, json); }
bool fromJsonValue(TVXC_Object &value, const QJsonValue &json) { return readModel(value, json); }

QJsonValue toJsonValue(const QString &value) { return value; }
QJsonValue toJsonValue(qint32 value) { return value; }
QJsonValue toJsonValue(double value) { return value; }
// The widening is exact, but it exposes float rounding: 0.1f becomes 0.10000000149011612.
QJsonValue toJsonValue(float value) { return double(value); }
QJsonValue toJsonValue(bool value) { return value; }
QJsonValue toJsonValue(const QDateTime &value) { return dateTimeText(value, dateTimeFormat<RuntimeTraits>()); }
// Writes yyyy-MM-dd, the form readDate reads back.
QJsonValue toJsonValue(const QDate &value) { return dateText(value); }
QJsonValue toJsonValue(const TVXC_Object &value) { return value.asJsonObject(); }

QString toStringValue(const QString &value) { return value; }
QString toStringValue(const QDateTime &value) { return dateTimeText(value, dateTimeFormat<RuntimeTraits>()); }
// These are the same words readString produces for JSON bools.
QString toStringValue(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

bool fromStringValue(const QString &text, QString &value)
{
    // value is replaced even when the answer is false, so an empty text leaves it empty.
    value.clear();
    value.append(text);
    return !text.isEmpty();
}

} // namespace TavrinEXCloud
