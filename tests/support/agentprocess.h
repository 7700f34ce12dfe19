#pragma once

#include <QDateTime>
#include <QObject>
#include <QProcess>
#include <QStringList>

// The real agent executable run as a child process in the test's private
// environment.
class AgentProcess : public QObject
{
    Q_OBJECT
public:
    explicit AgentProcess(QObject *parent = nullptr);
    ~AgentProcess() override;

    static QString executablePath();

    void start(const QStringList &arguments = {});
    bool waitForStarted(int timeoutMs = 10000);
    // Waits until today's log holds a line containing text.
    bool waitForLogLine(const QString &text, int timeoutMs = 15000) const;
    bool waitForFinished(int timeoutMs = 15000);
    void terminate();    // SIGTERM: the agent quits as from "Exit"
    void kill();

    int exitCode() const { return process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process.exitStatus(); }
    QProcess::ProcessState state() const { return process.state(); }
    qint64 processId() const { return process.processId(); }
    QByteArray standardError();

    QProcessEnvironment &environment() { return env; }

    static QString todaysLogPath();
    static QString readTodaysLog();

private:
    QProcess process;
    QProcessEnvironment env;
    QByteArray stderrBuffer;
};
