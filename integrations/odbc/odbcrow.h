#pragma once

#include "core/numbertext.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QSqlRecord>
#include <QString>
#include <QVariant>

// The column numbers of one result's rows, each found by name once: every
// row of a result has the same columns. Keyed by the address of the name's
// text, so the names must outlive it (the mappings pass literals). Used by
// one reading thread at a time.
class OdbcColumns
{
public:
    int indexOf(const QSqlRecord &record, const char *column)
    {
        const auto found = indexes.constFind(column);
        if (found != indexes.constEnd())
            return found.value();
        const int index = record.indexOf(QLatin1String(column));
        indexes.insert(column, index);
        return index;
    }

private:
    QHash<const char *, int> indexes;
};

// One result row as the partners' mappings read it: a column by its name
// (Qt matches names without regard to case); a NULL or missing column reads
// as the empty text, as 0, or as an invalid date; a number read as text
// keeps all its digits (NumberText: a decimal column's 1000000 is
// "1000000", never "1e+06"). With columns given, the names are looked up
// once per result instead of once per row.
class OdbcRow
{
public:
    explicit OdbcRow(const QSqlRecord &record, OdbcColumns *columns = nullptr)
        : record(record)
        , columns(columns)
    {
    }

    QVariant value(const char *column) const
    {
        return columns ? record.value(columns->indexOf(record, column)) : record.value(QLatin1String(column));
    }
    QString text(const char *column) const { return NumberText::of(value(column)); }
    QString trimmed(const char *column) const { return text(column).trimmed(); }
    // Text or any other type that does not read as a number gives 0.
    int number(const char *column) const { return value(column).toInt(); }
    double real(const char *column) const { return value(column).toDouble(); }
    QDate date(const char *column) const { return value(column).toDate(); }
    QDateTime dateTime(const char *column) const { return value(column).toDateTime(); }

private:
    QSqlRecord record; // shared, not copied
    OdbcColumns *columns;
};
