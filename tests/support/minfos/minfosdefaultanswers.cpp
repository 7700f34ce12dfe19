#include "minfosdefaultanswers.h"

namespace MinfosStandInAnswers {
namespace {

// Copies the int_ values of a generated integer array into a variant list, in order.
template <class IntArray>
QVariantList intList(const IntArray &array)
{
    QVariantList list;
    for (int value : array.int_())
        list << value;
    return list;
}

// The request child of a wrapper, or nothing when it was not sent.
template <class Wrapper>
bool hasRequest(const Wrapper &wrapper, QVariantMap &arguments)
{
    // Logs the presence flag even when it is false; the returned flag lets callers stop before
    // reading a request that was not sent.
    arguments.insert(QStringLiteral("request"), wrapper.hasValueForRequest());
    return wrapper.hasValueForRequest();
}

// Each product flag is logged only when the request marks it as sent, so an absent key means the
// flag was not sent, not that it was false.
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
    // The two dates are logged with no presence check and only as dates, so the time of day does
    // not show in the log.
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
    // A request can carry codes, numbers or both; each list appears only when sent.
    if (request.hasValueForScriptCodes())
        arguments.insert(QStringLiteral("ScriptCodes"), intList(request.scriptCodes()));
    if (request.hasValueForScriptNumbers())
        arguments.insert(QStringLiteral("ScriptNumbers"), request.scriptNumbers().string());
    return arguments;
}

QVariantMap decodeArguments(const MinfosServer::Pharmacist::TNS__GetPharmacists &wrapper)
{
    QVariantMap arguments;
    // When the request came, its pharmacist codes go in as a list; otherwise only the false
    // "request" flag remains.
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
    // The flags come before the codes, and the codes themselves are logged without a presence
    // check.
    insertProductFlags(wrapper.request(), arguments);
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

} // namespace MinfosStandInAnswers
