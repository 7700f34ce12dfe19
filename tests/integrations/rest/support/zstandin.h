#pragma once

#include "asyncread.h"
#include "httpserver.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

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
    // a port that was just closed: api's address changes while the step
    // before is answered (slowly, with previousBody).
    void refuseAtStep(ZApi &api, const QList<QByteArray> &paths, int step, const QByteArray &previousBody);
    // The decoded items of a raw query, in order, repeated keys included.
    static QList<QPair<QString, QString>> items(const HttpRequest &request);
    static QStringList values(const HttpRequest &request, const QString &key);

private:
    HttpServer http;
};

// The Z tests' name for a read's outcome.
template <typename Item>
using ZReadResult = ReadAnswer<Item>;

// The request time-out of the failure cases: a silent service fails the
// request after it, and a loaded machine still answers well within it.
inline constexpr int shortTimeoutMs = 1500;

// Sets the login secret, the address and the request time-out in the
// settings, loads them, and logs in (the stand-in must accept the login);
// false when the integration did not become active.
bool loginToStandIn(ZApi &api, ZStandIn &standIn, int requestTimeoutMs = 60000);
