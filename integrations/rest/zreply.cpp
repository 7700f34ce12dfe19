#include "zreply.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QMetaEnum>
#include <QNetworkAccessManager>
#include <QThread>

#include <limits>

QString ZReply::errorName(QNetworkReply::NetworkError error)
{
    const QMetaEnum names = QMetaEnum::fromType<QNetworkReply::NetworkError>();
    const char *name = names.valueToKey(error);
    return name ? QString::fromLatin1(name) : QString::number(int(error));
}

QString ZReply::errorName() const
{
    return errorName(error);
}

QString ZReply::reason() const
{
    QString text = errorName();
    if (status > 0)
        text += QStringLiteral(" (HTTP %1)").arg(status);
    // The transfer time-out aborts the reply, which then reports a cancel.
    if (error == QNetworkReply::OperationCanceledError && timeoutMs > 0)
        text += QStringLiteral(" (no answer within %1 ms)").arg(timeoutMs);
    return text;
}

std::optional<QJsonArray> ZReply::jsonArray(const QByteArray &body)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

ZArrayReply ZArrayReply::from(const QString &path, const ZReply &reply)
{
    ZArrayReply answer;
    if (!reply.ok()) {
        answer.errorName = reply.errorName();
        answer.reason = path + QStringLiteral(" failed: ") + reply.reason();
        return answer;
    }
    answer.array = ZReply::jsonArray(reply.body);
    if (!answer.array) {
        answer.errorName = QStringLiteral("not a JSON array");
        answer.reason = path + QStringLiteral(" answered with no JSON array");
    }
    return answer;
}

void ZQuery::addValue(QUrlQuery &query, const QString &key, const QString &value)
{
    query.addQueryItem(key, QString::fromLatin1(QUrl::toPercentEncoding(value)));
}

namespace ZReplyReader {

void collect(QNetworkReply *reply, std::function<void(const ZReply &)> done)
{
    auto outcome = std::make_shared<ZReply>();
    outcome->timeoutMs = reply->request().transferTimeout();
    const auto take = [reply, outcome] {
        if (outcome->body.isEmpty()) {
            const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
            if (announced > 0 && announced < std::numeric_limits<int>::max())
                outcome->body.reserve(int(announced));
        }
        outcome->body.append(reply->readAll());
    };
    const auto finish = [reply, outcome, take, done] {
        take();
        outcome->error = reply->error();
        outcome->status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        done(*outcome);
    };
    QObject::connect(reply, &QIODevice::readyRead, reply, take);
    // A reply that failed at once may have said so already.
    if (reply->isFinished())
        QMetaObject::invokeMethod(reply, finish, Qt::QueuedConnection);
    else
        QObject::connect(reply, &QNetworkReply::finished, reply, finish);
}

ZReply wait(QNetworkReply *reply)
{
    if (!reply)
        return ZReply{};
    ZReply outcome;
    bool finished = false;
    QEventLoop loop;
    collect(reply, [&](const ZReply &result) {
        outcome = result;
        finished = true;
        loop.quit();
    });
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return outcome;
}

} // namespace ZReplyReader

ZCallManager::ZCallManager(QNetworkAccessManager *given, QNetworkAccessManager *own,
                           const QObject *owner)
{
    if (given) {
        manager = given;
    } else if (owner && owner->thread() == QThread::currentThread()) {
        manager = own;
    } else {
        made = std::make_unique<QNetworkAccessManager>();
        manager = made.get();
    }
}

ZCallManager::~ZCallManager() = default;
