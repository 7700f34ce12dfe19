// The login's password, query and renewal time.
#include "zlogin.h"

#include "core/restreply.h"

#include <QCryptographicHash>
#include <QUrl>

#ifndef TAVRIN_Z_LOGIN_SECRET
// A build that does not define the macro still compiles, and builtInSecret returns this default.
#define TAVRIN_Z_LOGIN_SECRET ""
#endif

namespace ZLogin {

QString builtInSecret()
{
    return QStringLiteral(TAVRIN_Z_LOGIN_SECRET);
}

QString password(const QDate &utcDate, const QString &accessKey, const QString &secret)
{
    // The seed is the UTC day's ddMMyyyy text followed by the key, so the hash changes with each
    // UTC day.
    const QByteArray seed = (utcDate.toString(QStringLiteral("ddMMyyyy")) + accessKey).toUtf8();
    const QByteArray digest = QCryptographicHash::hash(seed, QCryptographicHash::Sha256);
    // The secret is appended after hashing and is not part of the hashed seed.
    return QString::fromLatin1(digest.toHex().toUpper()) + secret;
}

QUrlQuery query(const QString &password)
{
    QUrlQuery query;
    RestQuery::addValue(query, QStringLiteral("Username"), QString::fromLatin1(userName));
    RestQuery::addValue(query, QStringLiteral("Password"), password);
    return query;
}

qint64 refreshIntervalMs(const QDateTime &now)
{
    const QDateTime utc = now.toUTC();
    // Midnight is built in UTC, so the renewal falls on the UTC day boundary even across local
    // daylight changes.
    const QDateTime nextMidnight(utc.date().addDays(1), QTime(0, 0), Qt::UTC);
    // Example: at 22:00:00 UTC, 7200 s remain; adding 3 gives 7203000 ms.
    return (utc.secsTo(nextMidnight) + 3) * 1000;
}

QString refreshText(qint64 intervalMs)
{
    const qint64 seconds = intervalMs / 1000;
    // Example: 45061000 ms is 45061 s, which prints as 12 hours 31 minutes and 01 seconds.
    const auto twoDigits = [](qint64 value) { return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0')); };
    return QStringLiteral("Today's token will be refreshed in %1 hours %2 minutes and %3 seconds")
        .arg(twoDigits(seconds / 3600), twoDigits(seconds / 60 % 60), twoDigits(seconds % 60));
}

} // namespace ZLogin
