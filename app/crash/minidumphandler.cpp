#include "crash/minidumphandler.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <atomic>
#include <cstring>

#ifdef Q_OS_UNIX
#include "crash/crashdumpwriter.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>
#endif

namespace {

struct CrashHookHolder
{
    QString dumpFolder;
    CrashCallback callback = nullptr;
    void *context = nullptr;
};

std::atomic<CrashHookHolder *> g_holder{nullptr};

// The callback's side of a written dump, as the exception handler's minidump
// callback: no dump, no report.
[[maybe_unused]] bool onMinidumpWritten(const QString &dumpPath, bool succeeded)
{
    CrashHookHolder *holder = g_holder.load();
    if (!succeeded || !holder || !holder->callback)
        return false;
    QFile dumpFile(dumpPath);
    return holder->callback(dumpFile, holder->context);
}

#ifdef Q_OS_UNIX

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t alternateStackSize = 256 * 1024;
// Four uploads, each with its own time-out, fit well inside this.
constexpr int callbackWaitLimitMs = 180 * 1000;

// Everything the signal handler touches is prepared at installation.
char g_dumpPath[2][4096];          // the dump folder's file, then the temporary folder's
std::atomic<int> g_crashState{0};  // 0 idle, 1 a crash is being reported
std::atomic<long> g_reporterThreadId{0};
std::atomic<int> g_crashSignal{0};
int g_requestPipe[2] = {-1, -1};   // signal handler -> reporter: index of the dump path
int g_donePipe[2] = {-1, -1};      // reporter -> signal handler: the callback returned

void setPath(char (&target)[4096], const QString &path)
{
    const QByteArray bytes = QFile::encodeName(path);
    const size_t length = qMin(size_t(bytes.size()), sizeof target - 1);
    std::memcpy(target, bytes.constData(), length);
    target[length] = '\0';
}

void blockFatalSignals(int how, sigset_t *previous)
{
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : fatalSignals)
        sigaddset(&set, signalNumber);
    pthread_sigmask(how, &set, previous);
}

[[noreturn]] void endWithDefaultAction(int signalNumber)
{
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signalNumber, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signalNumber);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);
}

void waitForReporter()
{
    pollfd done = {g_donePipe[0], POLLIN, 0};
    while (::poll(&done, 1, callbackWaitLimitMs) < 0 && errno == EINTR) {
    }
}

void onFatalSignal(int signalNumber, siginfo_t *info, void *ucontext)
{
    // A signal sent by another process (kill) carries a code of 0 or less;
    // returning from it is harmless, returning from a fault is not.
    const bool sentFromOutside = info && info->si_code <= 0;
    int idle = 0;
    if (!g_crashState.compare_exchange_strong(idle, 1)) {
        if (sentFromOutside)
            return;
        if (::syscall(SYS_gettid) == g_reporterThreadId.load())
            endWithDefaultAction(signalNumber);   // the report itself crashed
        waitForReporter();                        // another thread: the report ends the process
        endWithDefaultAction(signalNumber);
    }

    const int saved = errno;
    g_crashSignal = signalNumber;
    char which = 0;
    int fd = ::open(g_dumpPath[0], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        which = 1;
        fd = ::open(g_dumpPath[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        endWithDefaultAction(signalNumber);
    CrashDumpWriter::write(fd, signalNumber, info, ucontext);
    ::close(fd);

    if (::write(g_requestPipe[1], &which, 1) == 1)
        waitForReporter();
    errno = saved;
    endWithDefaultAction(signalNumber);
}

// Waits from installation on for the one crash it reports; ordinary Qt code
// may run here, unlike in the signal handler.
void reporterThread()
{
    g_reporterThreadId = ::syscall(SYS_gettid);
    char which = 0;
    ssize_t got;
    while ((got = ::read(g_requestPipe[0], &which, 1)) < 0 && errno == EINTR) {
    }
    if (got != 1)
        return;
    // A fault while reporting must reach the handler, which then ends the process.
    blockFatalSignals(SIG_UNBLOCK, nullptr);
    onMinidumpWritten(QFile::decodeName(g_dumpPath[which == 0 ? 0 : 1]), true);
    const char done = 1;
    [[maybe_unused]] ssize_t written = ::write(g_donePipe[1], &done, 1);
}

bool makePipe(int (&fds)[2])
{
    return ::pipe2(fds, O_CLOEXEC) == 0;
}

void armSignalHandlers()
{
    if (g_requestPipe[0] >= 0)
        return;
    if (!makePipe(g_requestPipe) || !makePipe(g_donePipe))
        return;
    CrashDumpWriter::prepare();

    // The reporter starts with the fatal signals blocked, so a signal sent to
    // the process is never delivered to the thread that must report it.
    sigset_t previous;
    blockFatalSignals(SIG_BLOCK, &previous);
    std::thread(reporterThread).detach();
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);

    // A stack overflow leaves no stack for the handler: give it one of its own.
    stack_t alternate = {};
    alternate.ss_sp = new char[alternateStackSize];
    alternate.ss_size = alternateStackSize;
    ::sigaltstack(&alternate, nullptr);

    struct sigaction action = {};
    action.sa_sigaction = onFatalSignal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    for (int signalNumber : fatalSignals)
        ::sigaction(signalNumber, &action, nullptr);
}

#endif

} // namespace

int crashExitStatus()
{
#ifdef Q_OS_UNIX
    const int signalNumber = g_crashSignal.load();
    return signalNumber > 0 ? 128 + signalNumber : 1;
#else
    return 1;
#endif
}

void installCrashHandler(const QString &dumpFolder, CrashCallback callback, void *context)
{
    delete g_holder.exchange(new CrashHookHolder{dumpFolder, callback, context});
#ifdef Q_OS_UNIX
    // Named like a minidump: a fresh identifier per installation.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".dmp");
    setPath(g_dumpPath[0], QDir(dumpFolder).absoluteFilePath(name));
    setPath(g_dumpPath[1], QDir(QDir::tempPath()).absoluteFilePath(name));
    armSignalHandlers();
#endif
}
