#pragma once

#include <QEventLoop>
#include <QObject>

#include <functional>

class QMutex;
class QNetworkReply;

// The one cancellation of a requested quit. The ordered shutdown raises it
// once, on the main thread; from then on every place that waits (a nested
// loop, a connection lock, a network reply, a queue of partner requests)
// ends its wait and answers its caller with a failure, and nothing new is
// started or written to the queue or the cloud. isRaised may be read on any
// thread.
class QuitSignal : public QObject
{
    Q_OBJECT
public:
    // Lives on the main thread whichever thread asks first.
    static QuitSignal *instance();

    static bool isRaised();
    // Main thread; a second call does nothing.
    static void raise();

    // The text every failure caused by the quit carries.
    static QString reason();

    // Lowers it again, for tests that quit more than once in one process.
    static void resetForTesting();

signals:
    void raised();

private:
    QuitSignal();
};

namespace QuitAware {

// Runs f on context's thread once the quit is raised (at once, on a later
// turn of that thread's loop, when it already is). f may run twice when the
// quit is raised while this connects: it must not mind.
QMetaObject::Connection onRaised(QObject *context, std::function<void()> f);

// Runs loop until something quits it or the quit is raised. True when the
// quit has been raised (the caller's wait was cut short unless its answer
// came first).
bool exec(QEventLoop &loop, QEventLoop::ProcessEventsFlags flags = QEventLoop::AllEvents);

// Takes mutex within timeoutMs, giving up as soon as the quit is raised.
bool tryLock(QMutex &mutex, int timeoutMs);

// Aborts reply once the quit is raised, so whoever waits for it gets its
// failure at once.
void abortOnQuit(QNetworkReply *reply);

} // namespace QuitAware
