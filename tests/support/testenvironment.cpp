#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cstdlib>
#include <ctime>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

QString g_home;

void setEnv(const char *name, const QString &value)
{
    qputenv(name, value.toLocal8Bit());
}

// A UDP port nobody holds right now, so that the agents of parallel test
// processes do not hear each other's announcements.
int freeUdpPort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address) == 0
        && ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

} // namespace

namespace TestEnvironment {

void prepare()
{
    if (!g_home.isEmpty())
        return;
    // Not a QTemporaryDir: child processes of the test may still write here
    // while the test object is torn down. The folder lives under the build's
    // own temporary area and is small.
    QByteArray templ = QDir::tempPath().toLocal8Bit() + "/tavrin-test-XXXXXX";
    if (!::mkdtemp(templ.data()))
        qFatal("cannot create a private test home");
    g_home = QString::fromLocal8Bit(templ);
    for (const char *sub : {"config", "data", "cache", "runtime", "tmp"})
        QDir(g_home).mkpath(QString::fromLatin1(sub));
    QFile::setPermissions(g_home + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    setEnv("HOME", g_home);
    setEnv("XDG_CONFIG_HOME", g_home + QStringLiteral("/config"));
    setEnv("XDG_DATA_HOME", g_home + QStringLiteral("/data"));
    setEnv("XDG_CACHE_HOME", g_home + QStringLiteral("/cache"));
    setEnv("XDG_RUNTIME_DIR", g_home + QStringLiteral("/runtime"));
    setEnv("TMPDIR", g_home + QStringLiteral("/tmp"));
    // Peer discovery announces on loopback only, on a port of this process:
    // nothing is broadcast on a real interface. Child agents inherit both.
    if (!qEnvironmentVariableIsSet("TAVRIN_PEER_DISCOVERY_TARGETS"))
        qputenv("TAVRIN_PEER_DISCOVERY_TARGETS", "127.255.255.255");
    if (!qEnvironmentVariableIsSet("TAVRIN_PEER_DISCOVERY_PORT")) {
        if (const int port = freeUdpPort())
            qputenv("TAVRIN_PEER_DISCOVERY_PORT", QByteArray::number(port));
    }
    qputenv("TZ", pinnedTimeZone);
    ::tzset();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
    // No GPU here: the software scene graph renders the same window.
    if (qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND"))
        qputenv("QT_QUICK_BACKEND", "software");
}

QString home()
{
    return g_home;
}

void setAgentIdentity()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Tavrin Hall Technology"));
    QCoreApplication::setApplicationName(QStringLiteral("Tavrin Integration"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.13.20"));
}

QString appDataFolder()
{
    return g_home + QStringLiteral("/data/Tavrin Hall Technology/Tavrin Integration");
}

QString settingsFilePath()
{
    return g_home + QStringLiteral("/config/Tavrin Hall Technology/Velmora.ini");
}

} // namespace TestEnvironment
