#include "zreply.h"

#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QThread>

namespace {

// A body that is a JSON array; nothing when it is not one.
std::optional<QJsonArray> jsonArray(const QByteArray &body)
{
    QJsonParseError parseError{};
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isArray())
        return std::nullopt;
    return document.array();
}

} // namespace

ZArrayReply ZArrayReply::from(const QString &path, const RestReply &reply)
{
    ZArrayReply answer;
    if (!reply.ok()) {
        answer.errorName = reply.errorName();
        answer.reason = path + QStringLiteral(" failed: ") + reply.reason();
        return answer;
    }
    answer.array = jsonArray(reply.body);
    if (!answer.array) {
        answer.errorName = QStringLiteral("not a JSON array");
        answer.reason = path + QStringLiteral(" answered with no JSON array");
    }
    return answer;
}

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
