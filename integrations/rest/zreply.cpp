/*
 * Builds a poll step's answer from a REST reply, keeping the array or a name and reason for the
 * failure. It also picks the network manager a call sends through, making one only when neither
 * given manager can serve the calling thread.
 */
#include "zreply.h"

#include <QNetworkAccessManager>
#include <QThread>

ZArrayReply ZArrayReply::from(const QString &path, const RestReply &reply)
{
    ZArrayReply answer;
    if (!reply.ok()) {
        answer.errorName = reply.errorName();
        answer.reason = path + QStringLiteral(" failed: ") + reply.reason();
        return answer;
    }
    // A reply that succeeded on the network still fails here when its body is not a JSON array;
    // ok() then returns false.
    answer.array = RestReply::jsonArray(reply.body);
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
