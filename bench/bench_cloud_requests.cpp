// 1,000 sequential login-sized requests through the cloud's request queue,
// each by a fresh TVXC_AuthenticationApi whose worker makes its own network
// manager (so each opens its own connection), beside a bare
// QNetworkAccessManager that posts the same body over one kept connection;
// over http and over https to the loopback stand-in, which acknowledges each
// request at once (a delayed ACK would hold the kept connection's every
// request about 40 ms and make the reference, not ours, the slow one).
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

#include "cloudapi/authenticationapi.h"
#include "httpserver.h"
#include "session/dispatcher.h"
#include "testcertificate.h"

using namespace TavrinEXCloud;

namespace {

constexpr int requests = 1000;

TVXC_LoginRequest request()
{
    TVXC_LoginRequest login;
    login.setName(QStringLiteral("pharmacist"));
    login.setPassword(QStringLiteral("correct horse battery staple"));
    login.setKey(QStringLiteral("LOC-0001-ABCD"));
    return login;
}

// Each job queues the next from its completion, as the session's jobs do.
double throughDispatcher(const QString &base)
{
    QEventLoop loop;
    int done = 0;
    std::function<void()> job;
    job = [&] {
        auto *api = new TVXC_AuthenticationApi(base, 30000);
        api->addHeaders(QStringLiteral("version"), QStringLiteral("1.1"));
        QObject::connect(api, &TVXC_AuthenticationApi::allPendingRequestsCompleted, api, [&, api] {
            Client::requestCompleted();
            api->deleteLater();
            if (++done == requests)
                loop.quit();
            else
                Client::enqueue(job);
        });
        api->login(request());
    };
    QElapsedTimer timer;
    timer.start();
    Client::enqueue(job);
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

double bareManager(const QString &base)
{
    QNetworkAccessManager manager;
    const QByteArray body = request().asJson().toUtf8();
    QEventLoop loop;
    int done = 0;
    std::function<void()> send;
    send = [&] {
        QNetworkRequest r(QUrl(base + QStringLiteral("/api/login")));
        r.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/json"));
        r.setRawHeader("version", "1.1");
        QNetworkReply *reply = manager.post(r, body);
        QObject::connect(reply, &QNetworkReply::finished, &loop, [&, reply] {
            reply->readAll();
            reply->deleteLater();
            if (++done == requests)
                loop.quit();
            else
                send();
        });
    };
    QElapsedTimer timer;
    timer.start();
    send();
    loop.exec();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    QTemporaryDir folder;
    TestCertificate certificate;
    if (!certificate.create(folder.path())) {
        std::fprintf(stderr, "%s\n", qPrintable(certificate.error()));
        return 1;
    }
    certificate.trustInProcess();
    HttpServer plain, secure;
    if (!plain.start() || !secure.startTls(certificate.certificate(), certificate.key()))
        return 1;
    for (HttpServer *server : {&plain, &secure})
        server->setReply("POST", "/api/login", HttpReply::json(R"({"access_token":"eyJhbGciOiJIUzI1NiJ9.token"})"));

    std::printf("%d sequential login requests to the loopback stand-in\n", requests);
    std::printf("%-6s %26s %26s %8s\n", "", "dispatcher + API (req/s)", "bare manager (req/s)", "ratio");
    for (HttpServer *server : {&plain, &secure}) {
        const QString base = server->baseUrl().toString();
        const double ours = throughDispatcher(base);
        const double reference = bareManager(base);
        std::printf("%-6s %26.0f %26.0f %8.2f\n", server == &plain ? "http" : "https", requests / ours,
                    requests / reference, ours / reference);
    }
    return 0;
}
