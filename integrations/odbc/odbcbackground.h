#pragma once

#include "quit/poolwork.h"

#include <QFutureWatcher>
#include <QPointer>
#include <QString>

#include <functional>

// Work of an ODBC partner that waits on a driver for as long as the driver
// likes (a login: some drivers keep no time-out of their own), kept off the
// window's thread. body runs on Qt's global pool under name, so that the
// quit's wait can name it; answer runs on target's thread once body ends,
// unless target has gone by then. body must use nothing of target: it
// captures by value what it needs.
namespace OdbcBackground {

template <typename T>
void run(QObject *target, const QString &name, std::function<T()> body, std::function<void(const T &)> answer)
{
    auto *watcher = new QFutureWatcher<T>();
    const QPointer<QObject> alive(target);
    // The watcher is its own context, so it is freed whatever became of target.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [alive, watcher, answer] {
        watcher->deleteLater();
        if (alive)
            answer(watcher->result());
    });
    watcher->setFuture(PoolWork::run<T>(name, std::move(body)));
}

} // namespace OdbcBackground
