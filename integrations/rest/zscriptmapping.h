#pragma once

#include <QJsonObject>

class IntegrationItem;

// One Z Software script, with its patient and its stock (drug) record, as
// one of our script records. A patient or stock that the service did not
// return is an empty object: the record is built all the same, with those
// fields empty. No script is skipped.
namespace ZScriptMapping {

// The poll's variant keeps fractional quantities and counts a Regulation 24
// supply whole (quantity x (repeats + 1)); the 60-day calculator's variant
// takes whole quantities and also fills the PBS item code.
enum class Variant { Poll, Calculator };

// A new record without a parent; the caller owns it.
IntegrationItem *item(const QJsonObject &script, const QJsonObject &patient,
                      const QJsonObject &stock, Variant variant);

// The rules that a field applies to its member.
QString patientSex(const QJsonValue &sex);
QString medicareNumber(const QString &medicare);
QString medicareCardPosition(const QString &medicare);
double quantity(const QJsonObject &script, Variant variant);

} // namespace ZScriptMapping
