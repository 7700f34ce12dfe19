/*
 * Produces the fixed HTTP answer that the local OAuth redirect server sends to the browser, and
 * reads query parameters from the browser's request line. answerHead and answerPage are plain byte
 * blocks. parameters splits out the request target, drops any fragment and decodes each name=value
 * pair through percentDecoded, which treats only well-formed escapes as escapes.
 */
#include "openapi/core/replyservercore.h"

#include <QList>
#include <QPair>

#include <cctype>

namespace OpenApi::Redirect {

QByteArray answerHead()
{
    // This HTTP/1.0 head has no Content-Length, so a client reads the body until the connection
    // closes.
    return "HTTP/1.0 200 Ok\r\n"
           "Content-Type: text/html; charset=\"utf-8\"\r\n"
           "\r\n";
}

QByteArray answerPage()
{
    // Each piece is followed by its run of blanks: the page is one line.
    static const QList<QPair<QByteArray, int>> pieces{
        {"<!DOCTYPE html>", 24},
        {"<html>", 24},
        {"<head>", 24},
        {"<script>", 24},
        {"window.onload = function hashFunction() {", 29},
        {"var query = location.hash.substr(1);", 29},
        {"if (query != \"\") {", 33},
        {"var xhttp = new XMLHttpRequest();", 33},
        {"xhttp.open(\"GET\", \"/?\" + query, true);", 33},
        {"xhttp.send();", 29},
        {"}", 24},
        {"}", 24},
        {"</script>", 24},
        {"</head>", 24},
        {"<body>", 24},
        {"<h2>You can close this window now!</h2>", 24},
        {"</body>", 24},
        {"</html>", 0},
    };
    QByteArray page;
    for (const auto &piece : pieces)
        page += piece.first + QByteArray(piece.second, ' ');
    return page;
}

namespace {

// Only "%" with two hexadecimal digits is an escape; QByteArray's decoder
// would turn "%zz" into a made-up byte.
QString percentDecoded(const QByteArray &text)
{
    QByteArray bytes;
    bytes.reserve(text.size());
    for (int i = 0; i < text.size(); ++i) {
        // Both digits must exist: "%4" at the end stays literal, while "%41" becomes "A".
        if (text.at(i) == '%' && i + 2 < text.size() && isxdigit(uchar(text.at(i + 1))) && isxdigit(uchar(text.at(i + 2)))) {
            // Each escape becomes one raw byte; "%C3%A9" yields two bytes that form é once decoded
            // as UTF-8.
            bytes += char(text.mid(i + 1, 2).toInt(nullptr, 16));
            i += 2;
        } else {
            bytes += text.at(i);
        }
    }
    // Converting to UTF-8 only after all bytes are collected keeps multi-byte characters intact;
    // trimming also removes a decoded leading or trailing %20.
    return QString::fromUtf8(bytes).trimmed();
}

} // namespace

QMap<QString, QString> parameters(const QByteArray &requestLine)
{
    // simplified collapses runs of whitespace so that split gives method, target and version; a
    // line without a target gives an empty map.
    const QList<QByteArray> parts = requestLine.simplified().split(' ');
    const QByteArray target = parts.value(1);
    const int queryAt = target.indexOf('?');
    QMap<QString, QString> map;
    if (queryAt < 0)
        return map;
    QByteArray query = target.mid(queryAt + 1);
    const int fragmentAt = query.indexOf('#');
    // Any fragment is cut off before the pairs are split.
    if (fragmentAt >= 0)
        query.truncate(fragmentAt);
    for (const QByteArray &item : query.split('&')) {
        if (item.isEmpty())
            continue;
        const int equals = item.indexOf('=');
        // A pair without "=" gets an empty value: "a&b=1" gives a="" and b="1".
        const QByteArray key = equals < 0 ? item : item.left(equals);
        const QByteArray value = equals < 0 ? QByteArray() : item.mid(equals + 1);
        map.insert(percentDecoded(key), percentDecoded(value));
    }
    return map;
}

} // namespace OpenApi::Redirect
