#pragma once

#include "standin_PharmacistService.h"
#include "standin_PrescriberService.h"
#include "standin_ProductService.h"
#include "standin_ScriptService.h"

#include <QVariantMap>

struct MinfosStandInState;

// What the stand-in makes of a request when no rule says otherwise: the
// decoded arguments for its log, and its default answer. Operations
// without an overload here log no arguments and answer with an empty
// response (no result element).
namespace MinfosStandInAnswers {

template <class Request>
QVariantMap decodeArguments(const Request &)
{
    return {};
}
QVariantMap decodeArguments(const MinfosServer::Script::TNS__SearchForScriptsByDispenseDate &request);
QVariantMap decodeArguments(const MinfosServer::Script::TNS__GetScripts &request);
QVariantMap decodeArguments(const MinfosServer::Pharmacist::TNS__GetPharmacists &request);
QVariantMap decodeArguments(const MinfosServer::Prescriber::TNS__GetPrescribers &request);
QVariantMap decodeArguments(const MinfosServer::Product::TNS__GetProducts &request);
QVariantMap decodeArguments(const MinfosServer::Product::TNS__GetProductsByMnpns &request);

// The response type comes as a typed null pointer, so that overloads can
// be picked by request and response alike.
template <class Request, class Response>
Response defaultAnswer(MinfosStandInState &, const Request &, Response *)
{
    return Response();
}

// Only the legacy search carries an Error text; elsewhere this does nothing.
template <class Response>
void setLegacyError(Response &, const QString &, bool)
{
}

} // namespace MinfosStandInAnswers
