#include "instance/singleinstanceguard.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// The lock lives with the user's own (local, not roaming) application data:
// one place per user whatever TMPDIR says, so two copies started with
// different temporary folders still meet.
QString lockPath(const QString &key)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + key + QStringLiteral(".lock");
}

#ifdef Q_OS_UNIX
// A folder of this user's alone: the session's runtime folder, or a folder
// named after the user id in /tmp itself (not TMPDIR), which must be ours
// and closed to others. Socket paths are short, so not the data folder.
QString socketFolder()
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info = {};
    if (!runtime.isEmpty() && ::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode)
        && info.st_uid == ::getuid() && runtime.size() < 60)
        return QString::fromLocal8Bit(runtime);
    const QByteArray own = "/tmp/tavrin-integration-" + QByteArray::number(::getuid());
    ::mkdir(own.constData(), 0700);
    if (::lstat(own.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid()) {
        if ((info.st_mode & 077) != 0)
            ::chmod(own.constData(), 0700);
        return QString::fromLocal8Bit(own);
    }
    return QString::fromLocal8Bit(runtime.isEmpty() ? QByteArray("/tmp") : runtime);
}
#endif

QString socketName(const QString &key)
{
#ifdef Q_OS_WIN
    // A named pipe of the user's session.
    return key;
#else
    return socketFolder() + QLatin1Char('/') + key + QStringLiteral(".socket");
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
    , lock(std::make_unique<QLockFile>(lockPath(k)))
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

namespace {

// The path with every link resolved, so that a home reached through a link
// gives the same key as the home itself; a part that does not exist yet (a
// first start's data folder) is kept as written below the real rest.
QString canonicalLocation(const QString &path)
{
    QString missing;
    for (QString existing = QDir::cleanPath(QDir(path).absolutePath()); !existing.isEmpty();) {
        const QString canonical = QFileInfo(existing).canonicalFilePath();
        if (!canonical.isEmpty())
            return canonical + missing;
        const QFileInfo info(existing);
        if (info.path() == existing)
            break;
        missing.prepend(QLatin1Char('/') + info.fileName());
        existing = info.path();
    }
    return path;
}

} // namespace

QString SingleInstanceGuard::defaultKey()
{
    const QString location = canonicalLocation(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation))
        + QLatin1Char('|') + canonicalLocation(QDir::homePath());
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
