#pragma once

#include "cloudmodels/login.h"
#include "httpserver.h"
#include "log/logger.h"
#include "logcapture.h"
#include "session/dispatcher.h"
#include "session/general.h"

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
inline bool queueSettled(int timeoutMs = 30000)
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

namespace CloudTesting {

// The loopback cloud and the log, as the cloud client's tests use them.
struct StandIn
{
    HttpServer cloud;
    LogCapture *log = nullptr;

    // For initTestCase: Qt's messages into the log, the stand-in listening.
    bool start(QObject *owner)
    {
        qInstallMessageHandler(Logger::loggerMessageHandler);
        log = new LogCapture(owner);
        return cloud.start();
    }

    // For init: the queue idle, no replies scripted but a login answered
    // with a token, nothing recorded, the log empty.
    bool reset()
    {
        const bool idle = queueSettled();
        cloud.clearReplies();
        cloud.clearRequests();
        cloud.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"tok-1\"}"));
        log->clear();
        return idle;
    }

    // A session on the stand-in (or base) that has logged in; null if not.
    std::shared_ptr<TavrinEXCloud::General> loggedIn(int timeoutMs = 3600000, const QString &base = {})
    {
        auto session = TavrinEXCloud::General::create(base.isEmpty() ? cloud.baseUrl().toString() : base,
                                                      timeoutMs, "1.1", 2);
        QSignalSpy ok(session.get(), &TavrinEXCloud::General::authorisationCompletedOK);
        session->authorise(loginRequest("anna", "pw", "LOC-7"));
        return ok.wait(5000) && queueSettled() ? session : nullptr;
    }
};

} // namespace CloudTesting

Q_DECLARE_METATYPE(HttpReply)
