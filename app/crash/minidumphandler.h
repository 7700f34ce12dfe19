#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

class QFile;

// Called with the written dump file and the context given at installation.
using CrashCallback = bool (*)(QFile &dumpFile, void *context);

// Installs the process-wide handler that writes a dump into dumpFolder when
// the process crashes and then calls callback. Installing again replaces the
// previous handler.
//
// On Linux the handler catches the fatal signals (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS) on an alternate stack. A crashed process
// may have stopped anywhere, inside the allocator or a Qt lock among others,
// so nothing after the fault allocates or calls into Qt: the signal handler
// writes the dump with plain system calls, then starts this program again
// (prepared at installation, started with an async-signal-safe fork and
// exec) with the crash handed over on its command line. That new process
// finds it with handedOverCrash() and calls the callback there; the crashed
// process waits until that process releases it (releaseCrashedProcess()) or
// ends, then ends with crashExitStatus(). If the dump folder cannot be
// written the dump goes to the temporary folder. If the report's process is
// ended by a signal (or neither ends nor releases within the wait limit),
// the signal's default action ends the crashed process.
void installCrashHandler(const QString &dumpFolder, CrashCallback callback, void *context);

// The status a process ends with after its crash report: 128 + the number of
// the signal that crashed it, as a shell reports a death by that signal
// (1 when no signal is known).
int crashExitStatus();

// What a report needs of the crashed process besides its dump. The running
// process keeps these current; the signal handler reads them without a lock.
namespace CrashFacts {
void setStartTime(const QDateTime &start);
void setApplicationState(int state);
// Called inside the signal handler: it may only read a stored number.
void setDatabaseVersionSource(int (*source)());
int databaseVersion();
} // namespace CrashFacts

// A crash handed over by the crashed process to this one to report.
struct HandedOverCrash
{
    QString dumpPath;
    QDateTime startTime;
    QDateTime crashTime;
    int signalNumber = 0;
    int applicationState = 0;
    int databaseVersion = -1;
};

// The crash this process was started to report; none in an ordinary start.
// Called first in main, before anything reads the command line.
std::optional<HandedOverCrash> handedOverCrash(int argc, char **argv);

// From the process that reports a handed-over crash: lets the crashed
// process end and waits, a few seconds at most, until it has, so that a new
// copy does not find it still holding the single-instance lock. Does nothing
// in any other process.
void releaseCrashedProcess();
