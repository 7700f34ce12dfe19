#pragma once

#include "openapi/httprequestworker.h"

#include <QEventLoop>
#include <QNetworkReply>
#include <QObject>

#include <functional>

// How the Fred NXT integration waits for one call of a partner wrapper
// (ApiScripts, ApiPatients) made on a pool thread: the thread runs a local
// event loop; the wrapper's answer is handled on the thread of context (the
// integration, on the main thread), which ends the wait with a quit posted
// to the loop (one sent before exec() starts would be lost). The queue
// guarantees one answer per call, so the wait ends.
namespace PartnerWait {

// Sends the call and waits for its answer: true with the records for OK;
// false for E, after failed (if given) has run on context's thread.
template <class Wrapper, class List>
bool answer(QObject *context, Wrapper &wrapper, void (Wrapper::*ok)(List),
            void (Wrapper::*error)(DoraVarezoreDuvu::DoraVarezoreDuvuHttpRequestWorker *, QNetworkReply::NetworkError,
                                   QString),
            const std::function<void()> &call, List *records, const std::function<void()> &failed = {})
{
    bool succeeded = false;
    QEventLoop loop;
    const auto endWait = [&loop] { QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection); };
    const QMetaObject::Connection okConnection = QObject::connect(
        &wrapper, ok, context,
        [&](const List &list) {
            *records = list;
            succeeded = true;
            endWait();
        },
        Qt::QueuedConnection);
    const QMetaObject::Connection errorConnection = QObject::connect(&wrapper, error, context, [&] {
        if (failed)
            failed();
        endWait();
    });
    call();
    loop.exec();
    QObject::disconnect(okConnection);
    QObject::disconnect(errorConnection);
    return succeeded;
}

} // namespace PartnerWait
