#pragma once

#include "soapenvelope.h"
#include "soapreader.h"

#include <KDSoapClient/KDDateTime.h>
#include <KDSoapClient/KDSoapMessage.h>
#include <KDSoapClient/KDSoapValue.h>

#include <QByteArray>
#include <QByteArrayList>
#include <QIODevice>
#include <QLatin1String>
#include <QList>
#include <QSharedPointer>
#include <QVariant>
#include <QXmlStreamReader>

#include <type_traits>
#include <unordered_set>
#include <utility>

// A SOAP reply read element by element straight into the generated
// classes, for the replies too large for the library's value tree (which
// holds every element with its own copies of names, namespaces and text,
// some forty times the reply). The reading copies the generated
// deserialisers exactly, so a reply gives the same values either way:
// - children are matched by local name, whatever their namespace, and
//   elements no reader knows are passed over;
// - a leaf's value is its text when it has text and no child elements,
//   else none, and converts as the library's QVariant does (a number that
//   does not convert is 0, yet present);
// - a child read twice reads into the same value: a leaf's last text wins,
//   a list gets the items of both, a nested value is read on;
// - a list says it has a value only once an item was read.
// The reply is decoded a few kilobytes at a time, never whole, and a short
// text that repeats is held once.
namespace Minfos::SoapStream {

// The pieces of a reply read in order, each let go once read after
// letGoOfRead(): the reply is not held beside all that is made of it.
class Pieces : public QIODevice
{
public:
    explicit Pieces(QByteArrayList pieces);

    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override { return left + QIODevice::bytesAvailable(); }
    // From now on each piece is let go once read.
    void letGoOfRead();
    // The whole reply, while no piece has been let go.
    QByteArray whole() const { return pieces.join(); }

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArrayList pieces;
    int current = 0;
    int offset = 0;
    qint64 left = 0;
    bool lettingGo = false;
};

class Reader
{
public:
    explicit Reader(QByteArrayList pieces);

    // Moves to the next child element of the current element: false at
    // the current element's end or on an XML error.
    bool nextChild();
    QStringRef name() const { return xml.name(); }
    // Reads the current element to its end: its value as a leaf.
    QVariant leaf();
    // Passes over the current element and all it holds.
    void skip();

    Pieces device;
    QXmlStreamReader xml;

private:
    // Rows repeat their texts (column names, pack sizes, a pharmacist's
    // initials, a common sig): a short text seen before is shared, not
    // held again. The first texts of a reply are remembered, as many as
    // mostSharedTexts, so texts that repeat from row to row are among them.
    static constexpr int longestSharedText = 64;
    static constexpr std::size_t mostSharedTexts = 4096;
    struct TextHash
    {
        using is_transparent = void;
        std::size_t operator()(QStringView text) const { return qHash(text); }
    };
    struct TextEqual
    {
        using is_transparent = void;
        bool operator()(QStringView a, QStringView b) const { return a == b; }
    };

    // A copy of the text, of its own length, shared with an equal one read before.
    QString shared(const QStringRef &piece);

