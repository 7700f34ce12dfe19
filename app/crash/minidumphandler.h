#pragma once

#include <QString>

class QFile;

// Called with the written dump file and the context given at installation.
using CrashCallback = bool (*)(QFile &dumpFile, void *context);

// Installs the process-wide handler that writes a dump into dumpFolder when
// the process crashes and then calls callback. Installing again replaces the
// previous handler.
void installCrashHandler(const QString &dumpFolder, CrashCallback callback, void *context);
