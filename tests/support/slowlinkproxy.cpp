/*
 * Runs a loopback TCP relay on a worker thread of its own. start() creates the thread and the
 * worker, moves the worker there and blocks until its server listens, keeping the port it got.
 * Each accepted client is left unread for holdMs, then paired with a new socket to targetPort;
 * bytes are copied both ways, and a disconnect on either side closes the other. holdMs is atomic
 * so that setHoldMs() can change it from the test's thread while links arrive.
 */
#include "slowlinkproxy.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <atomic>

class SlowLinkProxyWorker : public QObject
{
public:
    quint16 targetPort = 0;
    std::atomic<int> holdMs{0};
    QTcpServer *server = nullptr;

    quint16 listen()
    {
        server = new QTcpServer(this);
        if (!server->listen(QHostAddress::LocalHost, 0))
            return 0;
        connect(server, &QTcpServer::newConnection, this, [this] {
            // Loops because one newConnection signal can stand for several pending clients;
            // nextPendingConnection() returns null once none remain.
            while (QTcpSocket *client = server->nextPendingConnection())
                hold(client);
        });
        return server->serverPort();
    }

    // Reads nothing from the client until the hold is over, then joins it
    // to a new link to the target; what either side sent meanwhile follows.
    void hold(QTcpSocket *client)
    {
        client->setParent(this);
        QPointer<QTcpSocket> guard(client);
        QTimer::singleShot(holdMs.load(), this, [this, guard] {
            if (!guard)
                return;
            // Parented to the client, so the upstream socket is deleted with the client after the
            // client disconnects.
            auto *upstream = new QTcpSocket(guard);
            connect(upstream, &QTcpSocket::connected, guard, [guard, upstream] {
                upstream->write(guard->readAll());
            });
            connect(guard, &QTcpSocket::readyRead, upstream, [guard, upstream] {
                // Client bytes that arrive before upstream connects stay buffered in guard; the
                // connected handler above flushes them, so none are lost or reordered.
                if (upstream->state() == QAbstractSocket::ConnectedState)
                    upstream->write(guard->readAll());
            });
            connect(upstream, &QTcpSocket::readyRead, guard, [guard, upstream] { guard->write(upstream->readAll()); });
            connect(upstream, &QTcpSocket::disconnected, guard, [guard] { guard->disconnectFromHost(); });
            connect(guard, &QTcpSocket::disconnected, upstream, [upstream] { upstream->disconnectFromHost(); });
            connect(guard, &QTcpSocket::disconnected, guard, &QObject::deleteLater);
            upstream->connectToHost(QHostAddress::LocalHost, targetPort);
        });
    }
};

SlowLinkProxy::SlowLinkProxy(QObject *parent)
    : QObject(parent)
{
}

SlowLinkProxy::~SlowLinkProxy()
{
    if (thread) {
        // Runs the delete on the worker's own thread and waits for it, because the server and
        // sockets live there; the thread must still be running, so this comes before quit().
        QMetaObject::invokeMethod(worker, [w = worker] { delete w; }, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait();
        delete thread;
    }
}

bool SlowLinkProxy::start(quint16 targetPort, int holdMs)
{
    thread = new QThread;
    worker = new SlowLinkProxyWorker;
    worker->targetPort = targetPort;
    worker->holdMs = holdMs;
    worker->moveToThread(thread);
    thread->start();
    QMetaObject::invokeMethod(worker, [this] { listenPort = worker->listen(); }, Qt::BlockingQueuedConnection);
    return listenPort != 0;
}

void SlowLinkProxy::setHoldMs(int holdMs)
{
    worker->holdMs = holdMs;
}
