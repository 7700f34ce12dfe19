/*
 * Builds what the tests of the generated SOAP clients exchange with a server: SOAP 1.1 envelopes
 * and HTTP replies (with a Basic challenge first when needed), credentials in KDSoap form and in
 * the agent's own form, request wrappers for scripts, customers and legacy searches, and a text
 * outline of a captured request. bodyOutline checks the Envelope and Body frame. It then hands the
 * first body element to the recursive outlineElement, which appends one indented line per element
 * to a shared list. Once the element's end is reached, it adds a leaf's text to that element's own
 * line.
 */
#include "minfossoaptesting.h"

#include "minfoslegacyfields.h"
#include "soap/minfossoapnamespaces.h"

#include <QStringList>
#include <QXmlStreamReader>

namespace MinfosSoapTesting {
namespace {

constexpr char soap11[] = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr char xsi[] = "http://www.w3.org/2001/XMLSchema-instance";

// The data contract namespace is passed in because each generated service has its own, while the
// services and arrays namespaces are shared. An unmatched URI, including the empty one of an
// unqualified element, shows in braces, so a wrong namespace surfaces in a compare.
QString role(const QString &uri, const QString &dataContract)
{
    if (uri == QLatin1String(MinfosSoap::servicesNamespace))
        return QStringLiteral("tns");
    if (uri == dataContract)
        return QStringLiteral("q1");
    if (uri == QLatin1String(MinfosSoap::arraysNamespace))
        return QStringLiteral("ser");
    return QLatin1Char('{') + uri + QLatin1Char('}');
}

// Reads the element the reader stands on, with its children.
void outlineElement(QXmlStreamReader &reader, const QString &dataContract, int depth, QStringList &lines)
{
    QString line = QString(depth * 2, QLatin1Char(' ')) + role(reader.namespaceUri().toString(), dataContract)
                   + QLatin1Char(':') + reader.name().toString();
    for (const QXmlStreamAttribute &attribute : reader.attributes()) {
        // Only xsi:nil with the exact value true collapses to " nil". Any other attribute,
        // xsi:nil="false" included, keeps its namespace, name and value so that a compare catches
        // it.
        if (attribute.namespaceUri() == QLatin1String(xsi) && attribute.name() == QLatin1String("nil")
            && attribute.value() == QLatin1String("true"))
            line += QStringLiteral(" nil");
        else
            line += QStringLiteral(" @{%1}%2=%3")
                        .arg(attribute.namespaceUri(), attribute.name(), attribute.value());
    }
    // The index is kept because the recursive calls append the children's lines after this one.
    // The "=text" suffix can only be added once the end tag is reached, so it goes in by index,
    // not via lines.last().
    const int at = lines.size();
    lines << line;
    QString text;
    bool hasChildren = false;
    // Each nested start element is consumed whole by the recursive call, end tag included, so the
    // first EndElement this loop sees is this element's own. atEnd stops the loop on truncated
    // input and leaves the error for bodyOutline.
    while (reader.readNext() != QXmlStreamReader::EndElement && !reader.atEnd()) {
        if (reader.isStartElement()) {
            hasChildren = true;
            outlineElement(reader, dataContract, depth + 1, lines);
        } else if (reader.isCharacters()) {
            text += reader.text();
        }
    }
    // A leaf with text shows "=text" and an empty leaf a bare "=", so empty and nil leaves differ.
    // A nil leaf never gets "=", and an element with children never shows text.
    if (!hasChildren && !text.isEmpty() && !lines[at].endsWith(QLatin1String(" nil")))
        lines[at] += QLatin1Char('=') + text;
    else if (!hasChildren && !lines[at].endsWith(QLatin1String(" nil")))
        lines[at] += QLatin1Char('=');
}

} // namespace

QByteArray envelope(const QByteArray &bodyContent)
{
    return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" + bodyContent
           + "</s:Body></s:Envelope>";
}

HttpReply soapReply(const QByteArray &envelopeBytes, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "text/xml; charset=utf-8";
    reply.body = envelopeBytes;
    return reply;
}

QList<HttpReply> challengeThen(const HttpReply &reply)
{
    HttpReply challenge = HttpReply::text(QByteArray(), 401);
    challenge.headers << qMakePair(QByteArray("WWW-Authenticate"), QByteArray("Basic realm=\"Minfos\""));
    return {challenge, reply};
}

QString bodyOutline(const QByteArray &envelopeBytes, const QString &dataContractNamespace)
{
    QXmlStreamReader reader(envelopeBytes);
    // The message carries the name actually found, which is empty when the document holds no
    // element at all.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("Envelope")
        || reader.namespaceUri() != QLatin1String(soap11))
        return QStringLiteral("not an envelope: ") + reader.name().toString();
    // Only Body's local name is checked, and it must be the first child of Envelope, so an
    // envelope with a Header fails here.
    if (!reader.readNextStartElement() || reader.name() != QLatin1String("Body"))
        return QStringLiteral("not an envelope: no Body first");
    // Reaching Body's end tag makes readNextStartElement return false, which is how an empty Body
    // is detected.
    if (!reader.readNextStartElement())
        return QStringLiteral("not an envelope: empty Body");
    QStringList lines;
    // Only the first child of Body is outlined; any sibling after it is never read.
    outlineElement(reader, dataContractNamespace, 0, lines);
    if (reader.hasError())
        return QStringLiteral("not an envelope: ") + reader.errorString();
    return lines.join(QLatin1Char('\n'));
}

