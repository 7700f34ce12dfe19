#pragma once

#include "core/integrationregistry.h"
#include "handler/lastupdatetimes.h"
#include "handler/pollkind.h"
#include "handler/readqueue.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class IntegrationApi;
class PollRound;
class QSettings;
class RecordQueue;
struct PollSettings;

// The poll rounds: asks every partner that the user switched on, that is
// active (or able to become so) and wants the kind for its window, one read per partner at
// a time (ReadQueue), hands what each read delivers to the record queue and
// follows the round (PollRound) to its end. A timer's round reads each
// partner from its own last update time, moved back by the kind's buffer,
// and moves that time to the window's end when the partner's window was
// read and queued whole; the shared time settles on the earliest of the
// partners that count. A round a peer or a caller asks for moves nothing.
//
// Main thread. The integrations read on pool threads and answer through
// their signals, received here. Nothing waits on the database: when it is
// not authorised one handshake runs off the main thread first.
//
// A partner switched on but not active is tested first (refreshActive).
// Its test answers off this thread: the round waits for that answer (as it
// waits for a read, within the answer time-out), then asks the partner if
// it became active and gives it up if not.
//
// Failure rule: a failed read, an answer past the answer time-out, a read
// replaced by a newer round's and a partner that counts but cannot be asked
// all fail that partner's window, which is then asked again from where it
// stood; the other partners move on. A failed handshake skips the poll.
class PollRounds : public QObject
{
    Q_OBJECT
public:
    // A backstop for an answer lost to a fault, not a bound on a slow read:
    // every partner's read ends itself (a silent or trickling reply, a login
    // or SOAP call past its own bound), and one that keeps arriving over a
    // slow line must finish and move its window. So it lies beyond the
    // longest single call a partner may make (a SOAP call's 30 minutes).
    static constexpr int defaultAnswerTimeoutMs = 3600000;

    PollRounds(const IntegrationRegistry &integrations, QSettings *settings, const PollSettings &pollSettings,
               RecordQueue &queue, QObject *parent = nullptr);

    // Takes the integration's read answers (an empty list queues nothing
    // but still answers for its window).
    void connectIntegration(const QString &key, IntegrationApi *integration);

    // Starts a round once the database is authorised (a handshake first when
    // it is not); started then receives the round, or null when the poll
    // was skipped. Never calls started inside a handshake on this thread.
    void poll(PollKind kind, QDateTime from, QDateTime to, bool ignoreRemoved, bool movesLastUpdate,
              const std::function<void(PollRound *)> &started = {});

    LastUpdateTimes lastUpdateTimes(PollKind kind) const;
    // Past this an integration that was asked and has not answered counts as
    // failed for the window (its records still get queued when they come).
    void setAnswerTimeout(int milliseconds) { answerTimeoutMs = milliseconds; }

signals:
    // The end of one round: complete when its whole window was read and
    // queued (a timer's round then moved the last update time).
    void finished(PollKind kind, bool complete);

private:
    template <typename Item>
    using QueueMember = void (RecordQueue::*)(QList<Item *>, bool, QPointer<PollRound>, const QString &);
    template <typename Item>
    void connectReads(const QString &key, IntegrationApi *integration, PollKind kind,
                      void (IntegrationApi::*complete)(QList<Item *>, bool),
                      void (IntegrationApi::*failed)(QDateTime, QDateTime, bool, QString), QueueMember<Item> queue);
    PollRound *startRound(PollKind kind, QDateTime from, QDateTime to, bool ignoreRemoved, bool movesLastUpdate);
    static bool wants(PollKind kind, const IntegrationApi &integration);
    // The partners whose own times make up the shared one: switched on,
    // with that kind switched on.
    QStringList countedPartners(PollKind kind) const;
    // Logs once when a counted partner starts or stops being held back.
    void noteHeld(PollKind kind, const QString &partner, bool held, const LastUpdateTimes &times);
    void partnerWindowFinished(PollKind kind, const QString &partner, const QDateTime &windowEnd, bool complete);
    void requestRead(PollKind kind, const QString &key, IntegrationApi *integration, const ReadQueue::Read &read);
    void startRead(PollKind kind, const QString &key, IntegrationApi *integration, const ReadQueue::Read &read);
    // The round an answer of the partner counts for: null for a late answer
    // or one whose round no longer waits for it.
    QPointer<PollRound> takeAnswer(PollKind kind, const QString &key,
                                   const std::optional<ReadQueue::Window> &failedWindow);
    void startNextRead(PollKind kind, const QString &key);
    // The round asks the partner once its connection test has answered.
    void awaitConnectionTest(PollKind kind, const QString &key, const ReadQueue::Read &read);
    void connectionTestAnswered(PollKind kind, const QString &key);
    void roundFinished(PollRound *round, PollKind kind, bool complete);

    const IntegrationRegistry &integrations;
    QSettings *settings;
    const PollSettings &pollSettings;
    RecordQueue &queue;
    int answerTimeoutMs = defaultAnswerTimeoutMs;
    // Per kind, per integration key: its reads, one in flight at a time.
    QHash<QString, ReadQueue> readQueues[2];
    // Per kind: the counted partners held back.
    QSet<QString> heldPartners[2];
    // Per kind, per integration key: the reads of the rounds waiting for its
    // connection test.
    QHash<QString, QList<ReadQueue::Read>> testWaits[2];
};
