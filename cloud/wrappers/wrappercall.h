#pragma once

#include "openapi/core/wrapperlink.h"
#include "openapi/httprequestworker.h"
#include "session/general.h"
#include "settings/replylimits.h"

#include <QDebug>
#include <QNetworkReply>
#include <QObject>

#include <memory>

// The steps every hand-written cloud wrapper (ApiUpload, ApiGuild) takes for
// one call; no QObject, so the wrappers' meta-objects hold their signals only.
//
// A call becomes one job at the back of the request queue. The job makes a
// fresh generated API object on the main thread with the session's address,
// time-out, token and version as they are when it runs; its completion
// handler (context: the API object) always releases the queue, so the
// wrapper may go at any time. The OK and error handlers reach the wrapper
// only through its link: its signals are emitted on its own thread while it
// lives (at once when that is the main thread), never on a wrapper another
// thread is destroying; a refused call (401 or 403 below the session's
// retry limit) asks the session for a login at the front and queues itself
// again at the back, from the job's own copies of its values.
namespace TavrinEXCloud::WrapperCall {

// "<name> -> Error ErrorType: ... ErrorText: "..." HttpResponseCode: ... ResponseHeaders: QMap(...)"
void logError(const char *name, TVXC_HttpRequestWorker *worker, QNetworkReply::NetworkError type,
              const QString &text);

// Emits the wrapper's signal with args on the wrapper's thread, if it still
// lives. A worker among the args is valid only when that thread is the
// main thread (the wrapper then gets the signal at once).
template <class Wrapper, class... Params, class... Args>
void emitOn(const OpenApi::WrapperLinkPtr &link, void (Wrapper::*signal)(Params...), const Args &...args)
{
    link->deliver([signal, args...](QObject *wrapper) { emit(static_cast<Wrapper *>(wrapper)->*signal)(args...); });
}

// Whether a failed attempt is sent again: below the retry limit, 401 or 403.
bool retries(int attempt, const General &session, const TVXC_HttpRequestWorker *worker);

// A new API object for a job, with the session's values of this moment.
template <class Api>
Api *newApi(const General &session)
{
    auto *api = new Api(session.baseAddress(), session.timeout());
    api->setReplyLimit(ReplyLimits::read().dataBytes);
    api->setBearerToken(session.token());
    api->addHeaders(QStringLiteral("version"), session.version());
    return api;
}

// "-> Completed", the queue released and the API object deleted, once its
// last worker is gone, whatever became of the wrapper.
template <class Api>
void connectCompletion(Api *api, const char *name)
{
    QObject::connect(
        api, &Api::allPendingRequestsCompleted, api,
        [api, name] {
            qDebug() << name << "-> Completed";
            Client::requestCompleted();
            api->deleteLater();
        },
        Qt::DirectConnection);
}

} // namespace TavrinEXCloud::WrapperCall
