/*
 * Turns a double, or a variant holding one, into text: whole finite numbers in full digits, others
 * in their shortest form that reads back the same.
 */
#include "numbertext.h"

#include <QLocale>

#include <cmath>

namespace NumberText {

QString of(double number)
{
    if (std::isfinite(number) && std::trunc(number) == number) {
        // Zero also stands for -0, which would otherwise keep its sign.
        if (number == 0.0)
            return QStringLiteral("0");
        // Fixed notation with no decimals, so 1e6 gives "1000000", not "1e+06".
        return QString::number(number, 'f', 0);
    }
    return QString::number(number, 'g', QLocale::FloatingPointShortest);
}

QString of(const QVariant &value)
{
    switch (value.userType()) {
    case QMetaType::Double:
    case QMetaType::Float:
        // A null double becomes empty text, not "0".
        return value.isNull() ? QString() : of(value.toDouble());
    default:
        return value.toString();
    }
}

} // namespace NumberText
