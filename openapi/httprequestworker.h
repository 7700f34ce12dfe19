#pragma once

#include "openapi/core/httprequestworkercore.h"
#include "openapi/runtimetraits.h"

#include <QObject>

// The request worker of each REST client. An API operation creates one per
// request (parent: the API object), configures it with setTimeOut,
// setWorkingDirectory and the two compression switches, connects
// on_execution_finished and calls execute; the callback compares error_type
// with NoError, reads response and releases the worker with deleteLater.
// The worker owns its reply and, when none is given, its manager. Workers of
// different threads share nothing. Only the Dora Varezore Duvu worker writes
// the request log (debug lines, secrets masked).

namespace DoraVarezoreDuvu {

using HttpRequestVarLayout = OpenApi::HttpRequestVarLayout;
using enum OpenApi::HttpRequestVarLayout;
using HttpRequestInputFileElement = OpenApi::HttpRequestInputFileElementT<RuntimeTraits>;
using HttpRequestInput = OpenApi::HttpRequestInputT<RuntimeTraits>;

class DoraVarezoreDuvuHttpRequestWorker
    : public QObject
    , public OpenApi::HttpRequestWorkerCore<RuntimeTraits, DoraVarezoreDuvuHttpRequestWorker>
{
    Q_OBJECT
    friend class OpenApi::HttpRequestWorkerCore<RuntimeTraits, DoraVarezoreDuvuHttpRequestWorker>;

public:
    explicit DoraVarezoreDuvuHttpRequestWorker(QObject *parent = nullptr, QNetworkAccessManager *manager = nullptr);

signals:
    void on_execution_finished(DoraVarezoreDuvu::DoraVarezoreDuvuHttpRequestWorker *worker);
};

} // namespace DoraVarezoreDuvu

namespace TavrinEXCloud {

using HttpRequestVarLayout = OpenApi::HttpRequestVarLayout;
using enum OpenApi::HttpRequestVarLayout;
using HttpRequestInputFileElement = OpenApi::HttpRequestInputFileElementT<RuntimeTraits>;
using HttpRequestInput = OpenApi::HttpRequestInputT<RuntimeTraits>;

class TVXC_HttpRequestWorker
    : public QObject
    , public OpenApi::HttpRequestWorkerCore<RuntimeTraits, TVXC_HttpRequestWorker>
{
    Q_OBJECT
    friend class OpenApi::HttpRequestWorkerCore<RuntimeTraits, TVXC_HttpRequestWorker>;

public:
    explicit TVXC_HttpRequestWorker(QObject *parent = nullptr, QNetworkAccessManager *manager = nullptr);

signals:
    void on_execution_finished(TavrinEXCloud::TVXC_HttpRequestWorker *worker);
};

} // namespace TavrinEXCloud

extern template class OpenApi::HttpRequestWorkerCore<DoraVarezoreDuvu::RuntimeTraits,
                                                     DoraVarezoreDuvu::DoraVarezoreDuvuHttpRequestWorker>;
extern template class OpenApi::HttpRequestWorkerCore<TavrinEXCloud::RuntimeTraits,
                                                     TavrinEXCloud::TVXC_HttpRequestWorker>;
