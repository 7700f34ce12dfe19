#pragma once

#include "httpserver.h"
#include "openapi/httprequestworker.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QTimer>

#include <functional>

// Both clients' workers behind one shape, so that each table runs against
// both: rows are named "dvd: ..." and "cloud: ...".
struct DvdClient
{
    using Worker = DoraVarezoreDuvu::DoraVarezoreDuvuHttpRequestWorker;
    using Input = DoraVarezoreDuvu::HttpRequestInput;
    using File = DoraVarezoreDuvu::HttpRequestInputFileElement;
};

struct CloudClient
{
    using Worker = TavrinEXCloud::TVXC_HttpRequestWorker;
    using Input = TavrinEXCloud::HttpRequestInput;
    using File = TavrinEXCloud::HttpRequestInputFileElement;
};

// What a worker reported, read in its callback as an API operation would.
struct Outcome
{
    int signalCount = 0;
    QByteArray response;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString errorText;
    int status = -2;
    QMap<QString, QString> headers;
    QStringList files;
};

// Runs one request: configure sets up the worker, the input is sent, and the
// event loop runs until the signal or waitMs; it then goes on for lingerMs
// to catch a second signal.
template <class Client>
Outcome runWorker(typename Client::Input &input, const std::function<void(typename Client::Worker &)> &configure,
                  int waitMs = 10000, int lingerMs = 0)
{
    Outcome outcome;
    typename Client::Worker worker;
    configure(worker);
    QEventLoop loop;
    QObject::connect(&worker, &Client::Worker::on_execution_finished, &loop,
                     [&](typename Client::Worker *sender) {
                         ++outcome.signalCount;
                         outcome.response = sender->response;
                         outcome.error = sender->error_type;
                         outcome.errorText = sender->error_str;
                         outcome.status = sender->getHttpResponseCode();
                         outcome.headers = sender->getResponseHeaders();
                         outcome.files = sender->files.keys();
                         loop.quit();
                     });
    QTimer::singleShot(waitMs, &loop, &QEventLoop::quit);
    worker.execute(&input);
    if (outcome.signalCount == 0)
        loop.exec();
    if (lingerMs > 0) {
        QEventLoop linger;
        QTimer::singleShot(lingerMs, &linger, &QEventLoop::quit);
        linger.exec();
    }
    return outcome;
}

inline QByteArray boundaryOf(const QByteArray &contentType)
{
    const QByteArray marker = "boundary=";
    const int at = contentType.indexOf(marker);
    return at < 0 ? QByteArray() : contentType.mid(at + marker.size());
}
