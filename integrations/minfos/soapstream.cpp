#include "soapstream.h"

namespace Minfos::SoapStream {

Reader::Reader(const QByteArray &bytes)
{
    // Through a device the reader decodes a few kilobytes at a time; given
    // the bytes themselves it would decode them whole into a second copy
    // of twice their size.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    xml.setDevice(&buffer);
}

bool Reader::nextChild()
{
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement)
            return true;
        if (token == QXmlStreamReader::EndElement || token == QXmlStreamReader::Invalid)
            return false;
    }
    return false;
}

QVariant Reader::leaf()
{
    QString text;
    bool hasChildren = false;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::EndElement || token == QXmlStreamReader::Invalid)
            break;
        if (token == QXmlStreamReader::Characters) {
            if (text.isEmpty())
                text = shared(xml.text());
            else
                text += xml.text();
        } else if (token == QXmlStreamReader::StartElement) {
            hasChildren = true;
            skip();
        }
    }
    return text.isEmpty() || hasChildren ? QVariant() : QVariant(text);
}

QString Reader::shared(const QStringRef &piece)
{
    // Never piece.toString(): for a token that fills the reader's buffer it
    // shares that whole buffer, many times the text's size.
    if (piece.size() > longestSharedText)
        return QString(piece.unicode(), piece.size());
    const auto known = texts.find(QStringView(piece));
    if (known != texts.end())
        return *known;
    const QString text(piece.unicode(), piece.size());
    if (texts.size() < mostSharedTexts)
        texts.insert(text);
    return text;
}

void Reader::skip()
{
    // By depth, not by recursion: any nesting a reply holds is passed over
    // on a bounded stack.
    int depth = 1;
    while (depth > 0 && !xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::StartElement)
            ++depth;
        else if (token == QXmlStreamReader::EndElement)
            --depth;
        else if (token == QXmlStreamReader::Invalid)
            break;
    }
}

BodyStart enterBody(Reader &reader)
{
    if (SoapEnvelope::toBodyElement(reader.xml))
        return SoapEnvelope::isFaultElement(reader.xml) ? BodyStart::Other : BodyStart::Element;
    return reader.xml.hasError() ? BodyStart::Other : BodyStart::Empty;
}

} // namespace Minfos::SoapStream
