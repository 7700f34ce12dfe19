/*
 * Writes the SOAP 1.1 envelope of a request and reads a reply's bytes into the value tree the
 * generated readers take. request rewrites empty lists, drops the serialiser's own XML declaration
 * and wraps the element in a fixed Envelope and Body. reply runs one QXmlStreamReader through
 * toBodyElement and isFaultElement, then builds the Body's first element with element. Any XML
 * error raised on the way turns the result into the fault from xmlErrorFault. Those steps are
 * public so that a reader of its own can repeat them in the same order.
 */
#include "soapenvelope.h"

#include "soap/minfossoapnamespaces.h"

#include <KDSoapClient/KDSoapNamespaceManager.h>

#include <QXmlStreamReader>

namespace Minfos::SoapEnvelope {
namespace {

// Either of the library's two envelope namespaces counts, so Envelope, Header, Body and Fault
// match in both.
bool isEnvelopeNamespace(QStringView uri)
{
    return uri == KDSoapNamespaceManager::soapEnvelope() || uri == KDSoapNamespaceManager::soapEnvelope200305();
}

// A copy of value in which every list without items is an empty element.
KDSoapValue withEmptyLists(const KDSoapValue &value)
{
    KDSoapValue copy = value;
    KDSoapValueList &children = copy.childValues();
    // A leaf whose type starts with "ArrayOf" is a list without items, and clearing nillable makes
    // it go out as an empty element rather than xsi:nil; any other leaf is copied unchanged.
    if (children.isEmpty()) {
        if (copy.type().startsWith(QLatin1String("ArrayOf")))
            copy.setNillable(false);
        return copy;
    }
    // The list is rebuilt rather than edited in place, with its attributes carried over, while
    // each child is rewritten by the same rule at every depth.
    KDSoapValueList rewritten;
    rewritten.attributes() = children.attributes();
    for (const KDSoapValue &child : qAsConst(children))
        rewritten.append(withEmptyLists(child));
    children = rewritten;
    return copy;
}

// The element the reader stands on, with its children, as the library's
// own reader makes it: xsi and SOAP-encoding attributes are not kept, other
// attributes are, and the text of a leaf becomes its value.
KDSoapValue element(QXmlStreamReader &reader)
{
    KDSoapValue value(reader.name().toString(), QVariant());
    value.setNamespaceUri(reader.namespaceUri().toString());
    const QXmlStreamAttributes attributes = reader.attributes();
    for (const QXmlStreamAttribute &attribute : attributes) {
        const QStringView ns = attribute.namespaceUri();
        // xsi:nil and xsi:type say nothing the generated readers look at.
        if (ns == KDSoapNamespaceManager::xmlSchemaInstance2001() || ns == KDSoapNamespaceManager::xmlSchemaInstance1999()
            || ns == KDSoapNamespaceManager::soapEncoding() || ns == KDSoapNamespaceManager::soapEncoding200305())
            continue;
        value.childValues().attributes().append(KDSoapValue(attribute.name().toString(), attribute.value().toString()));
    }
    QString text;
    bool hasChildren = false;
    // A nested StartElement recurses, and that call consumes through its own EndElement, so the
    // break here ends only this element; Invalid also stops, leaving the error on the reader for
    // the caller.
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::EndElement || token == QXmlStreamReader::Invalid)
            break;
        if (token == QXmlStreamReader::Characters) {
            text += reader.text();
        } else if (token == QXmlStreamReader::StartElement) {
            hasChildren = true;
            value.childValues().append(element(reader));
        }
    }
    // Blanks between child elements are layout, not a value.
    if (!text.isEmpty() && !hasChildren)
        value.setValue(text);
    return value;
}

} // namespace

QByteArray request(const KDSoapValue &body)
{
    // Any leading declaration is cut so the element can sit inside Body; with no "?>" found, end
    // is -1 and nothing is removed.
    QByteArray element = withEmptyLists(body).toXml(KDSoapValue::LiteralUse, QLatin1String(MinfosSoap::servicesNamespace));
    if (element.startsWith("<?xml")) {
        const int end = element.indexOf("?>");
        element.remove(0, end < 0 ? 0 : end + 2);
    }
    return QByteArrayLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
                             "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\">"
                             "<soap:Body>")
        + element.trimmed() + QByteArrayLiteral("</soap:Body></soap:Envelope>");
}

KDSoapMessage fault(const QString &code, const QString &text)
{
    KDSoapMessage message;
    message.createFaultMessage(code, text, KDSoap::SOAP1_1);
    return message;
}

bool toBodyElement(QXmlStreamReader &reader)
{
    if (!reader.readNextStartElement())
        return false;
    if (reader.name() != QLatin1String("Envelope") || !isEnvelopeNamespace(reader.namespaceUri())) {
        reader.raiseError(QStringLiteral("Invalid SOAP Message, Envelope expected"));
        return false;
    }
    if (!reader.readNextStartElement())
        return false;
    // An optional Header is skipped whole, and the reader then moves to the next sibling, which
    // must be Body.
    if (reader.name() == QLatin1String("Header") && isEnvelopeNamespace(reader.namespaceUri())) {
        reader.skipCurrentElement();
        reader.readNextStartElement();
    }
    if (reader.hasError())
        return false;
    if (reader.name() != QLatin1String("Body") || !isEnvelopeNamespace(reader.namespaceUri())) {
        reader.raiseError(QStringLiteral("Invalid SOAP Message, Body expected"));
        return false;
    }
    // Steps into Body: false without an error when Body holds no element.
    return reader.readNextStartElement();
}

bool isFaultElement(const QXmlStreamReader &reader)
{
    return reader.name() == QLatin1String("Fault") && isEnvelopeNamespace(reader.namespaceUri());
}

KDSoapMessage xmlErrorFault(const QXmlStreamReader &reader)
{
    return fault(QString::number(reader.error()), QStringLiteral("XML error: [%1:%2] %3")
                                                      .arg(reader.lineNumber())
                                                      .arg(reader.columnNumber())
                                                      .arg(reader.errorString()));
}

KDSoapMessage reply(const QByteArray &bytes)
{
    KDSoapMessage message;
    QXmlStreamReader reader(bytes);
    if (toBodyElement(reader)) {
        // Asked before element() runs, because element() moves the reader past the Fault's start.
        const bool isFault = isFaultElement(reader);
        message = element(reader);
        message.setFault(isFault);
    }
    // An error raised at any point, even after part of the element was built, replaces the message
    // with a fault.
    if (reader.hasError())
        return xmlErrorFault(reader);
    return message;
}

} // namespace Minfos::SoapEnvelope
