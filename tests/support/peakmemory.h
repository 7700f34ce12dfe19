#pragma once

#include <QFile>
#include <QtGlobal>

// The resident memory of this process (Linux): now, and its peak since the
// last reset, so that a test can bound what one operation cost at its worst.
namespace PeakMemory {

inline qint64 statusField(const char *field)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray name = QByteArray(field) + ':';
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(name))
            return line.mid(name.size()).trimmed().split(' ').value(0).toLongLong() * 1024;
    }
    return -1;
}

// Starts the peak afresh from the present size; false when the kernel will not.
inline bool reset()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    return clear.open(QIODevice::WriteOnly) && clear.write("5") == 1;
}

inline qint64 current()
{
    return statusField("VmRSS");
}

inline qint64 peak()
{
    return statusField("VmHWM");
}

} // namespace PeakMemory
