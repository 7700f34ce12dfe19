#pragma once

#include <QMap>
#include <QPointer>
#include <QString>
#include <QTcpServer>

// The local endpoint (loopback port 9999, IPv4 and IPv6) that receives the
// browser's redirect in the authorisation-code and implicit OAuth flows.
// Each request is answered with one fixed page and closed; its query
// parameters are emitted by dataReceived when they include "state". A
// request line must arrive whole, within 8 KiB and 10 s, or the connection
// is closed unanswered. Lives on its flow's thread; not thread-safe. A port
// that cannot be opened is only logged ("Server could not start").
// The class exists in each client's namespace; the two behave alike.

namespace DoraVarezoreDuvu {

class ReplyServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit ReplyServer(QObject *parent = nullptr);
    // For tests: how long a connection may take to send its request line.
    void setRequestLineTimeout(int ms) { requestLineTimeoutMs = ms; }

signals:
    void dataReceived(QMap<QString, QString>);

public slots:
    void onConnected();
    void read();
    void start();
    void stop();

private:
    void adopt(QTcpSocket *socket);
    QPointer<QTcpServer> ipv6;
    int requestLineTimeoutMs;
};

} // namespace DoraVarezoreDuvu

namespace TavrinEXCloud {

class ReplyServer : public QTcpServer
{
    Q_OBJECT
public:
    explicit ReplyServer(QObject *parent = nullptr);
    void setRequestLineTimeout(int ms) { requestLineTimeoutMs = ms; }

signals:
    void dataReceived(QMap<QString, QString>);

public slots:
    void onConnected();
    void read();
    void start();
    void stop();

private:
    void adopt(QTcpSocket *socket);
    QPointer<QTcpServer> ipv6;
    int requestLineTimeoutMs;
};

} // namespace TavrinEXCloud
