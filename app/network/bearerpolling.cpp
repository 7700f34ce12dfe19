#include "network/bearerpolling.h"

#include <QByteArray>
#include <QtGlobal>

#include <limits>

void stopBearerPolling()
{
    static const char name[] = "QT_BEARER_POLL_TIMEOUT";
    if (qEnvironmentVariableIsSet(name))
        return;
    // The longest interval a timer takes (about 24 days). A negative one
    // would stop the polling too, but puts a timer warning in the log.
    qputenv(name, QByteArray::number(std::numeric_limits<int>::max()));
}
