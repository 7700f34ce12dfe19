#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <dirent.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString g_home;
std::string g_homePath; // the same, for removeHome
// The process that made the home: a forked child that exits normally must
// not take it away from under its parent.
pid_t g_owner = 0;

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

// Removes the tree at path. Plain system calls: it runs after Qt's own
// global objects may be gone. Folders a failed test left closed (read-only,
// unreadable) are opened first; links are removed, never followed.
bool removeTree(const std::string &path)
{
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0)
        return errno == ENOENT;
    if (!S_ISDIR(info.st_mode))
        return ::unlink(path.c_str()) == 0;
    ::chmod(path.c_str(), info.st_mode | S_IRWXU);
    bool removed = true;
    if (DIR *folder = ::opendir(path.c_str())) {
        std::vector<std::string> entries;
        while (const dirent *entry = ::readdir(folder)) {
            const std::string name = entry->d_name;
            if (name != "." && name != "..")
                entries.push_back(path + '/' + name);
        }
        ::closedir(folder);
        for (const std::string &entry : entries)
            removed = removeTree(entry) && removed;
    }
    return ::rmdir(path.c_str()) == 0 && removed;
}

// Runs when the process ends normally, pass or fail: after main has
// returned, so the test object, the application object and with them every
// child process the test ran have ended, and nothing writes here any more.
void removeHome()
{
    if (g_homePath.empty() || ::getpid() != g_owner)
        return;
    if (!removeTree(g_homePath))
        std::fprintf(stderr, "could not remove the private test home %s\n", g_homePath.c_str());
}

} // namespace

namespace TestEnvironment {

void prepare()
{
    if (!g_home.isEmpty())
        return;
    // Not a QTemporaryDir: child processes of the test may still write here
    // while the test object is torn down. It goes once the process ends.
    QByteArray templ = QDir::tempPath().toLocal8Bit() + "/tavrin-test-XXXXXX";
    if (!::mkdtemp(templ.data()))
        qFatal("cannot create a private test home");
    g_home = QString::fromLocal8Bit(templ);
    g_homePath = templ.toStdString();
    g_owner = ::getpid();
    std::atexit(removeHome);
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
