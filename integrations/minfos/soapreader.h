#pragma once

#include "soap/minfossoap.h"
#include "soapenvelope.h"

#include <KDSoapClient/KDSoapMessage.h>

#include <QByteArray>
#include <QByteArrayList>

namespace Minfos {

class LegacyPage;

// Reads the bytes of a reply through the library's value tree into the
// generated response: the fault the reply carries, or one for bytes that
// are no SOAP reply, gives false.
template <class Response>
struct SoapTreeReader
{
    static bool read(const QByteArray &body, Response *response, KDSoapMessage *fault)
    {
        const KDSoapMessage message = SoapEnvelope::reply(body);
        if (message.isFault()) {
            *fault = message;
            return false;
        }
        response->deserialize(message);
        return true;
    }
    static bool read(const QByteArrayList &pieces, Response *response, KDSoapMessage *fault)
    {
        return read(pieces.join(), response, fault);
    }
};

// Turns the bytes of a reply into its response, or says why it cannot.
// Small replies go through the value tree; the large ones (a page of
// legacy rows, a batch of scripts or products) are read element by element
// (soapstream.h), to the very same values and faults.
template <class Response>
struct SoapReader : SoapTreeReader<Response>
{
};

// The element-by-element reader of a reply (defined in soapstream.h, made
// in the file of the reply's readers).
template <class Response>
struct SoapStreamReader
{
    // Each piece is let go once it is read.
    static bool read(QByteArrayList pieces, Response *response, KDSoapMessage *fault);
    static bool read(const QByteArray &body, Response *response, KDSoapMessage *fault)
    {
        return read(QByteArrayList{body}, response, fault);
    }
};

template <>
struct SoapReader<Legacy::TNS__LegacyFindRecordsResponse> : SoapStreamReader<Legacy::TNS__LegacyFindRecordsResponse>
{
};
// The LegacyFindRecords reply as the runners read it (legacypage.h):
// through the tree, the generated response made into a page.
template <>
struct SoapTreeReader<LegacyPage>
{
    static bool read(const QByteArray &body, LegacyPage *page, KDSoapMessage *fault);
};
template <>
struct SoapReader<LegacyPage> : SoapStreamReader<LegacyPage>
{
};
template <>
struct SoapReader<Script::TNS__GetScriptsResponse> : SoapStreamReader<Script::TNS__GetScriptsResponse>
{
};
template <>
struct SoapReader<Product::TNS__GetProductsResponse> : SoapStreamReader<Product::TNS__GetProductsResponse>
{
};
template <>
struct SoapReader<Product::TNS__GetProductsByMnpnsResponse>
    : SoapStreamReader<Product::TNS__GetProductsByMnpnsResponse>
{
};

} // namespace Minfos
