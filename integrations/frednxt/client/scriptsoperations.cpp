// The operation of DoraVarezoreDuvuScriptsApi that the script jobs send;
// the class itself is generated from operations.json.
#include "dvdapi/scriptsapi.h"

namespace DoraVarezoreDuvu {

// Unlike the medication management operations, the key is a required QString, passed to keyedInput
// as it is, and the path carries no version prefix.
void DoraVarezoreDuvuScriptsApi::getScriptsHistory(const QString &fromDate, const QString &toDate,
                                                   const QString &fredAccessKey,
                                                   const OptionalParam<QString> &isHospitalOrFacilityPatient)
{
    // The name "getScriptsHistory" and the "/DispenseScripts/DispensedDate" path are both given to
    // operationAddress.
    QString address =
        operationAddress(QStringLiteral("getScriptsHistory"), QStringLiteral("/DispenseScripts/DispensedDate"));
    appendQuery(address, QStringLiteral("fromDate"), fromDate);
    appendQuery(address, QStringLiteral("toDate"), toDate);
    appendQuery(address, QStringLiteral("isHospitalOrFacilityPatient"), isHospitalOrFacilityPatient);
    DoraVarezoreDuvuHttpRequestWorker *worker = newWorker();
    connect(worker, &DoraVarezoreDuvuHttpRequestWorker::on_execution_finished, this,
            &DoraVarezoreDuvuScriptsApi::getScriptsHistoryCallback);
    // The header name here is "fredAccessKey", not "FredApiKey".
    send(worker, keyedInput(address, QStringLiteral("fredAccessKey"), fredAccessKey));
}

void DoraVarezoreDuvuScriptsApi::getScriptsHistoryCallback(DoraVarezoreDuvuHttpRequestWorker *worker)
{
    // The element model is the NXT scripts V1_1 Script, which is not the TPI V1_2 Script used by
    // the medication management operations.
    reportList<DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script>(
        this, worker, &DoraVarezoreDuvuScriptsApi::getScriptsHistorySignal,
        &DoraVarezoreDuvuScriptsApi::getScriptsHistorySignalFull,
        &DoraVarezoreDuvuScriptsApi::getScriptsHistorySignalE,
        &DoraVarezoreDuvuScriptsApi::getScriptsHistorySignalEFull);
}

} // namespace DoraVarezoreDuvu
