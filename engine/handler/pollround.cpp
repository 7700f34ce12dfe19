#include "handler/pollround.h"

#include "log/logger.h"

PollRound::PollRound(const QDateTime &windowEnd, bool movesBookmark, int answerTimeoutMs,
                     QObject *parent)
    : QObject(parent)
    , m_windowEnd(windowEnd)
    , m_movesBookmark(movesBookmark)
{
    answerTimer.setSingleShot(true);
    connect(&answerTimer, &QTimer::timeout, this, [this] {
        if (Logger *logger = Logger::instance()) {
            QStringList names(waitingFor.begin(), waitingFor.end());
            names.sort();
            logger->write(QStringLiteral("IntegrationHandler: no answer in time from ")
                          + (names.isEmpty() ? QStringLiteral("the database") : names.join(QStringLiteral(", ")))
                          + QStringLiteral("; the window will be read again"));
        }
        finish(false);
    });
    answerTimer.start(answerTimeoutMs);
}

void PollRound::expectAnswerFrom(const QString &integration)
{
    waitingFor.insert(integration);
}

void PollRound::answered(const QString &integration, bool readFailed)
{
    waitingFor.remove(integration);
    if (readFailed)
        failed = true;
    finishIfDone();
}

void PollRound::batchQueued()
{
    ++batchesInDatabase;
}

void PollRound::batchAnswered(bool everyRecordTaken)
{
    --batchesInDatabase;
    if (!everyRecordTaken)
        failed = true;
    finishIfDone();
}

void PollRound::requestsSent()
{
    allSent = true;
    finishIfDone();
}

void PollRound::finishIfDone()
{
    if (allSent && waitingFor.isEmpty() && batchesInDatabase == 0)
        finish(!failed);
}

void PollRound::finish(bool complete)
{
    if (m_finished)
        return;
    m_finished = true;
    answerTimer.stop();
    emit finished(complete);
}
