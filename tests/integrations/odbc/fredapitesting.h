#pragma once

#include "odbc/fredapi.h"

#include <QFile>
#include <QMutex>

// Opens up what the tests need to reach: the connection lock (to play a
// reader that holds it) and the buffer files.
class FredApiUnderTest : public FredApi
{
public:
    using FredApi::FredApi;
    QMutex &connectionLock() { return *mutex; }
    QFile &scriptFile() { return scriptBufferFile; }
    QFile &patientFile() { return patientBufferFile; }
};
