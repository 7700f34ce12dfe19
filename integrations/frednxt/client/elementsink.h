#pragma once

#include <QJsonObject>

#include <memory>

namespace DoraVarezoreDuvu {

// Where the object elements of a list reply go when the caller wants
// records of its own rather than the list of models: each element as soon as
// it is parsed, on the reader pool, in array order, so only one element's
// model need be alive at a time. Fed by a successful reply only; a reply
// found unreadable part-way calls drop, so the caller never keeps part of a
// reply. Used by one reading at a time.
class ElementSink
{
public:
    virtual ~ElementSink() = default;
    virtual void take(const QJsonObject &element) = 0;
    virtual void drop() = 0;
};
using ElementSinkPtr = std::shared_ptr<ElementSink>;

} // namespace DoraVarezoreDuvu
