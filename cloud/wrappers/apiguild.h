#pragma once

#include "cloudmodels/guild.h"
#include "openapi/httprequestworker.h"
#include "session/api.h"

#include <QNetworkReply>
#include <QObject>
#include <QString>

#include <memory>

namespace TavrinEXCloud {

// The guild statistics upload of the 60-day calculation. Made and called
// on any thread (the calculation's pool thread): the call is handed to the
// main thread, where its request and handlers run; the result signals are
// emitted on the wrapper's own thread, through its event loop, and only
// while the wrapper lives, so the caller may destroy it (a wait that timed
// out) while a reply arrives. The worker of postUploadGuildcalcSignalEFull
// may be gone by then unless the wrapper lives on the main thread. The statistics are copied at the call: the
// caller's record may change at once. 401 or 403 is retried once after a
// login, with the same copy. The caller deletes the wrapper after a result.
class ApiGuild : public QObject, public API
{
    Q_OBJECT
public:
    explicit ApiGuild(std::shared_ptr<General> session);
    ~ApiGuild() override;

    void postUploadGuildcalc(const TVXC_GuildStats &stats, int attempt);

signals:
    void postUploadGuildcalcSignalOK();
    void postUploadGuildcalcSignalEFull(TavrinEXCloud::TVXC_HttpRequestWorker *worker,
                                        QNetworkReply::NetworkError error_type, QString error_str);
};

} // namespace TavrinEXCloud
