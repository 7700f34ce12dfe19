#pragma once

#include <QString>
#include <QStringList>

// Turns the few T-SQL forms that SQLite lacks into SQLite's, so that a
// partner's statement can run unchanged on a SQLite fixture. Test-only: the
// product prepares its statements as they stand.
//
// What it rewrites, and nothing else:
// - the window literal 'yyyy-MM-dd hh:mm:ss:zzz' -> 'yyyy-MM-dd hh:mm:ss.zzz'
//   (SQLite compares the colon form as text, and ':' sorts after '.', so a
//   row at the exact millisecond would fall out of a window);
// - the table hint WITH (NOLOCK) -> removed;
// - the qualifiers of the given database and schema names ([Lots].,
//   [Tavrinhall].) -> removed, since the fixture has one flat database;
// - with a schema database given ([Integrations], whose schemas hold tables
//   of the same names, so they cannot be flattened): [Db].[S].[T] after FROM
//   or JOIN -> [S.T] AS [T] (the fixture's table is named "S.T"), and a
//   column [Db].[S].[T].[C] -> [T].[C];
// - select-list items [Alias] = expression -> expression AS [Alias], and
//   Alias = expression -> expression AS Alias;
// - SELECT TOP n ... -> SELECT ... LIMIT n (the statement's own TOP);
// - DATEDIFF(month, a, b) -> the count of month boundaries between the two
//   in SQLite's strftime arithmetic (NULL when either is NULL);
// - text joined with + ' ' + -> joined with || ' ' ||.
class TSqlRewriter
{
public:
    explicit TSqlRewriter(QStringList droppedQualifiers = {}, QString schemaDatabase = {});

    QString rewrite(const QString &tsql) const;

    static QString fixWindowLiterals(const QString &sql);
    static QString dropNoLock(const QString &sql);
    static QString dropQualifiers(const QString &sql, const QStringList &names);
    static QString schemaTables(const QString &sql, const QString &database);
    static QString aliasesToAs(const QString &sql);
    static QString topToLimit(const QString &sql);
    static QString monthDifferences(const QString &sql);
    static QString spaceJoins(const QString &sql);

private:
    QStringList droppedQualifiers;
    QString schemaDatabase;
};
