#include "agentprocess.h"

#include "testenvironment.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QSettings>
#include <QThread>

AgentProcess::AgentProcess(QObject *parent)
    : QObject(parent)
    , env(QProcessEnvironment::systemEnvironment())
{
    connect(&process, &QProcess::readyReadStandardError, this,
            [this] { stderrBuffer += process.readAllStandardError(); });
}

AgentProcess::~AgentProcess()
{
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        process.waitForFinished(5000);
    }
}

QString AgentProcess::executablePath()
{
    return QStringLiteral(TAVRIN_AGENT_PATH);
}

void AgentProcess::start(const QStringList &arguments)
{
    // A crash of the agent in any test must not reach the real report
    // service: point it at a closed loopback port unless a test chose one.
    {
        QSettings settings(TestEnvironment::settingsFilePath(), QSettings::IniFormat);
        if (!settings.contains(QStringLiteral("Integration/crashReportServiceUrl")))
            settings.setValue(QStringLiteral("Integration/crashReportServiceUrl"), QStringLiteral("http://127.0.0.1:9"));
    }
    process.setProcessEnvironment(env);
    process.setProgram(executablePath());
    process.setArguments(arguments);
    process.start();
}

bool AgentProcess::waitForStarted(int timeoutMs)
{
    return process.waitForStarted(timeoutMs);
}

bool AgentProcess::waitForLogLine(const QString &text, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    do {
        if (readTodaysLog().contains(text))
            return true;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(50);
    } while (!deadline.hasExpired());
    return false;
}

bool AgentProcess::waitForFinished(int timeoutMs)
{
    const bool finished = process.waitForFinished(timeoutMs);
    stderrBuffer += process.readAllStandardError();
    return finished;
}

void AgentProcess::terminate()
{
    process.terminate();
}

void AgentProcess::kill()
{
    process.kill();
}

QByteArray AgentProcess::standardError()
{
    stderrBuffer += process.readAllStandardError();
    return stderrBuffer;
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
