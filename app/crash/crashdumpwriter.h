#pragma once

#include <QtGlobal>

#ifdef Q_OS_UNIX
#include <csignal>

// Writes our "dump.dmp": a text record of one fatal signal, made only of
// async-signal-safe calls so it can run inside the signal handler.
//
//   Tavrin Integration crash dump
//   version: 1.13.20
//   pid: 4242
//   thread: 4242
//   signal: 11 SIGSEGV
//   code: 1 SEGV_MAPERR
//   address: 0x0000000000000010  (the faulting address; sent by kill instead:
//                                 "code: 0 SI_USER" and "sender: <pid>")
//   pc: 0x...  sp: 0x...         (x86-64 and AArch64)
//   backtrace:
//   <one line per frame: module(symbol+offset)[address]>
//   modules:
//   <the process's memory map, /proc/self/maps, to symbolise the frames later>
namespace CrashDumpWriter {

// Loads what backtrace() needs now, so the first call inside a signal
// handler does not allocate.
void prepare();

void write(int fd, int signalNumber, const siginfo_t *info, const void *ucontext);

} // namespace CrashDumpWriter
#endif
