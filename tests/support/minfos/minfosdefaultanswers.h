#pragma once

#include "standin_CustomerService.h"
#include "standin_LegacyDataAccessService.h"
#include "standin_PharmacistService.h"
#include "standin_PrescriberService.h"
#include "standin_ProductService.h"
#include "standin_ScriptService.h"

#include <QVariantMap>

struct MinfosStandInState;

// What the stand-in makes of a request when no rule says otherwise: the
// decoded arguments for its log, and its default answer from the fixture
// pharmacy (MinfosPharmacy). Operations without an overload here log no
// arguments and answer with an empty response (no result element).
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
QVariantMap decodeArguments(const MinfosServer::Customer::TNS__GetCustomers &request);
QVariantMap decodeArguments(const MinfosServer::Legacy::TNS__LegacyFindRecords &request);

// The response type comes as a typed null pointer, so that overloads can
// be picked by request and response alike.
template <class Request, class Response>
Response defaultAnswer(MinfosStandInState &, const Request &, Response *)
{
    return Response();
}

namespace S = MinfosServer::Script;
namespace Ph = MinfosServer::Pharmacist;
namespace Pr = MinfosServer::Prescriber;
namespace P = MinfosServer::Product;
namespace C = MinfosServer::Customer;
namespace L = MinfosServer::Legacy;

S::TNS__SearchForScriptsByDispenseDateResponse defaultAnswer(MinfosStandInState &state,
                                                             const S::TNS__SearchForScriptsByDispenseDate &request,
                                                             S::TNS__SearchForScriptsByDispenseDateResponse *);
S::TNS__GetScriptsResponse defaultAnswer(MinfosStandInState &state, const S::TNS__GetScripts &request,
                                         S::TNS__GetScriptsResponse *);
Ph::TNS__GetPharmacistsResponse defaultAnswer(MinfosStandInState &state, const Ph::TNS__GetPharmacists &request,
                                              Ph::TNS__GetPharmacistsResponse *);
Pr::TNS__GetPrescribersResponse defaultAnswer(MinfosStandInState &state, const Pr::TNS__GetPrescribers &request,
                                              Pr::TNS__GetPrescribersResponse *);
P::TNS__GetProductsResponse defaultAnswer(MinfosStandInState &state, const P::TNS__GetProducts &request,
                                          P::TNS__GetProductsResponse *);
P::TNS__GetProductsByMnpnsResponse defaultAnswer(MinfosStandInState &state, const P::TNS__GetProductsByMnpns &request,
                                                 P::TNS__GetProductsByMnpnsResponse *);
C::TNS__GetCustomersResponse defaultAnswer(MinfosStandInState &state, const C::TNS__GetCustomers &request,
                                           C::TNS__GetCustomersResponse *);
L::TNS__LegacyFindRecordsResponse defaultAnswer(MinfosStandInState &state, const L::TNS__LegacyFindRecords &request,
                                                L::TNS__LegacyFindRecordsResponse *);

// Only the legacy search carries an Error text; elsewhere this does nothing.
template <class Response>
void setLegacyError(Response &, const QString &, bool)
{
}
void setLegacyError(L::TNS__LegacyFindRecordsResponse &response, const QString &text, bool keepRows);

} // namespace MinfosStandInAnswers
