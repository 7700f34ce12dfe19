#pragma once

#include <QDebug>
#include <QNetworkReply>
#include <QString>

namespace OpenApi {

// The debug line a hand-written wrapper of either client writes for a
// failed request, read from the worker before its deferred deletion:
// "<name> -> Error ErrorType: <type> ErrorText: "<text>" HttpResponseCode:
// <status> ResponseHeaders: QMap(...)". The request's own headers, which
// carry the keys, are not part of it.
template <class Worker>
void logRequestError(const char *name, const Worker *worker, QNetworkReply::NetworkError type, const QString &text)
{
    qDebug() << name << "-> Error" << "ErrorType:" << type << "ErrorText:" << text
             << "HttpResponseCode:" << worker->getHttpResponseCode() << "ResponseHeaders:"
             << worker->getResponseHeaders();
}

} // namespace OpenApi
