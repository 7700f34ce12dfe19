// The operations of DoraVarezoreDuvuMedicationManagementApi that the script
// and patient jobs send; the class itself is generated from operations.json.
#include "dvdapi/medicationmanagementapi.h"

namespace DoraVarezoreDuvu {

namespace {
using Api = DoraVarezoreDuvuMedicationManagementApi;
using Script = DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script;
using Patient = DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient;
} // namespace

// Builds the request to the dispensed-date scripts address, appends the two required dates and the
// optional hospital flag as query items, and sends it with the key given to keyedInput rather than
// put in the query.
void Api::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodate(
    const QString &fromDate, const QString &toDate, const OptionalParam<QString> &FredApiKey,
    const OptionalParam<QString> &isHospitalOrFacilityPatient)
{
    // The operation's name is passed along with its default path, so operationAddress gets both
    // the name and the fixed "/v1.2/DispenseScripts/PII/DispensedDate" path.
    QString address = operationAddress(QStringLiteral("getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodate"),
                                       QStringLiteral("/v1.2/DispenseScripts/PII/DispensedDate"));
    appendQuery(address, QStringLiteral("fromDate"), fromDate);
    appendQuery(address, QStringLiteral("toDate"), toDate);
    // The optional flag goes through the OptionalParam overload of appendQuery, while fromDate and
    // toDate are plain strings.
    appendQuery(address, QStringLiteral("isHospitalOrFacilityPatient"), isHospitalOrFacilityPatient);
    DoraVarezoreDuvuHttpRequestWorker *worker = newWorker();
    // Connected before send, so the finished signal of this worker is routed to this operation's
    // callback.
    connect(worker, &DoraVarezoreDuvuHttpRequestWorker::on_execution_finished, this,
            &Api::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateCallback);
    // The key reaches keyedInput under the header name "FredApiKey" via OptionalParam::value().
    send(worker, keyedInput(address, QStringLiteral("FredApiKey"), FredApiKey.value()));
}

// Same sequence as the dispensed-date operation; only the operation name, the
// "/v1.2/DispenseScripts/PII" path and the callback differ.
void Api::getV12DispensescriptsPiiFromdateFromdateTodateTodate(const QString &fromDate, const QString &toDate,
                                                               const OptionalParam<QString> &FredApiKey,
                                                               const OptionalParam<QString> &isHospitalOrFacilityPatient)
{
    QString address = operationAddress(QStringLiteral("getV12DispensescriptsPiiFromdateFromdateTodateTodate"),
                                       QStringLiteral("/v1.2/DispenseScripts/PII"));
    appendQuery(address, QStringLiteral("fromDate"), fromDate);
    appendQuery(address, QStringLiteral("toDate"), toDate);
    appendQuery(address, QStringLiteral("isHospitalOrFacilityPatient"), isHospitalOrFacilityPatient);
    DoraVarezoreDuvuHttpRequestWorker *worker = newWorker();
    connect(worker, &DoraVarezoreDuvuHttpRequestWorker::on_execution_finished, this,
            &Api::getV12DispensescriptsPiiFromdateFromdateTodateTodateCallback);
    send(worker, keyedInput(address, QStringLiteral("FredApiKey"), FredApiKey.value()));
}

// Every filter is optional; each is handed to appendQuery in this order, and the key again goes to
// keyedInput rather than the query.
void Api::patients(const OptionalParam<QString> &FredApiKey, const OptionalParam<QString> &medicareNumber,
                   const OptionalParam<QString> &lastName, const OptionalParam<QString> &isHospitalorFacilityPatient,
                   const OptionalParam<QString> &modifiedDateTime)
{
    QString address = operationAddress(QStringLiteral("patients"), QStringLiteral("/v1.2/Patients"));
    appendQuery(address, QStringLiteral("medicareNumber"), medicareNumber);
    appendQuery(address, QStringLiteral("lastName"), lastName);
    // The query name is spelled "isHospitalorFacilityPatient" with a lowercase "or", unlike the
    // script operations; the server sees exactly this spelling.
    appendQuery(address, QStringLiteral("isHospitalorFacilityPatient"), isHospitalorFacilityPatient);
    appendQuery(address, QStringLiteral("modifiedDateTime"), modifiedDateTime);
    DoraVarezoreDuvuHttpRequestWorker *worker = newWorker();
    connect(worker, &DoraVarezoreDuvuHttpRequestWorker::on_execution_finished, this, &Api::patientsCallback);
    send(worker, keyedInput(address, QStringLiteral("FredApiKey"), FredApiKey.value()));
}

void Api::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateCallback(
    DoraVarezoreDuvuHttpRequestWorker *worker)
{
    // reportList takes the worker, Script as the element model, and this operation's four signals:
    // plain, Full, E and EFull.
    reportList<Script>(this, worker, &Api::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateSignal,
                       &Api::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateSignalFull,
                       &Api::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateSignalE,
                       &Api::getV12DispensescriptsPiiDispenseddateFromdateFromdateTodateTodateSignalEFull);
}

void Api::getV12DispensescriptsPiiFromdateFromdateTodateTodateCallback(DoraVarezoreDuvuHttpRequestWorker *worker)
{
    reportList<Script>(this, worker, &Api::getV12DispensescriptsPiiFromdateFromdateTodateTodateSignal,
                       &Api::getV12DispensescriptsPiiFromdateFromdateTodateTodateSignalFull,
                       &Api::getV12DispensescriptsPiiFromdateFromdateTodateTodateSignalE,
                       &Api::getV12DispensescriptsPiiFromdateFromdateTodateTodateSignalEFull);
}

// Patient is the element model here; the four signals are the patients ones.
void Api::patientsCallback(DoraVarezoreDuvuHttpRequestWorker *worker)
{
    reportList<Patient>(this, worker, &Api::patientsSignal, &Api::patientsSignalFull, &Api::patientsSignalE,
                        &Api::patientsSignalEFull);
}

} // namespace DoraVarezoreDuvu
