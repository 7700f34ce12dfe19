#include "openapi/core/wrapperlink.h"

#include <QThread>

namespace OpenApi {

WrapperLink::WrapperLink(QObject *wrapper)
    : m_wrapper(wrapper)
{
}

void WrapperLink::cut()
{
    QMutexLocker lock(&m_mutex);
    m_wrapper = nullptr;
}

bool WrapperLink::isAlive() const
{
    QMutexLocker lock(&m_mutex);
    return m_wrapper != nullptr;
}

void WrapperLink::deliver(const std::function<void(QObject *wrapper)> &deliver)
{
    QMutexLocker lock(&m_mutex);
    QObject *wrapper = m_wrapper;
    if (!wrapper)
        return;
    if (wrapper->thread() == QThread::currentThread()) {
        // Its own thread: nobody else may delete it meanwhile, and deliver
        // may delete it (the destructor cuts the link).
        lock.unlock();
        deliver(wrapper);
        return;
    }
    // Posted under the lock, so the wrapper cannot go between the test and
    // the post; a wrapper that goes later takes the posted call with it.
    QMetaObject::invokeMethod(
        wrapper, [wrapper, deliver] { deliver(wrapper); }, Qt::QueuedConnection);
}

} // namespace OpenApi
