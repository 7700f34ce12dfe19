#pragma once

#include "cloudmodels/login.h"
#include "openapi/httprequestworker.h"
#include "session/api.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <memory>

namespace TavrinEXCloud {

// The analytics uploads: which uploads the cloud wants, and one data file.
// Each call is one job on the request queue (see wrappercall.h); the result
// arrives later, on the main thread, through the signals. Created and used
// on the main thread; the owner deletes it after a result signal (deferred).
// A time-out or an HTTP failure is reported as uploadCompletedE /
// postGetLatestUploadSignalEFull; 401 or 403 is retried once after a login.
class ApiUpload : public QObject, public API
{
    Q_OBJECT
public:
    explicit ApiUpload(std::shared_ptr<General> session);
    ~ApiUpload() override;

    void postGetLatestUpload(int attempt);
    // A local date-time is sent as the same instant in UTC ("...Z").
    void upload(QDateTime dateTime, const QString &dispensingName, const QString &dataType, const bool &initialUpload,
                const QString &token, const QByteArray &data, int attempt);
    // The same with the file at filePath as the data, streamed from disk as
    // the request goes out (and again for a resend), never read whole; a
    // file that cannot be read fails the upload.
    void uploadFile(QDateTime dateTime, const QString &dispensingName, const QString &dataType,
                    const bool &initialUpload, const QString &token, const QString &filePath, int attempt);

signals:
    void postGetLatestUploadSignalOK(QList<TavrinEXCloud::TVXC_LastEtlQueue_inner> summary);
    void postGetLatestUploadSignalEFull(TavrinEXCloud::TVXC_HttpRequestWorker *worker,
                                        QNetworkReply::NetworkError error_type, QString error_str);
    void uploadCompletedOK(TavrinEXCloud::TVXC_HttpRequestWorker *worker);
    void uploadCompletedE(TavrinEXCloud::TVXC_HttpRequestWorker *worker, QNetworkReply::NetworkError error_type,
                          QString error_str);
};

} // namespace TavrinEXCloud
