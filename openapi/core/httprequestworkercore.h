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
//
// Every reply is bounded: the time-out is a deadline for the whole request
// (a server that trickles its answer fails as one that is silent), and its
// body may not pass the reply limit (as received, and again once inflated);
// past it the request fails with UnknownContentError and a warning line,
// and nothing of the body is kept. The limit never reserves memory on the
// server's word: a Content-Length above it fails the request at once.
//
// An attachment reply is written to disk only when the caller asked for it
// with setWorkingDirectory, and only into a folder within the application's
// data folder (made user-only), under a name the worker makes, never over a
// file that exists; files then maps the name the server announced (reduced
// to a plain file name) to it. Without that ask the body is read as any
// other reply's.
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

    // A body the same server could send without end must fail before it
    // fills memory: the default suits data replies; logins and the like set less.
    static constexpr qint64 defaultReplyLimitBytes = qint64(256) * 1024 * 1024;

    void setTimeOut(int timeOutMs);                 // 0: no time-out
    void setWorkingDirectory(const QString &path);  // empty: ignored
    void setReplyLimit(qint64 bytes);               // below 1: ignored
    qint64 replyLimit() const { return m_replyLimit; }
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
    QMap<QString, FileElement> files;   // saved attachments, by the server's file name
    QString workingDirectory;           // where attachments are saved; empty: nowhere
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
    // The body passed the reply limit (announced or received).
    void on_too_large(QNetworkReply *reply, qint64 bytes);
    void process_response(QNetworkReply *reply);

private:
    // The body read so far: taken as it arrives, so the end of a large reply
    // costs this thread no single long copy.
    QByteArray received;
    qint64 m_replyLimit = defaultReplyLimitBytes;

    Worker *worker() { return static_cast<Worker *>(this); }
    QByteArray multipartBody(Input *input, QString &boundary);
    // Appends what the reply has ready to received, straight into its
    // room: the first piece makes room for the whole announced body.
    void receivePiece(QNetworkReply *reply);
    // The whole body: what arrived before the end and the rest.
    QByteArray takeBody(QNetworkReply *reply);
    // False when the disposition is no attachment to save here, so the body
    // is read as any other reply's.
    bool saveAttachment(const QString &disposition, const QString &type, const QByteArray &body);
    // Ends the request: abandoned, aborted and reported once.
    void abandon(QNetworkReply *reply);
    void readEncoded(const QString &encoding, const QByteArray &body);
    void failBeforeSending(const QString &why);
    void failReply(const QString &reason);
    void writeRequestLog(const QNetworkRequest &request, const QByteArray &content) const;
};

} // namespace OpenApi
