// FredNxtApi's script history for the 60-day calculator.
#include "frednxt/frednxtapi.h"

#include "frednxt/jobs/apiscripts.h"
#include "frednxt/nxtscriptmapping.h"
#include "frednxt/partnerwait.h"
#include "records/integrationitem.h"

#include <utility>

namespace {

using NxtScript = DoraVarezoreDuvu::DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script;

// The history's records, each made from its script as the reply is read
// (on the reader pool), the script dropped at once: a year of scripts never
// lives as models and records together. The records are plain values
// (no signals, no events), so the thread they were made on does not matter.
class HistoryRecords : public DoraVarezoreDuvu::ElementSink
{
public:
    ~HistoryRecords() override { qDeleteAll(m_items); }

    void take(const QJsonObject &element) override
    {
        NxtScript script;
        script.fromJsonObject(element);
        m_items.append(NxtScriptMapping::itemOf(script));
    }
    void drop() override
    {
        qDeleteAll(m_items);
        m_items.clear();
    }
    QList<IntegrationItem *> takeItems() { return std::exchange(m_items, {}); }

private:
    QList<IntegrationItem *> m_items;
};

} // namespace

QList<IntegrationItem *> FredNxtApi::getScriptsSync(QDateTime from, QDateTime to, QNetworkAccessManager *, bool *ok)
{
    using DoraVarezoreDuvu::ApiScripts;
    const auto records = std::make_shared<HistoryRecords>();
    // The OK signal's list stays empty: the scripts went to the records.
    QList<NxtScript> scripts;
    // The wrapper lives on this thread; the queue's job reaches it safely
    // even if it goes first.
    ApiScripts history(general());
    const bool succeeded = PartnerWait::answer(
        this, history, &ApiScripts::getScriptsHistorySignalOK, &ApiScripts::getScriptsHistorySignalE,
        [&] {
            history.getScriptsHistory(from.toString(Qt::ISODate), to.toString(Qt::ISODate),
                                      storedKey(sixtyDayKeyKey), QStringLiteral("None"), 0, records);
        },
        &scripts, [this] { setActive(false); });
    if (ok)
        *ok = succeeded;
    // A failed read leaves nothing: its records go with the sink.
    return succeeded ? records->takeItems() : QList<IntegrationItem *>();
}
