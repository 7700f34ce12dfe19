/*
 * Rate-limits lines about peers. write() keys each address by kind and shown address, emits the
 * first line of a window and only counts the rest. flush() reports the counts of windows that have
 * ended and drops those entries. Once entries reaches maxAddresses and a flush frees none, new
 * addresses share one key.
 */
#include "network/peerlog.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QHostAddress>

namespace {

const QString otherAddresses = QStringLiteral("other addresses");

QString shownAddress(const QHostAddress &address)
{
    return address.toString().remove(QStringLiteral("::ffff:"));
}

QString suppressedNote(int count, const QString &address)
{
    return QStringLiteral(" (%1 more line%2 about %3 left out in the minute before)")
        .arg(count).arg(count == 1 ? QString() : QStringLiteral("s"), address);
}

} // namespace

PeerLog &PeerLog::instance()
{
    static PeerLog log;
    return log;
}

void PeerLog::setClockForTesting(std::function<qint64()> testClock)
{
    clock = std::move(testClock);
}

qint64 PeerLog::now() const
{
    if (clock)
        return clock();
    // Started on first use, so times are monotonic milliseconds since then and do not follow
    // wall-clock changes.
    static QElapsedTimer monotonic;
    if (!monotonic.isValid())
        monotonic.start();
    return monotonic.elapsed();
}

void PeerLog::emitLine(const QString &line, bool debug)
{
    if (debug)
        qDebug().noquote() << line;
    else
        qWarning().noquote() << line;
}

QString PeerLog::key(Kind kind, const QString &address)
{
    // The one-letter prefix keeps the two kinds apart for one address. flush() reads it back with
    // startsWith('r') and strips it with mid(1).
    return (kind == Kind::LinkReady ? QStringLiteral("r") : QStringLiteral("d")) + address;
}

void PeerLog::write(Kind kind, const QHostAddress &address, const QString &line)
{
    const bool debug = kind == Kind::LinkReady;
    const qint64 at = now();
    QString shownKey = shownAddress(address);
    // A new address arriving at a full table first flushes expired entries. Only if that frees
    // nothing does it fall under the shared key.
    if (!entries.contains(key(kind, shownKey)) && entries.size() >= maxAddresses) {
        flush();
        if (entries.size() >= maxAddresses)
            shownKey = otherAddresses;
    }
    const QString key = PeerLog::key(kind, shownKey);
    auto it = entries.find(key);
    // For example, for a window started at 10000, a line at 69999 is only counted, while one at
    // 70000 is written.
    if (it != entries.end() && at - it->windowStart < windowMs) {
        ++it->suppressed;
        return;
    }
    QString shown = line;
    if (it != entries.end() && it->suppressed > 0)
        shown += suppressedNote(it->suppressed, shownKey);
    const bool wasEmpty = entries.isEmpty();
    // Replaces any expired entry, opening a new window with a zero count.
    entries.insert(key, Entry{at, 0});
    emitLine(shown, debug);
    // The hook fires only on the change from empty to non-empty.
    if (wasEmpty && firstEntry)
        firstEntry();
}

void PeerLog::flush()
{
    const qint64 at = now();
    for (auto it = entries.begin(); it != entries.end();) {
        if (at - it->windowStart < windowMs) {
            ++it;
            continue;
        }
        if (it->suppressed > 0)
            emitLine(QStringLiteral("Connection: %1 more line%2 about %3 left out in the last minute")
                         .arg(it->suppressed)
                         .arg(it->suppressed == 1 ? QString() : QStringLiteral("s"), it.key().mid(1)),
                     it.key().startsWith(QLatin1Char('r')));
        // erase returns the next iterator, so removing entries does not skip any.
        it = entries.erase(it);
    }
}
