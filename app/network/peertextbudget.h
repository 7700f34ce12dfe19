#pragma once

#include <QList>
#include <QObject>
#include <QPointer>

#include <functional>

// The memory that peers' texts may take at once, across every link: a text
// counts from the moment its length is read until the listeners have had
// it. A link whose next text does not fit stops reading (its peer's bytes
// wait in the network) until room is given back. Without this, 64 links
// sending their largest texts at once hold a gigabyte.
//
// Texts are counted as the memory they take once decoded: at most two bytes
// for every byte on the wire. The last part of the budget is kept for short
// texts (status questions and their answers), so that large ones in flight
// never hold up a short one. GUI thread only.
class PeerTextBudget
{
public:
    // The largest text a peer may send takes half of this, decoded.
    static constexpr qint64 capacityBytes = 64 * 1024 * 1024;
    // A text of at most this many bytes on the wire is short...
    static constexpr qint64 shortTextBytes = 64 * 1024;
    // ...and only short ones may take the last of the budget.
    static constexpr qint64 keptForShortTexts = 8 * 1024 * 1024;

    static PeerTextBudget &instance();

    // Takes bytes for a text if they fit; the caller gives them back.
    bool take(qint64 bytes, bool shortText);
    // Counts a text already in memory, fitting or not.
    void takeAnyway(qint64 bytes);
    // Gives bytes back and wakes every waiting link.
    void giveBack(qint64 bytes);
    // Calls wake once (queued, on owner's thread) when bytes are next given
    // back, unless owner is gone by then.
    void waitForRoom(QObject *owner, std::function<void()> wake);

    qint64 usedBytes() const { return used; }

private:
    struct Waiter
    {
        QPointer<QObject> owner;
        std::function<void()> wake;
    };

    qint64 used = 0;
    QList<Waiter> waiters;
};
