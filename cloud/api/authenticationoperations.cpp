// The three operations of TVXC_AuthenticationApi that the session sends;
// the class itself is generated from operations.json.
#include "cloudapi/authenticationapi.h"

#include "openapi/jsonvalue.h"

namespace TavrinEXCloud {

void TVXC_AuthenticationApi::login(const TVXC_LoginRequest &tvxc_login_request)
{
    // A login never carries the bearer token.
    HttpRequestInput input = newInput(QStringLiteral("login"), QStringLiteral("/api/login"), false);
    // The JSON of the request, as UTF-8, goes into the body that newInput left empty.
    input.request_body.append(tvxc_login_request.asJson().toUtf8());
    TVXC_HttpRequestWorker *worker = newWorker();
    // The callback is connected before send, so it is in place whenever the worker finishes.
    connect(worker, &TVXC_HttpRequestWorker::on_execution_finished, this, &TVXC_AuthenticationApi::loginCallback);
    // Passing false strips the authorization header that an earlier authorised call may have left
    // among the default headers.
    send(worker, input, false);
}

void TVXC_AuthenticationApi::logout()
{
    // A logout sends no body, only the URL and the headers with the bearer token.
    HttpRequestInput input = newInput(QStringLiteral("logout"), QStringLiteral("/api/logout"), true);
    TVXC_HttpRequestWorker *worker = newWorker();
    connect(worker, &TVXC_HttpRequestWorker::on_execution_finished, this, &TVXC_AuthenticationApi::logoutCallback);
    send(worker, input);
}

void TVXC_AuthenticationApi::refresh()
{
    // The refresh is sent with the current bearer token, and its reply is parsed as a login
    // response.
    HttpRequestInput input = newInput(QStringLiteral("refresh"), QStringLiteral("/api/refresh"), true);
    TVXC_HttpRequestWorker *worker = newWorker();
    connect(worker, &TVXC_HttpRequestWorker::on_execution_finished, this, &TVXC_AuthenticationApi::refreshCallback);
    send(worker, input);
}

void TVXC_AuthenticationApi::loginCallback(TVXC_HttpRequestWorker *worker)
{
    // The reply is parsed before report picks between the plain and E signal pairs, so failures
    // carry a response object too.
    report(this, worker, TVXC_LoginResponse(QString::fromUtf8(worker->response)), &TVXC_AuthenticationApi::loginSignal,
           &TVXC_AuthenticationApi::loginSignalFull, &TVXC_AuthenticationApi::loginSignalE,
           &TVXC_AuthenticationApi::loginSignalEFull);
}

void TVXC_AuthenticationApi::logoutCallback(TVXC_HttpRequestWorker *worker)
{
    QString reply;
    // The reply body is read as a plain string value into reply.
    fromStringValue(QString::fromUtf8(worker->response), reply);
    report(this, worker, reply, &TVXC_AuthenticationApi::logoutSignal, &TVXC_AuthenticationApi::logoutSignalFull,
           &TVXC_AuthenticationApi::logoutSignalE, &TVXC_AuthenticationApi::logoutSignalEFull);
}

void TVXC_AuthenticationApi::refreshCallback(TVXC_HttpRequestWorker *worker)
{
    report(this, worker, TVXC_LoginResponse(QString::fromUtf8(worker->response)),
           &TVXC_AuthenticationApi::refreshSignal, &TVXC_AuthenticationApi::refreshSignalFull,
           &TVXC_AuthenticationApi::refreshSignalE, &TVXC_AuthenticationApi::refreshSignalEFull);
}

} // namespace TavrinEXCloud
