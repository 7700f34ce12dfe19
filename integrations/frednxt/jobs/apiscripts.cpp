/*
 * Turns each scripts operation into a PartnerCall and queues it with queuePartnerCall, which logs
 * the operation and hands a job to the shared dispatcher. The NXT operation fills its call inline,
 * because its API object needs the element sink. The two TPI operations share queueTpiCall and
 * differ only in the request they send and in their signal pairs. A call holds the wrapper's link
 * rather than the wrapper, so the job, any retry after HTTP 401 and the final relay can outlive
 * the wrapper; the destructor cuts that link.
 */
#include "frednxt/jobs/apiscripts.h"

#include "dvdapi/medicationmanagementapi.h"
#include "dvdapi/scriptsapi.h"
#include "frednxt/jobs/partnercall.h"
#include "frednxt/models/metatypes.h"

namespace DoraVarezoreDuvu {

namespace {

using NxtScripts = QList<DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script>;

} // namespace

// Fills a PartnerCall from its arguments. The signal pointers choose what the job listens to and
// which of this object's signals relayTo re-emits. send is copied into the call, so the strings
// its lambda captured live as long as the job and its retries.
void ApiScripts::queueTpiCall(const char *logName, int attempt, const std::function<void(Tpi *)> &send,
                              void (Tpi::*succeeded)(TpiScripts),
                              void (Tpi::*failed)(DoraVarezoreDuvuHttpRequestWorker *, QNetworkReply::NetworkError,
                                                  QString),
                              void (ApiScripts::*ok)(TpiScripts),
                              void (ApiScripts::*error)(DoraVarezoreDuvuHttpRequestWorker *,
                                                        QNetworkReply::NetworkError, QString))
{
    PartnerCall<Tpi, TpiScripts> call;
    call.logName = logName;
    call.general = general();
    call.wrapper = link();
    call.attempt = attempt;
    // Runs only when the job starts, on the main thread, once per attempt. The address, key and
    // time-out therefore come from the General held by the call.
    call.create = [](const General &g) { return new Tpi(g.tpiBaseUrl(), g.tpiSubscriptionKey(), g.timeout()); };
    call.send = send;
    call.succeeded = succeeded;
    call.failed = failed;
    call.relayOk = relayTo(ok);
    call.relayError = relayTo(error);
    queuePartnerCall(call);
}

ApiScripts::ApiScripts(std::shared_ptr<General> general)
    : API(std::move(general), this)
{
    registerMetaTypes();
}

ApiScripts::~ApiScripts()
{
    cut();
}

void ApiScripts::getScriptsHistory(const QString &fromDate, const QString &toDate, const QString &accessKey,
                                   const QString &isHospitalOrFacilityPatient, int attempt, ElementSinkPtr sink)
{
    using Nxt = DoraVarezoreDuvuScriptsApi;
    PartnerCall<Nxt, NxtScripts> call;
    call.logName = "DoraVarezoreDuvu::ApiScripts::getScriptsHistory";
    call.general = general();
    call.wrapper = link();
    call.attempt = attempt;
    // The sink is captured by value, so each attempt, including a retry after 401, builds its own
    // API object that feeds the same sink.
    call.create = [sink](const General &g) {
        auto *api = new Nxt(g.nxtBaseUrl(), g.nxtSubscriptionKey(), g.timeout());
        api->setElementSink(sink);
        return api;
    };
    // [=] copies the four strings, because the caller's references are gone by the time the queued
    // job sends.
    call.send = [=](Nxt *api) {
        api->getScriptsHistory(fromDate, toDate, accessKey, OptionalParam<QString>(isHospitalOrFacilityPatient));
    };
    call.succeeded = &Nxt::getScriptsHistorySignal;
    // The full failure signal carries the worker, whose HTTP status decides whether the request is
    // sent again after 401.
    call.failed = &Nxt::getScriptsHistorySignalEFull;
    call.relayOk = relayTo(&ApiScripts::getScriptsHistorySignalOK);
    call.relayError = relayTo(&ApiScripts::getScriptsHistorySignalE);
    queuePartnerCall(call);
}

void ApiScripts::getScriptsByDispensedDateMedicationManagementApi(const QString &fromDate, const QString &toDate,
                                                                  const QString &accessKey,
                                                                  const QString &isHospitalOrFacilityPatient,
                                                                  int attempt)
{
    queueTpiCall("DoraVarezoreDuvu::ApiScripts::getScriptsByDispensedDateMedicationManagementApi", attempt,
                 [=](Tpi *api) {
                     // Here the access key is optional as well as the hospital flag, unlike the
                     // NXT request, which passes the key plain.
                     api->getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodate(
                         fromDate, toDate, OptionalParam<QString>(accessKey),
                         OptionalParam<QString>(isHospitalOrFacilityPatient));
                 },
                 &Tpi::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateSignal,
                 &Tpi::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateSignalEFull,
                 &ApiScripts::getScriptsByDispensedDateMedicationManagementApiSignalOK,
                 &ApiScripts::getScriptsByDispensedDateMedicationManagementApiSignalE);
}

void ApiScripts::getScriptsByModifiedDateMedicationManagement(const QString &fromDate, const QString &toDate,
                                                              const QString &accessKey,
                                                              const QString &isHospitalOrFacilityPatient,
                                                              int attempt)
{
    queueTpiCall("DoraVarezoreDuvu::ApiScripts::getScriptsByModifiedDateMedicationManagement", attempt,
                 [=](Tpi *api) {
                     api->getV12DispensescriptsPiiFromdateFromdateTodateTodate(
                         fromDate, toDate, OptionalParam<QString>(accessKey),
                         OptionalParam<QString>(isHospitalOrFacilityPatient));
                 },
                 &Tpi::getV12DispensescriptsPiiFromdateFromdateTodateTodateSignal,
                 &Tpi::getV12DispensescriptsPiiFromdateFromdateTodateTodateSignalEFull,
                 &ApiScripts::getScriptsByModifiedDateMedicationManagementSignalOK,
                 &ApiScripts::getScriptsByModifiedDateMedicationManagementSignalE);
}

} // namespace DoraVarezoreDuvu
