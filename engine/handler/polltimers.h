#pragma once

#include "handler/pollkind.h"

#include <QObject>

struct PollSettings;
class QTimer;

// The two poll timers ("prescriptionPollTimer", "invoicePollTimer"): each
// fires the poll of its kind at the stored delay while a peer is connected,
// and about once an hour while none is.
//
// Main thread only; the poll settings are the handler's and outlive this.
// Failure rule: the handler restarts a timer after every poll, whatever the
// poll's outcome, so a failed or skipped poll never stops polling. The
// agent's quit stops both for good.
class PollTimers : public QObject
{
    Q_OBJECT
public:
    PollTimers(const PollSettings &settings, QObject *parent);

    QTimer *timer(PollKind kind) const;
    bool hasPeers() const { return m_hasPeers; }
    // Only a new interval is set: peers coming and going while the interval
    // stays would otherwise put the next poll off again and again.
    void setPeerCount(int connectionsCount);

    void stop(PollKind kind);
    // Starts the timer anew with the interval for the peers now connected.
    void restart(PollKind kind);
    // Starts the timer anew with delayMs (a delay the window just set).
    void startWith(PollKind kind, int delayMs);

private:
    int intervalFor(PollKind kind) const;

    const PollSettings &settings;
    bool m_hasPeers = false;
    QTimer *timers[2] = {nullptr, nullptr};
};
