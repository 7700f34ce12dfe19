#pragma once

#include "openapi/core/serializersettings.h"
#include "openapi/modelbase.h"

#include <QDate>
#include <QDateTime>
#include <QJsonValue>
#include <QString>

// JSON value conversion of the two REST clients. Generated models read each
// field with fromJsonValue (its answer becomes the field's is-valid flag) and
// write each set field with toJsonValue; API operations turn parameters into
// query text with toStringValue. A failed read leaves the value unchanged,
// except a date-time text that does not parse, which stores the invalid
// date-time. Reentrant; the serializer settings are only read.

namespace DoraVarezoreDuvu {

using SerializerSettings = OpenApi::SerializerSettings<RuntimeTraits>;

bool fromJsonValue(QString &value, const QJsonValue &json);
bool fromJsonValue(qint32 &value, const QJsonValue &json);
bool fromJsonValue(qint64 &value, const QJsonValue &json);
bool fromJsonValue(double &value, const QJsonValue &json);
bool fromJsonValue(bool &value, const QJsonValue &json);
bool fromJsonValue(QDateTime &value, const QJsonValue &json);
bool fromJsonValue(DoraVarezoreDuvuObject &value, const QJsonValue &json);

QJsonValue toJsonValue(const QString &value);
QJsonValue toJsonValue(qint32 value);
QJsonValue toJsonValue(qint64 value);
QJsonValue toJsonValue(double value);
QJsonValue toJsonValue(bool value);
QJsonValue toJsonValue(const QDateTime &value);
QJsonValue toJsonValue(const DoraVarezoreDuvuObject &value);

QString toStringValue(const QString &value);

} // namespace DoraVarezoreDuvu

namespace TavrinEXCloud {

using SerializerSettings = OpenApi::SerializerSettings<RuntimeTraits>;

bool fromJsonValue(QString &value, const QJsonValue &json);
bool fromJsonValue(qint32 &value, const QJsonValue &json);
bool fromJsonValue(double &value, const QJsonValue &json);
bool fromJsonValue(float &value, const QJsonValue &json);
bool fromJsonValue(bool &value, const QJsonValue &json);
bool fromJsonValue(QDateTime &value, const QJsonValue &json);
bool fromJsonValue(QDate &value, const QJsonValue &json);
bool fromJsonValue(TVXC_Object &value, const QJsonValue &json);

QJsonValue toJsonValue(const QString &value);
QJsonValue toJsonValue(qint32 value);
QJsonValue toJsonValue(double value);
QJsonValue toJsonValue(float value);
QJsonValue toJsonValue(bool value);
QJsonValue toJsonValue(const QDateTime &value);
QJsonValue toJsonValue(const QDate &value);
QJsonValue toJsonValue(const TVXC_Object &value);

QString toStringValue(const QString &value);
QString toStringValue(const QDateTime &value);
QString toStringValue(bool value);

// Clears value and takes the text; false for an empty text.
bool fromStringValue(const QString &text, QString &value);

} // namespace TavrinEXCloud
