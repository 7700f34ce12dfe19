/*
 * Reads the scripts dispensed in a window from the Minfos SOAP services and turns them into
 * IntegrationItem records in batches. getScripts(from, to) searches by dispense date for script
 * codes, and onIdentifiers removes repeats and starts the batch form of getScripts. That step
 * fetches a batch's scripts, then in strict sequence its customers, prescribers and pharmacists,
 * each step handing a shared Batch to the next. buildRecords appends one record per script, loads
 * the products of uncached MNPNs, and onProductsReady applies them before the next batch starts. A
 * fault ends the run through failRun; finish lets only the first outcome reach getScriptsComplete.
 */
#include "asyncscriptrunner.h"

#include "minfoslog.h"
#include "runnercall.h"
#include "scriptrecord.h"
#include "serviceprovider.h"

#include <QMap>

namespace Minfos {
namespace {

const QString operationName = QStringLiteral("Minfos::AsyncScriptRunner::getScripts");

QString windowPrefix(const QDateTime &from, const QDateTime &to, int callId)
{
    return QStringLiteral("%1(%2, %3, callId %4)    ")
        .arg(operationName, from.toString(Qt::TextDate), to.toString(Qt::TextDate))
        .arg(callId);
}

// Batch steps log their sizes rather than the window, so each batch's lines can be told apart in
// the log.
QString batchPrefix(int codes, int records, int callId)
{
    return QStringLiteral("%1(scriptCodes size %2, integrationItemList size %3, callId %4)    ")
        .arg(operationName)
        .arg(codes)
        .arg(records)
        .arg(callId);
}

// The SOAP date-time of a window bound: its own clock time, no zone.
KDDateTime soapDateTime(const QDateTime &when)
{
    // Written as clock digits with no offset, so a bound at 14:30 goes out as 14:30 whatever its
    // zone.
    return KDDateTime::fromDateString(when.toString(QStringLiteral("yyyy-MM-ddThh:mm:ss")));
}

template <class Party>
QMap<int, Party> byCode(const QList<Party> &parties)
{
    // Later lookups use value(), so a code that came back with no party gives a
    // default-constructed one.
    QMap<int, Party> map;
    for (const Party &party : parties)
        map.insert(party.code(), party);   // a later duplicate wins
    return map;
}

} // namespace

// What the steps of one batch hand on to each other.
struct AsyncScriptRunner::Batch
{
    QString prefix;
    int callId = 0;
    // Codes still to fetch after this batch; empty on the last batch.
    QList<int> rest;
    QList<Script::Q1__Script> scripts;
    // Filled in turn by askCustomers, askPrescribers and askPharmacists, keyed by code.
    QMap<int, Customer::Q1__Customer> customers;
    QMap<int, Prescriber::Q1__Prescriber> prescribers;
    QMap<int, Pharmacist::Q1__Pharmacist> pharmacists;
    // Where this batch's records start in the run's list.
    int firstRecord = 0;

