/*
 * Tracks one round partner by partner. Each part records whether the read answered, whether it
 * failed and how many batches still wait in the database, and it is done once finished or given
 * up. Every event goes through finishIfDone, which finishes the ready parts and, once requestsSent
 * was called, ends the round when every part is done. The answer timer starts at construction;
 * when it runs out it ends the round early and fails whatever is still open.
 */
#include "handler/pollround.h"

#include "log/log.h"

PollRound::PollRound(const QDateTime &windowEnd, bool movesBookmark, int answerTimeoutMs,
                     QObject *parent)
    : QObject(parent)
    , m_windowEnd(windowEnd)
    , m_movesBookmark(movesBookmark)
{
    answerTimer.setSingleShot(true);
    connect(&answerTimer, &QTimer::timeout, this, [this] {
        QStringList open;
        for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
            if (!it->done)
                open << it.key();
        }
        log(QStringLiteral("IntegrationHandler: no answer in time from ")
            + (open.isEmpty() ? QStringLiteral("the database") : open.join(QStringLiteral(", ")))
            + QStringLiteral("; the window will be read again"));
        // Emitted while those parts are still open, so isWaitingFor still holds for them in the
        // receivers.
        emit timedOut(open);
        for (const QString &partner : qAsConst(open)) {
            Part &part = parts[partner];
            part.failed = true;
            finishPart(partner, part);
        }
        finish(false);
    });
    answerTimer.start(answerTimeoutMs);
}

bool PollRound::isWaitingFor(const QString &partner) const
{
    const auto it = parts.constFind(partner);
    return !m_finished && it != parts.cend() && !it->done;
}

void PollRound::expectAnswerFrom(const QString &partner)
{
    parts.insert(partner, Part{});
}

void PollRound::answered(const QString &partner, bool readFailed)
{
    if (!isWaitingFor(partner))
        return;
    Part &part = parts[partner];
    part.answered = true;
    part.failed = part.failed || readFailed;
    finishIfDone();
}

void PollRound::batchQueued(const QString &partner)
{
    if (isWaitingFor(partner))
        ++parts[partner].batchesInDatabase;
}

void PollRound::batchAnswered(const QString &partner, bool everyRecordTaken)
{
    if (!isWaitingFor(partner))
        return;
    Part &part = parts[partner];
    // Example: a read that answered with two batches queued stays open until both batches come
    // back; a batch that left a record untaken fails the part.
    --part.batchesInDatabase;
    part.failed = part.failed || !everyRecordTaken;
    finishIfDone();
}

void PollRound::giveUp(const QString &partner)
{
    if (!isWaitingFor(partner))
        return;
    Part &part = parts[partner];
    part.failed = true;
    // The part ends at once, even with batches still in the database.
    finishPart(partner, part);
    finishIfDone();
}

void PollRound::requestsSent()
{
    allSent = true;
    finishIfDone();
}

void PollRound::finishPart(const QString &partner, Part &part)
{
    part.done = true;
    anyFailed = anyFailed || part.failed;
    emit partnerFinished(partner, !part.failed);
}

void PollRound::finishIfDone()
{
    if (m_finished)
        return;
    // Collected first: a receiver of partnerFinished may reach this round again.
    QStringList ready;
    for (auto it = parts.cbegin(); it != parts.cend(); ++it) {
        if (!it->done && it->answered && it->batchesInDatabase == 0)
            ready << it.key();
    }
    for (const QString &partner : qAsConst(ready))
        finishPart(partner, parts[partner]);
    // Until every request is out, the parts finished so far cannot end the round; otherwise a
    // partner given up early in startRound would finish it before later partners were added. With
    // no parts at all, requestsSent ends the round as complete.
    if (!allSent)
        return;
    for (const Part &part : qAsConst(parts)) {
        if (!part.done)
            return;
    }
    finish(!anyFailed);
}

void PollRound::finish(bool complete)
{
    if (m_finished)
        return;
    m_finished = true;
    answerTimer.stop();
    emit finished(complete);
}
