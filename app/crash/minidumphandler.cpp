#include "crash/minidumphandler.h"

#include <QDir>
#include <QFile>
#include <QUuid>

#include <atomic>
#include <cstring>

#ifdef Q_OS_UNIX
#include "crash/crashdumpwriter.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;
#endif

namespace {

struct CrashHookHolder
{
    QString dumpFolder;
    CrashCallback callback = nullptr;
    void *context = nullptr;
};

std::atomic<CrashHookHolder *> g_holder{nullptr};

std::atomic<qint64> g_startMsecs{0};
std::atomic<int> g_applicationState{0};
std::atomic<int (*)()> g_databaseVersion{nullptr};
std::atomic<int> g_crashSignal{0};

// The callback's side of a written dump, as the exception handler's minidump
// callback: no dump, no report. Where the report runs inside the crashed
// process (the Windows form).
[[maybe_unused]] bool onMinidumpWritten(const QString &dumpPath, bool succeeded)
{
    CrashHookHolder *holder = g_holder.load();
    if (!succeeded || !holder || !holder->callback)
        return false;
    QFile dumpFile(dumpPath);
    return holder->callback(dumpFile, holder->context);
}

#ifdef Q_OS_UNIX

const char handOverMark[] = "-reportCrashOf";

constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};
constexpr size_t alternateStackSize = 256 * 1024;
// The report's process releases this one once the report's files are
// written, before any upload: local writes fit well inside this.
constexpr int reportWaitLimitMs = 30 * 1000;
constexpr int crashedProcessEndLimitMs = 10 * 1000;

// Everything the signal handler touches is prepared at installation.
constexpr size_t pathSize = 4096;
constexpr size_t numberSize = 24;
char g_dumpPath[2][pathSize];          // the dump folder's file, then the temporary folder's
char g_programPath[pathSize];
enum HandOverNumber { startArg, crashArg, signalArg, stateArg, databaseArg, channelArg, numberCount };
char g_numbers[numberCount][numberSize];
// program, mark, dump path, the numbers, end
char *g_arguments[3 + numberCount + 1];
std::atomic<int> g_crashState{0};      // 0 idle, 1 a crash is being reported
std::atomic<long> g_handlingThread{0};
// The report's process -> the crashed one: the report is done. A socket, so
// that a write after the crashed process has gone raises no SIGPIPE.
int g_channel[2] = {-1, -1};

// In the process that reports: its end of the channel and the crashed process.
int g_releaseChannel = -1;
pid_t g_crashedProcess = 0;

void setPath(char (&target)[pathSize], const QByteArray &bytes)
{
    const size_t length = qMin(size_t(bytes.size()), sizeof target - 1);
    std::memcpy(target, bytes.constData(), length);
    target[length] = '\0';
}

