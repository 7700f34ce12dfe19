// Installs the crash handler as main does and then faults in the way its
// argument names, so the test can watch real faults go through the handler.
#include "crash/minidumphandler.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QByteArray g_mode;
// Volatile, so the compiler sees neither the null address nor the endless recursion.
int *volatile g_badAddress = reinterpret_cast<int *>(0x10);
volatile int g_depthLimit = -1;

bool onCrash(QFile &dumpFile, void *)
{
    if (g_mode == "fault-in-report")
        *g_badAddress = 1;
    QFile marker(QStringLiteral("callback.txt"));
    marker.open(QIODevice::WriteOnly);
    marker.write(QFile::encodeName(dumpFile.fileName()));
    marker.close();
    std::_Exit(0);
}

// noinline and the volatile buffer keep the compiler from turning the
// recursion into a loop.
__attribute__((noinline)) int recurse(int depth)
{
    if (depth == g_depthLimit)
        return 0;
    volatile char buffer[4096];
    buffer[0] = char(depth);
    return recurse(depth + 1) + buffer[0];
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc < 2)
        return 2;
    g_mode = argv[1];
    installCrashHandler(QDir::current().absolutePath(), &onCrash, nullptr);
    if (g_mode == "null" || g_mode == "fault-in-report")
        return *g_badAddress;
    if (g_mode == "abort")
        std::abort();
    if (g_mode == "overflow")
        return recurse(0);
    return 3;
}
