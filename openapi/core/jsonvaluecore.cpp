/*
 * Implements the JSON readers and writers that the clients' fromJsonValue and toJsonValue
 * overloads forward to. Each read checks the JSON type first; a rejected number or text leaves the
 * output unchanged, while readDateTime and readDate store their parse result before answering. The
 * integer readers share isWhole and int64Bound so that every cast to qint64 stays within range.
 * readString reuses numberText, so a JSON number read as a string gets the same text numberText
 * writes.
 */
#include "openapi/core/jsonvaluecore.h"

#include <QLocale>

#include <cmath>
#include <limits>

namespace OpenApi::JsonValue {

namespace {

// 2^63: the first double past every qint64.
constexpr double int64Bound = 9223372036854775808.0;

bool isWhole(double number)
{
    // NaN and infinities are excluded first, because trunc(inf) == inf would count infinity as
    // whole; 3.0 passes, 3.5 does not.
    return std::isfinite(number) && std::trunc(number) == number;
}

bool readIntegerText(qint64 &value, const QJsonValue &json)
{
    bool ok = false;
    // Base 10 only, so "0x10" and "1e3" fail; text outside qint64 also sets ok to false.
    const qint64 parsed = json.toString().toLongLong(&ok, 10);
    // value is written only on success.
    if (ok)
        value = parsed;
    return ok;
}

} // namespace

QString numberText(double number)
{
    if (isWhole(number)) {
        // Below 2^63 in magnitude the cast is defined, so 1e15 prints as "1000000000000000" rather
        // than in exponent form.
        if (std::fabs(number) < int64Bound)
            return QString::number(qint64(number));   // also turns -0 into "0"
        // Larger whole values such as 1e20 are printed in fixed notation with no decimals, without
        // going through qint64.
        return QString::number(number, 'f', 0);
    }
    // Fractions get the shortest text that reads back equal: 0.1 gives "0.1".
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

bool readString(QString &value, const QJsonValue &json)
{
    // Null, undefined, arrays and objects fall to default and leave value unchanged.
    switch (json.type()) {
    case QJsonValue::String:
        value = json.toString();
        return true;
    case QJsonValue::Bool:
        value = json.toBool() ? QStringLiteral("true") : QStringLiteral("false");
        return true;
    case QJsonValue::Double:
        value = numberText(json.toDouble());
        return true;
    default:
        return false;
    }
}

bool readInt32(qint32 &value, const QJsonValue &json)
{
    qint64 wide = 0;
    if (json.isDouble()) {
        const double number = json.toDouble();
        // Fractions and magnitudes of 2^63 or more are refused before the cast; 2.5 and 1e19 both
        // return false.
        if (!isWhole(number) || std::fabs(number) >= int64Bound)
            return false;
        wide = qint64(number);
    } else if (!json.isString() || !readIntegerText(wide, json)) {
        return false;
    }
    // The range check runs in 64 bits, so "3000000000" fails instead of wrapping.
    if (wide < std::numeric_limits<qint32>::min() || wide > std::numeric_limits<qint32>::max())
        return false;
    value = qint32(wide);
    return true;
}

bool readInt64(qint64 &value, const QJsonValue &json)
{
    switch (json.type()) {
    case QJsonValue::Double: {
        const double number = json.toDouble();
        // qRound64 is undefined past the range; such numbers are not integers we can keep.
        if (!std::isfinite(number) || number >= int64Bound - 0.5 || number < -int64Bound)
            return false;
        // Halves round up, so 2.5 gives 3.
        value = qRound64(number);
        return true;
    }
    case QJsonValue::String:
        return readIntegerText(value, json);
    case QJsonValue::Bool:
        // Unlike readInt32, a bool is accepted here.
        value = json.toBool() ? 1 : 0;
        return true;
    default:
        return false;
    }
}

bool readDouble(double &value, const QJsonValue &json)
{
    // Only JSON numbers are accepted; the text "1.5" is refused.
    if (!json.isDouble())
        return false;
    value = json.toDouble();
    return true;
}

bool readFloat(float &value, const QJsonValue &json)
{
    if (!json.isDouble())
        return false;
    // Narrowing to float may lose precision.
    value = float(json.toDouble());
    return true;
}

bool readBool(bool &value, const QJsonValue &json)
{
    if (!json.isBool())
        return false;
    value = json.toBool();
    return true;
}

bool readDateTime(QDateTime &value, const QJsonValue &json, const DateTimeFormatChoice &format)
{
    if (!json.isString())
        return false;
    const QString text = json.toString();
    // useText selects the custom format text; otherwise the Qt::DateFormat value is used.
    value = format.useText ? QDateTime::fromString(text, format.text)
                           : QDateTime::fromString(text, format.format);
    // value is overwritten even when parsing fails, so a false answer leaves an invalid QDateTime
    // behind.
    return value.isValid();
}

QString dateTimeText(const QDateTime &value, const DateTimeFormatChoice &format)
{
    // Uses the same choice as readDateTime, so written text reads back with the same format.
    return format.useText ? value.toString(format.text) : value.toString(format.format);
}

bool readDate(QDate &value, const QJsonValue &json)
{
    if (!json.isString())
        return false;
    // QDate's reader knows yyyy-MM-dd only as ISODate; ISODateWithMs would
    // refuse every date.
    value = QDate::fromString(json.toString(), Qt::ISODate);
    return value.isValid();
}

QString dateText(const QDate &value)
{
    // For a date this gives yyyy-MM-dd, the form readDate reads with ISODate.
    return value.toString(Qt::ISODateWithMs);
}

} // namespace OpenApi::JsonValue
