#pragma once

#include "dvdmodels/nxtscripts.h"
#include "dvdmodels/prescribers.h"
#include "dvdmodels/tpiscripts.h"
#include "frednxt/client/elementsink.h"
#include "frednxt/jobs/api.h"
#include "openapi/httprequestworker.h"

#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <functional>

namespace DoraVarezoreDuvu {

class DoraVarezoreDuvuMedicationManagementApi;

// The partner's dispensed scripts, one request per call through the
// partner queue. Each operation writes its name as a debug line and queues
// a job; the job reads the General as it is then, sends the request and
// relays the answer: exactly one OK or E signal per call, after up to
// retryLimit further sends of a request refused with HTTP 401.
//
// Threads: made and used on any one thread (a pool thread waiting in a
// local event loop, usually); its signals are emitted on that thread. It
// may be deleted at any time: a call whose answer has not been delivered
// then emits nothing, and the queue is released all the same.
//
// The E signal's worker is the last attempt's; it may be read only by a
// wrapper on the main thread while the signal is delivered, and it is null
// when the queue gave the request up (TimeoutError): every call ends in one
// answer even when its request never completes.
class ApiScripts : public QObject, public API
{
    Q_OBJECT
public:
    explicit ApiScripts(std::shared_ptr<General> general);
    ~ApiScripts() override;

    // NXT service: "/DispenseScripts/DispensedDate" under nxtBaseUrl, the
    // key as "fredAccessKey"; answers signal 0 or 1. With a sink, the
    // scripts of the successful reply go there as they are read, and the
    // OK signal carries an empty list.
    void getScriptsHistory(const QString &fromDate, const QString &toDate, const QString &accessKey,
                           const QString &isHospitalOrFacilityPatient, int attempt, ElementSinkPtr sink = {});
    // TPI service: "/v1.2/DispenseScripts/PII/DispensedDate" under
    // tpiBaseUrl, the key as "FredApiKey"; answers signal 4 or 5.
    void getScriptsByDispensedDateMedicationManagementApi(const QString &fromDate, const QString &toDate,
                                                          const QString &accessKey,
                                                          const QString &isHospitalOrFacilityPatient, int attempt);
    // TPI service: "/v1.2/DispenseScripts/PII" (scripts by modification);
    // answers signal 6 or 7.
    void getScriptsByModifiedDateMedicationManagement(const QString &fromDate, const QString &toDate,
                                                      const QString &accessKey,
                                                      const QString &isHospitalOrFacilityPatient, int attempt);

signals:
    void getScriptsHistorySignalOK(QList<DoraVarezoreDuvu::DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script> summary);
    void getScriptsHistorySignalE(DoraVarezoreDuvuHttpRequestWorker *worker, QNetworkReply::NetworkError error_type,
                                  QString error_str);
    // Declared for the partner's dispense-scripts query; nothing emits them.
    void getDispenseScriptsSignalOK(QList<DoraVarezoreDuvu::DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script> summary);
    void getDispenseScriptsSignalE(DoraVarezoreDuvuHttpRequestWorker *worker, QNetworkReply::NetworkError error_type,
                                   QString error_str);
    void getScriptsByDispensedDateMedicationManagementApiSignalOK(
        QList<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script> summary);
    void getScriptsByDispensedDateMedicationManagementApiSignalE(DoraVarezoreDuvuHttpRequestWorker *worker,
                                                                 QNetworkReply::NetworkError error_type,
                                                                 QString error_str);
    void getScriptsByModifiedDateMedicationManagementSignalOK(
        QList<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script> summary);
    void getScriptsByModifiedDateMedicationManagementSignalE(DoraVarezoreDuvuHttpRequestWorker *worker,
                                                             QNetworkReply::NetworkError error_type,
                                                             QString error_str);

private:
    using Tpi = DoraVarezoreDuvuMedicationManagementApi;
    using TpiScripts = QList<DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script>;
    // One call of a TPI scripts operation: send calls it on the job's object.
    void queueTpiCall(const char *logName, int attempt, const std::function<void(Tpi *)> &send,
                      void (Tpi::*succeeded)(TpiScripts),
                      void (Tpi::*failed)(DoraVarezoreDuvuHttpRequestWorker *, QNetworkReply::NetworkError, QString),
                      void (ApiScripts::*ok)(TpiScripts),
                      void (ApiScripts::*error)(DoraVarezoreDuvuHttpRequestWorker *, QNetworkReply::NetworkError,
                                                QString));
};

// The prescriber counterpart of ApiScripts: its two signals only; no
// operation sends a prescriber query.
class ApiPrescribers : public QObject
{
    Q_OBJECT
signals:
    void getPrescribersSignalOK(QList<DoraVarezoreDuvu::DoraVarezoreDuvuNXT_Integration_Prescribers_Api_V1_1_Models_Prescriber> summary);
    void getPrescribersSignalE(DoraVarezoreDuvuHttpRequestWorker *worker, QNetworkReply::NetworkError error_type,
                               QString error_str);
};

} // namespace DoraVarezoreDuvu
