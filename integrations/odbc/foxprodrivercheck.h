#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Whether the 32-bit Visual FoxPro ODBC driver is installed. Windows 8 and
// later answer through PowerShell's Get-OdbcDsn cmdlet; any other system
// answers false without running anything. Blocks its caller until the
// cmdlet ends, at most the time-out; logs nothing.
namespace FoxProDriverCheck {

inline constexpr const char *driverName = "Microsoft Visual FoxPro Driver";
inline constexpr int defaultTimeoutMs = 5000;

// The program and its arguments: powershell -command "Get-OdbcDsn ...".
QString program();
QStringList arguments();

// Whether the cmdlet's output names the driver in its 32-bit form: both
// texts anywhere, case-sensitive.
bool namesDriver(const QString &output);

bool installed();

// Tests: the system gate (empty restores Windows 8 or later), and the
// program run in place of powershell with its arguments and time-out
// (an empty program restores the real one).
void setSystemGateForTesting(std::function<bool()> gate);
void setProgramForTesting(const QString &program, const QStringList &arguments,
                          int timeoutMs = defaultTimeoutMs);

} // namespace FoxProDriverCheck
