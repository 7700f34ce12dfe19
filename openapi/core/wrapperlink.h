#pragma once

#include <QMutex>
#include <QObject>

#include <functional>
#include <memory>

namespace OpenApi {

// A link from a request queue's jobs (main thread) to the hand-written
// wrapper that asked for them (the cloud's ApiGuild and ApiUpload, the
// partner's ApiScripts and ApiPatients; often on a pool thread), safe from
// any thread and valid after the wrapper is gone. The wrapper
// makes it, holds it and cuts it in its destructor; the jobs hold copies.
class WrapperLink
{
public:
    explicit WrapperLink(QObject *wrapper);

    // Called by the wrapper's destructor: nothing reaches it afterwards.
    void cut();
    bool isAlive() const;

    // Runs deliver with the wrapper on the wrapper's thread while it lives:
    // at once when called there, else through that thread's event loop. Once
    // the wrapper is gone, or if it goes before the posted call runs,
    // deliver never runs.
    void deliver(const std::function<void(QObject *wrapper)> &deliver);

private:
    mutable QMutex m_mutex;
    QObject *m_wrapper;
};

using WrapperLinkPtr = std::shared_ptr<WrapperLink>;

} // namespace OpenApi
