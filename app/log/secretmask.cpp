#include "log/secretmask.h"

#include <QRegularExpression>

namespace SecretMask {

namespace {

// Replaces capture group `value` of every match whose group `name` names a
// secret (every match when name is 0).
QString maskValues(const QString &text, const QRegularExpression &pattern, int name, int value)
{
    QString result;
    qsizetype copied = 0;
    QRegularExpressionMatchIterator it = pattern.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        if ((name != 0 && !isSecretName(match.capturedView(name))) || match.capturedLength(value) == 0)
            continue;
        result += QStringView(text).mid(copied, match.capturedStart(value) - copied);
        result += QLatin1String(mask);
        copied = match.capturedEnd(value);
    }
    if (copied == 0)
        return text;
    result += QStringView(text).mid(copied);
    return result;
}

} // namespace

bool isSecretName(QStringView name)
{
    // "pa?s+wd" reads "psswd", "pswd" and "passwd"; "pass" and "pwd" hold
    // the rest of the passwords' spellings.
    static const QRegularExpression secret(
        QStringLiteral("^code$|token|session|auth|cookie|key|secret|pass|pwd|pa?s+wd|signature|credential"),
        QRegularExpression::CaseInsensitiveOption);
    return secret.match(name).hasMatch();
}

bool isSecretName(const QByteArray &name)
{
    return isSecretName(QString::fromLatin1(name));
}

QString text(const QString &text)
{
    // scheme://user:password@host
    static const QRegularExpression userInfo(QStringLiteral(R"(([A-Za-z][A-Za-z0-9+.\-]*://)([^/?#\s@"'<>]+)@)"));
    // name=value in a query or form body, the value as sent or decoded;
    // it ends where the next parameter, a fragment or the text around it begins.
    static const QRegularExpression parameter(
        QStringLiteral(R"((?<![A-Za-z0-9_.\-])([A-Za-z0-9_.\-]+)=([^&#\s"'<>;,)]*))"));
    // "name": "value" in a JSON body that an error text carries, and the
    // same in single quotes, as some servers and languages print it.
    static const QRegularExpression jsonField(QStringLiteral(R"re("([A-Za-z0-9_.\-]+)"\s*:\s*"((?:[^"\\]|\\.)*)")re"));
    static const QRegularExpression quotedField(QStringLiteral(R"re('([A-Za-z0-9_.\-]+)'\s*:\s*'((?:[^'\\]|\\.)*)')re"));
    // The credentials of an authorisation header's value: one word, which
    // may end in "=" padding, but is neither "name=value" nor 'name="value"'
    // (the parameters of a challenge, such as realm="...", are no secret).
    static const QRegularExpression scheme(
        QStringLiteral(R"((?:\bBearer|\bBasic)\s+([^\s"',;=\\]+=*)(?![^\s"',;\\)])(?!(?<==)[\\"']))"),
        QRegularExpression::CaseInsensitiveOption);
    QString masked = maskValues(text, userInfo, 0, 2);
    masked = maskValues(masked, parameter, 1, 2);
    masked = maskValues(masked, jsonField, 1, 2);
    masked = maskValues(masked, quotedField, 1, 2);
    return maskValues(masked, scheme, 0, 1);
}

QString headerValue(QStringView name, const QString &value)
{
    return isSecretName(name) ? QLatin1String(mask) : text(value);
}

QMap<QString, QString> headers(const QMap<QString, QString> &headers)
{
    QMap<QString, QString> shown;
    for (auto it = headers.cbegin(); it != headers.cend(); ++it)
        shown.insert(it.key(), headerValue(it.key(), it.value()));
    return shown;
}

QString token(const QString &token)
{
    return QStringLiteral("(%1 characters, ending ...%2)").arg(token.size()).arg(token.right(4));
}

} // namespace SecretMask
