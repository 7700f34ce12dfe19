#include "instance/singleinstanceguard.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

namespace {

QString socketName(const QString &key)
{
#ifdef Q_OS_WIN
    return key;
#else
    return QDir::tempPath() + QLatin1Char('/') + key + QStringLiteral(".socket");
#endif
}

// A peer that connects and never finishes its message is dropped after this.
constexpr int messageTimeoutMs = 5000;

} // namespace

SingleInstanceGuard::SingleInstanceGuard(QObject *parent)
    : SingleInstanceGuard(defaultKey(), parent)
{
}

SingleInstanceGuard::SingleInstanceGuard(const QString &k, QObject *parent)
    : QObject(parent)
    , key(k)
    , lock(std::make_unique<QLockFile>(QDir::tempPath() + QLatin1Char('/') + k + QStringLiteral(".lock")))
{
    // Age alone never makes the lock stale: a copy may run for months. The
    // owner's process id still does, so a killed copy does not keep us out.
    lock->setStaleLockTime(0);
    primary = lock->tryLock(500);
    if (!primary)
        return;

    QLocalServer::removeServer(socketName(key));
    server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(socketName(key)))
        qWarning("Single-instance guard cannot listen: %s", qPrintable(server->errorString()));
    connect(server, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnections);
}

SingleInstanceGuard::~SingleInstanceGuard()
{
    if (server)
        server->close();
    if (primary)
        lock->unlock();
}

QString SingleInstanceGuard::defaultKey()
{
    const QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation)
        + QLatin1Char('|') + QDir::homePath();
    const QByteArray hash = QCryptographicHash::hash(location.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("tavrin-integration-") + QString::fromLatin1(hash.left(16));
}

bool SingleInstanceGuard::sendMessage(const QByteArray &message, int timeoutMs)
{
    if (primary)
        return false;
    QDeadlineTimer deadline(timeoutMs);
    // The primary may hold the lock a moment before it listens.
    while (!deadline.hasExpired()) {
        QLocalSocket socket;
        socket.connectToServer(socketName(key));
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(message);
            bool written = socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())))
                || socket.bytesToWrite() == 0;
            socket.disconnectFromServer();
            if (socket.state() != QLocalSocket::UnconnectedState)
                socket.waitForDisconnected(int(qMax<qint64>(1, deadline.remainingTime())));
            return written;
        }
        QThread::msleep(50);
    }
    return false;
}

void SingleInstanceGuard::acceptConnections()
{
    while (QLocalSocket *socket = server->nextPendingConnection())
        acceptOne(socket);
}

void SingleInstanceGuard::acceptOne(QLocalSocket *socket)
{
    auto *buffer = new QByteArray;
    auto *timer = new QTimer(socket);
    timer->setSingleShot(true);
    timer->start(messageTimeoutMs);
    connect(timer, &QTimer::timeout, socket, [socket, buffer] {
        buffer->clear();
        socket->abort();
    });

    connect(socket, &QLocalSocket::readyRead, socket, [socket, buffer] {
        buffer->append(socket->readAll());
        if (buffer->size() > maxMessageBytes) {
            buffer->clear();
            socket->abort();
        }
    });
    connect(socket, &QLocalSocket::disconnected, this, [this, socket, buffer, timer] {
        timer->stop();
        buffer->append(socket->readAll());
        const QByteArray message = *buffer;
        delete buffer;
        socket->deleteLater();
        if (!message.isEmpty() && message.size() <= maxMessageBytes)
            emit messageReceived(message);
    });
}
