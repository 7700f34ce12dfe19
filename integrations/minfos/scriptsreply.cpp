// The GetScripts reply, read element by element (soapstream.h).
#include "soapstream.h"

namespace Minfos {
namespace SoapStream {
namespace {

using S = Script::Q1__Script;
using Rule = Script::Q1__SafetyNetNDayRule;

#define LEAF(Type, Name) {QLatin1String(#Name), &leaf<&Type::set##Name>}
#define NESTED(Type, Name, getter) {QLatin1String(#Name), &nested<&Type::getter, &Type::set##Name>}

} // namespace

void readElement(Reader &reader, Rule &rule)
{
    static const Child<Rule> children[] = {LEAF(Rule, Applies), LEAF(Rule, Days)};
    readChildren(reader, rule, children);
}

void readElement(Reader &reader, Script::Q5__ScriptType &type)
{
    readEnumeration(reader, type);
}

void readElement(Reader &reader, S &script)
{
    static const Child<S> children[] = {
        LEAF(S, AuthorityNumber),
        LEAF(S, AuthorityRequired),
        LEAF(S, Code),
        LEAF(S, CustomerCode),
        LEAF(S, Description),
        LEAF(S, DispensedDate),
        LEAF(S, DispensedQuantity),
        LEAF(S, DispenserCode),
        LEAF(S, ExpiryDate),
        LEAF(S, ExternallyPacked),
        LEAF(S, FacilityCode),
        LEAF(S, GovernmentPayment),
        LEAF(S, IsDaaPackedOnSite),
        LEAF(S, IsDeferred),
        LEAF(S, IsDeleted),
        LEAF(S, IsExtemporaneous),
        LEAF(S, IsGstIncluded),
        LEAF(S, IsMedChart),
        LEAF(S, IsOwing),
        LEAF(S, IsPaperless),
        LEAF(S, Mnpn),
        LEAF(S, NonPacked),
        LEAF(S, NumberOfRepeats),
        LEAF(S, OriginalPharmacyApprovalNumber),
        LEAF(S, OriginalScriptNumber),
        LEAF(S, PatientPrice),
        LEAF(S, PbsCode),
        LEAF(S, PharmacistCode),
        LEAF(S, PharmacistInitials),
        LEAF(S, PrescriberCode),
        LEAF(S, PreviousRepeatScriptCode),
        LEAF(S, PrimaryBarcode),
        LEAF(S, ProductCode),
        LEAF(S, RecallCode),
        LEAF(S, RepeatToken),
        LEAF(S, SafetyNetAmount),
        NESTED(S, SafetyNetNDayRuleScript, safetyNetNDayRuleScript),
        LEAF(S, ScriptDate),
        LEAF(S, ScriptInstructions),
        LEAF(S, ScriptNumber),
        LEAF(S, ScriptToken),
        NESTED(S, ScriptType, scriptType),
        LEAF(S, Sig),
        LEAF(S, StreamlinedAuthorityCode),
        LEAF(S, Tag),
        LEAF(S, TimesDispensed),
        LEAF(S, WholesaleCost),
    };
    readChildren(reader, script, children);
}

void readElement(Reader &reader, Script::Q1__ArrayOfScript &scripts)
{
    readList<&Script::Q1__ArrayOfScript::script, &Script::Q1__ArrayOfScript::setScript>(reader, scripts,
                                                                                          QLatin1String("Script"));
}

void readElement(Reader &reader, Script::TNS__GetScriptsResponse &response)
{
    using R = Script::TNS__GetScriptsResponse;
    static const Child<R> children[] = {NESTED(R, GetScriptsResult, getScriptsResult)};
    readChildren(reader, response, children);
}

#undef LEAF
#undef NESTED

} // namespace SoapStream

template struct SoapStreamReader<Script::TNS__GetScriptsResponse>;

} // namespace Minfos
