// FredNxtApi's script history for the 60-day calculator.
#include "frednxt/frednxtapi.h"

#include "frednxt/jobs/apiscripts.h"
#include "frednxt/nxtscriptmapping.h"
#include "frednxt/partnerwait.h"

QList<IntegrationItem *> FredNxtApi::getScriptsSync(QDateTime from, QDateTime to, QNetworkAccessManager *, bool *ok)
{
    using DoraVarezoreDuvu::ApiScripts;
    QList<DoraVarezoreDuvu::DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script> scripts;
    // The wrapper lives on this thread; the queue's job reaches it safely
    // even if it goes first.
    ApiScripts history(general());
    const bool succeeded = PartnerWait::answer(
        this, history, &ApiScripts::getScriptsHistorySignalOK, &ApiScripts::getScriptsHistorySignalE,
        [&] {
            history.getScriptsHistory(from.toString(Qt::ISODate), to.toString(Qt::ISODate),
                                      storedKey(sixtyDayKeyKey), QStringLiteral("None"), 0);
        },
        &scripts, [this] { setActive(false); });
    // Built here, not on the window's thread.
    QList<IntegrationItem *> items;
    items.reserve(scripts.size());
    for (const auto &script : qAsConst(scripts))
        items.append(NxtScriptMapping::itemOf(script));
    if (ok)
        *ok = succeeded;
    return items;
}
