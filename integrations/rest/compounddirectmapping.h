#pragma once

#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>

class IntegrationItem;

// One element of Compound Direct's "scripts" array as one of our script
// records. The service's types are taken as they are: a member that is
// missing or of another type reads as the field's default (empty text, 0,
// false, an invalid date), and no element is skipped.
namespace CompoundDirectMapping {

// A new record without a parent; the caller owns it.
IntegrationItem *item(const QJsonObject &script);

// The readers the mapping applies to a member.
// A string as it is; anything else "".
QString text(const QJsonValue &value);
// A number without a fractional part, in decimal; anything else "0".
QString wholeNumber(const QJsonValue &value);
// A number; anything else 0.
double number(const QJsonValue &value);
// A boolean; anything else false.
bool flag(const QJsonValue &value);
// "yyyy-MM-dd" exactly; anything else an invalid date.
QDate date(const QJsonValue &value);
// An ISO 8601 date-time, milliseconds optional; anything else invalid.
QDateTime dateTime(const QJsonValue &value);
// "M" and "F" (upper case only) as "Male" and "Female"; anything else "".
QString patientSex(const QString &code);

} // namespace CompoundDirectMapping
