#pragma once

#include "childprocess.h"

#include <QStringList>

// A peer node (the peernode program) run as a child process; reads what the
// node reports on its lines (its port, the peer count and names, the poll
// intervals of a node run with --handler).
class PeerNodeProcess : public ChildProcess
{
    Q_OBJECT
public:
    explicit PeerNodeProcess(QObject *parent = nullptr);

    static QString nodePath();

    // Runs program with arguments (the node itself, or a wrapper that ends
    // by running it) in a private home.
    void start(const QString &program, const QStringList &arguments, const QString &home,
               const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment());
    void command(const QString &line) { writeLine(line); }
    void stop(int timeoutMs = 5000) { ChildProcess::stop(QStringLiteral("quit"), timeoutMs); }

    bool waitForLine(const QString &prefix, int timeoutMs)
    {
        return waitForLineStartingWith(prefix, timeoutMs);
    }
    bool waitForCount(int count, int timeoutMs);
    bool waitForIntervals(int prescriptionMs, int invoiceMs, int timeoutMs);

    quint16 port() const { return serverPort; }
    int count() const { return lastCount; }
    QStringList names() const { return lastNames; }
    QString intervals() const { return lastIntervals; }

private:
    void take(const QString &line);

    quint16 serverPort = 0;
    int lastCount = 0;
    QString lastIntervals;
    QStringList lastNames;
};
