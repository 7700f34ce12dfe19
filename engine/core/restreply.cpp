#include "restreply.h"

#include "quit/quitsignal.h"
#include "settings/boundednumber.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QTimer>
#include <QUrl>

#include <limits>
#include <memory>

namespace {

// Where a request carries its body's limit and a reply why it was cut off.
constexpr auto maxBytesAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 53);
constexpr const char *cutProperty = "restReplyCut";

qint64 maxBytesOf(const QNetworkReply *reply)
{
    const qint64 bytes = reply->request().attribute(maxBytesAttribute).toLongLong();
    return bytes > 0 ? bytes : std::numeric_limits<qint64>::max();
}

QString shownUrl(const QNetworkReply *reply)
{
    // The query may carry a password.
    return reply->url().adjusted(QUrl::RemoveQuery | QUrl::RemoveUserInfo | QUrl::RemoveFragment).toString();
}

// Records why the reader cut the reply off, with one warning line, and
// aborts it while it runs (abort() finishes it at once).
void cutOff(QNetworkReply *reply, RestReply::Cut cut, const QString &why)
{
    if (!reply->property(cutProperty).isNull())
        return;
    qWarning().noquote() << QStringLiteral("Reply from %1 abandoned: %2").arg(shownUrl(reply), why);
    reply->setProperty(cutProperty, int(cut));
    if (!reply->isFinished())
        reply->abort();
}

QString overLimit(qint64 bytes, qint64 maxBytes)
{
    return QStringLiteral("%1 bytes or more, over the limit of %2 bytes").arg(bytes).arg(maxBytes);
}

// Reads one running reply as it arrives and holds it to its request's
// limits: a body past the limit (announced, or received) or no end by the
// deadline cuts it off. A child of the reply, found by its name.
//
// The reply's read buffer is bounded, so the network thread waits for this
// one: without that it pushes a fast body on in pieces that the reply
// gathers, without end and without a readyRead, for as long as they come.
class ReplyWatch : public QObject
{
public:
    static constexpr qint64 readPieceBytes = 1024 * 1024;

    explicit ReplyWatch(QNetworkReply *watched)
        : QObject(watched)
        , reply(watched)
        , maxBytes(maxBytesOf(watched))
    {
        setObjectName(QLatin1String(watchName));
        reply->setReadBufferSize(readPieceBytes);
        const int deadlineMs = reply->request().transferTimeout();
        if (deadlineMs > 0) {
            QTimer::singleShot(deadlineMs, this, [this, deadlineMs] {
                if (!reply->isFinished())
                    cutOff(reply, RestReply::Cut::Deadline,
                           QStringLiteral("no complete answer within %1 ms").arg(deadlineMs));
            });
        }
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            // Bounded again: a request with a body starts before the size
            // above reaches the network thread, which then drops it.
            reply->setReadBufferSize(readPieceBytes);
            // Only a plain body's length says what it will hold once read.
            if (!reply->rawHeader("Content-Encoding").isEmpty())
                return;
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > maxBytes)
                cutOff(reply, RestReply::Cut::TooLarge, overLimit(announced, maxBytes));
        });
        QObject::connect(reply, &QIODevice::readyRead, this, [this] { takeAvailable(); });
    }

    static ReplyWatch *of(QNetworkReply *reply)
    {
        return static_cast<ReplyWatch *>(
            reply->findChild<QObject *>(QLatin1String(watchName), Qt::FindDirectChildrenOnly));
    }

    // The body read so far and what is left in the reply, unless that
    // passes the limit (the reply is then cut off, and nothing is kept).
    void takeAvailable()
    {
        if (!reply->property(cutProperty).isNull())
            return;
        const qint64 total = body.size() + reply->bytesAvailable();
        if (total > maxBytes) {
            body = QByteArray();
            cutOff(reply, RestReply::Cut::TooLarge, overLimit(total, maxBytes));
            return;
        }
        body.append(reply->readAll());
    }

    QByteArray body;

private:
    static constexpr const char *watchName = "restReplyWatch";

    QNetworkReply *reply;
    const qint64 maxBytes;
};

} // namespace

QString RestReply::errorName(QNetworkReply::NetworkError error)
{
    const QMetaEnum names = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char *name = names.valueToKey(error);
    return name ? QString::fromLatin1(name) : QString::number(int(error));
}

QString RestReply::errorName() const
{
    return errorName(error);
}

