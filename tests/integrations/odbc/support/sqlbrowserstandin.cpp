/*
 * Answers SQL Server Browser instance questions over UDP on a loopback address picked from the
 * process id. start() takes a refused TCP port from OdbcStandIn, binds the UDP socket and launches
 * serve() on its own thread. serve() polls, reads each question and replies with the instance name
 * and a TCP port: the one set by answerWith(), or else the refused one. The destructor stops that
 * thread before it closes the socket. answerWith() and questions() use atomics, so the test thread
 * can call them while serve() runs.
 */
#include "sqlbrowserstandin.h"

#include "odbcstandin.h"

#include <QByteArray>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

constexpr quint16 browserPort = 1434;
// A question for one instance: this byte, the instance's name, a NUL.
constexpr char instanceQuestion = 0x04;
constexpr char serverResponse = 0x05;

} // namespace

SqlBrowserStandIn::~SqlBrowserStandIn()
{
    // Set before the join: serve() checks this flag after each poll, and a poll waits at most 50
    // ms, so the join returns within about that time.
    stopping = true;
    if (server.joinable())
        server.join();
    // Closed only after the join, so serve() never uses a closed descriptor. When start() fails it
    // leaves the socket open, and this closes it.
    if (socketFd >= 0)
        ::close(socketFd);
}

bool SqlBrowserStandIn::start()
{
    closedPort = OdbcStandIn::closedLoopbackPort();
    socketFd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (socketFd < 0 || closedPort == 0) {
        error = QStringLiteral("no socket");
        return false;
    }
    const int pid = int(::getpid());
    // Up to 50 addresses, with n moving by 7919 each step. A failed bind leaves the socket
    // unbound, so the same descriptor is tried again.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const int n = pid + attempt * 7919;
        // Both octets fall in 2..251, so 127.0.0.x and 127.0.1.x are never chosen. For example n =
        // 1000 gives 1000/250%250 = 4 and 1000%250 = 0, which yields 127.0.6.2.
        const QString candidate = QStringLiteral("127.0.%1.%2").arg(2 + n / 250 % 250).arg(2 + n % 250);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(browserPort);
        ::inet_pton(AF_INET, candidate.toLatin1().constData(), &address.sin_addr);
        if (::bind(socketFd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0) {
            host = candidate;
            server = std::thread([this] { serve(); });
            return true;
        }
    }
    error = QStringLiteral("no loopback address with UDP %1 free").arg(browserPort);
    return false;
}

void SqlBrowserStandIn::serve()
{
    while (!stopping) {
        pollfd waiting{socketFd, POLLIN, 0};
        if (::poll(&waiting, 1, 50) <= 0)
            continue;
        char question[512];
        sockaddr_in from{};
        socklen_t fromSize = sizeof from;
        const ssize_t size =
            ::recvfrom(socketFd, question, sizeof question, 0, reinterpret_cast<sockaddr *>(&from), &fromSize);
        // A question needs the question byte plus at least one more byte; any other datagram is
        // dropped without a reply.
        if (size < 2 || question[0] != instanceQuestion)
            continue;
        // The name runs up to the first NUL. Without a NUL, the rest of the datagram is taken.
        const QByteArray instance = QByteArray(question + 1, int(size - 1)).split('\0').constFirst();
        // A port set with answerWith() wins; 0 there falls back to the refused port from start().
        const QByteArray data = "ServerName;STANDIN;InstanceName;" + instance
            + ";IsClustered;No;Version;15.0.2000.5;tcp;"
            + QByteArray::number(answeredPort ? quint16(answeredPort) : closedPort) + ";;";
        QByteArray answer;
        answer.append(serverResponse);
        // The length is little-endian, low byte first: 300 bytes of text give 0x2C and then 0x01.
        answer.append(char(data.size() & 0xff));
        answer.append(char((data.size() >> 8) & 0xff));
        answer.append(data);
        // Counted first: the asker may be done before this thread goes on.
        ++answered;
        ::sendto(socketFd, answer.constData(), size_t(answer.size()), 0, reinterpret_cast<sockaddr *>(&from),
                 fromSize);
    }
}
