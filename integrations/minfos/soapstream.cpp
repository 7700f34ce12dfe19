#include "soapstream.h"

#include <cstring>

namespace Minfos::SoapStream {

Pieces::Pieces(QByteArrayList list) : pieces(std::move(list))
{
    for (const QByteArray &piece : qAsConst(pieces))
        left += piece.size();
    // Unbuffered: the reader's own buffer is the only copy made.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

void Pieces::letGoOfRead()
{
    lettingGo = true;
    for (int i = 0; i < current; ++i)
        pieces[i] = QByteArray();
}

qint64 Pieces::readData(char *data, qint64 maxSize)
{
    qint64 done = 0;
    while (done < maxSize && current < pieces.size()) {
        const QByteArray &piece = pieces.at(current);
        const int n = int(qMin<qint64>(maxSize - done, piece.size() - offset));
        memcpy(data + done, piece.constData() + offset, size_t(n));
        done += n;
        offset += n;
        if (offset == piece.size()) {
            if (lettingGo)
                pieces[current] = QByteArray();
            ++current;
            offset = 0;
        }
    }
    left -= done;
    return done;
}

Reader::Reader(QByteArrayList pieces) : device(std::move(pieces))
{
    // Through a device the reader decodes a few kilobytes at a time; given
    // the bytes themselves it would decode them whole into a second copy
    // of twice their size.
    xml.setDevice(&device);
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
