// ZApi's reads for the handler's polls and the 60-day calculator.
#include "zapi.h"

#include "zinvoicepoll.h"
#include "zscriptpoll.h"

#include "log/log.h"

#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"

#include <QEventLoop>
#include <QPointer>

#include <chrono>
#include <mutex>

namespace {

// How a read ends for its caller: the records, or why there are none. A
// read that outlives the integration frees its records.
template <typename Outcome, typename Item>
std::function<void(Outcome)> deliver(ZApi *api, const QDateTime &from, const QDateTime &to,
                                     bool ignoreRemoved,
                                     void (IntegrationApi::*complete)(QList<Item *>, bool),
                                     void (IntegrationApi::*failed)(QDateTime, QDateTime, bool, QString))
{
    // The QPointer shows whether the ZApi was destroyed before the read ended. In that case no
    // signal can carry the records away, so they are deleted here.
    const QPointer<ZApi> self(api);
    // from, to and ignoreRemoved are copied in, so the failure signal names the window the caller
    // asked for even when the answer comes much later.
    return [self, from, to, ignoreRemoved, complete, failed](Outcome outcome) {
        if (!self) {
            qDeleteAll(outcome.items);
            return;
        }
        // outcome.ok picks the signal. The complete signal hands outcome.items to its receiver;
        // the failed signal carries only the reason.
        if (outcome.ok)
            emit(self.data()->*complete)(outcome.items, ignoreRemoved);
        else
            emit(self.data()->*failed)(from, to, ignoreRemoved, outcome.reason);
    };
}

// A read that ends before it sends anything still answers after the call
// has returned: the handler asks first and listens then.
void failLater(ZApi *api, const QDateTime &from, const QDateTime &to, bool ignoreRemoved,
               void (IntegrationApi::*failed)(QDateTime, QDateTime, bool, QString), const QString &reason)
{
    // The lambda runs on a later pass of api's event loop, so an early failure reaches the handler
    // the same way as a failure that comes back from the network.
    QMetaObject::invokeMethod(api, [api, from, to, ignoreRemoved, failed, reason] {
        emit(api->*failed)(from, to, ignoreRemoved, reason);
    }, Qt::QueuedConnection);
}

} // namespace

void ZApi::getScripts(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    const QString prefix = logPrefix(QStringLiteral("ZApi::getScripts"), from, to);
    // The GUI thread must not wait behind a calculator's read for long.
    std::unique_lock<QMutex> lock(mutex, std::chrono::milliseconds(pollLockTimeoutMs));
    // If getScriptsSync (or another getScripts) still holds the mutex after pollLockTimeoutMs
    // (1000 ms), the poll is reported as failed and does not wait any longer.
    if (!lock.owns_lock()) {
        log(prefix + QStringLiteral("    TIMED OUT"));
        failLater(this, from, to, ignoreRemoved, &IntegrationApi::getScriptsFailed,
                  QStringLiteral("another script read held the lock"));
        return;
    }
    log(prefix + QStringLiteral("    START"));
    if (!from.isValid()) {
        log(prefix + QStringLiteral("    FAILED: Invalid fromDate"));
        failLater(this, from, to, ignoreRemoved, &IntegrationApi::getScriptsFailed,
                  QStringLiteral("Invalid fromDate"));
        return;
    }
    // The object's own networkManager is used, so the poll's replies are handled on this object's
    // thread. The Poll variant is used here, while getScriptsSync uses Calculator.
    ZScriptPoll::start(this, networkManager, ZScriptMapping::Variant::Poll, prefix, from, to,
                       deliver<ZScriptPoll::Outcome>(this, from, to, ignoreRemoved,
                                                     &IntegrationApi::getScriptsComplete,
                                                     &IntegrationApi::getScriptsFailed));
}

QList<IntegrationItem *> ZApi::getScriptsSync(QDateTime from, QDateTime to,
                                              QNetworkAccessManager *manager, bool *ok)
{
    // There is no time-out here, so a worker waits as long as a poll needs. The mutex is then held
    // until this function returns, across the nested event loop below.
    QMutexLocker locker(&mutex);
    const QString prefix = logPrefix(QStringLiteral("ZApi::getScriptsSync"), from, to);
    log(prefix + QStringLiteral("    START"));
    // ok starts false, so the early return below reports failure. It is set from the outcome only
    // after the poll has finished.
    if (ok)
        *ok = false;
    if (!from.isValid()) {
        log(prefix + QStringLiteral("    FAILED: Invalid fromDate"));
        return {};
    }
    const ZCallManager calls(manager, networkManager, this);
    ZScriptPoll::Outcome outcome;
    // The callback may run inside start itself. A quit() issued before exec() does not stop a
    // later exec(), so without this flag the loop would never return.
    bool finished = false;
    QEventLoop loop;
    // Each request's transfer time-out bounds this wait.
    ZScriptPoll::start(this, calls.get(), ZScriptMapping::Variant::Calculator, prefix, from, to,
                       [&](ZScriptPoll::Outcome result) {
                           outcome = result;
                           finished = true;
                           loop.quit();
                       });
    if (!finished)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (ok)
        *ok = outcome.ok;
    // The caller takes ownership of the returned items.
    return outcome.items;
}

void ZApi::getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    const QString tag = logPrefix(QStringLiteral("ZApi::getInvoices"), from, to);
    log(tag + QStringLiteral("    START"));
    if (!from.isValid()) {
        log(tag + QStringLiteral("    FAILED: Invalid fromDate"));
        failLater(this, from, to, ignoreRemoved, &IntegrationApi::getInvoicesFailed,
                  QStringLiteral("Invalid fromDate"));
        return;
    }
    QString usingLine;
    // apiVersion() comes from the version query made after login. windowQuery builds the invoice
    // window query and may describe its choice in usingLine, which is logged only when it is not
    // empty.
    const QUrlQuery query = ZInvoicePoll::windowQuery(from, to, apiVersion(), &usingLine);
    if (!usingLine.isEmpty())
        log(tag + usingLine);
    // Unlike the script polls, the invoice poll takes no mutex and no network manager argument.
    ZInvoicePoll::start(this, tag, query,
                        deliver<ZInvoicePoll::Outcome>(this, from, to, ignoreRemoved,
                                                       &IntegrationApi::getInvoicesComplete,
                                                       &IntegrationApi::getInvoicesFailed));
}
