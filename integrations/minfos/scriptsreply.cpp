// The GetScripts reply, read element by element (soapstream.h).
#include "soapstream.h"

namespace Minfos {
namespace SoapStream {
namespace {

using S = Script::Q1__Script;
using Rule = Script::Q1__SafetyNetNDayRule;

} // namespace

// Fills a safety-net rule from its two leaf children, Applies and Days. The table is static, so it
// is built on the first call and shared by every later one.
void readElement(Reader &reader, Rule &rule)
{
    static const Child<Rule> children[] = {SOAP_LEAF(Rule, Applies), SOAP_LEAF(Rule, Days)};
    readChildren(reader, rule, children);
}

// The script type is an enumeration, so it is read as one value rather than as children.
void readElement(Reader &reader, Script::Q5__ScriptType &type)
{
    readEnumeration(reader, type);
}

// A script's table lists its leaves in one flat array. Its two nested entries, the safety-net rule
// and the script type, are read through the two overloads above.
void readElement(Reader &reader, S &script)
{
    static const Child<S> children[] = {
        SOAP_LEAF(S, AuthorityNumber),
        SOAP_LEAF(S, AuthorityRequired),
        SOAP_LEAF(S, Code),
        SOAP_LEAF(S, CustomerCode),
        SOAP_LEAF(S, Description),
        SOAP_LEAF(S, DispensedDate),
        SOAP_LEAF(S, DispensedQuantity),
        SOAP_LEAF(S, DispenserCode),
        SOAP_LEAF(S, ExpiryDate),
        SOAP_LEAF(S, ExternallyPacked),
        SOAP_LEAF(S, FacilityCode),
        SOAP_LEAF(S, GovernmentPayment),
        SOAP_LEAF(S, IsDaaPackedOnSite),
        SOAP_LEAF(S, IsDeferred),
        SOAP_LEAF(S, IsDeleted),
        SOAP_LEAF(S, IsExtemporaneous),
        SOAP_LEAF(S, IsGstIncluded),
        SOAP_LEAF(S, IsMedChart),
        SOAP_LEAF(S, IsOwing),
        SOAP_LEAF(S, IsPaperless),
        SOAP_LEAF(S, Mnpn),
        SOAP_LEAF(S, NonPacked),
        SOAP_LEAF(S, NumberOfRepeats),
        SOAP_LEAF(S, OriginalPharmacyApprovalNumber),
        SOAP_LEAF(S, OriginalScriptNumber),
        SOAP_LEAF(S, PatientPrice),
        SOAP_LEAF(S, PbsCode),
        SOAP_LEAF(S, PharmacistCode),
        SOAP_LEAF(S, PharmacistInitials),
        SOAP_LEAF(S, PrescriberCode),
        SOAP_LEAF(S, PreviousRepeatScriptCode),
        SOAP_LEAF(S, PrimaryBarcode),
        SOAP_LEAF(S, ProductCode),
        SOAP_LEAF(S, RecallCode),
        SOAP_LEAF(S, RepeatToken),
        SOAP_LEAF(S, SafetyNetAmount),
        SOAP_NESTED(S, SafetyNetNDayRuleScript, safetyNetNDayRuleScript),
        SOAP_LEAF(S, ScriptDate),
        SOAP_LEAF(S, ScriptInstructions),
        SOAP_LEAF(S, ScriptNumber),
        SOAP_LEAF(S, ScriptToken),
        SOAP_NESTED(S, ScriptType, scriptType),
        SOAP_LEAF(S, Sig),
        SOAP_LEAF(S, StreamlinedAuthorityCode),
        SOAP_LEAF(S, Tag),
        SOAP_LEAF(S, TimesDispensed),
        SOAP_LEAF(S, WholesaleCost),
    };
    readChildren(reader, script, children);
}

// Each Script child element becomes one entry of the array, read by the script overload above. The
// list is taken with script and written back with setScript.
void readElement(Reader &reader, Script::Q1__ArrayOfScript &scripts)
{
    readList<&Script::Q1__ArrayOfScript::script, &Script::Q1__ArrayOfScript::setScript>(reader, scripts,
                                                                                          QLatin1String("Script"));
}

// The response's only child is GetScriptsResult, whose array is read by the list overload above.
void readElement(Reader &reader, Script::TNS__GetScriptsResponse &response)
{
    using R = Script::TNS__GetScriptsResponse;
    static const Child<R> children[] = {SOAP_NESTED(R, GetScriptsResult, getScriptsResult)};
    readChildren(reader, response, children);
}

} // namespace SoapStream

// This explicit instantiation compiles the reader for the GetScripts response here, where every
// overload it needs is visible.
template struct SoapStreamReader<Script::TNS__GetScriptsResponse>;

} // namespace Minfos
