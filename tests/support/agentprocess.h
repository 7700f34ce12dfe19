#pragma once

#include "childprocess.h"

#include <QStringList>

// The real agent executable run as a child process in the test's private
// environment.
class AgentProcess : public ChildProcess
{
    Q_OBJECT
public:
    explicit AgentProcess(QObject *parent = nullptr);

    static QString executablePath();
    // Another build of the agent (a test program that is the agent with work
    // put in flight); the agent itself when empty.
    void setProgram(const QString &path) { program = path; }

    // Starts the agent with its crash reports pointed at a closed loopback
    // port unless the test chose a service.
    void start(const QStringList &arguments = {});
    // Waits until today's log holds a line containing text.
    bool waitForLogLine(const QString &text, int timeoutMs = 60000) const;
    QByteArray standardError() { return errorOutput(); }

    static QString todaysLogPath();
    static QString readTodaysLog();

private:
    QString program;
};
