#pragma once

// The generated clients of the Minfos services, with the few names the
// generator cannot give. kdwsdl2cpp names a class by the prefix of its XML
// namespace and keeps one prefix per namespace URI, so:
// - the arrays of simple values live in the serialization-arrays namespace
//   and come out as SER__ArrayOfint / SER__ArrayOfstring;
// - the Script data contracts share the Q1 prefix of every service's data
//   contracts, while older callers name them TNS__Script and so on.
// Both get their other names here, and the customer's sex its text. Include
// this header, not the generated ones. Calls go through SoapCall
// (soapcall.h), never through the clients' own call methods.

#include "wsdl_CustomerService.h"
#include "wsdl_LegacyDataAccessService.h"
#include "wsdl_PharmacistService.h"
#include "wsdl_PrescriberService.h"
#include "wsdl_ProductService.h"
#include "wsdl_ScriptService.h"

#include "minfossoapnamespaces.h"

namespace Script {
using ArrayOfint = SER__ArrayOfint;
using ArrayOfstring = SER__ArrayOfstring;
using TNS__Script = Q1__Script;
using TNS__ScriptIdentifier = Q1__ScriptIdentifier;
using TNS__GetScriptsRequest = Q1__GetScriptsRequest;
using TNS__SearchForScriptsByDispenseDateRequest = Q1__SearchForScriptsByDispenseDateRequest;
using TNS__ArrayOfScript = Q1__ArrayOfScript;
using TNS__ArrayOfScriptIdentifier = Q1__ArrayOfScriptIdentifier;
using TNS__SafetyNetNDayRule = Q1__SafetyNetNDayRule;
} // namespace Script

namespace Pharmacist {
using ArrayOfint = SER__ArrayOfint;
} // namespace Pharmacist

namespace Prescriber {
using ArrayOfint = SER__ArrayOfint;
} // namespace Prescriber

namespace Product {
using ArrayOfint = SER__ArrayOfint;
using ArrayOfstring = SER__ArrayOfstring;
} // namespace Product

namespace Customer {
using ArrayOfint = SER__ArrayOfint;

// The name of a sex ("Unknown", "Male", "Female"), as the generated writer
// spells it; a value outside the table gives an empty text and the debug
// line "Unknown enum <n> passed.".
inline QString sexText(const Q5__Sex &sex)
{
    return sex.serialize(QString()).value().toString();
}
} // namespace Customer
