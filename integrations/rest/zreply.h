#pragma once

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QNetworkReply>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <memory>
#include <optional>

class QNetworkAccessManager;
class QObject;

// The outcome of one GET to Z Software: the body, or why there is none that
// can be used. An HTTP error status, a network error and a time-out (the
// request's transfer time-out aborts the reply) are all failures.
struct ZReply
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
};

// A poll step's answer: the body's JSON array, or why there is none.
struct ZArrayReply
{
    std::optional<QJsonArray> array;
    QString errorName;   // the network error's name, or what was wrong with the body
    QString reason;      // for the failure signals

    bool ok() const { return array.has_value(); }
    static ZArrayReply from(const QString &path, const ZReply &reply);
};

// How one poll ended: its records (owned by whoever takes them), or why it
// failed; a failed poll has no records.
template <typename T>
struct ZRead
{
    QList<T *> items;
    bool ok = true;
    QString reason;
};

namespace ZQuery {

// Adds key=value with the value percent-encoded first, so that text from
// the service (ids) or the user travels as it is and cannot add items.
void addValue(QUrlQuery &query, const QString &key, const QString &value);

} // namespace ZQuery

namespace ZReplyReader {

// Gathers the body as it arrives (so a large body is held once, not twice)
// and calls done once, when the reply has finished, on the reply's thread.
// The reply is deleted later.
void collect(QNetworkReply *reply, std::function<void(const ZReply &)> done);

// The same, waiting in a nested event loop of the calling thread; the
// request's transfer time-out bounds the wait. A null reply is a failure.
ZReply wait(QNetworkReply *reply);

} // namespace ZReplyReader

// The manager a call sends through on the calling thread: the caller's when
// given, else the integration's own when the call runs on its thread, else
// one made for the call (a manager must only be used on its own thread).
class ZCallManager
{
public:
    ZCallManager(QNetworkAccessManager *given, QNetworkAccessManager *own, const QObject *owner);
    ~ZCallManager();
    ZCallManager(const ZCallManager &) = delete;
    ZCallManager &operator=(const ZCallManager &) = delete;

    QNetworkAccessManager *get() const { return manager; }

private:
    QNetworkAccessManager *manager = nullptr;
    std::unique_ptr<QNetworkAccessManager> made;
};
