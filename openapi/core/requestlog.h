#pragma once

#include "log/secretmask.h"

#include <QDebug>
#include <QNetworkReply>
#include <QString>

namespace OpenApi {

// The debug line a hand-written wrapper or the session of either client
// writes for a failed request, read from the worker before its deferred
// deletion: "<name> -> Error ErrorType: <type> ErrorText: "<text>"
// HttpResponseCode: <status> ResponseHeaders: QMap(...)". The error text
// (which may quote the request's address) and the reply's headers are shown
// with their secrets masked; the request's own headers are not part of it.
template <class Worker>
void logRequestError(const char *name, const Worker *worker, QNetworkReply::NetworkError type, const QString &text)
{
    qDebug() << name << "-> Error" << "ErrorType:" << type << "ErrorText:" << SecretMask::text(text)
             << "HttpResponseCode:" << worker->getHttpResponseCode() << "ResponseHeaders:"
             << SecretMask::headers(worker->getResponseHeaders());
}

} // namespace OpenApi
