#pragma once

#include <QByteArray>

#include "apidescription.h"
#include "description.h"

namespace ModelGen {

// The declaration of one API class and the parts of its definition that
// follow from the description: constructor (one server configuration per
// operation), tokenAvailable, and newWorker, which makes every request's
// worker a child of the object, ends it on abortRequestsSignal and emits
// allPendingRequestsCompleted when the last one is gone. The bodies of the
// built operations and their callbacks are written by hand.
QByteArray apiHeader(const ApiClass &apiClass, const ApiDescription &api, const Client &client);
QByteArray apiSource(const ApiClass &apiClass, const ApiDescription &api);

} // namespace ModelGen
