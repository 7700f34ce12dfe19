/*
 * Reads bounded whole numbers from settings. read falls back to the default for a missing key. For
 * a stored value that parseVariant rejects, it also marks the result Refused and warns once.
 * parseVariant accepts signed and unsigned integers, whole finite doubles and text, and checks
 * each against the range.
 */
#include "settings/boundednumber.h"

#include <QDebug>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QVariant>

#include <cmath>

namespace {

QMutex g_warnedMutex;
QSet<QString> g_warned;

// A setting read again and again (every poll) warns once per value.
void warnOnce(const QSettings &settings, const QString &key, const QString &shown, qint64 defaultValue,
              qint64 minimum, qint64 maximum)
{
    // The file, key and shown value together form the identity, so the same bad value read at
    // every poll warns once, while a different bad value for that key warns again.
    const QString id = settings.fileName() + QLatin1Char('\n') + key + QLatin1Char('\n') + shown;
    {
        QMutexLocker lock(&g_warnedMutex);
        if (g_warned.contains(id))
            return;
        g_warned.insert(id);
    }
    qWarning().noquote() << QStringLiteral("Setting \"%1\" has the value \"%2\", which is not a whole number from "
                                           "%3 to %4; using %5 until it is corrected")
                                .arg(key, shown, QString::number(minimum), QString::number(maximum),
                                     QString::number(defaultValue));
}

bool parseVariant(const QVariant &stored, qint64 minimum, qint64 maximum, qint64 *value)
{
    switch (stored.userType()) {
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
    case QMetaType::Char:
    case QMetaType::SChar: {
        const qint64 number = stored.toLongLong();
        if (number < minimum || number > maximum)
            return false;
        *value = number;
        return true;
    }
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
    case QMetaType::UShort:
    case QMetaType::UChar: {
        const quint64 number = stored.toULongLong();
        // An unsigned value above qint64's largest would turn negative when cast, so it is refused
        // first.
        if (number > quint64(std::numeric_limits<qint64>::max()))
            return false;
        if (qint64(number) < minimum || qint64(number) > maximum)
            return false;
        *value = qint64(number);
        return true;
    }
    case QMetaType::Double:
    case QMetaType::Float: {
        const double number = stored.toDouble();
        // NaN and infinities fail isfinite before any comparison, and a fraction such as 2.5
        // differs from its floor.
        if (!std::isfinite(number) || number != std::floor(number) || number < double(minimum)
            || number > double(maximum))
            return false;
        *value = qint64(number);
        return true;
    }
    case QMetaType::QString:
    case QMetaType::QByteArray:
        // Text follows the same rules as parse, so " 42 " is read as 42.
        return BoundedNumber::parse(stored.toString(), minimum, maximum, value);
    default:
        return false;
    }
}

} // namespace

bool BoundedNumber::parse(const QString &text, qint64 minimum, qint64 maximum, qint64 *value)
{
    bool ok = false;
    // Base 10 only, so "010" is ten; an overflow fails rather than wraps.
    const qint64 number = text.trimmed().toLongLong(&ok, 10);
    // ok is false on overflow and on any other text, such as "12kB".
    if (!ok || number < minimum || number > maximum)
        return false;
    *value = number;
    return true;
}

BoundedNumber BoundedNumber::read(const QSettings &settings, const QString &key, qint64 defaultValue,
                                  qint64 minimum, qint64 maximum)
{
    BoundedNumber result;
    result.value = defaultValue;
    // A missing key leaves source Missing and warns about nothing.
    if (!settings.contains(key))
        return result;
    const QVariant stored = settings.value(key);
    qint64 number = 0;
    if (parseVariant(stored, minimum, maximum, &number)) {
        result.value = number;
        result.source = Source::Stored;
        return result;
    }
    // The default stays in value; nothing is written back to the file.
    result.source = Source::Refused;
    QString shown = stored.toString();
    // A value with no text form, such as a list, is shown in the warning by its type name.
    if (shown.isEmpty() && stored.userType() != QMetaType::QString)
        shown = QStringLiteral("(a value of type %1)").arg(QString::fromLatin1(stored.typeName()));
    warnOnce(settings, key, shown, defaultValue, minimum, maximum);
    return result;
}
