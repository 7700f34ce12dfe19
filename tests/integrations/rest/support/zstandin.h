#pragma once

#include "httpserver.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class ZApi;

// Z Software's REST service on loopback: the loopback HTTP server with the
// service's routes, answered as a test scripts them, every request recorded
// with its raw query (repeated keys included).
class ZStandIn
{
public:
    // A 108-character text standing in for the service's login secret.
    static QString loginSecret();
    static constexpr const char *token = "t0ken.value";

    // How a request can fail.
    enum class Failure { Unauthorized, ServerError, ClosedPort, TimeOut, NotArray };
    static QString failureName(Failure failure);

    bool start();
    HttpServer &server() { return http; }
    QString url() const;
    // A loopback address on which nothing listens.
    static QString closedUrl();

    // The login answers with a token (or what is given).
    void acceptLogin(const QByteArray &body = QByteArray());
    void answer(const QByteArray &path, const QByteArray &jsonBody, int status = 200);
    void answer(const QByteArray &path, const QList<QByteArray> &jsonBodies);
    // The route fails as failure says (a closed port cannot be a route: see
    // ZStandIn::failStep).
    void fail(const QByteArray &path, Failure failure);
    void silence(const QByteArray &path);

    QList<HttpRequest> requestsTo(const QByteArray &path) const;
    QStringList paths() const;
    // The decoded items of a raw query, in order, repeated keys included.
    static QList<QPair<QString, QString>> items(const HttpRequest &request);
    static QStringList values(const HttpRequest &request, const QString &key);

private:
    HttpServer http;
};

// Sets the login secret, the address and the request time-out in the
// settings, loads them, and logs in (the stand-in must accept the login);
// false when the integration did not become active.
bool loginToStandIn(ZApi &api, ZStandIn &standIn, int requestTimeoutMs = 60000);
