/*
 * Rewrites FoxPro strict date literals and one-argument isnull() calls into SQLite syntax with two
 * regular-expression replacements, date literals first.
 */
#include "foxprorewriter.h"

#include <QRegularExpression>

namespace FoxProRewriter {

QString rewrite(const QString &foxPro)
{
    return isNullCalls(dateLiterals(foxPro));
}

QString dateLiterals(const QString &sql)
{
    // Only the four-digit year with two-digit month and day matches: {^2024/03/05} becomes
    // '2024-03-05', while {^2024/3/5} is left as it stands.
    static const QRegularExpression literal(QStringLiteral("\\{\\^(\\d{4})/(\\d{2})/(\\d{2})\\}"));
    QString out = sql;
    return out.replace(literal, QStringLiteral("'\\1-\\2-\\3'"));
}

QString isNullCalls(const QString &sql)
{
    // One argument without parentheses of its own, as the statements have.
    static const QRegularExpression call(QStringLiteral("\\bisnull\\(\\s*([^(),]+?)\\s*\\)"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString out = sql;
    return out.replace(call, QStringLiteral("(\\1 IS NULL)"));
}

} // namespace FoxProRewriter
