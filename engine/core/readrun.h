#pragma once

#include "core/integrationapi.h"
#include "quit/poolwork.h"

#include <QFutureWatcher>
#include <QPointer>

#include <functional>

// The outcome of one read on a worker: the records (owned by whoever takes
// them) or a failure, which must never look like an empty window.
template <typename T>
struct ReadResult
{
    QList<T *> items;
    bool failed = false;
    QString reason;

    static ReadResult failure(const QString &why)
    {
        ReadResult read;
        read.failed = true;
        read.reason = why;
        return read;
    }
};

// The asynchronous run of a polling read, for any integration: body runs on
// Qt's global pool and the integration answers on its own thread with
// exactly one of getScriptsComplete or getScriptsFailed (getInvoicesComplete
// or getInvoicesFailed). body must use nothing of the integration but what
// it captured by value: an integration gone before the read ends gets no
// answer, and the records nobody will take are deleted.
namespace ReadRun {

namespace detail {

template <typename T, typename Answer>
void run(IntegrationApi *integration, std::function<ReadResult<T>()> body, Answer answer)
{
    auto *watcher = new QFutureWatcher<ReadResult<T>>();
    const QPointer<IntegrationApi> target(integration);
    // The watcher is its own context, so it is freed whatever became of the
    // integration.
    QObject::connect(watcher, &QFutureWatcherBase::finished, watcher, [target, watcher, answer]() {
        const ReadResult<T> read = watcher->result();
        watcher->deleteLater();
        if (!target) {
            qDeleteAll(read.items);
            return;
        }
        answer(target.data(), read);
    });
    watcher->setFuture(PoolWork::run<ReadResult<T>>(QStringLiteral("a read of ") + integration->dispensingName(),
                                                      std::move(body)));
}

} // namespace detail

inline void scripts(IntegrationApi *integration, const QDateTime &from, const QDateTime &to,
                    bool ignoreRemoved, std::function<ReadResult<IntegrationItem>()> body)
{
    detail::run<IntegrationItem>(integration, std::move(body),
                                 [from, to, ignoreRemoved](IntegrationApi *api, const ReadResult<IntegrationItem> &read) {
                                     if (read.failed)
                                         emit api->getScriptsFailed(from, to, ignoreRemoved, read.reason);
                                     else
                                         emit api->getScriptsComplete(read.items, ignoreRemoved);
                                 });
}

inline void invoices(IntegrationApi *integration, const QDateTime &from, const QDateTime &to,
                     bool ignoreRemoved, std::function<ReadResult<IntegrationInvoiceItem>()> body)
{
    detail::run<IntegrationInvoiceItem>(
        integration, std::move(body),
        [from, to, ignoreRemoved](IntegrationApi *api, const ReadResult<IntegrationInvoiceItem> &read) {
            if (read.failed)
                emit api->getInvoicesFailed(from, to, ignoreRemoved, read.reason);
            else
                emit api->getInvoicesComplete(read.items, ignoreRemoved);
        });
}

} // namespace ReadRun
