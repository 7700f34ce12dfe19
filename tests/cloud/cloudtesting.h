#pragma once

#include "cloudmodels/login.h"
#include "logcapture.h"
#include "session/dispatcher.h"

#include <QSignalSpy>
#include <QTest>

// Shared by the cloud client's tests.
namespace CloudTesting {

inline TavrinEXCloud::TVXC_LoginRequest loginRequest(const QString &name, const QString &password,
                                                     const QString &key)
{
    TavrinEXCloud::TVXC_LoginRequest request;
    request.setName(name);
    request.setPassword(password);
    request.setKey(key);
    return request;
}

// Waits until the request queue is idle and empty: every job so far ended.
inline bool queueSettled(int timeoutMs = 10000)
{
    auto *dispatcher = TavrinEXCloud::Dispatcher::instance();
    return QTest::qWaitFor([dispatcher] { return !dispatcher->isProcessing() && dispatcher->waiting() == 0; },
                           timeoutMs);
}

// Holds the queue busy until release(), so calls made meanwhile only queue.
struct QueueHold
{
    QueueHold() { TavrinEXCloud::Client::enqueue([] {}); }
    void release() { TavrinEXCloud::Client::requestCompleted(); }
};

// The debug lines logged (prefix "Debug: " removed) that start with prefix.
inline QStringList debugLines(const LogCapture &log, const QString &prefix)
{
    QStringList found;
    for (const QString &line : log.linesAfter(QStringLiteral("Debug: "))) {
        if (line.startsWith(prefix))
            found << line;
    }
    return found;
}

} // namespace CloudTesting

#include "httpserver.h"
Q_DECLARE_METATYPE(HttpReply)
