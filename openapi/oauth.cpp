#include "openapi/oauth.h"

#include <QDebug>
#include <QDesktopServices>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

namespace DoraVarezoreDuvu {
#include "openapi/core/oauthbody.inc"
} // namespace DoraVarezoreDuvu

namespace TavrinEXCloud {
#include "openapi/core/oauthbody.inc"
} // namespace TavrinEXCloud
