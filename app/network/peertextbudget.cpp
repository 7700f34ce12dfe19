#include "network/peertextbudget.h"

#include <QTimer>

#include <algorithm>
#include <utility>

PeerTextBudget &PeerTextBudget::instance()
{
    static PeerTextBudget budget;
    return budget;
}

bool PeerTextBudget::take(qint64 bytes, bool shortText)
{
    const qint64 limit = shortText ? capacityBytes : capacityBytes - keptForShortTexts;
    if (used + bytes > limit)
        return false;
    takeAnyway(bytes);
    return true;
}

void PeerTextBudget::takeAnyway(qint64 bytes)
{
    used += bytes;
}

void PeerTextBudget::giveBack(qint64 bytes)
{
    used = qMax<qint64>(0, used - bytes);
    // All of them, in the order they came: each tries again, and one that
    // still does not fit waits anew. Queued, so that no link reads inside
    // another's turn.
    const QList<Waiter> woken = std::exchange(waiters, {});
    for (const Waiter &waiter : woken) {
        if (waiter.owner)
            QTimer::singleShot(0, waiter.owner.data(), waiter.wake);
    }
}

void PeerTextBudget::waitForRoom(QObject *owner, std::function<void()> wake)
{
    for (const Waiter &waiter : qAsConst(waiters)) {
        if (waiter.owner == owner)
            return;
    }
    waiters.erase(std::remove_if(waiters.begin(), waiters.end(), [](const Waiter &w) { return !w.owner; }),
                  waiters.end());
    waiters.append({owner, std::move(wake)});
}
