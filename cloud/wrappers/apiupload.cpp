/*
 * Queues the two upload calls the same way the guild wrapper does. postGetLatestUpload goes
 * through callLatest. upload and uploadFile pack their arguments into UploadValues, with either
 * the bytes or the file path left empty, and go through startUpload, which sends a local date-time
 * as UTC before callUpload enqueues the job. Each job builds a fresh API object, wires OK, error
 * and completion handlers to it and sends. A refused attempt authorises the session and re-enters
 * callLatest or callUpload with attempt + 1, from the values the job captured.
 */
#include "wrappers/apiupload.h"

#include "cloudapi/uploadapi.h"
#include "wrappers/wrappercall.h"

namespace TavrinEXCloud {

namespace {

const char latestName[] = "TavrinEXCloud::ApiUpload::postGetLatestUpload";
const char uploadName[] = "TavrinEXCloud::ApiUpload::upload";

// What an upload job keeps of its call.
struct UploadValues
{
    // Converted to UTC by startUpload when local; resends reuse the converted value.
    QDateTime dateTime;
    QString dispensingName;
    QString dataType;
    bool initialUpload = false;
    QString token;
    QByteArray data;
    QString dataFile;   // instead of data when not empty
};

void callLatest(const OpenApi::WrapperLinkPtr &wrapper, const std::shared_ptr<General> &session, int attempt)
{
    qDebug() << latestName;
    // The job holds only the link, the session and the attempt, so it may run after the wrapper is
    // gone.
    Client::enqueue([wrapper, session, attempt] {
        auto *api = WrapperCall::newApi<TVXC_UploadApi>(*session);
        QObject::connect(
            api, &TVXC_UploadApi::postGetLatestUploadSignal, api,
            [wrapper](const QList<TVXC_LastEtlQueue_inner> &summary) {
                qDebug() << latestName << "-> OK";
                WrapperCall::emitOn(wrapper, &ApiUpload::postGetLatestUploadSignalOK, summary);
            },
            Qt::DirectConnection);
        QObject::connect(
            api, &TVXC_UploadApi::postGetLatestUploadSignalEFull, api,
            [wrapper, session, attempt](TVXC_HttpRequestWorker *worker, QNetworkReply::NetworkError type,
                                        const QString &text) {
                WrapperCall::logError(latestName, worker, type, text);
                // A 401 or 403 below the session's retry limit is resent; anything else ends in
                // the error signal.
                if (WrapperCall::retries(attempt, *session, worker)) {
                    session->authorise(TVXC_LoginRequest());
                    callLatest(wrapper, session, attempt + 1);
                } else {
                    WrapperCall::emitOn(wrapper, &ApiUpload::postGetLatestUploadSignalEFull, worker, type, text);
                }
            },
            Qt::DirectConnection);
        WrapperCall::connectCompletion(api, latestName);
        api->postGetLatestUpload();
    });
}

void callUpload(const OpenApi::WrapperLinkPtr &wrapper, const std::shared_ptr<General> &session,
                const UploadValues &values, int attempt)
{
    qDebug() << uploadName;
    // values is copied into the job, so a resend of a file upload passes the same path again
    // rather than bytes read earlier.
    Client::enqueue([wrapper, session, values, attempt] {
        auto *api = WrapperCall::newApi<TVXC_UploadApi>(*session);
        QObject::connect(
            api, &TVXC_UploadApi::uploadSignalFull, api,
            [wrapper](TVXC_HttpRequestWorker *worker) {
                qDebug() << uploadName << "-> OK";
                WrapperCall::emitOn(wrapper, &ApiUpload::uploadCompletedOK, worker);
            },
            Qt::DirectConnection);
        QObject::connect(
            api, &TVXC_UploadApi::uploadSignalEFull, api,
            [wrapper, session, values, attempt](TVXC_HttpRequestWorker *worker, QNetworkReply::NetworkError type,
                                                const QString &text) {
                WrapperCall::logError(uploadName, worker, type, text);
                if (WrapperCall::retries(attempt, *session, worker)) {
                    session->authorise(TVXC_LoginRequest());
                    callUpload(wrapper, session, values, attempt + 1);
                } else {
                    WrapperCall::emitOn(wrapper, &ApiUpload::uploadCompletedE, worker, type, text);
                }
            },
            Qt::DirectConnection);
        WrapperCall::connectCompletion(api, uploadName);
        api->upload(values.dateTime, values.dispensingName, values.dataType, values.initialUpload, values.token,
                    values.data, values.dataFile);
    });
}

// Takes values by copy so the date-time can change without touching the caller's arguments. A
// missing session is only logged: then no job is queued and no signal is emitted.
void startUpload(const OpenApi::WrapperLinkPtr &wrapper, const std::shared_ptr<General> &session,
                 UploadValues values, int attempt)
{
    if (!session) {
        qDebug() << uploadName << "General API is not initialised";
        return;
    }
    // The cloud gets the instant in UTC; a date-time with an offset or zone
    // already says which instant it is.
    if (values.dateTime.timeSpec() == Qt::LocalTime)
        values.dateTime = values.dateTime.toUTC();
    // Example: a Qt::LocalTime value of 10:00 where local time is UTC+10 is sent as 00:00 UTC; a
    // value already in UTC or with an offset passes unchanged.
    callUpload(wrapper, session, values, attempt);
}

} // namespace

ApiUpload::ApiUpload(std::shared_ptr<General> session)
    : API(std::move(session), this)
{
}

ApiUpload::~ApiUpload() = default;

// Checks the session itself, since callLatest has no startUpload in front of it.
void ApiUpload::postGetLatestUpload(int attempt)
{
    if (!general()) {
        qDebug() << latestName << "General API is not initialised";
        return;
    }
    callLatest(link(), general(), attempt);
}

void ApiUpload::upload(QDateTime dateTime, const QString &dispensingName, const QString &dataType,
                       const bool &initialUpload, const QString &token, const QByteArray &data, int attempt)
{
    startUpload(link(), general(),
                UploadValues{dateTime, dispensingName, dataType, initialUpload, token, data, {}}, attempt);
}

// Same as upload, but the path fills dataFile and data stays empty.
void ApiUpload::uploadFile(QDateTime dateTime, const QString &dispensingName, const QString &dataType,
                           const bool &initialUpload, const QString &token, const QString &filePath, int attempt)
{
    startUpload(link(), general(),
                UploadValues{dateTime, dispensingName, dataType, initialUpload, token, {}, filePath}, attempt);
}

} // namespace TavrinEXCloud
