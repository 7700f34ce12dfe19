// The two operations of TVXC_UploadApi; the class is generated from
// operations.json.
#include "cloudapi/uploadapi.h"

#include "openapi/jsonvalue.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QUrl>

namespace TavrinEXCloud {

namespace {

// "?name=value" or "&name=value", both percent-encoded: only ASCII letters,
// digits and "-._~" stay as they are.
void appendQuery(QString &url, const QString &name, const QString &value)
{
    url += url.indexOf(QLatin1Char('?')) > 0 ? QLatin1Char('&') : QLatin1Char('?');
    url += QString::fromLatin1(QUrl::toPercentEncoding(name)) + QLatin1Char('=')
           + QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

void TVXC_UploadApi::postGetLatestUpload()
{
    HttpRequestInput input =
        newInput(QStringLiteral("postGetLatestUpload"), QStringLiteral("/api/get-latest-upload"), true);
    TVXC_HttpRequestWorker *worker = newWorker();
    connect(worker, &TVXC_HttpRequestWorker::on_execution_finished, this,
            &TVXC_UploadApi::postGetLatestUploadCallback);
    send(worker, input);
}

// The body is body, or, when body_file is given, that file streamed from
// disk as the request goes out.
void TVXC_UploadApi::upload(const QDateTime &datetime, const QString &dispensing, const QString &data_type,
                            const bool &initial_upload, const QString &token, const QByteArray &body,
                            const QString &body_file)
{
    HttpRequestInput input = newInput(QStringLiteral("upload"), QStringLiteral("/api/upload-stream"), true);
    appendQuery(input.url_str, QStringLiteral("datetime"), datetime.isValid() ? toStringValue(datetime) : QString());
    appendQuery(input.url_str, QStringLiteral("dispensing"), toStringValue(dispensing));
    appendQuery(input.url_str, QStringLiteral("data_type"), toStringValue(data_type));
    appendQuery(input.url_str, QStringLiteral("initial_upload"), toStringValue(initial_upload));
    appendQuery(input.url_str, QStringLiteral("token"), toStringValue(token));
    input.headers.insert(QStringLiteral("Content-Type"), QStringLiteral("application/octet-stream"));
    input.request_body = body;
    input.request_body_file = body_file;
    TVXC_HttpRequestWorker *worker = newWorker();
    connect(worker, &TVXC_HttpRequestWorker::on_execution_finished, this, &TVXC_UploadApi::uploadCallback);
    send(worker, input);
}

void TVXC_UploadApi::postGetLatestUploadCallback(TVXC_HttpRequestWorker *worker)
{
    // Anything but a JSON array reads as an empty list; every element is
    // kept, valid or not. Failures carry the list as well.
    QList<TVXC_LastEtlQueue_inner> summary;
    const QJsonArray entries = QJsonDocument::fromJson(worker->response).array();
    for (const QJsonValue &entry : entries) {
        TVXC_LastEtlQueue_inner item;
        item.fromJsonObject(entry.toObject());
        summary.append(item);
    }
    report(this, worker, summary, &TVXC_UploadApi::postGetLatestUploadSignal,
           &TVXC_UploadApi::postGetLatestUploadSignalFull, &TVXC_UploadApi::postGetLatestUploadSignalE,
           &TVXC_UploadApi::postGetLatestUploadSignalEFull);
}

void TVXC_UploadApi::uploadCallback(TVXC_HttpRequestWorker *worker)
{
    // The reply body of an upload is not read.
    report(this, worker, &TVXC_UploadApi::uploadSignal, &TVXC_UploadApi::uploadSignalFull,
           &TVXC_UploadApi::uploadSignalE, &TVXC_UploadApi::uploadSignalEFull);
}

} // namespace TavrinEXCloud
