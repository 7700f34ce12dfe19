#include "openapi/core/jsonarrayreader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstring>

namespace OpenApi {

namespace {

// Qt's parser refuses a document nested deeper than this; the array around
// the elements is one level of it.
constexpr int nestingLimit = 1024;

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

const char *skipSpace(const char *p, const char *end)
{
    while (p < end && isSpace(*p))
        ++p;
    return p;
}

// One past the closing quote of the string that opens at from; null when
// the text ends first.
const char *stringEnd(const char *from, const char *end)
{
    for (const char *p = from + 1; p < end; ++p) {
        if (*p == '\\')
            ++p;
        else if (*p == '"')
            return p + 1;
    }
    return nullptr;
}

// One past the end of the value that starts at from, found by its strings
// and brackets alone (the parser judges the rest); null when the text ends
// first or the value nests deeper than the parser allows.
const char *valueEnd(const char *from, const char *end)
{
    if (*from == '"')
        return stringEnd(from, end);
    if (*from != '{' && *from != '[') {
        const char *p = from;
        while (p < end && !isSpace(*p) && *p != ',' && *p != ']' && *p != '}')
            ++p;
        return p;
    }
    int depth = 1;
    for (const char *p = from + 1; p < end; ++p) {
        switch (*p) {
        case '"':
            p = stringEnd(p, end);
            if (!p)
                return nullptr;
            --p;
            break;
        case '{':
        case '[':
            if (++depth + 1 > nestingLimit)
                return nullptr;
            break;
        case '}':
        case ']':
            if (--depth == 0)
                return p + 1;
            break;
        default:
            break;
        }
    }
    return nullptr;
}

// One element on its own; false when the parser refuses it. A number, text
// or literal is no document of its own, so it is read inside brackets.
bool parseElement(const char *from, const char *to, QJsonValue *element)
{
    QJsonParseError error{};
    if (*from == '{' || *from == '[') {
        const QJsonDocument document =
            QJsonDocument::fromJson(QByteArray::fromRawData(from, int(to - from)), &error);
        if (error.error != QJsonParseError::NoError)
            return false;
        *element = document.isObject() ? QJsonValue(document.object()) : QJsonValue(document.array());
        return true;
    }
    const QByteArray wrapped = '[' + QByteArray::fromRawData(from, int(to - from)) + ']';
    const QJsonArray array = QJsonDocument::fromJson(wrapped, &error).array();
    if (error.error != QJsonParseError::NoError || array.size() != 1)
        return false;
    *element = array.first();
    return true;
}

// Reads [ element, ... ] to the end of the text; false at the first thing
// that is not so, after taking the elements before it.
bool readElements(const QByteArray &text, const std::function<void(const QJsonValue &)> &take, int *taken)
{
    const char *p = text.constData();
    const char *const end = p + text.size();
    // A UTF-8 byte-order mark, as the parser skips it.
    if (text.size() > 3 && std::memcmp(p, "\xEF\xBB\xBF", 3) == 0)
        p += 3;
    p = skipSpace(p, end);
    if (p == end || *p != '[')
        return false;
    p = skipSpace(p + 1, end);
    if (p < end && *p == ']')
        return skipSpace(p + 1, end) == end;
    while (p < end) {
        const char *const valueStop = valueEnd(p, end);
        QJsonValue element;
        if (!valueStop || valueStop == p || !parseElement(p, valueStop, &element))
            return false;
        take(element);
        ++*taken;
        p = skipSpace(valueStop, end);
        if (p == end)
            return false;
        if (*p == ']')
            return skipSpace(p + 1, end) == end;
        if (*p != ',')
            return false;
        p = skipSpace(p + 1, end);
    }
    return false;
}

} // namespace

JsonArrayReader::Outcome JsonArrayReader::read(const QByteArray &text,
                                               const std::function<void(const QJsonValue &)> &take,
                                               QJsonParseError *error)
{
    if (error)
        *error = QJsonParseError{0, QJsonParseError::NoError};
    int taken = 0;
    if (readElements(text, take, &taken))
        return Array;
    // Not a plain array: the whole-text parser says what it is, in its words.
    QJsonParseError wholeError{};
    const QJsonDocument document = QJsonDocument::fromJson(text, &wholeError);
    if (error)
        *error = wholeError;
    if (document.isArray()) {
        // The scanner was stricter than the parser: the elements it took
        // are the array's first ones.
        const QJsonArray array = document.array();
        for (int i = taken; i < array.size(); ++i)
            take(array.at(i));
        return Array;
    }
    return document.isObject() ? Object : NotJson;
}

} // namespace OpenApi
