#include "openapi/replyserver.h"

#include "openapi/core/replyservercore.h"

#include <QDebug>
#include <QTcpSocket>
#include <QTimer>

namespace DoraVarezoreDuvu {
#include "openapi/core/replyserverbody.inc"
} // namespace DoraVarezoreDuvu

namespace TavrinEXCloud {
#include "openapi/core/replyserverbody.inc"
} // namespace TavrinEXCloud
