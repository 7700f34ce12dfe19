#include "settings/replylimits.h"

#include "settings/appsettings.h"
#include "settings/boundednumber.h"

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
    const std::unique_ptr<QSettings> settings(AppSettings::open());
    return read(*settings);
}
