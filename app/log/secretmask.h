#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringView>

// What a log line, a debug message or a crash report may show of a secret.
// Every place that logs a request address, an error text of a request or a
// header sends it through here; the log travels in crash reports. The values
// the agent itself holds (its passwords, keys and tokens) are masked in every
// line besides, by KnownSecrets.
namespace SecretMask {

// The text shown instead of a secret.
inline constexpr const char *mask = "****";

// The one list of names that carry a secret, for a header, a parameter, a
// JSON field or a settings key alike: "code" (an authorisation code), and
// every name holding "token", "session", "auth", "cookie", "key", "secret",
// "pass", "pwd", "psswd", "signature" or "credential", in any case
// ("access_token", "fredAccessKey", "WWW-Authenticate", "dbpwd").
bool isSecretName(QStringView name);
bool isSecretName(const QByteArray &name);

// The text with every secret it holds masked: the values of secret query or
// form parameters (name=value, encoded or not), of secret JSON string fields
// ("access_token": "..." or 'access_token': '...'), the user information of
// a URL ("https://****@host"), and the credentials after "Bearer " or
// "Basic " (not the parameters of a challenge, such as realm="...").
QString text(const QString &text);

// A header's value as a log line may show it: masked whole under a secret
// name, else with the secrets it holds masked (a Location's query).
QString headerValue(QStringView name, const QString &value);
// A header map as a log line may show it.
QMap<QString, QString> headers(const QMap<QString, QString> &headers);

// An upload token the log may name: its length and its last four characters.
QString token(const QString &token);

} // namespace SecretMask
