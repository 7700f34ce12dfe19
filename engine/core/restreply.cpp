#include "restreply.h"

#include "quit/quitsignal.h"
#include "settings/boundednumber.h"
#include "settings/replylimits.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <deque>
#include <limits>
#include <memory>

namespace {

// Where a request carries its body's limit and its time-out, and a reply
// why it was cut off. The time-out is not Qt's transfer time-out: that one
// aborts a silent reply without a word, and a trickle never trips it.
constexpr auto maxBytesAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 53);
constexpr auto timeoutAttribute = QNetworkRequest::Attribute(QNetworkRequest::User + 54);
constexpr const char *cutProperty = "restReplyCut";

qint64 maxBytesOf(const QNetworkReply *reply)
{
    const qint64 bytes = reply->request().attribute(maxBytesAttribute).toLongLong();
    return bytes > 0 ? bytes : std::numeric_limits<qint64>::max();
}

// Records why the reader cut the reply off, with one warning line, and
// aborts it while it runs (abort() finishes it at once).
void cutOff(QNetworkReply *reply, RestReply::Cut cut, const QString &why)
{
    if (!reply->property(cutProperty).isNull())
        return;
    ReplyLimits::warnAbandoned(reply->url(), why);
    reply->setProperty(cutProperty, int(cut));
    if (!reply->isFinished())
        reply->abort();
}

// Reads one running reply as it arrives and holds it to its request's
// bounds: a body past the limit (announced, or received), a silence as long
// as the time-out, or fewer than RestRequest::leastBytesPerTimeout over a
// stretch of it cuts the reply off. A child of the reply, found by its name.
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
        , timeoutMs(RestRequest::timeoutOf(watched->request()))
    {
        setObjectName(QLatin1String(watchName));
        reply->setReadBufferSize(readPieceBytes);
        if (timeoutMs > 0)
            watchProgress();
        QObject::connect(reply, &QNetworkReply::metaDataChanged, this, [this] {
            arrived();
            // Bounded again: a request with a body starts before the size
            // above reaches the network thread, which then drops it.
            reply->setReadBufferSize(readPieceBytes);
            // Only a plain body's length says what it will hold once read.
            if (!reply->rawHeader("Content-Encoding").isEmpty())
                return;
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > maxBytes)
                cutOff(reply, RestReply::Cut::TooLarge, ReplyLimits::overLimit(announced, maxBytes));
        });
        QObject::connect(reply, &QIODevice::readyRead, this, [this] { takeAvailable(); });
        QObject::connect(reply, &QNetworkReply::uploadProgress, this, [this](qint64 sent, qint64) {
            if (sent > sentBytes) {
                sentBytes = sent;
                arrived();
            }
        });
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
            cutOff(reply, RestReply::Cut::TooLarge, ReplyLimits::overLimit(total, maxBytes));
            return;
        }
        const qint64 before = body.size();
        body.append(reply->readAll());
        if (body.size() > before) {
            receivedBytes += body.size() - before;
            arrived();
        }
    }

    QByteArray body;

private:
    static constexpr const char *watchName = "restReplyWatch";
    // How often, within one time-out, the bytes of the last stretch are weighed.
    static constexpr int looksPerTimeout = 4;

    struct Mark
    {
        qint64 atMs;
        qint64 bytes;
    };

    void watchProgress()
    {
        clock.start();
        marks.push_back({0, 0});
        silence.setSingleShot(true);
        silence.setTimerType(Qt::PreciseTimer);
        QObject::connect(&silence, &QTimer::timeout, this, [this] { checkSilence(); });
        silence.start(timeoutMs);
        // Precise, or a look that comes early by a fraction of a second
        // leaves the trickle for the next one.
        stretch.setTimerType(Qt::PreciseTimer);
        QObject::connect(&stretch, &QTimer::timeout, this, [this] { checkStretch(); });
        stretch.start(std::max(1, timeoutMs / looksPerTimeout));
        QObject::connect(reply, &QNetworkReply::finished, this, [this] {
            silence.stop();
            stretch.stop();
        });
    }

    void arrived()
    {
        if (clock.isValid())
            lastArrivalMs = clock.elapsed();
    }

    // Sent and received so far, what waits in the reply's buffer included.
    qint64 progressBytes() const { return sentBytes + receivedBytes + reply->bytesAvailable(); }

    // Fires a time-out after the start, then a time-out after the last
    // arrival it finds: a timer restarted on every piece would cost a fast
    // body more than it gains.
    void checkSilence()
    {
        if (reply->isFinished())
            return;
        const qint64 quietMs = clock.elapsed() - lastArrivalMs;
        if (quietMs < timeoutMs) {
            silence.start(int(timeoutMs - quietMs));
            return;
        }
        cutOff(reply, RestReply::Cut::Silence, QStringLiteral("silent: nothing arrived for %1 ms").arg(timeoutMs));
    }

    // Weighs the bytes since the latest mark at least a time-out old. None
    // at all is the silence's to tell, with its own line.
    void checkStretch()
    {
        if (reply->isFinished())
            return;
        const qint64 nowMs = clock.elapsed();
        const qint64 bytes = progressBytes();
        while (marks.size() > 1 && marks[1].atMs <= nowMs - timeoutMs)
            marks.pop_front();
        if (marks.front().atMs <= nowMs - timeoutMs) {
            const qint64 inStretch = bytes - marks.front().bytes;
            if (inStretch > 0 && inStretch < RestRequest::leastBytesPerTimeout) {
                cutOff(reply, RestReply::Cut::Trickle,
                       QStringLiteral("a trickle: %1 bytes in %2 ms, fewer than %3 per %4 ms")
                           .arg(inStretch)
                           .arg(nowMs - marks.front().atMs)
                           .arg(RestRequest::leastBytesPerTimeout)
                           .arg(timeoutMs));
                return;
            }
        }
        marks.push_back({nowMs, bytes});
    }

    QNetworkReply *reply;
    const qint64 maxBytes;
    const int timeoutMs;
    QElapsedTimer clock;
    QTimer silence;
    QTimer stretch;
    std::deque<Mark> marks;
    qint64 lastArrivalMs = 0;
    qint64 sentBytes = 0;
    qint64 receivedBytes = 0;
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
    case Cut::Silence:
        return text + QStringLiteral(" (no answer within %1 ms)").arg(timeoutMs);
    case Cut::Trickle:
        return text + QStringLiteral(" (a trickle: fewer than %1 bytes in %2 ms)")
                          .arg(RestRequest::leastBytesPerTimeout)
                          .arg(timeoutMs);
    case Cut::Ended:
        return text + QStringLiteral(" (the agent is ending)");
    case Cut::None:
        break;
    }
    return text;
}

void RestRequest::bound(QNetworkRequest &request, int timeoutMs, qint64 maxBytes)
{
    request.setAttribute(timeoutAttribute, std::max(timeoutMs, 0));
    request.setAttribute(maxBytesAttribute, maxBytes);
}

int RestRequest::timeoutOf(const QNetworkRequest &request)
{
    return request.attribute(timeoutAttribute).toInt();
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
    outcome.timeoutMs = RestRequest::timeoutOf(reply->request());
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
    case Cut::Silence:
    case Cut::Trickle:
    case Cut::Ended:
        // A time-out to the callers, whose reason tells the kind.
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
