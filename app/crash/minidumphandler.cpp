#include "crash/minidumphandler.h"

namespace {

struct CrashHookHolder
{
    QString dumpFolder;
    CrashCallback callback = nullptr;
    void *context = nullptr;
};

CrashHookHolder *g_holder = nullptr;

} // namespace

void installCrashHandler(const QString &dumpFolder, CrashCallback callback, void *context)
{
    delete g_holder;
    g_holder = new CrashHookHolder{dumpFolder, callback, context};
}
