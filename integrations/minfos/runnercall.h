#pragma once

#include "productloadticket.h"
#include "serviceprovider.h"
#include "soapcall.h"

#include <KDSoapClient/KDSoapMessage.h>

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace Minfos {

using RunnerFault = std::function<void(const QString &method, const KDSoapMessage &fault)>;

// One asynchronous call of a runner's run, through the traced path
// (SoapCall). The client becomes the runner's child, so a runner destroyed
// mid-run takes its pending call with it and no handler of it runs. Otherwise exactly one of onReply and onFault runs,
// in the runner's thread, after the client has been handed to deferred
// deletion (the handler may end the run and its receiver delete the
// runner). A reply without its result element goes to onFault as the
// fault ServiceProvider::missingResultFault names, under method.
// The reply is read as Response: the operation's response, or a reading
// of it (SoapCall::sendAs).
template <class Service, class Request, class Response>
void runnerCall(QObject *runner, std::unique_ptr<Service> owned, const ServiceAccess &access,
                const Request &request, bool (Response::*hasResult)() const, const QString &method,
                const QString &resultElement, std::function<void(const Response &)> onReply, RunnerFault onFault)
{
    Service *client = owned.release();
    client->setParent(runner);
    const auto release = [client] {
        QObject::disconnect(client, nullptr, client, nullptr);
        client->setParent(nullptr);
        client->deleteLater();
    };
    QObject::connect(client, &Service::soapError, client,
                     [release, onFault](const QString &reported, const KDSoapMessage &fault) {
                         release();
                         onFault(reported, fault);
                     });
    SoapCall::sendAs<Response>(*client, access, request,
                               [release, hasResult, method, resultElement, onReply, onFault](const Response &response) {
                                   release();
                                   if ((response.*hasResult)())
                                       onReply(response);
                                   else
                                       onFault(method, ServiceProvider::missingResultFault(resultElement));
                               });
}

// A wait for one product load of the run: the ticket to hand to the
// provider, a child of runner until the load ends (so a runner destroyed
// meanwhile takes it along). Exactly one of onDone and onFailed runs, after
// the ticket has been let go.
inline ProductLoadTicket *productWait(QObject *runner, std::function<void()> onDone, RunnerFault onFailed)
{
    auto *ticket = new ProductLoadTicket(runner);
    const auto endWait = [ticket] {
        QObject::disconnect(ticket, nullptr, nullptr, nullptr);
        ticket->setParent(nullptr);
        ticket->deleteLater();
    };
    QObject::connect(ticket, &ProductLoadTicket::done, runner, [endWait, onDone] {
        endWait();
        onDone();
    });
    QObject::connect(ticket, &ProductLoadTicket::failed, runner,
                     [endWait, onFailed](const QString &method, const KDSoapMessage &fault) {
                         endWait();
                         onFailed(method, fault);
                     });
    return ticket;
}

// The values of list without repeats, in the order first seen.
template <class T>
QList<T> distinctInOrder(const QList<T> &list)
{
    QList<T> distinct;
    QSet<T> seen;
    for (const T &value : list) {
        if (!seen.contains(value)) {
            seen.insert(value);
            distinct << value;
        }
    }
    return distinct;
}

} // namespace Minfos
