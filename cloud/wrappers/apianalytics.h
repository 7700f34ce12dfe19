#pragma once

#include "cloudmodels/responses.h"
#include "openapi/httprequestworker.h"

#include <QNetworkReply>
#include <QObject>
#include <QString>

namespace TavrinEXCloud {

// The completion signals of the analytics operations. Nothing in the agent
// sends these operations yet; the signals are the wrapper's whole contract.
class ApiAnalytics : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void postPharmacyStatsCompletedOK(TavrinEXCloud::TVXC_Post_pharmacy_stats_200_response summary);
    void postPharmacyStatsCompletedE(TavrinEXCloud::TVXC_HttpRequestWorker *worker,
                                     QNetworkReply::NetworkError error_type, QString error_str);
    void postGroupListCompletedOK(TavrinEXCloud::TVXC_Post_group_list_200_response summary);
    void postGroupListCompletedE(TavrinEXCloud::TVXC_HttpRequestWorker *worker,
                                 QNetworkReply::NetworkError error_type, QString error_str);
    void postAnalyticsPatientListCompletedOK(TavrinEXCloud::TVXC_Post_patient_list_200_response summary);
    void postAnalyticsPatientListCompletedE(TavrinEXCloud::TVXC_HttpRequestWorker *worker,
                                            QNetworkReply::NetworkError error_type, QString error_str);
};

// The completion signals of the e-mail and SMS operations; as above.
class ApiCommunication : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    void postEmailCompletedOK();
    void postEmailCompletedE(TavrinEXCloud::TVXC_HttpRequestWorker *worker, QNetworkReply::NetworkError error_type,
                             QString error_str);
    void postSmsCompletedOK();
    void postSmsCompletedE(TavrinEXCloud::TVXC_HttpRequestWorker *worker, QNetworkReply::NetworkError error_type,
                           QString error_str);
};

} // namespace TavrinEXCloud
