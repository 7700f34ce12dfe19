#pragma once

#include <Qt>

// What differs between the two generated REST clients. Everything else in
// openapi/ is one implementation, instantiated once per client with these.

namespace DoraVarezoreDuvu {
struct RuntimeTraits
{
    static constexpr Qt::DateFormat defaultDateFormat = Qt::ISODate;
    // Only this client's workers write the request log.
    static constexpr bool writesRequestLog = true;
};
} // namespace DoraVarezoreDuvu

namespace TavrinEXCloud {
struct RuntimeTraits
{
    static constexpr Qt::DateFormat defaultDateFormat = Qt::ISODateWithMs;
    static constexpr bool writesRequestLog = false;
};
} // namespace TavrinEXCloud
