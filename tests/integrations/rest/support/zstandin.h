#pragma once

#include "asyncread.h"
#include "heldreplies.h"
#include "httpserver.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>

#include "rest/zapi.h"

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
    // One script dispensed now (source id "zID-501"), with its patient and
    // its drug.
    void answerOneScript();

    QList<HttpRequest> requestsTo(const QByteArray &path) const;
    QStringList paths() const;
    // The paths of the data requests (not the login, not the version).
    QStringList dataPaths() const;

    // Ready for the next case: no scripted answers but the login, api
    // pointed at the stand-in and active, no requests recorded.
    void reset(ZApi &api);
    // The request of the given step (1-based) of a poll over paths fails on
    // a port that was just closed: api's address changes while the answer
    // to the step before (previousBody) is held back.
    void refuseAtStep(ZApi &api, const QList<QByteArray> &paths, int step, const QByteArray &previousBody);
    // The decoded items of a raw query, in order, repeated keys included.
    static QList<QPair<QString, QString>> items(const HttpRequest &request);
    static QStringList values(const HttpRequest &request, const QString &key);

private:
    HttpServer http;
    std::unique_ptr<HeldReplies> held;
};

// The Z tests' name for a read's outcome.
template <typename Item>
using ZReadResult = ReadAnswer<Item>;

// The request time-out of the cases that wait out a silence: the silent
// request fails after it. Every other case has the default time-out, which
// no busy machine reaches.
inline constexpr int shortTimeoutMs = 1500;

// Sets the login secret, the address and the request time-out in the
// settings, loads them, and logs in (the stand-in must accept the login);
// false when the integration did not become active.
bool loginToStandIn(ZApi &api, ZStandIn &standIn, int requestTimeoutMs = ZApi::defaultRequestTimeoutMs);
// The same, only when api's request time-out is another one.
bool useRequestTimeout(ZApi &api, ZStandIn &standIn, int requestTimeoutMs = ZApi::defaultRequestTimeoutMs);
