/*
 * Turns JSON keys into accessor names under the two Naming rules, derives member variable names
 * from those accessors, and tests identifiers. accessorName chooses the rule, and Pascal splitting
 * is done by pascalWords.
 */
#include "naming.h"

#include <QRegularExpression>
#include <QStringList>

namespace ModelGen {

bool namingFromText(const QString &text, Naming *naming)
{
    if (text == QLatin1String("underscore")) {
        *naming = Naming::Underscore;
        return true;
    }
    if (text == QLatin1String("pascal")) {
        *naming = Naming::Pascal;
        return true;
    }
    return false;
}

namespace {

// The words of a PascalCase key (see Naming::Pascal).
QStringList pascalWords(const QString &key)
{
    QStringList words;
    QString word;
    for (int i = 0; i < key.size(); ++i) {
        const QChar c = key.at(i);
        if (c == QLatin1Char('_')) {
            if (!word.isEmpty())
                words << word;
            word.clear();
            continue;
        }
        // "PBSCode": at 'C' the previous 'S' is upper and the next 'o' is lower, so "PBS" closes
        // and "Code" begins. An empty word never splits, so a leading capital starts the first
        // word.
        if (c.isUpper() && !word.isEmpty()) {
            const QChar previous = key.at(i - 1);
            const bool nextIsLower = i + 1 < key.size() && key.at(i + 1).isLower();
            if (previous.isLower() || previous.isDigit() || (previous.isUpper() && nextIsLower)) {
                words << word;
                word.clear();
            }
        }
        word += c;
    }
    if (!word.isEmpty())
        words << word;
    return words;
}

} // namespace

QString accessorName(const QString &key, Naming naming)
{
    QString name;
    switch (naming) {
    case Naming::Underscore:
        // SkipEmptyParts makes leading, trailing or doubled '_' add nothing: "_a__b" gives "AB".
        for (const QString &piece : key.split(QLatin1Char('_'), Qt::SkipEmptyParts))
            name += piece.left(1).toUpper() + piece.mid(1);
        break;
    case Naming::Pascal:
        for (const QString &word : pascalWords(key))
            name += word.left(1).toUpper() + word.mid(1).toLower();
        break;
    }
    return name;
}

QString memberName(const QString &accessor)
{
    // Lowers only the first character: "PbsCode" gives "m_pbsCode".
    return QStringLiteral("m_") + accessor.left(1).toLower() + accessor.mid(1);
}

bool isIdentifier(const QString &text)
{
    // Static, so the pattern is compiled only on the first call.
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(text).hasMatch();
}

} // namespace ModelGen
