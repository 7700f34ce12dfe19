#pragma once

#include <QString>

#include <atomic>
#include <thread>

// The SQL Server Browser of one loopback address, for named instances
// ("host\POSWORKS"): a driver asks it on UDP 1434 for the instance's TCP
// port before it connects, and without an answer FreeTDS waits 16 s
// whatever the login time-out. This one answers every question with a TCP
// port nothing listens on, so the connection is refused at once, as on a
// machine where the instance is not running, unless the test names another
// port. It answers on a thread of its own: the driver asks from whatever
// thread opens the connection, the test's main thread included.
class SqlBrowserStandIn
{
public:
    SqlBrowserStandIn() = default;
    ~SqlBrowserStandIn();
    SqlBrowserStandIn(const SqlBrowserStandIn &) = delete;
    SqlBrowserStandIn &operator=(const SqlBrowserStandIn &) = delete;

    // Binds UDP 1434 on a loopback address of this process's own
    // (127.0.x.y, from the process id, so parallel tests do not meet) and
    // starts answering. False with a reason when no address could be bound.
    bool start();
    QString address() const { return host; }
    // Every instance at port from now on (0: a port nothing listens on).
    void answerWith(quint16 port) { answeredPort = port; }
    QString errorText() const { return error; }
    // How many questions it answered.
    int questions() const { return answered; }

private:
    void serve();

    QString host;
    QString error;
    int socketFd = -1;
    quint16 closedPort = 0;
    std::atomic<quint16> answeredPort{0};
    std::atomic<bool> stopping{false};
    std::atomic<int> answered{0};
    std::thread server;
};
