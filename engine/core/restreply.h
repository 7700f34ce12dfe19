#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>

class QSettings;

// What the REST partners share about one request: how it is made, its
// outcome, the wait for it, its query values and its time-out setting.

// The outcome of one GET: the body, or why there is none that can be used.
// An HTTP error status, a network or TLS error and a time-out (the
// request's transfer time-out aborts the reply) are all failures.
struct RestReply
{
    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    int status = 0;            // HTTP status, 0 when none came
    QByteArray body;
    int timeoutMs = 0;         // the time-out the request was sent with

    bool ok() const { return error == QNetworkReply::NoError; }
    // The network library's name of the error code, e.g. "AuthenticationRequiredError".
    QString errorName() const;
    // For the failure signals: the error's name, the status and a time-out said plainly.
    QString reason() const;

    static QString errorName(QNetworkReply::NetworkError error);
    // A body that is a JSON array; nothing when it is not one.
    static std::optional<QJsonArray> jsonArray(const QByteArray &body);
    // The outcome of a finished reply: bodyBefore (what was read of it as
    // it arrived) and the rest of its body. The caller still owns the reply.
    static RestReply take(QNetworkReply *reply, QByteArray bodyBefore = QByteArray());
};

namespace RestRequest {

// A data request's GET: url (read tolerantly) with query, the JSON accept
// header, the Authorization value as given and the transfer time-out, which
// ends a wait on a silent service.
QNetworkRequest jsonGet(const QString &url, const QUrlQuery &query, const QByteArray &authorization,
                        int timeoutMs);

} // namespace RestRequest

namespace RestReplyReader {

// Gathers the body as it arrives (so a large body is held once, not twice)
// and calls done once, when the reply has finished, on the reply's thread.
// The reply is deleted later; when it is deleted first, done is never called.
void collect(QNetworkReply *reply, std::function<void(const RestReply &)> done);

// The same, waiting in a nested event loop of the calling thread (user input
// excluded); the request's transfer time-out bounds the wait. A null reply
// is a failure.
RestReply wait(QNetworkReply *reply);

} // namespace RestReplyReader

namespace RestQuery {

// Adds key=value with the value percent-encoded first, so that text from a
// service (ids, page tokens) or the user travels as it is and cannot add
// items: "+", "&", "=" and "/" arrive as sent.
void addValue(QUrlQuery &query, const QString &key, const QString &value);

} // namespace RestQuery

namespace RestTimeout {

// A request time-out setting in milliseconds: a whole number from 1 up, else
// defaultMs (zero would switch the time-out off, and every wait must end).
int read(const QSettings &settings, const QString &key, int defaultMs);

} // namespace RestTimeout
