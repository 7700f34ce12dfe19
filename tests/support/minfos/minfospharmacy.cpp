/*
 * Defines the fixture pharmacy's legacy key layouts and compares key values by column type, so
 * that legacy searches can bound and sort rows by key. Numbers and dates are parsed leniently.
 * Only when neither side parses does the comparison fall back to text, with trailing blanks
 * ignored.
 */
#include "minfospharmacy.h"

#include <QDate>

namespace {

using KeyType = MinfosPharmacy::KeyType;

// Tries the asked form "yyyy-MM-dd" first, then the held forms "d/MM/yyyy" and "d/M/yyyy"; text
// that fits none gives an invalid date.
QDate parseDate(const QString &text)
{
    const QString trimmed = text.trimmed();
    for (const char *format : {"yyyy-MM-dd", "d/MM/yyyy", "d/M/yyyy"}) {
        const QDate date = QDate::fromString(trimmed, QLatin1String(format));
        if (date.isValid())
            return date;
    }
    return {};
}

template <class T>
int compareOrdered(bool okA, const T &a, bool okB, const T &b)
{
    // A value that parsed sorts after one that did not: okA true and okB false gives 1.
    if (okA != okB)
        return okA ? 1 : -1;
    return a < b ? -1 : (b < a ? 1 : 0);
}

// Legacy tables pad text with blanks; padding is no part of the value.
QString rightTrimmed(const QString &text)
{
    int end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    return text.left(end);
}

} // namespace

MinfosPharmacy::MinfosPharmacy()
{
    const KeyColumn phcode{QStringLiteral("phcode"), KeyType::Text};
    const KeyColumn type{QStringLiteral("type"), KeyType::Text};
    // Key layouts by table and key number; PORDER's only key is number 3, ordered by phcode, type
    // and tdate.
    keys[QStringLiteral("BUSINESS")][1] = {phcode};
    keys[QStringLiteral("PRODUCT7")][1] = {{QStringLiteral("prod_no"), KeyType::Number}};
    keys[QStringLiteral("SUPPLIER")][1] = {phcode, {QStringLiteral("supcode"), KeyType::Text}};
    keys[QStringLiteral("PORDER")][3] = {phcode, type, {QStringLiteral("tdate"), KeyType::Date}};
    keys[QStringLiteral("PORDERD")][1] = {phcode, type, {QStringLiteral("order_no"), KeyType::Number}};
}

int MinfosPharmacy::compareKeyValues(const QString &a, const QString &b, KeyType type)
{
    switch (type) {
    case KeyType::Number: {
        bool okA = false;
        bool okB = false;
        const double x = a.trimmed().toDouble(&okA);
        const double y = b.trimmed().toDouble(&okB);
        // Text is compared only when both sides fail to parse, so "abc" against "7" gives -1,
        // while "abc" against "xyz" compares as text.
        if (okA || okB)
            return compareOrdered(okA, x, okB, y);
        break;
    }
    case KeyType::Date: {
        const QDate x = parseDate(a);
        const QDate y = parseDate(b);
        if (x.isValid() || y.isValid())
            return compareOrdered(x.isValid(), x, y.isValid(), y);
        break;
    }
    case KeyType::Text:
        break;
    }
    // Text keys, and number or date values that both fail to parse, compare as case-sensitive
    // strings without trailing blanks, so "AB  " equals "AB".
    return rightTrimmed(a).compare(rightTrimmed(b));
}

QString MinfosPharmacy::renderDate(const QDate &date)
{
    return date.toString(QStringLiteral("d/MM/yyyy"));
}
