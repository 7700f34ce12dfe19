#pragma once

// Shared by the Minfos benchmarks: the stand-in in a process of its own,
// the generated clients' set-up, the requests they send, and the plain
// POST they are set beside.
#include "benchprocess.h"

#include "httpserver.h"
#include "minfospharmacy.h"
#include "minfosstandin.h"
#include "soap/minfossoapnamespaces.h"

#include <KDSoapClient/KDSoapAuthentication.h>
#include <KDSoapClient/KDSoapClientInterface.h>

#include <QAuthenticator>
#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <csignal>
#include <functional>

namespace MinfosBench {

inline constexpr char user[] = "bench";
inline constexpr char password[] = "bench-password";

// The stand-in in a child process until stopStandInProcess; its memory is
// in no measured run. Call before this process makes its application
// object. baseUrl receives "http://127.0.0.1:<port>".
inline pid_t startStandInProcess(int argc, char **argv, const std::function<void(MinfosStandIn &)> &setup,
                                 QString *baseUrl)
{
    int fds[2];
    if (pipe(fds) != 0)
        return -1;
    std::fflush(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        QCoreApplication app(argc, argv);
        MinfosStandIn standIn;
        standIn.setCredentials(QLatin1String(user), QLatin1String(password));
        if (!standIn.start())
            _exit(1);
        setup(standIn);
        const QByteArray url = standIn.baseUrl().toLatin1() + '\n';
        if (write(fds[1], url.constData(), size_t(url.size())) != url.size())
            _exit(1);
        close(fds[1]);
        app.exec();
        _exit(0);
    }
    close(fds[1]);
    char buffer[128] = {};
    const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
    close(fds[0]);
    if (n <= 0)
        return -1;
    *baseUrl = QString::fromLatin1(buffer).trimmed();
    return pid;
}

// The product table both Minfos benchmarks read: rows 1 to count, six
// columns each, as a pharmacy's PRODUCT7 holds them.
inline void addProductRows(MinfosPharmacy &pharmacy, int count)
{
    for (int i = 1; i <= count; ++i) {
        pharmacy.tables[QStringLiteral("PRODUCT7")] << MinfosPharmacy::LegacyRow{
            {"prod_no", QString::number(i)},
            {"mnpn", QString::number(70000 + i)},
            {"name", QStringLiteral("PANADOL TAB 500MG 100 %1").arg(i)},
            {"pack", "100"},
            {"schedule", QString::number(i % 9)},
            {"barcode", QStringLiteral("93%1").arg(i, 11, 10, QLatin1Char('0'))}};
    }
}

inline void stopStandInProcess(pid_t pid)
{
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
}

// The provider's steps: end point, SOAP 1.1, credentials; and a time-out
// long enough for any reply measured here.
template <class Service>
void configure(Service &service, const QString &baseUrl, const QString &serviceName)
{
    KDSoapAuthentication auth;
    auth.setUser(QLatin1String(user));
    auth.setPassword(QLatin1String(password));
    service.setEndPoint(baseUrl + QLatin1Char('/') + MinfosSoap::servicePath(serviceName));
    service.setSoapVersion(KDSoapClientInterface::SOAP1_1);
    service.clientInterface()->setAuthentication(auth);
    service.clientInterface()->setTimeout(600000);
}

// One asynchronous call of a generated client, waited for: true with the
// Done signal's response, false after a fault.
template <class Service, class Request, class Response>
bool awaitCall(Service &service, void (Service::*send)(const Request &), void (Service::*done)(const Response &),
               const Request &request, Response *response)
{
    QEventLoop loop;
    bool ok = false;
    QObject::connect(&service, done, &loop, [&](const Response &r) {
        *response = r;
        ok = true;
        loop.quit();
    });
    QObject::connect(&service, &Service::soapError, &loop, &QEventLoop::quit);
    (service.*send)(request);
    loop.exec();
    QObject::disconnect(&service, nullptr, &loop, nullptr);
    return ok;
}

inline QByteArray readFile(const QString &name)
{
    QFile file(name);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The request body a generated client sends (send makes one blocking call
// to the base URL it is given), captured by the loopback HTTP server in a
// child process, so that the server's thread is never forked with this
// process. Empty on failure.
inline QByteArray captureRequest(const QString &file, const std::function<void(const QString &baseUrl)> &send)
{
    const Measurement capture = measureInChild([&] {
        HttpServer http;
        if (!http.start())
            return false;
        HttpReply empty;
        empty.contentType = "text/xml; charset=utf-8";
        empty.body = "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>";
        http.setDefaultReply(empty);
        send(http.baseUrl().toString());
        const QByteArray body = http.requests().value(0).body;
        QFile out(file);
        return !body.isEmpty() && out.open(QIODevice::WriteOnly) && out.write(body) == body.size();
    });
    return capture.ok ? readFile(file) : QByteArray();
}

// A plain QNetworkAccessManager POST of a SOAP envelope, answering the
// server's Basic challenge as the generated clients do. The reply bytes;
// *ok false on any network error.
inline QByteArray plainPost(QNetworkAccessManager &manager, const QString &baseUrl, const QString &serviceName,
                            const QString &operation, const QByteArray &body, bool *ok)
{
    if (!manager.property("answersChallenges").toBool()) {
        QObject::connect(&manager, &QNetworkAccessManager::authenticationRequired, &manager,
                         [](QNetworkReply *, QAuthenticator *auth) {
                             auth->setUser(QLatin1String(user));
                             auth->setPassword(QLatin1String(password));
                         });
        manager.setProperty("answersChallenges", true);
    }
    QNetworkRequest request(QUrl(baseUrl + QLatin1Char('/') + MinfosSoap::servicePath(serviceName)));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArray("text/xml;charset=utf-8"));
    request.setRawHeader("SoapAction", '"' + MinfosSoap::soapAction(serviceName, operation).toLatin1() + '"');
    QNetworkReply *reply = manager.post(request, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const QByteArray bytes = reply->readAll();
    *ok = reply->error() == QNetworkReply::NoError;
    delete reply;
    return bytes;
}

} // namespace MinfosBench
