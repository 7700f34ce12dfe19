/*
 * Answers whether the 32-bit FoxPro ODBC driver is installed by running a command, by default
 * powershell's Get-OdbcDsn, and searching what it printed. Tests can replace both the system gate
 * and the command. installed copies those overrides once under the mutex, then runs the gate and
 * the process without holding it, so a slow process never holds up a test setter.
 */
#include "foxprodrivercheck.h"

#include <QMutex>
#include <QMutexLocker>
#include <QOperatingSystemVersion>
#include <QProcess>

namespace FoxProDriverCheck {

namespace {

// Test overrides: an empty gate or an empty program means the real one is used.
struct Overrides
{
    std::function<bool()> gate;
    QString program;
    QStringList arguments;
    int timeoutMs = defaultTimeoutMs;
};

QMutex overridesMutex;
Overrides &overrides()
{
    static Overrides o;
    return o;
}

bool windows8OrLater()
{
    const QOperatingSystemVersion current = QOperatingSystemVersion::current();
    // Both the platform and the version must match, so only Windows 8 and later Windows releases
    // pass.
    return current.type() == QOperatingSystemVersion::Windows8.type()
        && current >= QOperatingSystemVersion::Windows8;
}

} // namespace

QString program()
{
    return QStringLiteral("powershell");
}

QStringList arguments()
{
    return {QStringLiteral("-command"),
            QStringLiteral("Get-OdbcDsn -DriverName '") + QLatin1String(driverName) + QLatin1Char('\'')};
}

bool namesDriver(const QString &output)
{
    return output.contains(QLatin1String(driverName)) && output.contains(QLatin1String("32-bit"));
}

bool installed()
{
    Overrides o;
    {
        QMutexLocker lock(&overridesMutex);
        o = overrides();
    }
    const bool supported = o.gate ? o.gate() : windows8OrLater();
    if (!supported)
        return false;

    QProcess process;
    process.start(o.program.isEmpty() ? program() : o.program,
                  o.program.isEmpty() ? arguments() : o.arguments, QIODevice::ReadWrite);
    // What it printed by the time-out counts, finished or not.
    process.waitForFinished(o.timeoutMs);
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    // A process still running after the time-out is killed and given up to a second to end, so it
    // does not outlive the QProcess.
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(1000);
    }
    return namesDriver(output);
}

void setSystemGateForTesting(std::function<bool()> gate)
{
    QMutexLocker lock(&overridesMutex);
    overrides().gate = std::move(gate);
}

void setProgramForTesting(const QString &program, const QStringList &arguments, int timeoutMs)
{
    QMutexLocker lock(&overridesMutex);
    overrides().program = program;
    overrides().arguments = arguments;
    // Zero or a negative time-out falls back to the default of 5000 ms.
    overrides().timeoutMs = timeoutMs > 0 ? timeoutMs : defaultTimeoutMs;
}

} // namespace FoxProDriverCheck