    std::unordered_set<QString, TextHash, TextEqual> texts;
};

// Reads the pieces of a SOAP 1.1 reply, each let go once read, whose first
// Body element readBody reads into *response. A SOAP Fault, bytes that are
// no SOAP envelope and an XML error anywhere up to the end of that element
// give false with the fault the value tree reader gives
// (SoapEnvelope::reply), a Body without elements true with the response
// untouched.
template <class Response, class ReadBody>
bool readReply(QByteArrayList pieces, Response *response, KDSoapMessage *fault, ReadBody readBody);

// The readers of the generated types: one overload per type, found by
// argument type. Each reads the element the reader stands on, to its end.
inline void readElement(Reader &reader, QString &value)
{
    value = reader.leaf().value<QString>();
}

// A leaf child set through setter, converted as the library converts.
template <class Value>
Value converted(const QVariant &leaf)
{
    if constexpr (std::is_same_v<Value, KDDateTime>)
        return KDDateTime::fromDateString(leaf.toString());
    else
        return leaf.value<Value>();
}

template <class Setter>
struct SetterTraits;
template <class Class, class Argument>
struct SetterTraits<void (Class::*)(Argument)>
{
    using Owner = Class;
    using Value = std::remove_cv_t<std::remove_reference_t<Argument>>;
};

// One named child of T and how it is read.
template <class T>
struct Child
{
    QLatin1String name;
    void (*read)(Reader &, T &);
};

template <auto setter>
void leaf(Reader &reader, typename SetterTraits<decltype(setter)>::Owner &target)
{
    using Value = typename SetterTraits<decltype(setter)>::Value;
    (target.*setter)(converted<Value>(reader.leaf()));
}

// A nested value (a complex type, a list or an enumeration) read on from
// what target holds, as the library reads into the member itself.
template <auto getter, auto setter>
void nested(Reader &reader, typename SetterTraits<decltype(setter)>::Owner &target)
{
    typename SetterTraits<decltype(setter)>::Value value = (target.*getter)();
    readElement(reader, value);
    (target.*setter)(value);
}

// The entries of a reader's children table: the generated names follow
// the element's (Name sets through setName, reads on from getter).
#define SOAP_LEAF(Type, Name) {QLatin1String(#Name), &leaf<&Type::set##Name>}
#define SOAP_NESTED(Type, Name, getter) {QLatin1String(#Name), &nested<&Type::getter, &Type::set##Name>}

// An enumeration of the generated code, read by its own deserialiser (an
// unknown name leaves the value as it was, with the library's debug line).
template <class Enumeration>
    requires requires(Enumeration e, const KDSoapValue &v) { e.deserialize(v); }
void readEnumeration(Reader &reader, Enumeration &value)
{
    value.deserialize(KDSoapValue(QString(), reader.leaf()));
}

// The children of the current element, each by the first entry of its
// name; others passed over.
template <class T, std::size_t count>
void readChildren(Reader &reader, T &target, const Child<T> (&children)[count])
{
    while (reader.nextChild()) {
        const QStringRef name = reader.name();
        const Child<T> *found = nullptr;
        for (const Child<T> &child : children) {
            if (name == child.name) {
                found = &child;
                break;
            }
        }
        if (found)
            found->read(reader, target);
        else
            reader.skip();
    }
}

// The items named itemName of a list element, appended to what list
// holds; the list is set only once an item was read.
template <auto getter, auto setter>
void readList(Reader &reader, typename SetterTraits<decltype(setter)>::Owner &list, QLatin1String itemName)
{
    using Items = typename SetterTraits<decltype(setter)>::Value;
    using Item = typename Items::value_type;
    Items items = (list.*getter)();
    bool any = false;
    while (reader.nextChild()) {
        if (reader.name() != itemName) {
            reader.skip();
            continue;
        }
        if constexpr (requires { typename Item::element_type; }) {
            // A list of shared pointers: the library makes each item anew.
            typename Item::element_type item;
            readElement(reader, item);
            items.append(Item(new typename Item::element_type(item)));
        } else {
            Item item;
            readElement(reader, item);
            items.append(item);
        }
        any = true;
    }
    if (any)
        (list.*setter)(items);
}

// Where the reader stands after the envelope's start: on the first element
// of the Body, past a Body without elements, or anywhere else (a Fault,
// no envelope, an XML error), which the value tree reader then reads.
enum class BodyStart { Element, Empty, Other };
BodyStart enterBody(Reader &reader);

template <class Response, class ReadBody>
bool readReply(QByteArrayList pieces, Response *response, KDSoapMessage *fault, ReadBody readBody)
{
    Reader reader(std::move(pieces));
    switch (enterBody(reader)) {
    case BodyStart::Empty:
        return true;
    case BodyStart::Other:
        // A fault is small, and other bytes are refused within the first
        // elements: the tree reader gives the very same answer.
        return SoapTreeReader<Response>::read(reader.device.whole(), response, fault);
    case BodyStart::Element:
        break;
    }
    reader.device.letGoOfRead();
    readBody(reader, *response);
    if (reader.xml.hasError()) {
        *response = Response();
        *fault = SoapEnvelope::xmlErrorFault(reader.xml);
        return false;
    }
    return true;
}

} // namespace Minfos::SoapStream

template <class Response>
bool Minfos::SoapStreamReader<Response>::read(QByteArrayList body, Response *response, KDSoapMessage *fault)
{
    // Called, not taken by address, so that the readers of the reply's own
    // file are found where this is made.
    return SoapStream::readReply(std::move(body), response, fault,
                                 [](SoapStream::Reader &reader, Response &value) { readElement(reader, value); });
}
