/*
 * Runs a connection's driver open on a detached thread while the caller waits in 50 ms slices and
 * checks the quit between them. Both sides share one Login through a shared_ptr, so the state
 * outlives whichever side ends first, and its mutex guards the flags. The worker either publishes
 * its result and wakes the caller, or finds givenUp set and closes its own handle. If no thread
 * can be started, the open runs on the calling thread.
 */
#include "odbcopen.h"

#include "quit/quitsignal.h"

#include <QMutex>
#include <QMutexLocker>
#include <QSqlError>
#include <QWaitCondition>

#include <memory>
#include <system_error>
#include <thread>

namespace OdbcOpen {

namespace {

// How often the waiting caller looks at the quit.
constexpr unsigned long quitSliceMs = 50;

struct Login
{
    QMutex mutex;
    QWaitCondition ended;
    bool finished = false;
    bool givenUp = false;
    bool opened = false;
    QString error;
};

} // namespace

Result open(QSqlDatabase &db, QString *error)
{
    if (QuitSignal::isRaised()) {
        if (error)
            *error = QuitSignal::reason();
        return Result::GivenUp;
    }
    // Shared ownership lets a worker still inside the driver after the caller returned GivenUp
    // find the state alive.
    const auto login = std::make_shared<Login>();
    try {
        std::thread([login, own = db]() mutable {
            const bool opened = own.open();
            const QString text = opened ? QString() : own.lastError().text();
            QMutexLocker lock(&login->mutex);
            if (login->givenUp) {
                lock.unlock();
                own.close();
                return;
            }
            // This thread's handle goes before the caller goes on with its own.
            own = QSqlDatabase();
            login->finished = true;
            login->opened = opened;
            login->error = text;
            login->ended.wakeAll();
        }).detach();
    } catch (const std::system_error &) {
        // No thread to be had: the login on this one.
        if (db.open())
            return Result::Opened;
        if (error)
            *error = db.lastError().text();
        return Result::Failed;
    }
    QMutexLocker lock(&login->mutex);
    while (!login->finished && !QuitSignal::isRaised())
        login->ended.wait(&login->mutex, quitSliceMs);
    if (!login->finished) {
        // Set under the mutex, so the worker sees it before it would publish; from then on, the
        // worker closes its connection and writes nothing.
        login->givenUp = true;
        if (error)
            *error = QuitSignal::reason();
        return Result::GivenUp;
    }
    if (login->opened)
        return Result::Opened;
    if (error)
        *error = login->error;
    return Result::Failed;
}

} // namespace OdbcOpen
