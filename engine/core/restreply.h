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
// used. An HTTP error status, a network or TLS error, a reply that fell
// silent or slowed to a trickle, a body over its limit and the agent ending
// meanwhile are all failures.
struct RestReply
{
    // Why the reader cut the reply off, if it did.
    enum class Cut { None, TooLarge, Silence, Trickle, Ended };

    QNetworkReply::NetworkError error = QNetworkReply::UnknownNetworkError;
    int status = 0;            // HTTP status, 0 when none came
    QByteArray body;
    int timeoutMs = 0;         // the time-out the request was sent with (0: none)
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

// The fewest bytes a reply must bring over any stretch of its time-out.
inline constexpr qint64 leastBytesPerTimeout = 1024;

// Bounds a request by its progress, not by its length: it fails when
// nothing arrives for timeoutMs (silence) or when fewer than
// leastBytesPerTimeout arrive over a stretch of timeoutMs (a trickle). A
// reply that keeps coming finishes however long it takes, so a large answer
// over a slow line is read whole; maxBytes bounds its body, and with it the
// time a steady reply can take. The readers below hold every reply to what
// its request carries.
void bound(QNetworkRequest &request, int timeoutMs, qint64 maxBytes);
// The time-out bound() gave request; 0 when none.
int timeoutOf(const QNetworkRequest &request);

// A data request's GET: url (read tolerantly) with query, the JSON accept
// header, the Authorization value as given, bounded as above.
QNetworkRequest jsonGet(const QString &url, const QUrlQuery &query, const QByteArray &authorization,
                        int timeoutMs, qint64 maxBytes);

} // namespace RestRequest

// Every reader aborts a reply whose body passes its limit (announced or
// received; nothing is reserved on the server's word), that falls silent or
// that slows to a trickle, with one warning line for each kind of cut;
// RestReply::take then says why.
namespace RestReplyReader {

// Gathers the body as it arrives, within its limit (so a large body is held
// once, not twice, and a flood is cut off) and calls done once, when the
// reply has finished, on the reply's thread.
// The reply is deleted later; when it is deleted first, done is never called.
void collect(QNetworkReply *reply, std::function<void(const RestReply &)> done);

// The same, waiting in a nested event loop of the calling thread (user input
// excluded), which the reply's bounds end. When the application quits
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
