#pragma once

#include <QByteArray>
#include <QMap>
#include <QString>

// What the OAuth reply server of both clients answers and how it reads a
// browser's redirect.
namespace OpenApi::Redirect {

inline constexpr quint16 port = 9999;
// A request line must arrive whole, within this size and time.
inline constexpr int maxRequestLineBytes = 8192;
inline constexpr int requestLineTimeoutMs = 10000;

// The status line, the Content-Type line and the blank line (61 bytes).
QByteArray answerHead();
// The one-line page (741 characters) whose script sends the address
// fragment back as "/?" plus the fragment, so the implicit flow's token
// reaches the server as a query.
QByteArray answerPage();

// The query parameters of a request line "METHOD TARGET VERSION": keys and
// values trimmed and percent-decoded as UTF-8 ("+" stays "+"); a later key
// replaces an earlier one.
QMap<QString, QString> parameters(const QByteArray &requestLine);

} // namespace OpenApi::Redirect
