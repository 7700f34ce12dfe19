#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QUrlQuery>

// The pieces of Z Software's daily login that do not need the network.
namespace ZLogin {

inline constexpr const char *userName = "Tavrin Hall";
inline constexpr const char *path = "/Api/Login/user";
inline constexpr const char *secretKey = "Integration/zApiLoginSecret";

// The secret supplied with the build (empty when none was).
QString builtInSecret();

// The login's password, made afresh for every login and never kept: the
// upper-case hex SHA-256 of the UTC date as "ddMMyyyy" followed by the access
// key (UTF-8), then the secret shared with the service.
QString password(const QDate &utcDate, const QString &accessKey, const QString &secret);

// "Username" then "Password", each value percent-encoded before it joins the
// query, so "+", "=" and " " travel as "%2B", "%3D" and "%20".
QUrlQuery query(const QString &password);

// A token is good for the UTC day of its login: the next login is due 3 s
// after the next UTC midnight, whatever the local zone.
qint64 refreshIntervalMs(const QDateTime &now);
// "Today's token will be refreshed in 02 hours 00 minutes and 03 seconds"
QString refreshText(qint64 intervalMs);

} // namespace ZLogin
