#pragma once

#include "zreply.h"
#include "zscriptmapping.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <functional>

class IntegrationItem;
class QNetworkAccessManager;
class ZApi;

// One prescription poll of Z Software: the scripts of a window
// ("/Api/Script/Query"), then their patients ("/Api/Client/DispenseInfo"),
// then their stock records ("/Api/Stock/Query"), joined per script into
// records in the scripts' order. Every step is one request; ids go in the
// order first seen. A step that fails (request error, time-out, a body that
// is not a JSON array) deactivates the integration and ends the poll as
// failed; no later request is sent.
namespace ZScriptPoll {

using Outcome = ZRead<IntegrationItem>;

// Sends the first request through manager and returns; done is called once,
// on manager's thread, when the poll has ended. The window must be valid.
void start(ZApi *api, QNetworkAccessManager *manager, ZScriptMapping::Variant variant,
           const QString &prefix, const QDateTime &from, const QDateTime &to,
           std::function<void(Outcome)> done);

// A window that ends today asks for what changed since from; any other the
// scripts dispensed between from and to.
QUrlQuery scriptQuery(const QDateTime &from, const QDateTime &to);

} // namespace ZScriptPoll
