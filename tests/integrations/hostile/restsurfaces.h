#pragma once

#include "settings/replylimits.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

class HttpServer;

// What one operation of a REST client made of the server's reply.
struct SurfaceOutcome
{
    bool ended = false;   // the operation reported back, one way or the other
    bool ok = false;
    QString reason;       // the failure as the client tells it (may be empty)
};

// One operation of each REST client the agent has, pointed at the loopback
// server through the settings, as the agent would be configured: the cloud
// login, Fred NXT's script history, Rire VEZ Erudad's orders, Z Software's
// login and script poll, and Compound Direct's connection test and poll.
struct RestSurface
{
    QString name;
    QByteArray method;
    QByteArray path;              // the route the operation's reply comes from
    ReplyLimits::Kind kind;       // the reply limit that applies to it
    QByteArray goodBody;          // a JSON body the operation takes as success
    // Sends the operation with timeoutMs as its client's request time-out
    // and waits for its end; other routes it needs are scripted on server.
    std::function<SurfaceOutcome(HttpServer &server, int timeoutMs)> run;
    // The time-out bounds the whole request (the REST runtime's worker), not
    // the reply's progress.
    bool wholeRequestTimer = false;
};

QList<RestSurface> restSurfaces();
