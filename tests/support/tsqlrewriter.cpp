/*
 * Turns T-SQL text into SQLite SQL through a fixed chain of passes, each of which takes and
 * returns a whole string and can also run alone. rewrite() applies them in order: literals first,
 * then hints and qualifiers are removed, schema tables are mapped when a schema database is set,
 * DATEDIFF and text joins are translated, select-list aliases are reordered, and TOP becomes a
 * trailing LIMIT. The alias pass relies on a small scanner that skips quoted text and bracketed
 * names, and it records select lists by their character positions.
 */
#include "tsqlrewriter.h"

#include <QList>
#include <QPair>
#include <QRegularExpression>

namespace {

// A select list: from just after SELECT to just before its FROM, at the
// nesting depth of the SELECT.
struct SelectList
{
    // start is the index just after SELECT and end the index of its FROM; commas holds the commas
    // at the SELECT's own depth, all as indexes into the scanned string.
    int start = 0;
    int end = 0;
    QList<int> commas;
};

bool isWordChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_');
}

bool keywordAt(const QString &sql, int i, QLatin1String word)
{
    if (i > 0 && isWordChar(sql.at(i - 1)))
        return false;
    const int end = i + word.size();
    if (end > sql.size() || QStringView(sql).mid(i, word.size()).compare(word, Qt::CaseInsensitive) != 0)
        return false;
    return end == sql.size() || !isWordChar(sql.at(end));
}

// Finds the select lists, skipping quoted texts and bracketed names. Select
// lists nested in another select list are not looked for: no statement here
// has a subquery among its columns.
QList<SelectList> findSelectLists(const QString &sql)
{
    QList<SelectList> lists;
    int depth = 0;
    int openDepth = -1;
    SelectList current;
    for (int i = 0; i < sql.size(); ++i) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'')) {
            for (++i; i < sql.size(); ++i) {
                if (sql.at(i) == QLatin1Char('\'')) {
                    // Two quotes in a row are an escaped quote inside the literal, so both are
                    // skipped; a lone quote ends it. An unclosed literal runs to the end of the
                    // text.
                    if (i + 1 < sql.size() && sql.at(i + 1) == QLatin1Char('\''))
                        ++i;
                    else
                        break;
                }
            }
        } else if (c == QLatin1Char('[')) {
            // An unclosed bracket stops the scan, and only the lists already completed are
            // returned.
            i = sql.indexOf(QLatin1Char(']'), i);
            if (i < 0)
                break;
        } else if (c == QLatin1Char('(')) {
            ++depth;
        } else if (c == QLatin1Char(')')) {
            --depth;
        } else if (openDepth < 0 && keywordAt(sql, i, QLatin1String("SELECT"))) {
            openDepth = depth;
            current = SelectList();
            current.start = i + 6;
            // Skips the rest of the keyword; the loop's ++i steps past its last letter.
            i += 5;
        } else if (openDepth == depth && c == QLatin1Char(',')) {
            current.commas.append(i);
        } else if (openDepth == depth && keywordAt(sql, i, QLatin1String("FROM"))) {
            current.end = i;
            lists.append(current);
            openDepth = -1;
        }
    }
    return lists;
}

