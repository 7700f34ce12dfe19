#pragma once

#include "standingate.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>

class IntegrationApi;

// Whether the window's thread waits on a partner. For one partner of the
// partner list, made as the handler makes it and active against its
// stand-in: the reads the handler asks for (a poll of each kind it has
// switched on, the analytics extraction on a pool thread, and for a 60-day
// source the calculator's read on another), while the stand-in answers at
// once, slowly, or holds its replies until released. Meanwhile the main
// thread's event loop is watched. Each partner runs in a process of its own
// (its drivers, hooks and settings are process-wide).
namespace PartnerStalls {

enum class Mode
{
    Fast, // the stand-in answers at once
    Slow, // every reply waits the given time
    Held  // the given reply (from 1; 0: every reply) waits until the run releases it
};

// What one partner's run found.
struct Outcome
{
    bool ok = false;
    QString failure;
    // The longest the main thread's event loop went without turning while
    // the reads ran, and how long they took in all.
    qint64 longestGapMs = -1;
    qint64 wallMs = -1;
    // The reads run, as "poll", "extraction", "60-day", each with ":ok"
    // or ":failed" after it.
    QStringList reads;
    // Held: while a reply was held, the main thread handled a queued event
    // that read every property the window may bind to.
    bool liveWhileHeld = false;
    // The replies that came to the stand-in's gate during the reads.
    int replies = 0;
};

// One partner's stand-in: started before the partners are made, with the
// settings that make the partner active against it; its gate holds or slows
// every reply. Each partner's file in this folder defines one.
class StandIn
{
public:
    virtual ~StandIn() = default;
    virtual bool start(QString *why) = 0;
    // After the partners are made and have loaded their settings.
    virtual bool madeReady(IntegrationApi *partner, QString *why);
    // The window of the reads.
    virtual QDateTime from() const;
    virtual QDateTime to() const;
    // Whether the partner writes analytics buffer files.
    virtual bool extracts() const { return false; }

    StandInGate gate;
};

// The stand-in of a partner by its published name; null when it has none.
std::unique_ptr<StandIn> standInFor(const QString &publishedName);

// Runs one partner in this process (after TestEnvironment::prepare and the
// application object); amount is the delay of Slow, the reply of Held.
Outcome run(const QString &publishedName, Mode mode, int amount);
// The failure of a held run whose reads ended before the reply to hold.
inline constexpr const char *noReplyHeld = "the stand-in held no reply";

// For the main of a program that runs partners in child processes: with
// "--partner <name> --mode <fast|slow|held> [--amount <n>]" on the command
// line, runs that partner, prints its outcome and ends the process;
// otherwise returns -1 and does nothing.
int childMain();
// Runs one partner in a child process of program (which calls childMain).
Outcome runInChild(const QString &program, const QString &publishedName, Mode mode, int amount, int timeoutMs);

} // namespace PartnerStalls
