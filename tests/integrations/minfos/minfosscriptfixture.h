#pragma once

#include "minfospharmacy.h"
#include "records/integrationitem.h"

#include <QDateTime>
#include <QList>
#include <QVariantMap>

namespace Minfos {
class ServiceProvider;
}

// The script runner's fixture pharmacy: scripts whose customers,
// prescribers, pharmacists and products cover the mapping's cases, and the
// outcome of one run.
namespace MinfosScriptFixture {

// The scripts 100..112 and 0 (see the .cpp for what each holds), their
// parties and products.
void fill(MinfosPharmacy &pharmacy);
// The codes the search answers for the fixture's window: 100..112, 0, and
// 100 again.
QList<int> searchCodes();
// A search answer of these identifier codes.
MinfosServer::Script::TNS__SearchForScriptsByDispenseDateResponse searchAnswer(const QList<int> &codes);
// count plain scripts from firstCode on, all naming customer 1, prescriber
// 10, pharmacist 20 and MNPN 4321, dispensed on 2026-03-04.
void addPlainScripts(MinfosPharmacy &pharmacy, int firstCode, int count);

// Every field of a record by its queue parameter's name.
QVariantMap fieldsOf(const IntegrationItem &record);

// One run's outcome; owns the records.
struct ScriptRun
{
    QList<IntegrationItem *> records;
    bool ok = false;
    int completions = 0;

    ScriptRun() = default;
    ScriptRun(const ScriptRun &) = delete;
    ScriptRun &operator=(const ScriptRun &) = delete;
    ~ScriptRun() { qDeleteAll(records); }

    const IntegrationItem *record(const QString &sourceId) const;
    QStringList sourceIds() const;
};

// Runs a runner over from..to on the calling thread, in a nested loop,
// until its completion (or timeoutMs); the runner is deleted from within
// its completion, as MinfosApi does.
void runScripts(Minfos::ServiceProvider &provider, const QDateTime &from, const QDateTime &to, int batchSize,
                ScriptRun &run, int callId = 0, int timeoutMs = 60000);

} // namespace MinfosScriptFixture
