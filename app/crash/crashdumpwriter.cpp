/*
 * Formats a crash record straight onto a file descriptor using raw system calls and stack buffers
 * only, because it runs inside a fatal signal handler where allocation and stdio are not allowed.
 * putDecimal and putHex turn numbers into text, fixed tables give the names of signals and codes,
 * and write() emits the fields, registers, backtrace and memory map in a fixed order. prepare() is
 * meant to be called once, before any handler can fire.
 */
#include "crash/crashdumpwriter.h"

#ifdef Q_OS_UNIX

#include <execinfo.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstring>

namespace {

void put(int fd, const char *text)
{
    // A partial write continues from where it stopped; an error or a zero-byte write drops the
    // rest, as nothing could report it from here.
    size_t left = std::strlen(text);
    while (left > 0) {
        const ssize_t written = ::write(fd, text, left);
        if (written <= 0)
            return;
        text += written;
        left -= size_t(written);
    }
}

void putDecimal(int fd, long long value)
{
    // 24 bytes hold the 20 digits of the largest 64-bit magnitude, a sign and the terminator.
    char buffer[24];
    char *end = buffer + sizeof buffer - 1;
    *end = '\0';
    char *at = end;
    const bool negative = value < 0;
    // Negating in unsigned arithmetic keeps the smallest long long from overflowing; -42 gives
    // magnitude 42, which is written backwards as '2', then '4', then '-', and the do loop still
    // prints '0' for zero.
    unsigned long long magnitude = negative ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    do {
        *--at = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (negative)
        *--at = '-';
    put(fd, at);
}

void putHex(int fd, unsigned long long value)
{
    char buffer[19] = "0x";
    for (int i = 0; i < 16; ++i)
        buffer[2 + i] = "0123456789abcdef"[(value >> (60 - 4 * i)) & 0xf];
    buffer[18] = '\0';
    put(fd, buffer);
}

void putField(int fd, const char *name, long long value, const char *extra = nullptr)
{
    put(fd, name);
    putDecimal(fd, value);
    if (extra) {
        put(fd, " ");
        put(fd, extra);
    }
    put(fd, "\n");
}

const char *signalName(int signalNumber)
{
    switch (signalNumber) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGABRT: return "SIGABRT";
    case SIGTRAP: return "SIGTRAP";
    case SIGSYS: return "SIGSYS";
    default: return "";
    }
}

const char *codeName(int signalNumber, int code)
{
    // SI_USER, SI_QUEUE and SI_TKILL mean the same for every signal, so they are checked first;
    // the other codes reuse the same small numbers across signals, so the signal number picks the
    // table.
    switch (code) {
    case SI_USER: return "SI_USER";
    case SI_QUEUE: return "SI_QUEUE";
    case SI_TKILL: return "SI_TKILL";
    default: break;
    }
    if (signalNumber == SIGSEGV) {
        if (code == SEGV_MAPERR) return "SEGV_MAPERR";
        if (code == SEGV_ACCERR) return "SEGV_ACCERR";
    } else if (signalNumber == SIGBUS) {
        if (code == BUS_ADRALN) return "BUS_ADRALN";
        if (code == BUS_ADRERR) return "BUS_ADRERR";
        if (code == BUS_OBJERR) return "BUS_OBJERR";
    } else if (signalNumber == SIGFPE) {
        if (code == FPE_INTDIV) return "FPE_INTDIV";
        if (code == FPE_INTOVF) return "FPE_INTOVF";
        if (code == FPE_FLTDIV) return "FPE_FLTDIV";
    } else if (signalNumber == SIGILL) {
        if (code == ILL_ILLOPC) return "ILL_ILLOPC";
        if (code == ILL_ILLOPN) return "ILL_ILLOPN";
    }
    // An unknown code gives an empty name, and putField then still writes a trailing space.
    return "";
}

void putRegisters(int fd, const void *ucontext)
{
    // Without a context, or on other architectures, no register line is written.
    if (!ucontext)
        return;
    const auto *context = static_cast<const ucontext_t *>(ucontext);
#if defined(__x86_64__)
    put(fd, "pc: ");
    putHex(fd, (unsigned long long)context->uc_mcontext.gregs[REG_RIP]);
    put(fd, "  sp: ");
    putHex(fd, (unsigned long long)context->uc_mcontext.gregs[REG_RSP]);
    put(fd, "\n");
#elif defined(__aarch64__)
    put(fd, "pc: ");
    putHex(fd, (unsigned long long)context->uc_mcontext.pc);
    put(fd, "  sp: ");
    putHex(fd, (unsigned long long)context->uc_mcontext.sp);
    put(fd, "\n");
#else
    Q_UNUSED(context)
#endif
}

void copyFile(int fd, const char *path)
{
    const int source = ::open(path, O_RDONLY | O_CLOEXEC);
    if (source < 0)
        return;
    char buffer[4096];
    ssize_t got;
    while ((got = ::read(source, buffer, sizeof buffer)) > 0) {
        // A short or failed write stops the copy; the source is closed either way.
        if (::write(fd, buffer, size_t(got)) != got)
            break;
    }
    ::close(source);
}

} // namespace

namespace CrashDumpWriter {

void prepare()
{
    void *frames[4];
    backtrace(frames, 4);
}

void write(int fd, int signalNumber, const siginfo_t *info, const void *ucontext)
{
    put(fd, "Tavrin Integration crash dump\n");
    put(fd, "version: " TAVRIN_APP_VERSION "\n");
    putField(fd, "pid: ", ::getpid());
    putField(fd, "thread: ", ::syscall(SYS_gettid));
    putField(fd, "signal: ", signalNumber, signalName(signalNumber));
    if (info) {
        putField(fd, "code: ", info->si_code, codeName(signalNumber, info->si_code));
        // Sent by another process the signal has a sender and no faulting address.
        if (info->si_code <= 0) {
            putField(fd, "sender: ", info->si_pid);
        } else {
            put(fd, "address: ");
            putHex(fd, (unsigned long long)(quintptr)info->si_addr);
            put(fd, "\n");
        }
    }
    putRegisters(fd, ucontext);

    put(fd, "backtrace:\n");
    void *frames[64];
    // This takes at most 64 frames, the innermost ones; backtrace_symbols_fd writes them straight
    // to the descriptor, without the allocation that backtrace_symbols needs.
    const int count = backtrace(frames, 64);
    backtrace_symbols_fd(frames, count, fd);

    put(fd, "modules:\n");
    // The map is copied last, so if it fails, every earlier field is already in the file.
    copyFile(fd, "/proc/self/maps");
}

} // namespace CrashDumpWriter

#endif
