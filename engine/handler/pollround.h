#pragma once

#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

// One poll of one kind over one window, from the requests going out to the
// last record handed to the database. The window counts as read only when
// every integration asked has answered without failure and the database took
// every record it delivered; only then may the stored last update time move
// to the window's end. An integration that never answers makes the round
// fail when the answer time-out runs out.
class PollRound : public QObject
{
    Q_OBJECT
public:
    PollRound(const QDateTime &windowEnd, bool movesBookmark, int answerTimeoutMs,
              QObject *parent = nullptr);

    QDateTime windowEnd() const { return m_windowEnd; }
    bool movesBookmark() const { return m_movesBookmark; }
    bool isFinished() const { return m_finished; }

    void expectAnswerFrom(const QString &integration);
    // The integration's read ended; a failed read fails the round.
    void answered(const QString &integration, bool readFailed);
    // A batch of this round's records went to the database, and came back.
    void batchQueued();
    void batchAnswered(bool everyRecordTaken);
    // Every request is out; the round may finish from now on.
    void requestsSent();

signals:
    // Emitted once; complete is true when the whole window was read and queued.
    void finished(bool complete);

private:
    void finishIfDone();
    void finish(bool complete);

    QDateTime m_windowEnd;
    bool m_movesBookmark = false;
    QSet<QString> waitingFor;
    int batchesInDatabase = 0;
    bool failed = false;
    bool allSent = false;
    bool m_finished = false;
    QTimer answerTimer;
};
