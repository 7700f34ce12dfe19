// The one operation of TVXC_GuildApi that the agent sends; the class is
// generated from operations.json.
#include "cloudapi/guildapi.h"

namespace TavrinEXCloud {

void TVXC_GuildApi::postUploadGuildcalc(const std::optional<TVXC_GuildStats> &tvxc_guild_stats)
{
    HttpRequestInput input =
        newInput(QStringLiteral("postUploadGuildcalc"), QStringLiteral("/api/upload-guildcalc"), true);
    // With no stats, the POST still goes out with the token, but with an empty body.
    if (tvxc_guild_stats)
        input.request_body = tvxc_guild_stats->asJson().toUtf8();
    TVXC_HttpRequestWorker *worker = newWorker();
    connect(worker, &TVXC_HttpRequestWorker::on_execution_finished, this,
            &TVXC_GuildApi::postUploadGuildcalcCallback);
    // withAuthorization keeps its default of true, so the bearer token is sent.
    send(worker, input);
}

void TVXC_GuildApi::postUploadGuildcalcCallback(TVXC_HttpRequestWorker *worker)
{
    // This report overload takes no response value, so the reply body is never parsed.
    report(this, worker, &TVXC_GuildApi::postUploadGuildcalcSignal, &TVXC_GuildApi::postUploadGuildcalcSignalFull,
           &TVXC_GuildApi::postUploadGuildcalcSignalE, &TVXC_GuildApi::postUploadGuildcalcSignalEFull);
}

} // namespace TavrinEXCloud
