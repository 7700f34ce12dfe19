#pragma once

#include <QObject>

class QThread;
class SlowLinkProxyWorker;

// A loopback TCP proxy in front of a server that holds every new link for a
// set time before passing anything through: a server that is slow to let a
// client log in. It runs on a thread of its own, so a client that blocks the
// test's thread (a synchronous login) is still served.
class SlowLinkProxy : public QObject
{
    Q_OBJECT
public:
    explicit SlowLinkProxy(QObject *parent = nullptr);
    ~SlowLinkProxy() override;

    // Listens on a free loopback port and forwards to targetPort on loopback.
    bool start(quint16 targetPort, int holdMs);
    quint16 port() const { return listenPort; }
    void setHoldMs(int holdMs);

private:
    QThread *thread = nullptr;
    SlowLinkProxyWorker *worker = nullptr;
    quint16 listenPort = 0;
};
