#include "minfosdefaultanswers.h"

// The arguments of the sent operations, as the stand-in logs them.
namespace MinfosStandInAnswers {
namespace {

// Copies the int_ children of a generated integer array into a variant list, keeping their order;
// an empty array gives an empty list.
template <class IntArray>
QVariantList intList(const IntArray &array)
{
    QVariantList list;
    for (int value : array.int_())
        list << value;
    return list;
}

// Logs whether the wrapper carried its request child; true when it did.
template <class Wrapper>
bool hasRequest(const Wrapper &wrapper, QVariantMap &arguments)
{
    // The flag goes in even when false, so a decoded map for these operations is never empty.
    arguments.insert(QStringLiteral("request"), wrapper.hasValueForRequest());
    return wrapper.hasValueForRequest();
}

// Each legacy field becomes "name=value", in the order sent: a field prod_no with value 12 gives
// "prod_no=12".
QStringList fieldTexts(const L::Q1__ArrayOfField &fields)
{
    QStringList texts;
    for (const L::Q1__Field &field : fields.field())
        texts << field.name() + QLatin1Char('=') + field.value();
    return texts;
}

// GetProducts and GetProductsByMnpns share these two flags; each is logged only when the request
// marks it as sent.
template <class Request>
void insertProductFlags(const Request &request, QVariantMap &arguments)
{
    if (request.hasValueForIncludeFormAttributes())
        arguments.insert(QStringLiteral("IncludeFormAttributes"), request.includeFormAttributes());
    if (request.hasValueForIncludeOnlyStockedItems())
        arguments.insert(QStringLiteral("IncludeOnlyStockedItems"), request.includeOnlyStockedItems());
}

} // namespace

QVariantMap decodeArguments(const MinfosServer::Script::TNS__SearchForScriptsByDispenseDate &wrapper)
{
    QVariantMap arguments;
    if (!hasRequest(wrapper, arguments))
        return arguments;
    const auto request = wrapper.request();
    // Both ends of the range are logged without a presence check, and only as date strings, unlike
    // the optional restriction flags below.
    arguments.insert(QStringLiteral("FromDateTime"), request.fromDateTime().toDateString());
    arguments.insert(QStringLiteral("ToDateTime"), request.toDateTime().toDateString());
    if (request.hasValueForRestrictToAvailableRepeats())
        arguments.insert(QStringLiteral("RestrictToAvailableRepeats"), request.restrictToAvailableRepeats());
    if (request.hasValueForRestrictToScriptsOwing())
        arguments.insert(QStringLiteral("RestrictToScriptsOwing"), request.restrictToScriptsOwing());
    return arguments;
}

QVariantMap decodeArguments(const MinfosServer::Script::TNS__GetScripts &wrapper)
{
    QVariantMap arguments;
    if (!hasRequest(wrapper, arguments))
        return arguments;
    const auto request = wrapper.request();
    if (request.hasValueForScriptCodes())
        arguments.insert(QStringLiteral("ScriptCodes"), intList(request.scriptCodes()));
    if (request.hasValueForScriptNumbers())
        arguments.insert(QStringLiteral("ScriptNumbers"), request.scriptNumbers().string());
    return arguments;
}

QVariantMap decodeArguments(const MinfosServer::Pharmacist::TNS__GetPharmacists &wrapper)
{
    QVariantMap arguments;
    // Once the request is present, its code list is logged without a hasValueFor check.
    if (hasRequest(wrapper, arguments))
        arguments.insert(QStringLiteral("PharmacistCodes"), intList(wrapper.request().pharmacistCodes()));
    return arguments;
}

QVariantMap decodeArguments(const MinfosServer::Prescriber::TNS__GetPrescribers &wrapper)
{
    QVariantMap arguments;
    if (hasRequest(wrapper, arguments))
        arguments.insert(QStringLiteral("PrescriberCodes"), intList(wrapper.request().prescriberCodes()));
    return arguments;
}

QVariantMap decodeArguments(const MinfosServer::Product::TNS__GetProducts &wrapper)
{
    QVariantMap arguments;
    if (!hasRequest(wrapper, arguments))
        return arguments;
    insertProductFlags(wrapper.request(), arguments);
    // The flags go in first, then the product codes, which are logged without a presence check.
    arguments.insert(QStringLiteral("ProductCodes"), intList(wrapper.request().productCodes()));
    return arguments;
}

QVariantMap decodeArguments(const MinfosServer::Product::TNS__GetProductsByMnpns &wrapper)
{
    QVariantMap arguments;
    if (!hasRequest(wrapper, arguments))
        return arguments;
    insertProductFlags(wrapper.request(), arguments);
    arguments.insert(QStringLiteral("Mnpns"), intList(wrapper.request().mnpns()));
    return arguments;
}

QVariantMap decodeArguments(const C::TNS__GetCustomers &wrapper)
{
    QVariantMap arguments;
    if (hasRequest(wrapper, arguments))
        arguments.insert(QStringLiteral("CustomerCodes"), intList(wrapper.request().customerCodes()));
    return arguments;
}

QVariantMap decodeArguments(const L::TNS__LegacyFindRecords &wrapper)
{
    QVariantMap arguments;
    // The legacy search has no "request" child; FindRequest takes its part and is flagged the same
    // way, even when false.
    arguments.insert(QStringLiteral("FindRequest"), wrapper.hasValueForFindRequest());
    if (!wrapper.hasValueForFindRequest())
        return arguments;
    const L::Q1__FindRecordsRequest request = wrapper.findRequest();
    if (request.hasValueForTable())
        arguments.insert(QStringLiteral("Table"), request.table());
    if (request.hasValueForKeyNumber())
        arguments.insert(QStringLiteral("KeyNumber"), request.keyNumber());
    if (request.hasValueForBeginKeyFields())
        arguments.insert(QStringLiteral("BeginKeyFields"), fieldTexts(request.beginKeyFields()));
    if (request.hasValueForEndKeyFields())
        arguments.insert(QStringLiteral("EndKeyFields"), fieldTexts(request.endKeyFields()));
    if (request.hasValueForMaximumCount())
        arguments.insert(QStringLiteral("MaximumCount"), request.maximumCount());
    return arguments;
}

} // namespace MinfosStandInAnswers
