#pragma once

#include "openapi/core/httprequestinput.h"

#include <QByteArray>
#include <QMap>
#include <QNetworkReply>
#include <QRandomGenerator>
#include <QString>
#include <QTimer>

class QNetworkAccessManager;

namespace OpenApi {

// The request worker's data and algorithms, shared by both clients' workers.
// Worker is the client's thin QObject class (QObject first, then this core);
// it declares the signal on_execution_finished(Worker *), which the core emits
// exactly once per execute: from the reply's end or from the time-out, never
// both, and never for a reply that finishes after it was abandoned.
// Everything runs on the thread that owns the worker; nothing is locked.
// Failures arrive as error_type / error_str; nothing throws.
template <class Runtime, class Worker>
class HttpRequestWorkerCore
{
public:
    using Input = HttpRequestInputT<Runtime>;
    using FileElement = HttpRequestInputFileElementT<Runtime>;

    // Builds and sends the request the input describes (see the input's
    // header for what it changes there). The outcome arrives through the
    // signal.
    void execute(Input *input);

    void setTimeOut(int timeOutMs);                 // 0: no time-out
    void setWorkingDirectory(const QString &path);  // empty: ignored
    void setRequestCompressionEnabled(bool enable);
    void setResponseCompressionEnabled(bool enable);
    int getHttpResponseCode() const { return httpResponse; }   // -1: none
    QMap<QString, QString> getResponseHeaders() const { return headers; }

    // One parameter of a Content-Disposition header, with an extended
    // (RFC 5987) form added when the plain one cannot carry the text.
    static QString contentDispositionParam(const QString &attribute_name, const QString &input);
    // type: 0 zlib, 1 gzip; level clamped to -1..9.
    static QByteArray compress(const QByteArray &input, int level, int type);
    // Inflates zlib or gzip; empty when the data cannot be inflated whole.
    static QByteArray decompress(const QByteArray &data);

    // The result, read by the callback connected to the signal.
    QByteArray response;
    QNetworkReply::NetworkError error_type = QNetworkReply::NoError;
    QString error_str;

    QNetworkAccessManager *manager;     // the caller's, or a child of the worker
    QMap<QString, QString> headers;     // reply headers, one value per name
    QMap<QString, FileElement> files;   // saved attachments, by file name
    QString workingDirectory;           // where attachments are saved
    QTimer timeOutTimer;                // single-shot; interval 0: none
    bool isResponseCompressionEnabled = false;
    bool isRequestCompressionEnabled = false;
    int httpResponse = -1;
    QRandomGenerator randomGenerator;   // the random part of multipart boundaries

protected:
    HttpRequestWorkerCore(QObject *self, QNetworkAccessManager *manager);
    ~HttpRequestWorkerCore();
    HttpRequestWorkerCore(const HttpRequestWorkerCore &) = delete;
    HttpRequestWorkerCore &operator=(const HttpRequestWorkerCore &) = delete;

    void on_reply_finished(QNetworkReply *reply);
    void on_timeout(QNetworkReply *reply);
    void process_response(QNetworkReply *reply);

private:
    // The body read so far: taken as it arrives, so the end of a large reply
    // costs this thread no single long copy.
    QByteArray received;

    Worker *worker() { return static_cast<Worker *>(this); }
    QByteArray multipartBody(Input *input, QString &boundary);
    // Appends what the reply has ready to received, straight into its
    // room: the first piece makes room for the whole announced body.
    void receivePiece(QNetworkReply *reply);
    // The whole body: what arrived before the end and the rest.
    QByteArray takeBody(QNetworkReply *reply);
    void saveAttachment(const QString &disposition, const QString &type, const QByteArray &body);
    void readEncoded(const QString &encoding, const QByteArray &body);
    void failDecoding(const QString &why);
    void failBeforeSending(const QString &why);
    void writeRequestLog(const QNetworkRequest &request, const QByteArray &content) const;
};

} // namespace OpenApi
