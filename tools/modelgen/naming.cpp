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
    return false;
}

QString accessorName(const QString &key, Naming naming)
{
    QString name;
    switch (naming) {
    case Naming::Underscore:
        for (const QString &piece : key.split(QLatin1Char('_'), Qt::SkipEmptyParts))
            name += piece.left(1).toUpper() + piece.mid(1);
        break;
    }
    return name;
}

QString memberName(const QString &accessor)
{
    return QStringLiteral("m_") + accessor.left(1).toLower() + accessor.mid(1);
}

bool isIdentifier(const QString &text)
{
    static const QRegularExpression pattern(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]*$"));
    return pattern.match(text).hasMatch();
}

} // namespace ModelGen
