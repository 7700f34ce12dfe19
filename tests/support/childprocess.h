#pragma once

#include <QByteArray>
#include <QObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <functional>

// A program the test runs as its child: the agent, a peer node, a fixture.
// Its standard output is read line by line as it comes (lines(), lineRead),
// its standard error is kept, and it is killed if still running when the
// wrapper goes. Lives on the test's thread; every wait runs that thread's
// events and ends at its time-out.
class ChildProcess : public QObject
{
    Q_OBJECT
public:
    explicit ChildProcess(QObject *parent = nullptr);
    ~ChildProcess() override;

    // base with HOME, the XDG folders and TMPDIR moved into folders below
    // home (created), so that the child's settings, logs and sockets are its
    // own.
    static QProcessEnvironment privateEnvironment(
        const QString &home, const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment());

    // The environment the next start uses; the test's own by default.
    QProcessEnvironment &environment() { return env; }

    void start(const QString &program, const QStringList &arguments);
    bool waitForStarted(int timeoutMs = 30000);
    bool waitForFinished(int timeoutMs = 60000);

    // One line to the child's standard input.
    void writeLine(const QString &line);
    // Asks the child to end (quitLine on its standard input, or SIGTERM when
    // quitLine is empty) and kills it when it has not ended within timeoutMs.
    void stop(const QString &quitLine, int timeoutMs = 5000);
    void terminate();
    void kill();

    // Waits until a line read so far matches.
    bool waitForLine(const std::function<bool(const QString &)> &matches, int timeoutMs);
    bool waitForLineStartingWith(const QString &prefix, int timeoutMs);

    QStringList lines() const { return received; }
    QByteArray errorOutput();

    int exitCode() const { return process.exitCode(); }
    QProcess::ExitStatus exitStatus() const { return process.exitStatus(); }
    QProcess::ProcessState state() const { return process.state(); }
    qint64 processId() const { return process.processId(); }

signals:
    void lineRead(const QString &line);

private:
    void takeLines();

    QProcess process;
    QProcessEnvironment env;
    QByteArray partial;
    QByteArray errors;
    QStringList received;
};
