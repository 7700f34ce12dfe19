#pragma once

#include "frednxt/jobs/dispatcher.h"
#include "frednxt/jobs/api.h"
#include "frednxt/jobs/general.h"
#include "openapi/core/requestlog.h"
#include "openapi/httprequestworker.h"

#include <QDebug>
#include <QNetworkReply>
#include <QObject>

#include <functional>
#include <memory>

namespace DoraVarezoreDuvu {

// One call of a wrapper operation (ApiScripts, ApiPatients), carried by
// value: the job and its retries hold copies and never touch the wrapper
// but through its link, so the wrapper may go at any time.
template <class Api, class List>
struct PartnerCall
{
    using Worker = DoraVarezoreDuvuHttpRequestWorker;

    const char *logName = "";   // "DoraVarezoreDuvu::ApiScripts::getScriptsHistory"
    std::shared_ptr<General> general;
    WrapperLinkPtr wrapper;
    int attempt = 0;
    // The generated API object for one request, from the General as it is.
    std::function<Api *(const General &)> create;
    // Sends the one request on it.
    std::function<void(Api *)> send;
    // Its success signal and its failure signal with the worker.
    void (Api::*succeeded)(List) = nullptr;
    void (Api::*failed)(Worker *, QNetworkReply::NetworkError, QString) = nullptr;
    // The wrapper's own OK and E signals, emitted on the wrapper's thread.
    std::function<void(QObject *, const List &)> relayOk;
    std::function<void(QObject *, Worker *, QNetworkReply::NetworkError, const QString &)> relayError;
};

// Emits the wrapper's signal (an OK signal taking the list).
template <class Wrapper, class List>
std::function<void(QObject *, const List &)> relayTo(void (Wrapper::*signal)(List))
{
    return [signal](QObject *wrapper, const List &list) { emit(static_cast<Wrapper *>(wrapper)->*signal)(list); };
}

// Emits the wrapper's E signal. The worker it carries is valid only while a
// wrapper on the main thread handles the signal; elsewhere it may be gone.
template <class Wrapper>
std::function<void(QObject *, DoraVarezoreDuvuHttpRequestWorker *, QNetworkReply::NetworkError, const QString &)>
relayTo(void (Wrapper::*signal)(DoraVarezoreDuvuHttpRequestWorker *, QNetworkReply::NetworkError, QString))
{
    return [signal](QObject *wrapper, DoraVarezoreDuvuHttpRequestWorker *worker, QNetworkReply::NetworkError type,
                    const QString &text) { emit(static_cast<Wrapper *>(wrapper)->*signal)(worker, type, text); };
}

template <class Api, class List>
void queuePartnerCall(const PartnerCall<Api, List> &call);

// The job of one call, on the main thread: a fresh generated API object
// (no parent) from the General, its three signals handled with the object
// as context, so its completion releases the queue exactly once whatever
// became of the wrapper; the worker's status is read here, before its
// deferred deletion, for the "-> Error" line and the retry after 401.
template <class Api, class List>
void startPartnerCall(const PartnerCall<Api, List> &call)
{
    using Worker = DoraVarezoreDuvuHttpRequestWorker;
    Dispatcher *dispatcher = Dispatcher::instance();
    const quint64 ticket = dispatcher->runningTicket();
    if (!call.wrapper->isAlive()) {
        qDebug() << call.logName << "-> Not sent: its caller is gone";
        Dispatcher::requestCompleted(ticket);
        return;
    }
    const General &general = *call.general;
    Api *api = call.create(general);
    api->setReplyLimit(general.replyLimit());
    api->setBearerToken(general.bearerToken());
    dispatcher->adoptRequest(api, [call] {
        qDebug() << call.logName << "-> Given up: no completion in time";
        const auto relay = call.relayError;
        call.wrapper->deliver([relay](QObject *wrapper) {
            relay(wrapper, nullptr, QNetworkReply::TimeoutError,
                  QStringLiteral("No answer from the partner in time"));
        });
    });
    QObject::connect(api, call.succeeded, api, [call](const List &list) {
        qDebug() << call.logName << "-> OK";
        const auto relay = call.relayOk;
        call.wrapper->deliver([relay, list](QObject *wrapper) { relay(wrapper, list); });
    });
    QObject::connect(api, call.failed, api,
                     [call](Worker *worker, QNetworkReply::NetworkError type, const QString &text) {
                         OpenApi::logRequestError(call.logName, worker, type, text);
                         if (call.attempt < call.general->retryLimit() && worker->getHttpResponseCode() == 401
                             && call.wrapper->isAlive()) {
                             PartnerCall<Api, List> again = call;
                             ++again.attempt;
                             queuePartnerCall(again);
                             return;
                         }
                         const auto relay = call.relayError;
                         call.wrapper->deliver([relay, worker, type, text](QObject *wrapper) {
                             relay(wrapper, worker, type, text);
                         });
                     });
    const char *name = call.logName;
    QObject::connect(api, &Api::allPendingRequestsCompleted, api, [api, name, ticket] {
        qDebug() << name << "-> Completed";
        Dispatcher::requestCompleted(ticket);
        api->deleteLater();
    });
    call.send(api);
}

// Writes the operation's debug line and queues its job at the back of the
// partner queue, guarded by the General's time-out plus the margin.
template <class Api, class List>
void queuePartnerCall(const PartnerCall<Api, List> &call)
{
    qDebug() << call.logName;
    Dispatcher::enqueue([call] { startPartnerCall(call); }, call.general->timeout() + Dispatcher::guardMarginMs());
}

} // namespace DoraVarezoreDuvu
