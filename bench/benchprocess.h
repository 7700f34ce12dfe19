#pragma once

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QStringList>
#include <QVector>

#include <cstdio>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// One measured run: wall time and the peak resident memory of a child
// process that did only that work, so that runs do not inherit each
// other's peaks.
struct Measurement
{
    double seconds = 0;
    long peakKiB = 0;
    bool ok = false;
};

inline Measurement waitMeasured(pid_t pid, const QElapsedTimer &timer)
{
    Measurement m;
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) == pid) {
        m.seconds = timer.nsecsElapsed() / 1e9;
        m.peakKiB = usage.ru_maxrss;
        m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return m;
}

// Runs work in a forked child; the child's exit status is work's result.
inline Measurement measureInChild(const std::function<bool()> &work)
{
    std::fflush(nullptr);
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(work() ? 0 : 1);
    return waitMeasured(pid, timer);
}

// The same, for work that also measures its own phases: the figures it
// fills travel back to the parent through a pipe into *figures.
inline Measurement measureInChild(const std::function<bool(QVector<double> &)> &work,
                                  QVector<double> *figures)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    const Measurement m = measureInChild([&] {
        close(fds[0]);
        QVector<double> own;
        const bool ok = work(own);
        const qsizetype bytes = own.size() * qsizetype(sizeof(double));
        const bool sent = write(fds[1], own.constData(), size_t(bytes)) == bytes;
        close(fds[1]);
        return ok && sent;
    });
    close(fds[1]);
    figures->clear();
    double value = 0;
    while (read(fds[0], &value, sizeof value) == sizeof value)
        figures->append(value);
    close(fds[0]);
    return m;
}

// Runs a command with stdout sent to a file.
inline Measurement measureCommand(const QStringList &argv, const QString &stdoutPath)
{
    std::fflush(nullptr);
    QList<QByteArray> args;
    for (const QString &a : argv)
        args << a.toLocal8Bit();
    const QByteArray out = stdoutPath.toLocal8Bit();
    QElapsedTimer timer;
    timer.start();
    const pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen(out.constData(), "wb", stdout))
            _exit(127);
        QVector<char *> raw;
        for (QByteArray &a : args)
            raw << a.data();
        raw << nullptr;
        execvp(raw[0], raw.data());
        _exit(127);
    }
    return waitMeasured(pid, timer);
}

inline void printRow(const char *name, const Measurement &m)
{
    std::printf("  %-44s %9.3f s  peak %8ld KiB%s\n", name, m.seconds, m.peakKiB,
                m.ok ? "" : "  (FAILED)");
}

inline void printRatio(const char *name, double ours, double reference)
{
    std::printf("  %-44s %9.2fx\n", name, reference > 0 ? ours / reference : 0.0);
}

// Runs the event loop until done() or timeoutMs; whether done() holds.
inline bool runEventsUntil(const std::function<bool()> &done, int timeoutMs)
{
    QEventLoop loop;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    tick.start(1);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done())
        loop.exec();
    return done();
}
