/*
 * Writes a token only as its length and last four characters.
 */
#include "core/maskedtoken.h"

QString maskedToken(const QString &token)
{
    return QStringLiteral("(%1 characters, ending ...%2)").arg(token.size()).arg(token.right(4));
}
