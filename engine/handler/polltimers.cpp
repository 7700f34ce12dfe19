/*
 * Owns the prescription and invoice timers as children of this object and chooses each one's
 * interval by whether a peer is connected: the stored delay with peers, the fixed hourly fallback
 * without. Callers stop a timer, restart it at that interval, or start it with a delay of their
 * own. Once the quit signal is raised, both timers are stopped and neither start call does
 * anything.
 */
#include "handler/polltimers.h"

#include "handler/pollsettings.h"
#include "quit/quitsignal.h"

#include <QTimer>

PollTimers::PollTimers(const PollSettings &settings, QObject *parent)
    : QObject(parent)
    , settings(settings)
{
    timers[kindIndex(PollKind::Prescriptions)] = new QTimer(this);
    timers[kindIndex(PollKind::Prescriptions)]->setObjectName(QStringLiteral("prescriptionPollTimer"));
    timers[kindIndex(PollKind::Invoices)] = new QTimer(this);
    timers[kindIndex(PollKind::Invoices)]->setObjectName(QStringLiteral("invoicePollTimer"));
    // The quit handler stops both timers; restart and startWith check the same signal, so nothing
    // starts them again afterwards.
    QuitAware::onRaised(this, [this] {
        stop(PollKind::Prescriptions);
        stop(PollKind::Invoices);
    });
}

QTimer *PollTimers::timer(PollKind kind) const
{
    return timers[kindIndex(kind)];
}

int PollTimers::intervalFor(PollKind kind) const
{
    if (kind == PollKind::Prescriptions) {
        // PollSettings::load reads each delay with the int maximum as its upper bound, so this
        // cast keeps the value.
        return m_hasPeers ? int(settings.prescriptionPollDelayMillisec)
                          : PollSettings::prescriptionIntervalWithoutPeersMs;
    }
    return m_hasPeers ? int(settings.invoicePollDelayMillisec) : PollSettings::invoiceIntervalWithoutPeersMs;
}

void PollTimers::setPeerCount(int connectionsCount)
{
    m_hasPeers = connectionsCount > 0;
    for (PollKind kind : {PollKind::Prescriptions, PollKind::Invoices}) {
        if (timer(kind)->interval() != intervalFor(kind))
            timer(kind)->setInterval(intervalFor(kind));
    }
}

void PollTimers::stop(PollKind kind)
{
    timer(kind)->stop();
}

void PollTimers::restart(PollKind kind)
{
    if (QuitSignal::isRaised())
        return;
    timer(kind)->start(intervalFor(kind));
}

void PollTimers::startWith(PollKind kind, int delayMs)
{
    if (QuitSignal::isRaised())
        return;
    timer(kind)->start(delayMs);
}
