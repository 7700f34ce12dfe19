#pragma once

#include "serviceaccess.h"
#include "soap/minfossoap.h"
#include "soapenvelope.h"
#include "soapexchange.h"
#include "soapreader.h"

#include <KDSoapClient/KDSoapMessage.h>

#include <QObject>
#include <QString>

#include <functional>
#include <utility>

// The one path of every Minfos SOAP call. The generated clients stay the
// interface (their request and response types, their end point, their
// Done / Error / soapError signals), but their own call methods are never
// used: the library's transport echoes whole reply bodies into the log
// when KDSOAP_DEBUG is set and traces no blocking call. Here a request is
// written by the generated serialiser (SoapEnvelope), exchanged and traced
// by a SoapExchange, and its reply read by SoapReader<Response> (soapreader.h).
namespace Minfos {

// The operations the agent sends, by request wrapper.
template <class Request>
struct SoapOperation;

#define MINFOS_SOAP_OPERATION(Namespace, ServiceClass, Operation, methodName)                                      \
    template <>                                                                                                    \
    struct SoapOperation<Namespace::TNS__##Operation>                                                             \
    {                                                                                                              \
        using Service = Namespace::ServiceClass;                                                                   \
        using Request = Namespace::TNS__##Operation;                                                               \
        using Response = Namespace::TNS__##Operation##Response;                                                    \
        static constexpr const char *service = #Namespace;                                                         \
        static constexpr const char *name = #Operation;                                                            \
        static constexpr const char *method = #methodName;                                                         \
        static constexpr auto done = &Service::methodName##Done;                                                   \
        static constexpr auto error = &Service::methodName##Error;                                                 \
    };

MINFOS_SOAP_OPERATION(Script, ScriptService, SearchForScriptsByDispenseDate, searchForScriptsByDispenseDate)
MINFOS_SOAP_OPERATION(Script, ScriptService, GetScripts, getScripts)
MINFOS_SOAP_OPERATION(Customer, CustomerService, GetCustomers, getCustomers)
MINFOS_SOAP_OPERATION(Pharmacist, PharmacistService, GetPharmacists, getPharmacists)
MINFOS_SOAP_OPERATION(Prescriber, PrescriberService, GetPrescribers, getPrescribers)
MINFOS_SOAP_OPERATION(Product, ProductService, GetProducts, getProducts)
MINFOS_SOAP_OPERATION(Product, ProductService, GetProductsByMnpns, getProductsByMnpns)
MINFOS_SOAP_OPERATION(Legacy, LegacyDataAccessService, LegacyFindRecords, legacyFindRecords)

#undef MINFOS_SOAP_OPERATION

namespace SoapCall {

// The exchange of parameters for the client's end point.
template <class Request>
SoapExchange::Request exchangeRequest(const typename SoapOperation<Request>::Service &client,
                                      const ServiceAccess &access, const Request &parameters)
{
    using Operation = SoapOperation<Request>;
    KDSoapValue body = parameters.serialize(QLatin1String(Operation::name));
    body.setNamespaceUri(QLatin1String(MinfosSoap::servicesNamespace));
    body.setQualified(true);
    SoapExchange::Request request;
    request.endPoint = client.endPoint();
    request.soapAction = MinfosSoap::soapAction(QLatin1String(Operation::service), QLatin1String(Operation::name));
    request.envelope = SoapEnvelope::request(body);
    request.user = access.user;
    request.password = access.password;
    request.timeoutMs = access.timeoutMs;
    request.maxBytes = access.replyLimitBytes();
    return request;
}

// The response of an ended exchange, or false with its fault: a fault the
// server sent comes before a transport error, and a success with an empty
// body reads as an empty response. The body's pieces are let go as they
// are read.
template <class Response>
bool readOutcome(SoapOutcome outcome, Response *response, KDSoapMessage *fault)
{
    if (outcome.error == QNetworkReply::TimeoutError || outcome.body.isEmpty()) {
        if (outcome.error == QNetworkReply::NoError)
            return true;
        *fault = SoapEnvelope::fault(QString::number(outcome.error), outcome.errorText);
        return false;
    }
    if (!SoapReader<Response>::read(std::exchange(outcome.body, {}), response, fault))
        return false;
    if (outcome.error == QNetworkReply::NoError)
        return true;
    *response = Response();
    *fault = SoapEnvelope::fault(QString::number(outcome.error), outcome.errorText);
    return false;
}

// Asynchronous, the reply read as Reply: the operation's response or a
// reading of it the caller holds instead (a LegacyPage for
// LegacyFindRecords). The answer comes in the client's thread, exactly
// once: onReply with the reply, or the client's Error and then soapError
// with the operation's method name. Deleting the client first ends the
// call without an answer.
template <class Reply, class Request>
void sendAs(typename SoapOperation<Request>::Service &client, const ServiceAccess &access, const Request &parameters,
            std::function<void(const Reply &)> onReply)
{
    using Operation = SoapOperation<Request>;
    using Service = typename Operation::Service;
    auto *exchange = new SoapExchange(exchangeRequest(client, access, parameters), &client);
    QObject::connect(exchange, &SoapExchange::finished, &client,
                     [exchange, clientPointer = &client, onReply = std::move(onReply)] {
                         Service &service = *clientPointer;
                         exchange->deleteLater();
                         Reply reply;
                         KDSoapMessage fault;
                         // The body goes before the answer does: whoever takes
                         // the reply works without its bytes alongside.
                         const bool ok = readOutcome(exchange->takeOutcome(), &reply, &fault);
                         if (ok) {
                             onReply(reply);
                         } else {
                             emit(service.*Operation::error)(fault);
                             emit service.soapError(QLatin1String(Operation::method), fault);
                         }
                     });
}

// Asynchronous: the response comes as the client's Done signal (sendAs).
template <class Request>
void send(typename SoapOperation<Request>::Service &client, const ServiceAccess &access, const Request &parameters)
{
    using Operation = SoapOperation<Request>;
    using Service = typename Operation::Service;
    Service *service = &client;
    sendAs<typename Operation::Response>(client, access, parameters,
                                         [service](const typename Operation::Response &response) {
                                             emit(service->*Operation::done)(response);
                                         });
}

// Blocking: the same exchange, waited for in a local event loop (see
// SoapExchange::wait) at most the access's time-out, or until the quit. A
// failure gives the default response, with the fault in *fault when asked
// for; no signal.
template <class Request>
typename SoapOperation<Request>::Response call(const typename SoapOperation<Request>::Service &client,
                                               const ServiceAccess &access, const Request &parameters,
                                               KDSoapMessage *fault = nullptr)
{
    SoapExchange exchange(exchangeRequest(client, access, parameters));
    typename SoapOperation<Request>::Response response;
    KDSoapMessage failure;
    exchange.wait();
    if (readOutcome(exchange.takeOutcome(), &response, &failure))
        return response;
    if (fault)
        *fault = failure;
    return {};
}

} // namespace SoapCall
} // namespace Minfos
