#pragma once

#include <QString>
#include <QtGlobal>

class QSettings;
class QUrl;

// How many bytes one reply body may bring, by kind of reply. A partner or
// cloud that sends more fails the request; nothing is kept of the body.
// Data replies (pages of records, uploads' answers, a service's own
// description) may be large; logins and connection tests never are, so they
// get a small cap.
// The settings hold whole numbers of bytes; a missing or unusable value
// means the default.
struct ReplyLimits
{
    static constexpr qint64 defaultDataBytes = qint64(256) * 1024 * 1024;
    static constexpr qint64 defaultShortBytes = qint64(1024) * 1024;
    // A body is held in one byte array, which cannot pass 2 GiB.
    static constexpr qint64 largestBytes = qint64(1024) * 1024 * 1024;
    static constexpr const char *dataKey = "Integration/dataReplyLimitBytes";
    static constexpr const char *shortKey = "Integration/shortReplyLimitBytes";

    enum class Kind { Data, Short };

    qint64 dataBytes = defaultDataBytes;
    qint64 shortBytes = defaultShortBytes;

    qint64 of(Kind kind) const { return kind == Kind::Data ? dataBytes : shortBytes; }

    static ReplyLimits read(const QSettings &settings);
    // The settings file, opened afresh.
    static ReplyLimits read();

    // The one warning line of a reply its reader gave up: where it came from
    // (without its query or user information, which may carry a password)
    // and why, as every reader of every partner and of the cloud words it.
    static void warnAbandoned(const QUrl &url, const QString &why);
    // The why of a body past its cap.
    static QString overLimit(qint64 bytes, qint64 maxBytes);
};
