#pragma once

#include <QDateTime>
#include <QJsonObject>
#include <QJsonValue>
#include <QSet>
#include <QString>
#include <QStringList>

// How Z Software's JSON members become our values. The service is loose
// about types (an id may come as a number or a text, a flag as a bool, a
// number or a text), so every read converts; a missing member and a JSON
// null read as no value: empty text, false, 0 or an invalid date.
namespace ZJson {

// Strings unchanged, numbers as NumberText writes them (1000000, not
// 1e+06 or 1000000.0), bools as "true"/"false"; a null string when there is
// no value.
QString text(const QJsonValue &value);
// False for no value, 0, and the texts "", "0" and "false" (any case).
bool flag(const QJsonValue &value);
// Numbers unchanged, texts read as decimals (0 when they are none), bools 1/0.
double number(const QJsonValue &value);
// Numbers rounded to the nearest integer (halves away from zero), texts read
// as integers (0 when they are none or beyond an int), bools 1/0.
int wholeNumber(const QJsonValue &value);
// The same over the whole 64-bit range, for numbers that name something (an
// order number): 2^53 - 1 keeps every digit. 0 beyond that range.
qint64 longWholeNumber(const QJsonValue &value);

// "yyyy-MM-ddThh:mm:ss" as local time, matching the whole text; invalid
// otherwise.
QDateTime strictDateTime(const QString &text);
// An ISO 8601 date-time text, local time unless it carries a zone.
QDateTime isoDateTime(const QJsonValue &value);

// Texts in the order first seen, each once: ids and invoice numbers go out
// the same way on every run, which hash order would not do.
class DistinctTexts
{
public:
    void add(const QString &text)
    {
        if (!seen.contains(text)) {
            seen.insert(text);
            order.append(text);
        }
    }
    const QStringList &texts() const { return order; }

private:
    QSet<QString> seen;
    QStringList order;
};

} // namespace ZJson
