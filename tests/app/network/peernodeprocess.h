#pragma once

#include <QJsonArray>
#include <QObject>
#include <QProcess>
#include <QStringList>

// A peer node (the peernode program) run as a child process, read line by line.
class PeerNodeProcess : public QObject
{
    Q_OBJECT
public:
    explicit PeerNodeProcess(QObject *parent = nullptr);
    ~PeerNodeProcess() override;

    static QString nodePath();

    // Runs program with arguments (the node itself, or a wrapper that ends
    // by running it) in a private home below homeRoot.
    void start(const QString &program, const QStringList &arguments, const QString &home,
               const QProcessEnvironment &base = QProcessEnvironment::systemEnvironment());
    void command(const QString &line);
    void stop(int timeoutMs = 5000);

    bool waitForLine(const QString &prefix, int timeoutMs);
    bool waitForCount(int count, int timeoutMs);
    // The poll intervals a node run with --handler reported last.
    bool waitForIntervals(int prescriptionMs, int invoiceMs, int timeoutMs);

    quint16 port() const { return serverPort; }
    int count() const { return lastCount; }
    QStringList names() const { return lastNames; }
    QString intervals() const { return lastIntervals; }
    QStringList lines() const { return received; }
    qint64 processId() const { return process.processId(); }
    QProcess::ProcessState state() const { return process.state(); }
    QByteArray errorOutput() const { return errors; }

private:
    void takeLines();

    QProcess process;
    QByteArray partial;
    QByteArray errors;
    QStringList received;
    quint16 serverPort = 0;
    int lastCount = 0;
    QString lastIntervals;
    QStringList lastNames;
};
