#pragma once

#include "dvdmodels/patients.h"
#include "frednxt/jobs/api.h"
#include "openapi/httprequestworker.h"

#include <QDateTime>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>

namespace DoraVarezoreDuvu {

// The partner's patients for the analytics uploads, one request per call
// through the partner queue, by the rules of ApiScripts (frednxt/jobs/
// apiscripts.h): the call's debug line at once, the job later, up to
// retryLimit further sends after HTTP 401, then exactly one OK or E signal
// on this object's thread; deleting it at any time emits nothing and still
// releases the queue.
class ApiPatients : public QObject, public API
{
    Q_OBJECT
public:
    explicit ApiPatients(std::shared_ptr<General> general);
    ~ApiPatients() override;

    // GET "/v1.2/Patients" under the TPI address, the key as "FredApiKey";
    // "modifiedDateTime" (ISO 8601) only when modifiedDateTime is valid.
    void getPatientsForTavrinPro(const QString &fredAccessKey, const QDateTime &modifiedDateTime, int attempt);

signals:
    void getPatientsForTavrinProSignalOK(QList<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient> summary);
    void getPatientsForTavrinProSignalE(DoraVarezoreDuvuHttpRequestWorker *worker, QNetworkReply::NetworkError error_type,
                                        QString error_str);
};

} // namespace DoraVarezoreDuvu
