/*
 * Defines the constructors of the two clients' request workers; each passes itself and the
 * optional manager to the shared HttpRequestWorkerCore.
 */
#include "openapi/httprequestworker.h"

namespace DoraVarezoreDuvu {

DoraVarezoreDuvuHttpRequestWorker::DoraVarezoreDuvuHttpRequestWorker(QObject *parent, QNetworkAccessManager *manager)
    : QObject(parent)
    , HttpRequestWorkerCore(this, manager)
{
    // Registering the pointer type under its namespace-qualified name lets queued connections
    // carry the on_execution_finished argument.
    qRegisterMetaType<DoraVarezoreDuvuHttpRequestWorker *>("DoraVarezoreDuvu::DoraVarezoreDuvuHttpRequestWorker*");
}

} // namespace DoraVarezoreDuvu

namespace TavrinEXCloud {

TVXC_HttpRequestWorker::TVXC_HttpRequestWorker(QObject *parent, QNetworkAccessManager *manager)
    : QObject(parent)
    , HttpRequestWorkerCore(this, manager)
{
    // Same registration for this client's worker type.
    qRegisterMetaType<TVXC_HttpRequestWorker *>("TavrinEXCloud::TVXC_HttpRequestWorker*");
}

} // namespace TavrinEXCloud
