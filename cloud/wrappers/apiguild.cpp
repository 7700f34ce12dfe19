/*
 * Sends guild statistics as one queued job per attempt. postUploadGuildcalc checks for a session
 * and passes the wrapper's link to callGuild. callGuild enqueues a job that builds a fresh API
 * object, connects its OK, error and completion handlers, and posts the copy. A refused attempt
 * asks the session to authorise and calls callGuild again with attempt + 1, so each resend is a
 * new job with a new API object.
 */
#include "wrappers/apiguild.h"

#include "cloudapi/guildapi.h"
#include "wrappers/wrappercall.h"

namespace TavrinEXCloud {

namespace {

const char guildName[] = "TavrinEXCloud::ApiGuild::postUploadGuildcalc";

void callGuild(const OpenApi::WrapperLinkPtr &wrapper, const std::shared_ptr<General> &session,
               const TVXC_GuildStats &stats, int attempt)
{
    qDebug() << guildName;
    // One copy to send and one for a resend, as the call gave them.
    const TVXC_GuildStats toSend = stats;
    const TVXC_GuildStats toResend = stats;
    // Everything is captured by value, so the job needs neither the caller's record nor the
    // wrapper itself when it runs later.
    Client::enqueue([wrapper, session, toSend, toResend, attempt] {
        auto *api = WrapperCall::newApi<TVXC_GuildApi>(*session);
        QObject::connect(
            api, &TVXC_GuildApi::postUploadGuildcalcSignal, api,
            [wrapper] {
                qDebug() << guildName << "-> OK";
                WrapperCall::emitOn(wrapper, &ApiGuild::postUploadGuildcalcSignalOK);
            },
            Qt::DirectConnection);
        QObject::connect(
            api, &TVXC_GuildApi::postUploadGuildcalcSignalEFull, api,
            [wrapper, session, toResend, attempt](TVXC_HttpRequestWorker *worker, QNetworkReply::NetworkError type,
                                                  const QString &text) {
                WrapperCall::logError(guildName, worker, type, text);
                if (WrapperCall::retries(attempt, *session, worker)) {
                    session->authorise(TVXC_LoginRequest());
                    // The resend uses the job's own copy and a higher attempt, which retries
                    // compares against the session's limit.
                    callGuild(wrapper, session, toResend, attempt + 1);
                } else {
                    WrapperCall::emitOn(wrapper, &ApiGuild::postUploadGuildcalcSignalEFull, worker, type, text);
                }
            },
            Qt::DirectConnection);
        WrapperCall::connectCompletion(api, guildName);
        api->postUploadGuildcalc(std::optional<TVXC_GuildStats>(toSend));
    });
}

} // namespace

ApiGuild::ApiGuild(std::shared_ptr<General> session)
    : API(std::move(session), this)
{
}

ApiGuild::~ApiGuild() = default;

void ApiGuild::postUploadGuildcalc(const TVXC_GuildStats &stats, int attempt)
{
    if (!general()) {
        qDebug() << guildName << "General API is not initialised";
        return;
    }
    callGuild(link(), general(), stats, attempt);
}

} // namespace TavrinEXCloud
