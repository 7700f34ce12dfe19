#pragma once

#include "core/integrationapi.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QFile>
#include <QSemaphore>
#include <QtConcurrent>
#include <QMutex>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <functional>

// The first of wanted that logged does not hold, each after the one
// before it (a line holds a wanted text when it contains it); the empty
// text when all are there in order.
inline QString missingInOrder(const QStringList &logged, const QStringList &wanted)
{
    int at = 0;
    for (const QString &line : wanted) {
        while (at < logged.size() && !logged.at(at).contains(line))
            ++at;
        if (at == logged.size())
            return line;
    }
    return QString();
}

// A partner class opened up for its tests: the connection lock (to play a
// reader that holds it) and the buffer files.
template <typename Api>
class ApiUnderTest : public Api
{
public:
    using Api::Api;
    QMutex &connectionLock() { return *this->mutex; }
    QFile &scriptFile() { return this->scriptBufferFile; }
    QFile &patientFile() { return this->patientBufferFile; }
    QFile &scriptZip() { return this->scriptZipFile; }
    QFile &patientZip() { return this->patientZipFile; }
};

// How one read ended, as its caller learns it.
struct ReadOutcome
{
    int completed = 0;
    int failed = 0;
    QString reason;
};

// Runs one read of any integration by its operation's name ("getScripts",
// "getScriptsSync", "getInvoices", "extractPatientData",
// "extractScriptData") on the calling thread and waits up to 10 s for its
// outcome; records it returns are deleted.
inline ReadOutcome runRead(IntegrationApi *api, const QString &operation, const QDateTime &from,
                           const QDateTime &to)
{
    QSignalSpy scriptsComplete(api, &IntegrationApi::getScriptsComplete);
    QSignalSpy scriptsFailed(api, &IntegrationApi::getScriptsFailed);
    QSignalSpy invoicesComplete(api, &IntegrationApi::getInvoicesComplete);
    QSignalSpy invoicesFailed(api, &IntegrationApi::getInvoicesFailed);
    QSignalSpy extractionComplete(api, &IntegrationApi::dataExtractionComplete);
    QSignalSpy extractionFailed(api, &IntegrationApi::dataExtractionFailed);
    ReadOutcome outcome;
    if (operation == QLatin1String("getScriptsSync")) {
        bool ok = false;
        const QList<IntegrationItem *> items = api->getScriptsSync(from, to, nullptr, &ok);
        qDeleteAll(items);
        (ok ? outcome.completed : outcome.failed) = 1;
        return outcome;
    }
    if (operation == QLatin1String("getScripts"))
        api->getScripts(from, to, false);
    else if (operation == QLatin1String("getInvoices"))
        api->getInvoices(from, to, false);
    else if (operation == QLatin1String("extractPatientData"))
        api->extractPatientData(from, to, false, nullptr, QString());
    else if (operation == QLatin1String("extractScriptData"))
        api->extractScriptData(from, to, false, nullptr, QString());
    auto total = [&] {
        return scriptsComplete.count() + scriptsFailed.count() + invoicesComplete.count()
            + invoicesFailed.count() + extractionComplete.count() + extractionFailed.count();
    };
    for (int waited = 0; total() == 0 && waited < 10000; waited += 20)
        QTest::qWait(20);
    if (!scriptsComplete.isEmpty())
        qDeleteAll(scriptsComplete.at(0).at(0).value<QList<IntegrationItem *>>());
    if (!invoicesComplete.isEmpty())
        qDeleteAll(invoicesComplete.at(0).at(0).value<QList<IntegrationInvoiceItem *>>());
    outcome.completed = scriptsComplete.count() + invoicesComplete.count() + extractionComplete.count();
    outcome.failed = scriptsFailed.count() + invoicesFailed.count() + extractionFailed.count();
    if (!scriptsFailed.isEmpty())
        outcome.reason = scriptsFailed.at(0).at(3).toString();
    else if (!invoicesFailed.isEmpty())
        outcome.reason = invoicesFailed.at(0).at(3).toString();
    else if (!extractionFailed.isEmpty())
        outcome.reason = extractionFailed.at(0).at(7).toString();
    return outcome;
}

// One read while another thread holds the connection lock, as a running
// read would: how it ended, how long it took to answer, and whether the
// buffer file at bufferPath (holding another writer's half-written text
// before) was left alone.
struct LockedRead
{
    ReadOutcome outcome;
    qint64 elapsedMs = 0;
    bool bufferUntouched = false;
};

// Holds lock on a thread of its own, as a running read would, from
// construction (once whileHeld, run on that thread with the lock taken, has
// returned) until destruction.
class LockHeldElsewhere
{
public:
    explicit LockHeldElsewhere(QMutex &lock, std::function<void()> whileHeld = {})
    {
        holder = QtConcurrent::run([this, &lock, whileHeld] {
            lock.lock();
            if (whileHeld)
                whileHeld();
            held.release();
            release.acquire();
            lock.unlock();
        });
        held.acquire();
    }
    ~LockHeldElsewhere()
    {
        release.release();
        holder.waitForFinished();
    }
    LockHeldElsewhere(const LockHeldElsewhere &) = delete;
    LockHeldElsewhere &operator=(const LockHeldElsewhere &) = delete;

private:
    QSemaphore held, release;
    QFuture<void> holder;
};

inline LockedRead runReadWhileLocked(IntegrationApi *api, QMutex &lock, const QString &bufferPath,
                                     const QString &operation, const QDateTime &from, const QDateTime &to)
{
    const QByteArray foreign("[{\"being\":\"written\"},");
    {
        QFile other(bufferPath);
        if (other.open(QIODevice::WriteOnly | QIODevice::Truncate))
            other.write(foreign);
    }
    LockedRead read;
    {
        const LockHeldElsewhere holder(lock);
        QElapsedTimer timer;
        timer.start();
        read.outcome = runRead(api, operation, from, to);
        read.elapsedMs = timer.elapsed();
    }
    QFile check(bufferPath);
    read.bufferUntouched = check.open(QIODevice::ReadOnly) && check.readAll() == foreign;
    return read;
}
