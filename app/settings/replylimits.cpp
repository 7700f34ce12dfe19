/*
 * Reads the two per-kind reply caps through BoundedNumber, each from 1 byte to largestBytes, and
 * words the warning for a reply its reader gave up.
 */
#include "settings/replylimits.h"

#include "settings/appsettings.h"
#include "settings/boundednumber.h"

#include <QDebug>
#include <QUrl>

#include <memory>

ReplyLimits ReplyLimits::read(const QSettings &settings)
{
    ReplyLimits limits;
    limits.dataBytes = BoundedNumber::read(settings, QLatin1String(dataKey), defaultDataBytes, 1, largestBytes).value;
    limits.shortBytes =
        BoundedNumber::read(settings, QLatin1String(shortKey), defaultShortBytes, 1, largestBytes).value;
    return limits;
}

ReplyLimits ReplyLimits::read()
{
    // The settings object is deleted on return; only the two numbers are kept.
    const std::unique_ptr<QSettings> settings(AppSettings::open());
    return read(*settings);
}

void ReplyLimits::warnAbandoned(const QUrl &url, const QString &why)
{
    const QString shown = url.adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
    qWarning().noquote() << QStringLiteral("Reply from %1 abandoned: %2").arg(shown, why);
}

QString ReplyLimits::overLimit(qint64 bytes, qint64 maxBytes)
{
    return QStringLiteral("%1 bytes or more, over the limit of %2 bytes").arg(bytes).arg(maxBytes);
}
