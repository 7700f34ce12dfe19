#pragma once

#include "core/restreply.h"

#include <QByteArray>
#include <QJsonArray>
#include <QList>
#include <QString>

#include <memory>
#include <optional>

class QNetworkAccessManager;
class QObject;

// A poll step's answer: the body's JSON array, or why there is none.
struct ZArrayReply
{
    std::optional<QJsonArray> array;
    QString errorName;   // the network error's name, or what was wrong with the body
    QString reason;      // for the failure signals

    bool ok() const { return array.has_value(); }
    static ZArrayReply from(const QString &path, const RestReply &reply);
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
