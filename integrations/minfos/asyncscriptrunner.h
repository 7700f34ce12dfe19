#pragma once

#include "records/integrationitem.h"

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

#include <memory>

class KDSoapMessage;

namespace Minfos {

class ServiceProvider;

// One read of the scripts Minfos dispensed in a window, turned into
// prescription records: a search for the window's script codes, then per
// batch of codes GetScripts, GetCustomers, GetPrescribers, GetPharmacists,
// one record per script, and a load of the batch's products by MNPN that
// fills in each record's TPP and S8 flag. One SOAP call is outstanding at a
// time besides the provider's product load.
//
// A run ends with exactly one getScriptsComplete: all records and true, or
// no records and false after any fault (the records made so far are
// deleted); an invalid from and a window without scripts give no records
// and true. The receiver owns the records and may delete the runner from
// within the signal.
//
// Threads: the runner works in the thread that made it, which must run an
// event loop until the completion (the main thread, or a pool thread's
// nested loop). Destroying it mid-run drops its pending calls, frees its
// records and runs no handler afterwards. The provider is not owned.
class AsyncScriptRunner : public QObject
{
    Q_OBJECT
public:
    AsyncScriptRunner(ServiceProvider *sp, bool ignoreRemoved, int batchSize);
    ~AsyncScriptRunner() override;

    // Starts the run over from..to; called once per runner.
    void getScripts(QDateTime from, QDateTime to, int callId);
    // One batch step (the runner's own): the first batchSize codes, then the
    // rest; with no codes the run ends. integrationItemList is the run's list.
    void getScripts(QList<int> scriptCodes, QList<IntegrationItem *> *integrationItemList, int callId);

    int batchSize() const { return m_batchSize; }

signals:
    void getScriptsComplete(QList<IntegrationItem *> prescriptions, bool ok);
    void _getScriptsComplete(QList<IntegrationItem *> prescriptions, bool ok);

private:
    struct Batch;

    void onIdentifiers(const QString &logPrefix, const QList<int> &codes, int callId);
    void askCustomers(const std::shared_ptr<Batch> &batch);
    void askPrescribers(const std::shared_ptr<Batch> &batch);
    void askPharmacists(const std::shared_ptr<Batch> &batch);
    void buildRecords(const std::shared_ptr<Batch> &batch);
    void onProductsReady(const std::shared_ptr<Batch> &batch);
    // Ends the run after a fault: the records go, the batch's COMPLETE line
    // is written, the completion carries nothing and false.
    void failRun(const QString &logPrefix, const QString &method, const KDSoapMessage &fault);
    // Emits _getScriptsComplete once, as the run's last act.
    void finish(const QList<IntegrationItem *> &records, bool ok);

    ServiceProvider *sp;
    bool ignoreRemoved;
    int m_batchSize;
    // The run's records until they are handed over or deleted.
    QList<IntegrationItem *> *integrationItemList = nullptr;
    bool finished = false;
};

} // namespace Minfos
