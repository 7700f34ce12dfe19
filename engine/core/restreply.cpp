#include "restreply.h"

#include "quit/quitsignal.h"
#include "settings/boundednumber.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QMetaEnum>

#include <limits>
#include <memory>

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
    // The transfer time-out aborts the reply, which then reports a cancel.
    if (error == QNetworkReply::OperationCanceledError && timeoutMs > 0)
        text += QStringLiteral(" (no answer within %1 ms)").arg(timeoutMs);
    return text;
}

QNetworkRequest RestRequest::jsonGet(const QString &url, const QUrlQuery &query, const QByteArray &authorization,
                                     int timeoutMs)
{
    QUrl target(url, QUrl::TolerantMode);
    target.setQuery(query);
    QNetworkRequest request(target);
    request.setRawHeader(QByteArrayLiteral("accept"), QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Authorization"), authorization);
    request.setTransferTimeout(timeoutMs);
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

RestReply RestReply::take(QNetworkReply *reply, QByteArray bodyBefore)
{
    RestReply outcome;
    outcome.timeoutMs = reply->request().transferTimeout();
    outcome.body = std::move(bodyBefore);
    outcome.body.append(reply->readAll());
    outcome.error = reply->error();
    outcome.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    return outcome;
}

namespace RestReplyReader {

void collect(QNetworkReply *reply, std::function<void(const RestReply &)> done)
{
    auto body = std::make_shared<QByteArray>();
    const auto take = [reply, body] {
        if (body->isEmpty()) {
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > 0 && announced < std::numeric_limits<int>::max())
                body->reserve(int(announced));
        }
        body->append(reply->readAll());
    };
    const auto finish = [reply, body, done] {
        const RestReply outcome = RestReply::take(reply, std::move(*body));
        reply->deleteLater();
        done(outcome);
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, take);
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
    RestReply outcome;
    bool finished = false;
    QEventLoop loop;
    collect(reply, [&](const RestReply &result) {
        outcome = result;
        finished = true;
        loop.quit();
    });
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome;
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
