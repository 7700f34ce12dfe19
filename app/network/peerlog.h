#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>

#include <functional>

class QHostAddress;

// Lines about peers, at most one of a kind per address a minute: a host that
// opens and breaks off links by the thousand (or sends garbage) must not
// fill the day log. The first line of a kind about an address in a minute is
// written; the rest are counted, and the next line written, or a summary when
// the minute has passed, says how many were left out.
class PeerLog
{
public:
    static constexpr qint64 windowMs = 60000;
    // Addresses followed at once; the lines of any beyond are counted together.
    static constexpr int maxAddresses = 1024;

    // The process's log of peer lines (GUI thread only).
    static PeerLog &instance();

    enum class Kind { LinkReady, LinkDropped };

    // Writes line (a debug line for a link that became ready, a warning for
    // a dropped one), unless a line of the same kind about the same address
    // went out less than a minute ago.
    void write(Kind kind, const QHostAddress &address, const QString &line);

    // Writes the summaries of minutes that have passed and forgets those
    // minutes; called by write and by a timer of the network manager, so
    // that counts are not lost when a host falls silent.
    void flush();

    // Whether no minute is followed any more: a flush has nothing to come.
    bool isEmpty() const { return entries.isEmpty(); }
    // Called when a line starts the first minute followed, so that the
    // flushing timer runs only while there is one (null: nobody to tell).
    void setFirstEntryHook(std::function<void()> hook) { firstEntry = std::move(hook); }

    // Tests move the clock (null restores it) and start afresh.
    void setClockForTesting(std::function<qint64()> clock);
    void forgetForTesting() { entries.clear(); }

private:
    struct Entry
    {
        qint64 windowStart = 0;
        int suppressed = 0;
    };

    qint64 now() const;
    static void emitLine(const QString &line, bool debug);
    static QString key(Kind kind, const QString &address);

    QHash<QString, Entry> entries;
    std::function<qint64()> clock;
    std::function<void()> firstEntry;
};
