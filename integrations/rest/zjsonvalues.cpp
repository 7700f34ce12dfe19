/*
 * Converts loosely typed JSON values into text, flags, numbers and dates. Each converter switches
 * on the value's type and falls back to an empty, false, 0 or invalid result for null, undefined,
 * arrays and objects. wholeNumber builds on longWholeNumber, narrowing its result and turning any
 * value outside an int into 0.
 */
#include "zjsonvalues.h"

#include "core/numbertext.h"

#include <cmath>
#include <limits>

namespace ZJson {

QString text(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        // Numbers go through NumberText, so a numeric id reads the same as its text form.
        return NumberText::of(value.toDouble());
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

bool flag(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0.0;
    case QJsonValue::String: {
        const QString text = value.toString();
        // Only "", "0" and "false" in any case are false, so "no" or " 0" read as true.
        return !text.isEmpty() && text != QLatin1String("0")
            && text.compare(QLatin1String("false"), Qt::CaseInsensitive) != 0;
    }
    default:
        return false;
    }
}

double number(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Double:
        return value.toDouble();
    case QJsonValue::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QJsonValue::String: {
        bool ok = false;
        // Surrounding spaces are trimmed before parsing; any other stray character makes the read
        // fail and gives 0.
        const double read = value.toString().trimmed().toDouble(&ok);
        return ok ? read : 0.0;
    }
    default:
        return 0.0;
    }
}

qint64 longWholeNumber(const QJsonValue &value)
{
    // 2^63: the first double past every qint64.
    constexpr double int64Bound = 9223372036854775808.0;
    switch (value.type()) {
    case QJsonValue::Double: {
        // std::round takes halves away from zero: 2.5 gives 3 and -2.5 gives -3.
        const double rounded = std::round(value.toDouble());
        // Beyond a qint64 the value is no number we could use.
        if (!std::isfinite(rounded) || std::fabs(rounded) >= int64Bound)
            return 0;
        return qint64(rounded);
    }
    case QJsonValue::Bool:
        return value.toBool() ? 1 : 0;
    case QJsonValue::String: {
        bool ok = false;
        // Texts are not rounded: "12.0" fails toLongLong and gives 0.
        const qint64 read = value.toString().trimmed().toLongLong(&ok);
        return ok ? read : 0;
    }
    default:
        return 0;
    }
}

int wholeNumber(const QJsonValue &value)
{
    const qint64 wide = longWholeNumber(value);
    // Beyond an int the value is no count we could use.
    if (wide > std::numeric_limits<int>::max() || wide < std::numeric_limits<int>::min())
        return 0;
    return int(wide);
}

QDateTime strictDateTime(const QString &text)
{
    // fromString with a format accepts only a text the format covers whole.
    return QDateTime::fromString(text, QStringLiteral("yyyy-MM-ddThh:mm:ss"));
}

QDateTime isoDateTime(const QJsonValue &value)
{
    // Only strings are parsed; a number here gives an invalid date.
    if (!value.isString())
        return QDateTime();
    return QDateTime::fromString(value.toString(), Qt::ISODate);
}

} // namespace ZJson