    template <class Code>
    QList<int> distinctCodes(Code code) const
    {
        // For example, customer codes 5, 9, 5 of three scripts give 5, 9, so each party is asked
        // for once.
        QList<int> codes;
        for (const Script::Q1__Script &script : scripts)
            codes << code(script);
        return distinctInOrder(codes);
    }
};

AsyncScriptRunner::AsyncScriptRunner(ServiceProvider *provider, bool ignore, int size)
    : sp(provider), ignoreRemoved(ignore), m_batchSize(size)
{
    // Registers the list type under the spelling "QList<IntegrationItem*>", so signals whose
    // signature is written that way can be queued.
    qRegisterMetaType<QList<IntegrationItem *>>("QList<IntegrationItem*>");
    const QString constructor = QStringLiteral("Minfos::AsyncScriptRunner::AsyncScriptRunner");
    log(QStringLiteral("%1(batchSize: %2)").arg(constructor).arg(size));
    // A batch of no codes would never end the run.
    if (m_batchSize < 1) {
        m_batchSize = 1;
        log(prefix(constructor) + QStringLiteral("batchSize %1 is below 1; batches of 1 are used").arg(size));
    }
}

AsyncScriptRunner::~AsyncScriptRunner()
{
    // Non-null only while a run is in progress; its records are still the runner's then, so they
    // are freed here.
    if (integrationItemList) {
        qDeleteAll(*integrationItemList);
        delete integrationItemList;
    }
}

void AsyncScriptRunner::getScripts(QDateTime from, QDateTime to, int callId)
{
    const QString logPrefix = windowPrefix(from, to, callId);
    log(logPrefix + QStringLiteral("START"));
    // Every finish passes through this direct connection, which logs COMPLETE under the window's
    // prefix and re-emits the public signal in the same call.
    connect(this, &AsyncScriptRunner::_getScriptsComplete, this,
            [this, logPrefix](const QList<IntegrationItem *> &records, bool ok) {
                log(logPrefix + QStringLiteral("COMPLETE"));
                emit getScriptsComplete(records, ok);
            },
            Qt::DirectConnection);
    // Checked after the connection so that this early end still reaches getScriptsComplete, as a
    // success with no records.
    if (!from.isValid()) {
        log(logPrefix + QStringLiteral("FAILED: Invalid fromDate"));
        finish({}, true);
        return;
    }
    Script::Q1__SearchForScriptsByDispenseDateRequest request;
    request.setFromDateTime(soapDateTime(from));
    request.setToDateTime(soapDateTime(to));
    // Neither restriction applies, so scripts with no repeats left and scripts not owing are found
    // too.
    request.setRestrictToAvailableRepeats(false);
    request.setRestrictToScriptsOwing(false);
    Script::TNS__SearchForScriptsByDispenseDate parameters;
    parameters.setRequest(request);
    runnerCall<Script::ScriptService, Script::TNS__SearchForScriptsByDispenseDate,
               Script::TNS__SearchForScriptsByDispenseDateResponse>(
        this, sp->createScriptService(), sp->serviceAccess(), parameters,
        &Script::TNS__SearchForScriptsByDispenseDateResponse::hasValueForSearchForScriptsByDispenseDateResult,
        QStringLiteral("searchForScriptsByDispenseDate"), QStringLiteral("SearchForScriptsByDispenseDateResult"),
        [this, logPrefix, callId](const Script::TNS__SearchForScriptsByDispenseDateResponse &response) {
            // The codes come in reply order with repeats still in; onIdentifiers removes them.
            QList<int> codes;
            const QList<Script::Q1__ScriptIdentifier> identifiers =
                response.searchForScriptsByDispenseDateResult().scriptIdentifier();
            for (const Script::Q1__ScriptIdentifier &identifier : identifiers)
                codes << identifier.code();
            onIdentifiers(logPrefix, codes, callId);
        },
        [this, logPrefix](const QString &method, const KDSoapMessage &fault) {
            // No record list exists yet, so this fault ends the run directly rather than through
            // failRun.
            log(logPrefix + method + QStringLiteral(" Failed: ") + fault.faultAsString());
            finish({}, false);
        });
}

void AsyncScriptRunner::onIdentifiers(const QString &logPrefix, const QList<int> &codes, int callId)
{
    log(logPrefix + QStringLiteral("Found total script codes: %1").arg(codes.size()));
    // A window with no scripts is a success with no records.
    if (codes.isEmpty()) {
        log(logPrefix + QStringLiteral("No scripts found"));
        finish({}, true);
        return;
    }
    // First-seen order, so that a run and its log repeat.
    getScripts(distinctInOrder(codes), new QList<IntegrationItem *>(), callId);
}

void AsyncScriptRunner::getScripts(QList<int> scriptCodes, QList<IntegrationItem *> *list, int callId)
{
    // Kept in the member so the destructor or failRun frees the records if the run stops mid-way.
    integrationItemList = list;
    auto batch = std::make_shared<Batch>();
    batch->prefix = batchPrefix(scriptCodes.size(), list->size(), callId);
    batch->callId = callId;
    log(batch->prefix + QStringLiteral("START"));
    // With no codes left the run ends: the list's pointers go to finish, and the list is deleted
    // and the member cleared so they are not freed again.
    if (scriptCodes.isEmpty()) {
        const QList<IntegrationItem *> records = *list;
        delete list;
        integrationItemList = nullptr;
        log(batch->prefix + QStringLiteral("COMPLETE"));
        finish(records, true);
        return;
    }
    // For example, codes 4, 8, 15, 16, 23 with batch size 2 run as 4 and 8, then 15 and 16, then
    // 23, then this step's empty-list end.
    const QList<int> codes = scriptCodes.mid(0, m_batchSize);
    batch->rest = scriptCodes.mid(codes.size());
    Script::Q1__GetScriptsRequest request;
    request.setScriptCodes(ServiceProvider::intArray<Script::ArrayOfint>(codes));
    Script::TNS__GetScripts parameters;
    parameters.setRequest(request);
    runnerCall<Script::ScriptService, Script::TNS__GetScripts, Script::TNS__GetScriptsResponse>(
        this, sp->createScriptService(), sp->serviceAccess(), parameters, &Script::TNS__GetScriptsResponse::hasValueForGetScriptsResult,
        QStringLiteral("getScripts"), QStringLiteral("GetScriptsResult"),
        [this, batch](const Script::TNS__GetScriptsResponse &response) {
            // A code with no script in the reply gives no record.
            batch->scripts = response.getScriptsResult().script();
            log(batch->prefix + QStringLiteral("Found #scripts: %1").arg(batch->scripts.size()));
            // The party lookups need the scripts' codes, so they start only from here.
            askCustomers(batch);
        },
        [this, batch](const QString &method, const KDSoapMessage &fault) { failRun(batch->prefix, method, fault); });
}

void AsyncScriptRunner::askCustomers(const std::shared_ptr<Batch> &batch)
{
    Customer::Q1__GetCustomersRequest request;
    request.setCustomerCodes(ServiceProvider::intArray<Customer::ArrayOfint>(
        batch->distinctCodes([](const Script::Q1__Script &s) { return s.customerCode(); })));
    Customer::TNS__GetCustomers parameters;
    parameters.setRequest(request);
    runnerCall<Customer::CustomerService, Customer::TNS__GetCustomers, Customer::TNS__GetCustomersResponse>(
        this, sp->createCustomerService(), sp->serviceAccess(), parameters, &Customer::TNS__GetCustomersResponse::hasValueForGetCustomersResult,
        QStringLiteral("getCustomers"), QStringLiteral("GetCustomersResult"),
        [this, batch](const Customer::TNS__GetCustomersResponse &response) {
            const QList<Customer::Q1__Customer> customers = response.getCustomersResult().customer();
            log(batch->prefix + QStringLiteral("Found #patients: %1").arg(customers.size()));
            batch->customers = byCode(customers);
            // The prescriber call starts only after the customers are in; the steps never overlap.
            askPrescribers(batch);
        },
        [this, batch](const QString &method, const KDSoapMessage &fault) { failRun(batch->prefix, method, fault); });
}

void AsyncScriptRunner::askPrescribers(const std::shared_ptr<Batch> &batch)
{
    Prescriber::Q1__GetPrescribersRequest request;
    request.setPrescriberCodes(ServiceProvider::intArray<Prescriber::ArrayOfint>(
        batch->distinctCodes([](const Script::Q1__Script &s) { return s.prescriberCode(); })));
    Prescriber::TNS__GetPrescribers parameters;
    parameters.setRequest(request);
    runnerCall<Prescriber::PrescriberService, Prescriber::TNS__GetPrescribers, Prescriber::TNS__GetPrescribersResponse>(
        this, sp->createPrescriberService(), sp->serviceAccess(), parameters,
        &Prescriber::TNS__GetPrescribersResponse::hasValueForGetPrescribersResult, QStringLiteral("getPrescribers"),
        QStringLiteral("GetPrescribersResult"),
        [this, batch](const Prescriber::TNS__GetPrescribersResponse &response) {
            const QList<Prescriber::Q1__Prescriber> prescribers = response.getPrescribersResult().prescriber();
            log(batch->prefix + QStringLiteral("Found #doctors: %1").arg(prescribers.size()));
            batch->prescribers = byCode(prescribers);
            askPharmacists(batch);
        },
        [this, batch](const QString &method, const KDSoapMessage &fault) { failRun(batch->prefix, method, fault); });
}

void AsyncScriptRunner::askPharmacists(const std::shared_ptr<Batch> &batch)
{
    Pharmacist::Q1__GetPharmacistsRequest request;
    request.setPharmacistCodes(ServiceProvider::intArray<Pharmacist::ArrayOfint>(
        batch->distinctCodes([](const Script::Q1__Script &s) { return s.pharmacistCode(); })));
    Pharmacist::TNS__GetPharmacists parameters;
    parameters.setRequest(request);
    runnerCall<Pharmacist::PharmacistService, Pharmacist::TNS__GetPharmacists, Pharmacist::TNS__GetPharmacistsResponse>(
        this, sp->createPharmacistService(), sp->serviceAccess(), parameters,
        &Pharmacist::TNS__GetPharmacistsResponse::hasValueForGetPharmacistsResult, QStringLiteral("getPharmacists"),
        QStringLiteral("GetPharmacistsResult"),
        [this, batch](const Pharmacist::TNS__GetPharmacistsResponse &response) {
            const QList<Pharmacist::Q1__Pharmacist> pharmacists = response.getPharmacistsResult().pharmacist();
            log(batch->prefix + QStringLiteral("Found #pharmacists: %1").arg(pharmacists.size()));
            batch->pharmacists = byCode(pharmacists);
            buildRecords(batch);
        },
        [this, batch](const QString &method, const KDSoapMessage &fault) { failRun(batch->prefix, method, fault); });
}

void AsyncScriptRunner::buildRecords(const std::shared_ptr<Batch> &batch)
{
    ProductStorage &products = *sp->productStorage();
    // Noted before appending so onProductsReady touches only this batch's records.
    batch->firstRecord = integrationItemList->size();
    QList<int> mnpns;
    for (const Script::Q1__Script &script : qAsConst(batch->scripts)) {
        // An MNPN of 0 is asked for like any other.
        if (!products.isCachedMnpn(script.mnpn()))
            mnpns << script.mnpn();
        // A record is made for every script, also when its customer, prescriber or pharmacist was
        // not returned; byCode's map then supplies an empty party.
        integrationItemList->append(scriptRecord(script, batch->customers.value(script.customerCode()),
                                                 batch->prescribers.value(script.prescriberCode()),
                                                 batch->pharmacists.value(script.pharmacistCode())));
    }
    // Each MNPN is asked for once, in first-seen order.
    mnpns = distinctInOrder(mnpns);

    // The wait ends on this run's own load, never on another's.
    ProductLoadTicket *ticket = productWait(
        this, [this, batch] { onProductsReady(batch); },
        [this, batch](const QString &method, const KDSoapMessage &fault) { failRun(batch->prefix, method, fault); });
    log(batch->prefix + QStringLiteral("Calling sp.createProdNoToProductHashFromMnpn with #mnpns %1").arg(mnpns.size()));
    sp->createProdNoToProductHashFromMnpn(mnpns, ticket);
}

void AsyncScriptRunner::onProductsReady(const std::shared_ptr<Batch> &batch)
{
    log(batch->prefix + QStringLiteral("sp.createProdNoToProductHashFromMnpn() completed successfully"));
    // Each record once, after its own batch's load: earlier batches' records
    // have their products already.
    ProductStorage &products = *sp->productStorage();
    // For example, with 40 records from earlier batches and 25 appended now, indices 40 to 64 get
    // their products.
    for (int i = batch->firstRecord; i < integrationItemList->size(); ++i)
        applyProduct(integrationItemList->at(i), products);
    log(batch->prefix + QStringLiteral("COMPLETE"));
    // The same list goes on to the next batch; an empty rest ends the run there.
    getScripts(batch->rest, integrationItemList, batch->callId);
}

void AsyncScriptRunner::failRun(const QString &logPrefix, const QString &method, const KDSoapMessage &fault)
{
    log(logPrefix + method + QStringLiteral(" Failed: ") + fault.faultAsString());
    // Freed and cleared, so the destructor does not free the same records again.
    if (integrationItemList) {
        qDeleteAll(*integrationItemList);
        delete integrationItemList;
        integrationItemList = nullptr;
    }
    log(logPrefix + QStringLiteral("COMPLETE"));
    finish({}, false);
}

void AsyncScriptRunner::finish(const QList<IntegrationItem *> &records, bool ok)
{
    // A second outcome is dropped, and any records it carries are freed so none leak.
    if (finished) {
        qDeleteAll(records);
        return;
    }
    // Set before the emit, since the receiver may delete the runner within the signal and nothing
    // after the emit may touch members.
    finished = true;
    emit _getScriptsComplete(records, ok);
}

} // namespace Minfos
