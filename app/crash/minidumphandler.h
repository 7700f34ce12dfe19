#pragma once

#include <QString>

class QFile;

// Called with the written dump file and the context given at installation.
using CrashCallback = bool (*)(QFile &dumpFile, void *context);

// Installs the process-wide handler that writes a dump into dumpFolder when
// the process crashes and then calls callback. Installing again replaces the
// previous handler.
//
// On Linux the handler catches the fatal signals (SIGSEGV, SIGBUS, SIGFPE,
// SIGILL, SIGABRT, SIGTRAP, SIGSYS) on an alternate stack. Inside the signal
// handler it only writes the dump with async-signal-safe calls; the callback
// runs afterwards on a thread kept waiting for this since installation, while
// the crashed thread waits. The dump is a text file: see crashdumpwriter.h.
// If the dump folder cannot be written the dump goes to the temporary folder.
// If the callback returns (or does not finish within the wait limit), the
// signal's default action ends the process.
void installCrashHandler(const QString &dumpFolder, CrashCallback callback, void *context);

// The status a process ends with after its crash report: 128 + the number of
// the signal that crashed it, as a shell reports a death by that signal
// (1 when no signal is known).
int crashExitStatus();
