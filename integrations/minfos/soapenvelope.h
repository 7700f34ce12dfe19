#pragma once

#include <KDSoapClient/KDSoapMessage.h>
#include <KDSoapClient/KDSoapValue.h>

#include <QByteArray>

class QXmlStreamReader;

// The SOAP 1.1 envelopes of the Minfos calls, written and read without the
// SOAP library's transport: a request body element (a generated wrapper's
// value tree) becomes the bytes to post, and the bytes of a reply become the
// value tree the generated deserialisers read, or a fault.
namespace Minfos::SoapEnvelope {

// The envelope around body, as document/literal SOAP 1.1. A list (a value
// of an "ArrayOf..." type) with no items goes out as an empty element, never
// as xsi:nil: the services read nil as "no list".
QByteArray request(const KDSoapValue &body);

// The first element of the reply's Body, with its children, as the library
// reads it (local names, namespaces, leaf texts); a SOAP Fault comes back
// marked as a fault. Bytes that are not a SOAP envelope give a fault with
// the XML reader's error as code and "XML error: [line:column] text".
KDSoapMessage reply(const QByteArray &bytes);

// A fault message as the library builds one for a failure of its own.
KDSoapMessage fault(const QString &code, const QString &text);

// The steps of reply for a reader of its own (soapstream.h): moves a new
// reader onto the first element of the reply's Body (false, with an error
// raised for a document that is no envelope, or without one for a Body
// with no elements); whether the reader stands on a SOAP Fault; and the
// fault of the reader's XML error.
bool toBodyElement(QXmlStreamReader &reader);
bool isFaultElement(const QXmlStreamReader &reader);
KDSoapMessage xmlErrorFault(const QXmlStreamReader &reader);

} // namespace Minfos::SoapEnvelope
