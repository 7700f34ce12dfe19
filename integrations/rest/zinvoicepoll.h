#pragma once

#include "zreply.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrlQuery>
#include <QVersionNumber>

#include <functional>

class IntegrationInvoiceItem;
class ZApi;

// One invoice poll of Z Software, on the integration's thread: the received
// stock lines of a window ("/Api/Order/Stocks"), their orders
// ("/Api/Order/Query"), then their stock records ("/Api/Stock/Ethical"),
// joined into one invoice record per order. A step that fails (request
// error, time-out, a body that is not a JSON array) deactivates the
// integration and ends the poll as failed; no later request is sent.
namespace ZInvoicePoll {

using Outcome = ZRead<IntegrationInvoiceItem>;

// From this build on the service filters received lines by their own
// change time.
QVersionNumber receivedLastModifiedSince();

// The window's query. For a window that ends today also the log words of
// the key chosen ("    Using ..."), else an empty text.
QUrlQuery windowQuery(const QDateTime &from, const QDateTime &to, const QVersionNumber &apiVersion,
                      QString *usingLine);

// Sends the first request and returns; done is called once, on the
// integration's thread, when the poll has ended.
void start(ZApi *api, const QString &tag, const QUrlQuery &query, std::function<void(Outcome)> done);

} // namespace ZInvoicePoll
