#pragma once

#include "openapi/apiframe.h"

#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace TavrinEXCloud {

// What every generated cloud API class (TVXC_*Api) shares: the runtime's
// frame (server configurations, worker set-up, OAuth re-send, the end of a
// reply) and how a cloud request is built: a POST with the default headers
// and, but for a login, the bearer token.
//
// An API object lives on one thread, the one that runs its request; nothing
// here is locked. Failures are never thrown: they reach the operation's E
// signals through the worker (see errorText).
class ApiFrame : public ApiFrameBase
{
public:
    static constexpr const char *serverDescription = "TavrinEXCloud Rest API";

    // "authorization: Bearer <token>" on every later request but a login.
    void setBearerToken(const QString &token);

protected:
    ApiFrame(const QString &baseUrl, int timeOut, const QStringList &operationIds);
    ~ApiFrame();

    // The input of one POST: the operation's server URL and path, the
    // authorization key added to the default headers when it is set and
    // withAuthorization (a login never sends it). Headers are copied in by
    // send(), after the operation has set its body and content type.
    HttpRequestInput newInput(const QString &operationId, const QString &path, bool withAuthorization);
    // Copies the default headers into input (without "authorization" unless
    // withAuthorization) and executes it on worker.
    void send(TVXC_HttpRequestWorker *worker, HttpRequestInput input, bool withAuthorization = true);
};

} // namespace TavrinEXCloud