QString RestReply::reason() const
{
    QString text = errorName();
    if (status > 0)
        text += QStringLiteral(" (HTTP %1)").arg(status);
    switch (cut) {
    case Cut::TooLarge:
        return text + QStringLiteral(" (reply larger than %1 bytes, refused)").arg(maxBytes);
    case Cut::Deadline:
        // The same words as a silent reply's: to the caller both are one time-out.
        return text + QStringLiteral(" (no answer within %1 ms)").arg(timeoutMs);
    case Cut::Ended:
        return text + QStringLiteral(" (the agent is ending)");
    case Cut::None:
        break;
    }
    // The transfer time-out aborts a silent reply, which then reports a cancel.
    if (error == QNetworkReply::OperationCanceledError && timeoutMs > 0)
        text += QStringLiteral(" (no answer within %1 ms)").arg(timeoutMs);
    return text;
}

void RestRequest::bound(QNetworkRequest &request, int timeoutMs, qint64 maxBytes)
{
    request.setTransferTimeout(timeoutMs);
    request.setAttribute(maxBytesAttribute, maxBytes);
}

QNetworkRequest RestRequest::jsonGet(const QString &url, const QUrlQuery &query, const QByteArray &authorization,
                                     int timeoutMs, qint64 maxBytes)
{
    QUrl target(url, QUrl::TolerantMode);
    target.setQuery(query);
    QNetworkRequest request(target);
    request.setRawHeader(QByteArrayLiteral("accept"), QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    bound(request, timeoutMs, maxBytes);
    return request;
}

std::optional<QJsonArray> RestReply::jsonArray(const QByteArray &body)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

RestReply RestReply::take(QNetworkReply *reply)
{
    RestReply outcome;
    outcome.timeoutMs = reply->request().transferTimeout();
    outcome.maxBytes = reply->request().attribute(maxBytesAttribute).toLongLong();
    outcome.error = reply->error();
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (ReplyWatch *watch = ReplyWatch::of(reply)) {
        // The last piece may come with the end alone.
        watch->takeAvailable();
        outcome.body = std::move(watch->body);
        watch->body = QByteArray();
    } else {
        outcome.body = reply->readAll();
    }
    outcome.cut = Cut(reply->property(cutProperty).toInt());
    switch (outcome.cut) {
    case Cut::None:
        break;
    case Cut::TooLarge:
        outcome.error = QNetworkReply::UnknownContentError;
        outcome.body = QByteArray();
        break;
    case Cut::Deadline:
        // What the silence time-out reports too: callers tell no difference.
        outcome.error = QNetworkReply::OperationCanceledError;
        outcome.body = QByteArray();
        break;
    case Cut::Ended:
        outcome.error = QNetworkReply::OperationCanceledError;
        outcome.body = QByteArray();
        break;
    }
    return outcome;
}

namespace RestReplyReader {

void collect(QNetworkReply *reply, std::function<void(const RestReply &)> done)
{
    bound(reply);
    const auto finish = [reply, done] {
        const RestReply outcome = RestReply::take(reply);
        reply->deleteLater();
        done(outcome);
    };
    // The quit ends the reply as a failure, so no wait for it outlasts the agent.
    QuitAware::abortOnQuit(reply);
    // A reply that failed at once may have said so already.
    if (reply->isFinished())
        QMetaObject::invokeMethod(reply, finish, Qt::QueuedConnection);
    else
        QObject::connect(reply, &QNetworkReply::finished, reply, finish);
}

RestReply wait(QNetworkReply *reply)
{
    if (!reply)
        return RestReply{};
    // Shared with the callback, which may still come after this frame is gone.
    struct Waiting
    {
        RestReply outcome;
        bool finished = false;
        QEventLoop *loop = nullptr;
    };
    const auto waiting = std::make_shared<Waiting>();
    QEventLoop loop;
    waiting->loop = &loop;
    collect(reply, [waiting](const RestReply &result) {
        waiting->outcome = result;
        waiting->finished = true;
        if (waiting->loop)
            waiting->loop->quit();
    });
    if (!waiting->finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    waiting->loop = nullptr;
    if (!waiting->finished) {
        // The loop was ended from outside (the application quits), or never
        // ran because it already does: the reply is given up now.
        cutOff(reply, RestReply::Cut::Ended, QStringLiteral("the agent is ending"));
        if (!waiting->finished) {
            RestReply ended;
            ended.error = QNetworkReply::OperationCanceledError;
            ended.cut = RestReply::Cut::Ended;
            return ended;
        }
    }
    return waiting->outcome;
}

void bound(QNetworkReply *reply)
{
    if (!ReplyWatch::of(reply))
        new ReplyWatch(reply);
}

} // namespace RestReplyReader

void RestQuery::addValue(QUrlQuery &query, const QString &key, const QString &value)
{
    query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

int RestTimeout::read(const QSettings &settings, const QString &key, int defaultMs)
{
    return int(BoundedNumber::read(settings, key, defaultMs, 1, std::numeric_limits<int>::max()).value);
}
