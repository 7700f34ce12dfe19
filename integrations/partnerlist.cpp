#include "partnerlist.h"

#include "frednxt/frednxtapi.h"
#include "frednxt/frednxtofficeapi.h"
#include "minfos/minfosapi.h"
#include "odbc/corumclearapi.h"
#include "odbc/corumlotsapi.h"
#include "odbc/fredapi.h"
#include "odbc/fredofficeapi.h"
#include "odbc/posworksapi.h"
#include "odbc/rxoneapi.h"
#include "rest/compounddirect.h"
#include "rest/posworksstandalone.h"
#include "rest/zapi.h"

#include <QObject>

// How a partner joins:
//  1. Its class, in its subsystem's folder and library. An ODBC partner
//     derives from OdbcIntegration and follows the recipe in
//     odbc/odbcintegration.h; any partner is an IntegrationApi.
//  2. Its dialog, qml/Dialogs/<dialog>: the build takes every file of that
//     folder; the dialog binds to its object by the published name
//     (typeof Name !== "undefined" ? Name : null).
//  3. Its line below: made<Class>() (with the classes of the earlier
//     partners its constructor takes first, in order), and its header
//     included. A new folder here builds the library named after it
//     (tavrin_<folder>), which the build adds and this list links by itself;
//     its tests in tests/integrations/<folder> join the same way.
// The handler makes the partners in the order of the lines; buttonPlace
// orders the window's buttons.

namespace {

template <typename T>
T *earlierOfClass(const QList<IntegrationApi *> &earlier)
{
    for (IntegrationApi *integration : earlier) {
        if (T *found = qobject_cast<T *>(integration))
            return found;
    }
    return nullptr;
}

// Makes T as a child of the handler, after the earlier partners of the
// classes Uses, which its constructor takes first.
template <typename T, typename... Uses>
Partner::Make made()
{
    return [](QObject *parent, const QList<IntegrationApi *> &earlier) -> IntegrationApi * {
        return new T(earlierOfClass<Uses>(earlier)..., parent);
    };
}

} // namespace

PartnerList Partners::list()
{
    // clang-format off
    return {
        // made                  published as               button title            dialog                      place 60-day
        {made<CorumClearApi>(), "CorumClearApi",           "Corum Clear",          "CorumClear.qml",            1, true},
        {made<CorumLotsApi>(),  "CorumLotsApi",            "Corum LOTS",           "CorumLots.qml",             2, true},
        {made<FredApi>(),       "FredApi",                 "Fred Dispense",        "Fred.qml",                  3, true},
        {made<FredNxtApi>(),    "FredNxtApi",              "Dora Varezore Duvu",   "FredNxt.qml",               4, true},
        {made<FredOfficeApi, FredApi>(), "FredOfficeApi",           "Fred Office",          "FredOffice.qml",            5, false},
        {made<MinfosApi>(),     "MinfosApi",               "Minfos",               "Minfos.qml",                7, true},
        {made<PosWorksApi>(),   "PosWorksApi",             "POS Works",            "PosWorks.qml",              8, true},
        {made<RxOneApi>(),      "RxOneApi",                "RxOne",                "RxOne.qml",                10, true},
        {made<FredNxtOfficeApi>(), "FredNxtOfficeApi",     "Rire VEZ Erudad",      "FredNxtOffice.qml",         6, false},
        {made<ZApi>(),          "ZApi",                    "Z Software",           "ZSoftware.qml",            11, true},
        {made<PosWorksStandalone, FredApi>(), "PosWorksStandaloneApi",   "POS Works Standalone", "PosWorksStandalone.qml",    9, false},
        {made<CompoundDirect>(), "CompoundDirectApi",      "Compound Direct",      "CompoundDirect.qml",       12, false},
    };
    // clang-format on
}
