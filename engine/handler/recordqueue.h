#pragma once

#include "handler/pollkind.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantMap>

#include <functional>

class IntegrationInvoiceItem;
class IntegrationItem;
class PollRound;
struct PollSettings;

// The record queue: hands each batch a partner delivered to the local
// database's queue procedures, logs every record's answer, tells the peers
// which source IDs were new, modified or deleted (message 37) and how full
// the two queues are (message 34), and reports the batch to its round.
// Records dispensed or received before the epoch date are dropped first.
//
// Main thread. The queue writes and counts run on the database's thread;
// their answers reach this object only while it lives, and a batch's
// records are freed either way.
//
// Failure rule: a record holds its partner's window until the database took
// it. No answer for a record counts as not taken. A record the database
// refused on refusalsBeforeSetAside timer polls in a row is set aside whole
// (SetAsideFile) and no longer holds the window; one that cannot be written
// there still holds it.
class RecordQueue : public QObject
{
    Q_OBJECT
public:
    static constexpr int refusalsBeforeSetAside = 3;

    explicit RecordQueue(const PollSettings &pollSettings, QObject *parent = nullptr);

    // partner is empty for records that came from no read of the handler;
    // round is null for those and for late answers.
    void queuePrescriptions(QList<IntegrationItem *> records, bool ignoreRemoved, QPointer<PollRound> round,
                            const QString &partner);
    void queueInvoices(QList<IntegrationInvoiceItem *> records, bool ignoreRemoved, QPointer<PollRound> round,
                       const QString &partner);
    // The partner's window was read and queued whole: no refusal still runs.
    void forgetRefusals(PollKind kind, const QString &partner);
    // Reads the two queue counts on the database's thread and sends them to
    // the peers (message 34) while the database is authorised; then runs
    // then, if given (also without a database).
    void sendQueueCounts(const std::function<void()> &then = {});

private:
    // Whether a record no longer holds its window: the database took it, or
    // refused it once too often and it is now set aside.
    bool recordLeavesWindow(PollKind kind, const QString &partner, bool countsRefusals, const QString &sourceId,
                            const QVariantMap *result, const QString &header);
    // 34 and the batch's COMPLETE line once the counts are in, then the round.
    void finishBatch(const QString &header, QPointer<PollRound> round, const QString &partner,
                     bool everyRecordTaken);

    const PollSettings &pollSettings;
    // Per kind: how many timer polls in a row refused a record, by partner
    // and source ID ("partner\nsourceID").
    QHash<QString, int> refusals[2];
};
