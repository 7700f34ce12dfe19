#pragma once

#include "frednxt/jobs/dispatcher.h"
#include "frednxt/jobs/general.h"
#include "httpserver.h"
#include "logcapture.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// The partner's NXT and TPI services on the loopback HTTP server, and the
// log, as the Dora Varezore Duvu tests use them.
struct DvdStandIn
{
    static constexpr const char *nxtRoot = "/nxtintegrations/mm/TavrinIntegration/V1.2";
    static constexpr const char *historyPath = "/nxtintegrations/mm/TavrinIntegration/V1.2/DispenseScripts/DispensedDate";
    static constexpr const char *dispensedPath = "/tpi/v1.2/DispenseScripts/PII/DispensedDate";
    static constexpr const char *modifiedPath = "/tpi/v1.2/DispenseScripts/PII";
    static constexpr const char *patientsPath = "/tpi/v1.2/Patients";
    static constexpr const char *nxtSubscriptionKey = "nxt-subscription-5f1e";
    static constexpr const char *tpiSubscriptionKey = "tpi-subscription-77aa";

    HttpServer server;
    LogCapture *log = nullptr;

    // For initTestCase: Qt's messages into the log, the stand-in listening.
    bool start(QObject *owner);
    // For init: the queue idle, nothing scripted or recorded, the log empty.
    bool reset();

    QString nxtBaseUrl() const;
    QString tpiBaseUrl() const;
    // A General for the stand-in with the given request time-out.
    std::shared_ptr<DoraVarezoreDuvu::General> general(int timeoutMs = 10000) const;

    // The debug lines logged (prefix "Debug: " removed) that start with prefix.
    QStringList debugLines(const QString &prefix) const;
};

// Waits until the partner queue is idle and empty: every job so far ended.
bool dvdQueueSettled(int timeoutMs = 30000);

Q_DECLARE_METATYPE(HttpReply)
