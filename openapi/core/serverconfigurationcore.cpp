#include "openapi/core/serverconfigurationcore.h"

#include <QRegularExpression>

namespace OpenApi {

QString substitutePlaceholder(const QString &address, const QString &name, const QString &value)
{
    const QRegularExpression placeholder(QStringLiteral("(?:\\{|%7[Bb])") + QRegularExpression::escape(name)
                                         + QStringLiteral("(?:\\}|%7[Dd])"));
    QString result;
    int copied = 0;
    auto matches = placeholder.globalMatch(address);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        // value is appended literally rather than given to a replace call, so a backslash sequence
        // in it is never read as a back-reference.
        result += address.mid(copied, match.capturedStart() - copied) + value;
        copied = match.capturedEnd();
    }
    return result + address.mid(copied);
}

} // namespace OpenApi