void putNumber(char (&target)[numberSize], long long value)
{
    char digits[numberSize];
    int count = 0;
    unsigned long long magnitude = value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
    do {
        digits[count++] = char('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    int at = 0;
    if (value < 0)
        target[at++] = '-';
    while (count > 0)
        target[at++] = digits[--count];
    target[at] = '\0';
}

long long monotonicMs()
{
    timespec now = {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000;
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

// Starts the report's process and waits until it releases this one. Only
// async-signal-safe calls: this runs inside the signal handler.
bool handOver(int signalNumber, int dumpIndex)
{
    if (g_channel[0] < 0)
        return false;
    timespec now = {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    putNumber(g_numbers[crashArg], (long long)now.tv_sec * 1000 + now.tv_nsec / 1000000);
    putNumber(g_numbers[startArg], g_startMsecs.load());
    putNumber(g_numbers[signalArg], signalNumber);
    putNumber(g_numbers[stateArg], g_applicationState.load());
    int (*databaseVersion)() = g_databaseVersion.load();
    putNumber(g_numbers[databaseArg], databaseVersion ? databaseVersion() : -1);
    g_arguments[2] = g_dumpPath[dumpIndex];

    // _Fork runs no fork handlers, so it waits for no lock that the crashed
    // process may hold (the allocator's among them).
    const pid_t child = ::_Fork();
    if (child == 0) {
        // A new process starts with no signal blocked; the handler has the
        // crash's signal blocked, and exec would keep it so.
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        ::fcntl(g_channel[1], F_SETFD, 0);
        ::execve("/proc/self/exe", g_arguments, environ);
        ::_exit(127);
    }
    ::close(g_channel[1]);
    if (child < 0)
        return false;

    // One byte: released. The end of the stream: the report's process has
    // ended; it reported unless a signal ended it.
    const long long deadline = monotonicMs() + reportWaitLimitMs;
    for (;;) {
        const long long left = deadline - monotonicMs();
        if (left <= 0)
            return false;
        pollfd released = {g_channel[0], POLLIN, 0};
        const int ready = ::poll(&released, 1, int(left));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return false;
        char done = 0;
        if (::read(g_channel[0], &done, 1) == 1)
            return true;
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        return WIFEXITED(status);
    }
}

void onFatalSignal(int signalNumber, siginfo_t *info, void *ucontext)
{
    // A signal sent by another process (kill) carries a code of 0 or less;
    // returning from it is harmless, returning from a fault is not.
    const bool sentFromOutside = info && info->si_code <= 0;
    const long thread = ::syscall(SYS_gettid);
    int idle = 0;
    if (!g_crashState.compare_exchange_strong(idle, 1)) {
        if (sentFromOutside)
            return;
        if (thread == g_handlingThread.load())
            endWithDefaultAction(signalNumber);   // the handler itself faulted
        // Another thread: the report under way ends the process.
        for (;;)
            ::pause();
    }
    g_handlingThread = thread;
    g_crashSignal = signalNumber;

    int dumpIndex = 0;
    int fd = ::open(g_dumpPath[0], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) {
        dumpIndex = 1;
        fd = ::open(g_dumpPath[1], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    }
    if (fd < 0)
        endWithDefaultAction(signalNumber);
    CrashDumpWriter::write(fd, signalNumber, info, ucontext);
    ::close(fd);

    if (handOver(signalNumber, dumpIndex))
        ::_exit(128 + signalNumber);
    endWithDefaultAction(signalNumber);
}

void prepareHandOver()
{
    char program[pathSize];
    const ssize_t length = ::readlink("/proc/self/exe", program, sizeof program - 1);
    if (length <= 0)
        return;
    program[length] = '\0';
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, g_channel) != 0)
        return;
    std::memcpy(g_programPath, program, size_t(length) + 1);
    putNumber(g_numbers[channelArg], g_channel[1]);
    g_arguments[0] = g_programPath;
    g_arguments[1] = const_cast<char *>(handOverMark);
    for (int i = 0; i < numberCount; ++i)
        g_arguments[3 + i] = g_numbers[i];
    g_arguments[3 + numberCount] = nullptr;
}

void armSignalHandlers()
{
    if (g_programPath[0])
        return;
    prepareHandOver();
    CrashDumpWriter::prepare();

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
    const int signalNumber = g_crashSignal.load();
    return signalNumber > 0 ? 128 + signalNumber : 1;
}

void installCrashHandler(const QString &dumpFolder, CrashCallback callback, void *context)
{
    delete g_holder.exchange(new CrashHookHolder{dumpFolder, callback, context});
#ifdef Q_OS_UNIX
    // Named like a minidump: a fresh identifier per installation.
    const QString name = QUuid::createUuid().toString(QUuid::WithoutBraces) + QStringLiteral(".dmp");
    setPath(g_dumpPath[0], QFile::encodeName(QDir(dumpFolder).absoluteFilePath(name)));
    setPath(g_dumpPath[1], QFile::encodeName(QDir(QDir::tempPath()).absoluteFilePath(name)));
    armSignalHandlers();
#endif
}

namespace CrashFacts {

void setStartTime(const QDateTime &start)
{
    g_startMsecs = start.toMSecsSinceEpoch();
}

void setApplicationState(int state)
{
    g_applicationState = state;
}

void setDatabaseVersionSource(int (*source)())
{
    g_databaseVersion = source;
}

int databaseVersion()
{
    int (*source)() = g_databaseVersion.load();
    return source ? source() : -1;
}

} // namespace CrashFacts

std::optional<HandedOverCrash> handedOverCrash(int argc, char **argv)
{
#ifdef Q_OS_UNIX
    if (argc != 3 + numberCount || std::strcmp(argv[1], handOverMark) != 0)
        return std::nullopt;
    long long numbers[numberCount];
    for (int i = 0; i < numberCount; ++i) {
        char *end = nullptr;
        errno = 0;
        numbers[i] = std::strtoll(argv[3 + i], &end, 10);
        if (errno != 0 || !end || *end != '\0' || end == argv[3 + i])
            return std::nullopt;
    }
    if (numbers[channelArg] < 0 || numbers[channelArg] > INT_MAX)
        return std::nullopt;
    // Kept from whatever this process starts next.
    g_releaseChannel = int(numbers[channelArg]);
    ::fcntl(g_releaseChannel, F_SETFD, FD_CLOEXEC);
    g_crashedProcess = ::getppid();
    g_crashSignal = int(numbers[signalArg]);

    HandedOverCrash crash;
    crash.dumpPath = QFile::decodeName(argv[2]);
    crash.startTime = QDateTime::fromMSecsSinceEpoch(numbers[startArg]);
    crash.crashTime = QDateTime::fromMSecsSinceEpoch(numbers[crashArg]);
    crash.signalNumber = int(numbers[signalArg]);
    crash.applicationState = int(numbers[stateArg]);
    crash.databaseVersion = int(numbers[databaseArg]);
    return crash;
#else
    Q_UNUSED(argc)
    Q_UNUSED(argv)
    return std::nullopt;
#endif
}

void releaseCrashedProcess()
{
#ifdef Q_OS_UNIX
    if (g_releaseChannel < 0)
        return;
    const char done = 1;
    [[maybe_unused]] const ssize_t sent = ::send(g_releaseChannel, &done, 1, MSG_NOSIGNAL);
    ::close(g_releaseChannel);
    g_releaseChannel = -1;
    // This process is re-parented once the crashed one has ended.
    const long long deadline = monotonicMs() + crashedProcessEndLimitMs;
    while (::getppid() == g_crashedProcess && monotonicMs() < deadline)
        ::usleep(5000);
#endif
}
