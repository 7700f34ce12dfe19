#include "log/logbody.h"

namespace LogBody {

QByteArray shown(const QByteArray &body)
{
    return body.size() > wholeBytes ? body.left(headBytes) : body;
}

QString text(const QByteArray &body)
{
    if (body.size() <= wholeBytes)
        return QString::fromUtf8(body);
    int end = headBytes;
    // Back to the first byte of the character at the cut.
    while (end > 0 && (uchar(body.at(end)) & 0xC0) == 0x80)
        --end;
    return QString::fromUtf8(body.left(end)) + QStringLiteral(" ... (%1 bytes in all)").arg(body.size());
}

} // namespace LogBody
