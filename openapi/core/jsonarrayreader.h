#pragma once

#include <QByteArray>
#include <QJsonParseError>
#include <QJsonValue>

#include <functional>

namespace OpenApi {

// Reads the elements of a JSON array text one at a time: each element is
// parsed on its own by Qt's JSON parser and handed to take, so a reply of
// many records never exists as one document tree. The values are exactly
// those QJsonDocument::fromJson gives for the whole text.
//
// Anything but a well-formed array is judged by QJsonDocument::fromJson of
// the whole text, so a fault reads as it always has: NotJson with the
// parser's error (kind and offset), or Object when the text is a JSON
// object. Elements taken before a fault was found are the caller's to drop.
class JsonArrayReader
{
public:
    enum Outcome { Array, Object, NotJson };

    static Outcome read(const QByteArray &text, const std::function<void(const QJsonValue &)> &take,
                        QJsonParseError *error = nullptr);
};

} // namespace OpenApi
