/*
 * Holds the non-template steps the wrappers' error handlers share: logging through the request log
 * and the resend decision.
 */
#include "wrappers/wrappercall.h"

#include "openapi/core/requestlog.h"

namespace TavrinEXCloud::WrapperCall {

void logError(const char *name, TVXC_HttpRequestWorker *worker, QNetworkReply::NetworkError type,
              const QString &text)
{
    OpenApi::logRequestError(name, worker, type, text);
}

bool retries(int attempt, const General &session, const TVXC_HttpRequestWorker *worker)
{
    // The limit is checked first, so an attempt at or past it is never resent, whatever the
    // status.
    if (attempt >= session.retryLimit())
        return false;
    const int status = worker->getHttpResponseCode();
    return status == 401 || status == 403;
}

} // namespace TavrinEXCloud::WrapperCall
