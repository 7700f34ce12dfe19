#pragma once

#include <QByteArray>
#include <QString>

// What a log line shows of a message body (a reply, an error body): all of
// it up to wholeBytes, else only its first headBytes, so that one large
// body cannot fill the day's log.
namespace LogBody {

inline constexpr int wholeBytes = 10000;
inline constexpr int headBytes = 1000;

// The bytes a log line shows: the body, or its first headBytes.
QByteArray shown(const QByteArray &body);

// The body as the text of a log line: whole, or its first headBytes (cut
// before a character that would be split) followed by
// " ... (<size> bytes in all)".
QString text(const QByteArray &body);

} // namespace LogBody
