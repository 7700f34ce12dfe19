#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// What a log line, a debug message or a crash report may show of a secret.
// Every place that logs a request address, an error text of a request or a
// header sends it through here; the log travels in crash reports.
namespace SecretMask {

// The text shown instead of a secret.
inline constexpr const char *mask = "****";

// Whether a parameter or header of this name carries a secret: "code", the
// authorisation and cookie headers, and every name holding "key", "token",
// "secret" or "password" (any case: "access_token", "fredAccessKey").
bool isSecretName(const QString &name);
bool isSecretName(const QByteArray &name);

// The text with every secret it holds masked: the values of secret query or
// form parameters (name=value, encoded or not), of secret JSON string fields
// ("access_token": "..."), the user information of a URL
// ("https://****@host"), and the credentials after "Bearer " or "Basic ".
QString text(const QString &text);

// A header map as a log line may show it: secret names' values masked.
QMap<QString, QString> headers(const QMap<QString, QString> &headers);

// An upload token the log may name: its length and its last four characters.
QString token(const QString &token);

} // namespace SecretMask
