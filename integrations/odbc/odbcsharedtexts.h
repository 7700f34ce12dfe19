#pragma once

#include <QSet>
#include <QString>
#include <QVariant>
#include <QVector>

// The texts of one result's columns, each kept once: a partner's rows
// repeat most of their texts (the same prescriber, pharmacist, product and
// suburb row after row), and the records made of them then share one copy
// instead of holding one each. Bounded per column; lives for one read, on
// its thread.
class OdbcSharedTexts
{
public:
    explicit OdbcSharedTexts(int columns)
        : seen(columns)
    {
    }

    // The value, or an equal text seen before in the same column.
    QVariant shared(int column, const QVariant &value)
    {
        if (value.userType() != QMetaType::QString || column < 0 || column >= seen.size())
            return value;
        const QString text = value.toString();
        if (text.isEmpty() || text.size() > longestShared)
            return value;
        QSet<QString> &columnTexts = seen[column];
        const auto found = columnTexts.constFind(text);
        if (found != columnTexts.cend())
            return QVariant(*found);
        if (columnTexts.size() < mostPerColumn)
            columnTexts.insert(text);
        return value;
    }

private:
    // Long texts rarely repeat; a column of mostly different texts stops
    // growing its set at the bound.
    static constexpr int longestShared = 64;
    static constexpr int mostPerColumn = 1024;

    QVector<QSet<QString>> seen;
};
