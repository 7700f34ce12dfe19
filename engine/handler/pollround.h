#pragma once

#include <QDateTime>
#include <QMap>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

// One poll of one kind over one window, from the requests going out to the
// last record handed to the database, followed partner by partner. A
// partner's window counts as read only when its read answered without
// failure and the database took (or set aside) every record it delivered;
// only then may that partner's last update time move to the window's end.
// A partner that has not finished when the answer time-out runs out fails
// for this window, and so does one given up: its read was replaced by a
// newer round's, or it counts but could not be asked. Main thread only.
class PollRound : public QObject
{
    Q_OBJECT
public:
    PollRound(const QDateTime &windowEnd, bool movesBookmark, int answerTimeoutMs,
              QObject *parent = nullptr);

    QDateTime windowEnd() const { return m_windowEnd; }
    bool movesBookmark() const { return m_movesBookmark; }
    bool isFinished() const { return m_finished; }
    // Whether the partner was asked and its part of the round is still open.
    bool isWaitingFor(const QString &partner) const;

    void expectAnswerFrom(const QString &partner);
    // The partner's read ended; a failed read fails its part.
    void answered(const QString &partner, bool readFailed);
    // A batch of the partner's records went to the database, and came back.
    void batchQueued(const QString &partner);
    void batchAnswered(const QString &partner, bool everyRecordTaken);
    // The partner's window is not read in this round.
    void giveUp(const QString &partner);
    // Every request is out; the round may finish from now on.
    void requestsSent();

signals:
    // Once per partner asked; complete when its whole window was read and queued.
    void partnerFinished(const QString &partner, bool complete);
    // The answer time-out ran out while these partners were still open; their
    // reads may answer later, for no round.
    void timedOut(const QStringList &partners);
    // Emitted once, after every partner finished; complete when all were.
    void finished(bool complete);

private:
    struct Part
    {
        bool answered = false;
        bool failed = false;
        int batchesInDatabase = 0;
        bool done = false;
    };

    void finishPart(const QString &partner, Part &part);
    void finishIfDone();
    void finish(bool complete);

    QDateTime m_windowEnd;
    bool m_movesBookmark = false;
    QMap<QString, Part> parts;
    bool anyFailed = false;
    bool allSent = false;
    bool m_finished = false;
    QTimer answerTimer;
};
