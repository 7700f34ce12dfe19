#include "agentprocess.h"

#include "settings/appsettings.h"

#include "testenvironment.h"

#include <QDate>
#include <QFile>
#include <QSettings>
#include <QTest>

#include <memory>

AgentProcess::AgentProcess(QObject *parent)
    : ChildProcess(parent)
{
}

QString AgentProcess::executablePath()
{
    return QStringLiteral(TAVRIN_AGENT_PATH);
}

void AgentProcess::start(const QStringList &arguments)
{
    // A crash of the agent in any test must not reach the real report
    // service, nor its cloud client the cloud: both point at a closed
    // loopback port unless the test chose an address.
    // The file is opened as the agent opens it: read with another codec, the
    // values the agent stored (dates among them) would be written back damaged.
    {
        const std::unique_ptr<QSettings> settings(AppSettings::openFile(TestEnvironment::settingsFilePath()));
        if (!settings->contains(QStringLiteral("Integration/crashReportServiceUrl")))
            settings->setValue(QStringLiteral("Integration/crashReportServiceUrl"), QStringLiteral("http://127.0.0.1:9"));
        if (!settings->contains(QStringLiteral("TavrinEXCloud/baseAddress")))
            settings->setValue(QStringLiteral("TavrinEXCloud/baseAddress"), QStringLiteral("http://127.0.0.1:9"));
    }
    ChildProcess::start(program.isEmpty() ? executablePath() : program, arguments);
}

bool AgentProcess::waitForLogLine(const QString &text, int timeoutMs) const
{
    return QTest::qWaitFor([&text] { return readTodaysLog().contains(text); }, timeoutMs);
}

QString AgentProcess::todaysLogPath()
{
    return TestEnvironment::appDataFolder() + QStringLiteral("/Log-")
        + QDate::currentDate().toString(QStringLiteral("dd-MM-yyyy")) + QStringLiteral(".txt");
}

QString AgentProcess::readTodaysLog()
{
    QFile file(todaysLogPath());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}
