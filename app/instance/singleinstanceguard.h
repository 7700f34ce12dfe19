#pragma once

#include <QByteArray>
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

// Lets one copy of the agent run per user. The first copy holds a lock file
// (in the user's local application data) and listens on a local socket (in
// the user's runtime folder); a later copy finds the lock taken and can hand
// the first copy a message. Neither depends on TMPDIR. A lock or socket left
// by a killed copy is recognised by its dead owner and taken over.
class SingleInstanceGuard : public QObject
{
    Q_OBJECT
public:
    explicit SingleInstanceGuard(QObject *parent = nullptr);
    SingleInstanceGuard(const QString &key, QObject *parent);
    ~SingleInstanceGuard() override;

    bool isPrimaryInstance() const { return primary; }
    // From a secondary copy: delivers message to the primary; false when no
    // primary answered within timeoutMs.
    bool sendMessage(const QByteArray &message, int timeoutMs = 3000);

    // Per user and settings location, so separate test homes do not meet;
    // made of the locations' real paths, so a home reached through a link
    // is the same home.
    static QString defaultKey();

    static constexpr qint64 maxMessageBytes = 64 * 1024;

signals:
    void messageReceived(const QByteArray &message);

private:
    void acceptConnections();
    void acceptOne(QLocalSocket *socket);

    QString key;
    std::unique_ptr<QLockFile> lock;
    QLocalServer *server = nullptr;
    bool primary = false;
};