QString itemWithAs(const QString &item)
{
    // Example: "  [Total] = a + b " becomes "  a + b AS [Total] ", keeping the leading and
    // trailing spaces where they were.
    static const QRegularExpression aliased(
        QStringLiteral("^(\\s*)\\[([^\\]]+)\\]\\s*=\\s*(.*?)(\\s*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    // Example: "n = 1" becomes "1 AS n". An item with no "=" matches neither pattern and comes
    // back unchanged.
    static const QRegularExpression bare(
        QStringLiteral("^(\\s*)([A-Za-z_][A-Za-z0-9_]*)\\s*=\\s*(.*?)(\\s*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    QRegularExpressionMatch m = aliased.match(item);
    if (m.hasMatch())
        return m.captured(1) + m.captured(3) + QStringLiteral(" AS [") + m.captured(2)
            + QLatin1Char(']') + m.captured(4);
    m = bare.match(item);
    if (m.hasMatch())
        return m.captured(1) + m.captured(3) + QStringLiteral(" AS ") + m.captured(2) + m.captured(4);
    return item;
}

} // namespace

TSqlRewriter::TSqlRewriter(QStringList droppedQualifiers, QString schemaDatabase)
    : droppedQualifiers(std::move(droppedQualifiers))
    , schemaDatabase(std::move(schemaDatabase))
{
}

QString TSqlRewriter::rewrite(const QString &tsql) const
{
    // The order is fixed: TOP is handled only at the very start of the text and is moved last,
    // after every other pass has run.
    QString sql = fixWindowLiterals(tsql);
    sql = dropNoLock(sql);
    sql = dropQualifiers(sql, droppedQualifiers);
    if (!schemaDatabase.isEmpty())
        sql = schemaTables(sql, schemaDatabase);
    sql = monthDifferences(sql);
    sql = spaceJoins(sql);
    sql = aliasesToAs(sql);
    return topToLimit(sql);
}

QString TSqlRewriter::schemaTables(const QString &sql, const QString &database)
{
    // With database Db, "[Db].[S].[T].[C]" becomes "[T].[C]" and "FROM [Db].[S].[T]" becomes "FROM
    // [S.T] AS [T]"; spaces are allowed around each dot.
    const QString db = QStringLiteral("\\[") + QRegularExpression::escape(database) + QStringLiteral("\\]\\s*\\.\\s*");
    const QString part = QStringLiteral("\\[([^\\]]+)\\]");
    const QString dot = QStringLiteral("\\s*\\.\\s*");
    // Columns first: their four parts contain a table's three.
    const QRegularExpression column(db + part + dot + part + dot + part);
    const QRegularExpression table(QStringLiteral("\\b(FROM|JOIN)(\\s+)") + db + part + dot + part,
                                   QRegularExpression::CaseInsensitiveOption);
    QString out = sql;
    out.replace(column, QStringLiteral("[\\2].[\\3]"));
    return out.replace(table, QStringLiteral("\\1\\2[\\3.\\4] AS [\\4]"));
}

QString TSqlRewriter::topToLimit(const QString &sql)
{
    static const QRegularExpression top(QStringLiteral("^(\\s*SELECT\\s+)TOP\\s+(\\d+)\\s+"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = top.match(sql);
    if (!m.hasMatch())
        return sql;
    QString out = sql;
    // Replaces "SELECT TOP n " with only its first group, which keeps "SELECT " and any leading
    // whitespace.
    out.replace(m.capturedStart(), m.capturedLength(), m.captured(1));
    int end = out.size();
    // LIMIT goes in before any trailing whitespace: "SELECT TOP 5 a FROM t\n" becomes "SELECT a
    // FROM t LIMIT 5\n".
    while (end > 0 && out.at(end - 1).isSpace())
        --end;
    return out.left(end) + QStringLiteral(" LIMIT ") + m.captured(2) + out.mid(end);
}

QString TSqlRewriter::monthDifferences(const QString &sql)
{
    // Two arguments without parentheses of their own, as the statements have.
    static const QRegularExpression call(
        QStringLiteral("DATEDIFF\\s*\\(\\s*month\\s*,\\s*([^(),]+?)\\s*,\\s*([^(),]+?)\\s*\\)"),
        QRegularExpression::CaseInsensitiveOption);
    // strftime returns text, so each year or month part is cast to INTEGER before the arithmetic.
    const auto part = [](const char *unit, const QString &date) {
        return QStringLiteral("CAST(strftime('%1', %2) AS INTEGER)").arg(QLatin1String(unit), date);
    };
    QString out;
    int last = 0;
    QRegularExpressionMatchIterator it = call.globalMatch(sql);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += sql.mid(last, m.capturedStart() - last);
        // The year difference times 12, plus the month difference: for a = '2023-11-30' and b =
        // '2024-02-01' this is (2024 - 2023) * 12 + 2 - 11 = 3. Days are ignored, and a NULL date
        // makes the whole expression NULL.
        out += QStringLiteral("((%1 - %2) * 12 + %3 - %4)")
                   .arg(part("%Y", m.captured(2)), part("%Y", m.captured(1)), part("%m", m.captured(2)),
                        part("%m", m.captured(1)));
        last = m.capturedEnd();
    }
    return out + sql.mid(last);
}

QString TSqlRewriter::spaceJoins(const QString &sql)
{
    static const QRegularExpression join(QStringLiteral("\\+\\s*' '\\s*\\+"));
    QString out = sql;
    // Only a + with the literal ' ' as its other operand changes: "a + ' ' + b" becomes "a || ' '
    // || b", while "'x' + 'y'" stays as it is.
    return out.replace(join, QStringLiteral("|| ' ' ||"));
}

QString TSqlRewriter::fixWindowLiterals(const QString &sql)
{
    static const QRegularExpression literal(
        QStringLiteral("'(\\d{4}-\\d{2}-\\d{2} \\d{2}:\\d{2}:\\d{2}):(\\d{3})'"));
    QString out = sql;
    // Example: '2024-01-02 03:04:05:678' becomes '2024-01-02 03:04:05.678'; a literal in any other
    // shape is untouched.
    return out.replace(literal, QStringLiteral("'\\1.\\2'"));
}

QString TSqlRewriter::dropNoLock(const QString &sql)
{
    static const QRegularExpression hint(QStringLiteral("\\s+WITH\\s*\\(\\s*NOLOCK\\s*\\)"),
                                         QRegularExpression::CaseInsensitiveOption);
    QString out = sql;
    // The pattern includes the whitespace before WITH, so "FROM t WITH (NOLOCK) WHERE" becomes
    // "FROM t WHERE".
    return out.remove(hint);
}

QString TSqlRewriter::dropQualifiers(const QString &sql, const QStringList &names)
{
    QString out = sql;
    for (const QString &name : names) {
        // escape() makes each name match literally; each bracketed name followed by a dot is
        // removed case-insensitively wherever it appears, so "[Lots].[dbo].[T]" becomes
        // "[dbo].[T]" when only Lots is listed.
        const QRegularExpression qualifier(
            QStringLiteral("\\[") + QRegularExpression::escape(name) + QStringLiteral("\\]\\s*\\."),
            QRegularExpression::CaseInsensitiveOption);
        out.remove(qualifier);
    }
    return out;
}

QString TSqlRewriter::aliasesToAs(const QString &sql)
{
    QString out = sql;
    // Positions come from the unchanged sql; they stay valid in out only because every replacement
    // happens at or after the positions still to be used.
    const QList<SelectList> lists = findSelectLists(sql);
    // From the end, so that earlier positions stay valid.
    for (auto list = lists.crbegin(); list != lists.crend(); ++list) {
        QList<QPair<int, int>> items;
        int from = list->start;
        for (int comma : list->commas) {
            items.append({from, comma});
            from = comma + 1;
        }
        items.append({from, list->end});
        // Items are replaced last to first for the same reason; each one runs from just after the
        // previous comma (or SELECT) to its own comma (or FROM).
        for (auto item = items.crbegin(); item != items.crend(); ++item) {
            const QString text = out.mid(item->first, item->second - item->first);
            out.replace(item->first, item->second - item->first, itemWithAs(text));
        }
    }
    return out;
}
