#pragma once

#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "session/dispatcher.h"
#include "settings/appsettings.h"

#include "httpserver.h"
#include "logcapture.h"

#include <QFile>
#include <QScopedPointer>
#include <QSettings>
#include <QTest>

#include <cstdio>
#include <memory>

// Shared by the tests of the handler's window interface and its dialogs.
namespace CloudHandlerTesting {

// What the settings file holds now, read by a settings object of its own.
inline QVariant stored(const QString &key)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    return settings->value(key);
}

// Writes the values; a null value removes its key.
inline void store(const QVariantMap &values)
{
    QScopedPointer<QSettings> settings(AppSettings::open());
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (it.value().isNull())
            settings->remove(it.key());
        else
            settings->setValue(it.key(), it.value());
    }
    settings->sync();
}

// Waits until the cloud's request queue is idle and empty.
inline bool queueSettled()
{
    auto *dispatcher = TavrinEXCloud::Dispatcher::instance();
    return QTest::qWaitFor([dispatcher] { return !dispatcher->isProcessing() && dispatcher->waiting() == 0; }, 10000);
}

inline int requestsTo(const HttpServer &server, const QByteArray &path)
{
    int count = 0;
    for (const HttpRequest &request : server.requests())
        count += request.path == path;
    return count;
}

// The loopback cloud, the log and a handler (without partners) on a fresh
// settings file that names the cloud.
struct StandIn
{
    HttpServer cloud;
    LogCapture *log = nullptr;
    std::unique_ptr<IntegrationHandler> handler;

    // For initTestCase.
    bool start(QObject *owner)
    {
        qInstallMessageHandler(Logger::loggerMessageHandler);
        log = new LogCapture(owner);
        return cloud.start();
    }

    // For init: logins accepted, no upload wanted, the file holding only
    // the cloud's address and more, a new handler whose own start-up login
    // (credentials or not) has been answered, nothing recorded or logged.
    bool reset(const QVariantMap &more = {})
    {
        handler.reset();
        const bool idle = queueSettled();
        cloud.clearReplies();
        cloud.clearRequests();
        cloud.setReply("POST", "/api/login", HttpReply::json("{\"access_token\":\"tok\"}"));
        cloud.setReply("POST", "/api/get-latest-upload", HttpReply::json("[]"));
        QFile::remove(AppSettings::filePath());
        QVariantMap values{{QStringLiteral("TavrinEXCloud/baseAddress"), cloud.baseUrl().toString()}};
        values.insert(more);
        store(values);
        handler = std::make_unique<IntegrationHandler>(nullptr, nullptr, PartnerList{});
        QTest::qWait(100);
        const bool answered = queueSettled();
        cloud.clearRequests();
        log->clear();
        return idle && answered;
    }

    // For cleanup: the log of a failed test, the handler gone.
    void finish()
    {
        if (QTest::currentTestFailed())
            std::fprintf(stderr, "%s", qPrintable(log->text()));
        handler.reset();
    }
};

} // namespace CloudHandlerTesting
