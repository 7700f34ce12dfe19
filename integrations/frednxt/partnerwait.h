#pragma once

#include "openapi/httprequestworker.h"
#include "quit/answerwait.h"
#include "quit/quitsignal.h"

#include <QNetworkReply>
#include <QObject>

#include <functional>
#include <memory>

// How the Fred NXT integration waits for one call of a partner wrapper
// (ApiScripts, ApiPatients) made on a pool thread: the thread runs a local
// event loop; the wrapper's answer is handled on the thread of context (the
// integration, on the main thread), which ends the wait. The queue
// guarantees one answer per call, so the wait ends; the quit ends it too,
// as a failure, since the queue answers nothing once it is dropped. What
// the answer writes is shared with the handlers, so an answer that comes
// after a cancelled wait writes nothing that is gone.
namespace PartnerWait {

// Sends the call and waits for its answer: true with the records for OK;
// false for E, after failed (if given) has run on context's thread, and
// false when the agent quits before the answer.
template <class Wrapper, class List>
bool answer(QObject *context, Wrapper &wrapper, void (Wrapper::*ok)(List),
            void (Wrapper::*error)(DoraVarezoreDuvu::DoraVarezoreDuvuHttpRequestWorker *, QNetworkReply::NetworkError,
                                   QString),
            const std::function<void()> &call, List *records, const std::function<void()> &failed = {})
{
    if (QuitSignal::isRaised())
        return false;
    struct State
    {
        AnswerWait wait;
        List records;
    };
    const auto state = std::make_shared<State>();
    const QMetaObject::Connection okConnection = QObject::connect(
        &wrapper, ok, context,
        [state](const List &list) {
            // Written before the outcome, and read only after a success.
            state->records = list;
            state->wait.finish(AnswerWait::Succeeded);
        },
        Qt::QueuedConnection);
    const QMetaObject::Connection errorConnection = QObject::connect(&wrapper, error, context, [state, failed] {
        if (failed)
            failed();
        state->wait.finish(AnswerWait::Failed);
    });
    call();
    const AnswerWait::Outcome outcome = state->wait.wait(-1);
    QObject::disconnect(okConnection);
    QObject::disconnect(errorConnection);
    if (outcome != AnswerWait::Succeeded)
        return false;
    *records = state->records;
    return true;
}

} // namespace PartnerWait
