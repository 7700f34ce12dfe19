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

// The outcome of one request: the body, or why there is none that can be
// used. An HTTP error status, a network or TLS error, a time-out (the
// request's transfer time-out aborts a silent reply), a deadline missed, a
// body over its limit and the agent ending meanwhile are all failures.
struct RestReply
{
    // Why the reader cut the reply off, if it did.
    enum class Cut { None, TooLarge, Deadline, Ended };

    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    int status = 0;            // HTTP status, 0 when none came
    QByteArray body;
    int timeoutMs = 0;         // the time-out the request was sent with
    Cut cut = Cut::None;
    qint64 maxBytes = 0;       // the body's limit the request was sent with

    bool ok() const { return error == QNetworkReply::NoError; }
    // The network library's name of the error code, e.g. "AuthenticationRequiredError".
    QString errorName() const;
    // For the failure signals: the error's name, the status and a time-out said plainly.
    QString reason() const;

    static QString errorName(QNetworkReply::NetworkError error);
    // A body that is a JSON array; nothing when it is not one.
    static std::optional<QJsonArray> jsonArray(const QByteArray &body);
    // The outcome of a finished reply: its body (what a reader below took of
    // it as it arrived, and the rest), or why it was cut off. The caller
    // still owns the reply.
    static RestReply take(QNetworkReply *reply);
};

namespace RestRequest {

// Bounds a request: timeoutMs is both the silence allowed (the transfer
// time-out) and the deadline for the whole answer, so a service that
// trickles fails as one that is silent; maxBytes bounds its body. The
// readers below hold every reply to what its request carries.
void bound(QNetworkRequest &request, int timeoutMs, qint64 maxBytes);

// A data request's GET: url (read tolerantly) with query, the JSON accept
// header, the Authorization value as given, bounded as above.
QNetworkRequest jsonGet(const QString &url, const QUrlQuery &query, const QByteArray &authorization,
                        int timeoutMs, qint64 maxBytes);

} // namespace RestRequest

// Every reader aborts a reply whose body passes its limit (announced or
// received; nothing is reserved on the server's word) or that has not ended
// by its deadline, with one warning line; RestReply::take then says why.
namespace RestReplyReader {

// Gathers the body as it arrives, within its limit (so a large body is held
// once, not twice, and a flood is cut off) and calls done once, when the
// reply has finished, on the reply's thread.
// The reply is deleted later; when it is deleted first, done is never called.
void collect(QNetworkReply *reply, std::function<void(const RestReply &)> done);

// The same, waiting in a nested event loop of the calling thread (user input
// excluded), which the reply's deadline bounds. When the application quits
// meanwhile (a termination signal during start-up), the wait ends at once
// and the reply is abandoned. A null reply is a failure.
RestReply wait(QNetworkReply *reply);

// For a caller that awaits the reply's end itself and then takes it with
// RestReply::take: the body is gathered and bounded the same way.
void bound(QNetworkReply *reply);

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
