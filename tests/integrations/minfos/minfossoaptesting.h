#pragma once

#include "httpserver.h"
#include "minfosstandin.h"
#include "minfos/serviceaccess.h"
#include "minfos/soapcall.h"
#include "soap/minfossoap.h"

#include <KDSoapClient/KDSoapAuthentication.h>
#include <KDSoapClient/KDSoapClientInterface.h>

#include <KDSoapClient/KDSoapMessage.h>

#include <QByteArray>
#include <QEventLoop>
#include <QString>
#include <QTimer>

#include <optional>

// Helpers shared by the tests of the generated Minfos clients.
namespace MinfosSoapTesting {

inline constexpr char user[] = "QZB-test";
inline constexpr char password[] = "pa:ss w0rd";

// A SOAP 1.1 envelope around one body element, as a WCF service writes it.
QByteArray envelope(const QByteArray &bodyContent);
// An HTTP reply carrying a SOAP envelope (text/xml).
HttpReply soapReply(const QByteArray &envelopeBytes, int status = 200);
// 401 with a Basic challenge, then reply for every later request.
QList<HttpReply> challengeThen(const HttpReply &reply);

// The body element of a SOAP 1.1 request, one element per line, indented
// by depth: "tns:GetScripts", "  q1:ScriptCodes nil", "    ser:int=7".
// Namespaces show by role (tns = services, q1 = the service's data
// contracts, ser = arrays); any other as {uri}. Leaves show their text
// after "="; xsi:nil="true" shows as " nil"; any other attribute as
// " @{uri}name=value". A document that is not a SOAP 1.1 envelope gives a
// line starting "not an envelope".
QString bodyOutline(const QByteArray &envelopeBytes, const QString &dataContractNamespace);

KDSoapAuthentication authentication(const QString &userName = QLatin1String(user),
                                    const QString &secret = QLatin1String(password));
// The same credentials as the agent's SOAP path takes them.
Minfos::ServiceAccess access(const QString &secret, int timeoutSeconds);
inline Minfos::ServiceAccess access()
{
    return access(QLatin1String(password), 10);
}

// The factories' steps: end point, SOAP 1.1, credentials.
template <class Service>
void configure(Service &service, const QString &endPoint, const KDSoapAuthentication &auth = authentication())
{
    service.setEndPoint(endPoint);
    service.setSoapVersion(KDSoapClientInterface::SOAP1_1);
    service.clientInterface()->setAuthentication(auth);
}

// One asynchronous call, waited for: the Done signal's response, or nothing
// after a fault (then in *fault, when given) or after timeoutMs. An
// operation the agent sends goes through its SOAP path with the test
// credentials; any other through the generated client's own call.
template <class Service, class Request, class Response>
std::optional<Response> await(Service &service, void (Service::*call)(const Request &),
                              void (Service::*done)(const Response &), const Request &request,
                              KDSoapMessage *fault = nullptr, int timeoutMs = 10000)
{
    std::optional<Response> result;
    QEventLoop loop;
    QObject::connect(&service, done, &loop, [&](const Response &response) {
        result = response;
        loop.quit();
    });
    QObject::connect(&service, &Service::soapError, &loop, [&](const QString &, const KDSoapMessage &message) {
        if (fault)
            *fault = message;
        loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if constexpr (requires { typename Minfos::SoapOperation<Request>::Service; })
        Minfos::SoapCall::send(service, access(QLatin1String(password), (timeoutMs + 999) / 1000), request);
    else
        (service.*call)(request);
    loop.exec();
    return result;
}

// A GetScripts request for these script codes, as the script runner fills it.
Script::TNS__GetScripts getScriptsFor(const QList<int> &codes);
// A GetCustomers request for these customer codes.
Customer::TNS__GetCustomers getCustomersFor(const QList<int> &codes);

using NamedValues = QList<QPair<QString, QString>>;
// Fields with Name and Value set, Raw left unset, as the callers fill them.
Legacy::Q1__ArrayOfField legacyFields(const NamedValues &fields);
// A legacy search with every field of the request set.
Legacy::TNS__LegacyFindRecords legacyFindRecords(const QString &table, int keyNumber, const NamedValues &begin,
                                                 const NamedValues &end, int maximumCount);

// Starts a stand-in expecting the test credentials.
bool startStandIn(MinfosStandIn &standIn);

} // namespace MinfosSoapTesting
