/*
 * Builds and sends the POST requests of the cloud API classes. The constructor hands the server
 * description and operation ids to the base frame. setBearerToken stores the token and an
 * "authorization" key. newInput turns an operation id and path into a POST input, and send merges
 * the default headers into it before the worker executes it. newInput must run before send,
 * because newInput is where the key enters the default headers that send copies.
 */
#include "api/apiframe.h"

namespace TavrinEXCloud {

ApiFrame::ApiFrame(const QString &baseUrl, int timeOut, const QStringList &operationIds)
    : ApiFrameBase(baseUrl, timeOut, QLatin1String(serverDescription), operationIds)
{
}

ApiFrame::~ApiFrame() = default;

void ApiFrame::setBearerToken(const QString &token)
{
    storeBearerToken(token);
    // For a token "abc" the key's value is "Bearer abc". It is kept among the API keys, apart from
    // the stored token, so that newInput can look it up by name.
    mutableApiKeys().insert(QStringLiteral("authorization"), QStringLiteral("Bearer ") + token);
}

HttpRequestInput ApiFrame::newInput(const QString &operationId, const QString &path, bool withAuthorization)
{
    const QString authorization = QStringLiteral("authorization");
    // Once added, the key stays among the default headers for the object's
    // later requests too.
    if (withAuthorization && apiKeys().contains(authorization))
        addHeaders(authorization, apiKeys().value(authorization));
    return HttpRequestInput(serverUrl(operationId) + path, QStringLiteral("POST"));
}

void ApiFrame::send(TVXC_HttpRequestWorker *worker, HttpRequestInput input, bool withAuthorization)
{
    for (auto it = defaultHeaders().cbegin(); it != defaultHeaders().cend(); ++it)
        input.headers.insert(it.key(), it.value());
    // An earlier authorised call leaves the key among the default headers, so a request sent
    // without authorisation must take it out again here.
    if (!withAuthorization)
        input.headers.remove(QStringLiteral("authorization"));
    keepLatest(input, worker);
    worker->execute(&input);
}

} // namespace TavrinEXCloud