KDSoapAuthentication authentication(const QString &userName, const QString &secret)
{
    KDSoapAuthentication auth;
    auth.setUser(userName);
    auth.setPassword(secret);
    return auth;
}

Minfos::ServiceAccess access(const QString &secret, int timeoutSeconds)
{
    Minfos::ServiceAccess credentials;
    credentials.user = QLatin1String(user);
    credentials.password = secret;
    credentials.timeoutMs = timeoutSeconds * 1000;
    return credentials;
}

Script::TNS__GetScripts getScriptsFor(const QList<int> &codes)
{
    Script::ArrayOfint array;
    array.setInt(codes);
    Script::TNS__GetScriptsRequest request;
    request.setScriptCodes(array);
    Script::TNS__GetScripts wrapper;
    wrapper.setRequest(request);
    return wrapper;
}

Customer::TNS__GetCustomers getCustomersFor(const QList<int> &codes)
{
    Customer::ArrayOfint array;
    array.setInt(codes);
    Customer::Q1__GetCustomersRequest request;
    request.setCustomerCodes(array);
    Customer::TNS__GetCustomers wrapper;
    wrapper.setRequest(request);
    return wrapper;
}

Legacy::Q1__ArrayOfField legacyFields(const NamedValues &fields)
{
    return legacyFieldsOf<Legacy::Q1__ArrayOfField, Legacy::Q1__Field>(fields);
}

Legacy::TNS__LegacyFindRecords legacyFindRecords(const QString &table, int keyNumber, const NamedValues &begin,
                                                 const NamedValues &end, int maximumCount)
{
    Legacy::Q1__FindRecordsRequest request;
    request.setTable(table);
    request.setKeyNumber(keyNumber);
    request.setBeginKeyFields(legacyFields(begin));
    request.setEndKeyFields(legacyFields(end));
    request.setMaximumCount(maximumCount);
    Legacy::TNS__LegacyFindRecords wrapper;
    wrapper.setFindRequest(request);
    return wrapper;
}

bool startStandIn(MinfosStandIn &standIn)
{
    // Credentials are set before start, so the server expects the same user and password that
    // authentication() and access() send by default. A failed start is reported with the server's
    // own error text and returns false, for the caller's QVERIFY.
    standIn.setCredentials(QLatin1String(user), QLatin1String(password));
    if (standIn.start())
        return true;
    qWarning("Minfos stand-in: %s", qPrintable(standIn.errorText()));
    return false;
}

} // namespace MinfosSoapTesting
