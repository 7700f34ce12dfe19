/*
 * Builds a SQLite database that stands in for FoxPro tables under a folder, fills it with rows
 * shaped the way FoxPro holds them, and points this process's ODBC layer at it. The constructor
 * lays out the DBFS folder, recreates the SQLite file from the schema script and records the width
 * of every CHAR(n) column per table. insert pads texts to those widths, and addScript uses ensure
 * to create the shared doctor, pharmacist and drug rows once before it adds a patient and a
 * script. installStandIn registers the SQLite driver under the FoxPro driver's name and installs
 * the connection-string and statement rewrites in OdbcStatement.
 */
#include "fredfixture.h"

#include "foxprorewriter.h"
#include "odbcstandin.h"
#include "odbc/odbcstatement.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>
#include <QUuid>

#ifndef TAVRIN_SOURCE_DIR
#error TAVRIN_SOURCE_DIR must name the source tree
#endif

namespace {

// withFixtureDatabase picks out the connection strings it rewrites by this driver name, and
// installStandIn registers the SQLite driver under the same name, so the two must share this one
// constant.
const char *const foxProDriver = "Microsoft Visual FoxPro Driver";

// The value of SourceDB= in a connection string, braces and all.
QString sourceDbValue(const QString &connectionString)
{
    const QString key = QStringLiteral("SourceDB=");
    const int start = connectionString.indexOf(key);
    if (start < 0)
        return {};
    int i = start + key.size();
    // Braced example: for SourceDB={/x/a}}b/};Exclusive=No the loop skips the doubled brace and
    // returns {/x/a}}b/}, braces included. With no SourceDB= key at all, an empty string comes
    // back.
    if (i < connectionString.size() && connectionString.at(i) == QLatin1Char('{')) {
        // Up to the closing brace; "}}" stands for one brace.
        for (int j = i + 1; j < connectionString.size(); ++j) {
            if (connectionString.at(j) != QLatin1Char('}'))
                continue;
            if (j + 1 < connectionString.size() && connectionString.at(j + 1) == QLatin1Char('}')) {
                ++j;
                continue;
            }
            return connectionString.mid(i, j - i + 1);
        }
        // An opening brace with no closing brace yields everything from the brace to the end of
        // the string.
        return connectionString.mid(i);
    }
    const int end = connectionString.indexOf(QLatin1Char(';'), i);
    // Without braces, the value runs to the next ';'. When there is none, indexOf gives -1 and
    // mid(i, -1) takes the rest of the string.
    return connectionString.mid(i, end < 0 ? -1 : end - i);
}

} // namespace

FredFixture::FredFixture(const QString &folder)
    : directory(folder)
    , connectionName(QStringLiteral("fred-fixture-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    const QString tables = folder + QStringLiteral("/DBFS");
    // Each failure below stores its text in error and returns early, which leaves valid false, so
    // callers must check isValid before using the fixture.
    if (!QDir().mkpath(tables)) {
        error = QStringLiteral("cannot make ") + tables;
        return;
    }
    // SCRIPT.DBF is created empty, since WriteOnly truncates any existing file; nothing here ever
    // writes its contents.
    QFile scriptTable(tables + QStringLiteral("/SCRIPT.DBF"));
    if (!scriptTable.open(QIODevice::WriteOnly)) {
        error = scriptTable.errorString();
        return;
    }
    scriptTable.close();
    // Removing any earlier file makes every fixture start from an empty database rather than
    // adding to a previous run's tables.
    QFile::remove(tablesFile());
    // Because the connection name carries a fresh UUID, several fixtures can be open at once
    // without replacing each other's named QSqlDatabase connection.
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(tablesFile());
    if (!db.open()) {
        error = db.lastError().text();
        return;
    }
    // The schema is read from the source tree fixed at build time, not from the fixture folder.
    QFile schema(QStringLiteral(TAVRIN_SOURCE_DIR "/tests/integrations/odbc/data/fred_schema.sql"));
    if (!schema.open(QIODevice::ReadOnly)) {
        error = schema.errorString();
        return;
    }
    QStringList lines = QString::fromUtf8(schema.readAll()).split(QLatin1Char('\n'));
    // Comment lines are dropped before splitting, so a ';' inside a comment cannot cut a statement
    // in two. Blank pieces, such as the text after the last ';', are skipped.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString &l) { return l.trimmed().startsWith(QLatin1String("--")); }),
                lines.end());
    for (const QString &statement : lines.join(QLatin1Char('\n')).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        if (!statement.trimmed().isEmpty() && !exec(statement))
            return;
    }
    // The widths of the CHAR columns, for the padding.
    static const QRegularExpression charType(QStringLiteral("^CHAR\\((\\d+)\\)$"),
                                             QRegularExpression::CaseInsensitiveOption);
    QSqlQuery tablesQuery(db);
    tablesQuery.exec(QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
    while (tablesQuery.next()) {
        const QString table = tablesQuery.value(0).toString();
        QSqlQuery columns(db);
        columns.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        while (columns.next()) {
            const QRegularExpressionMatch m = charType.match(columns.value(2).toString());
            if (m.hasMatch())
                widths[table].insert(columns.value(1).toString(), m.captured(1).toInt());
        }
    }
    // valid becomes true only after every step above has succeeded.
    valid = true;
}

FredFixture::~FredFixture()
{
    // database(connectionName, false) fetches the connection without opening it, and the temporary
    // handle is gone before removeDatabase runs.
    QSqlDatabase::database(connectionName, false).close();
    QSqlDatabase::removeDatabase(connectionName);
}

QString FredFixture::tablesFile() const
{
    return directory + QStringLiteral("/DBFS/fred.sqlite");
}

bool FredFixture::exec(const QString &sql)
{
    QSqlQuery query(QSqlDatabase::database(connectionName));
    // On failure the caller only gets false; the error text, with the statement appended, is kept
    // for lastError and also logged.
    if (!query.exec(sql)) {
        error = query.lastError().text() + QStringLiteral(" in: ") + sql;
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

bool FredFixture::insert(const QString &table, const QVariantMap &row)
{
    QStringList names;
    QStringList marks;
    // QVariantMap iterates in key order, and both loops walk the same map, so the column names and
    // the bound values line up.
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        names << it.key();
        marks << QStringLiteral("?");
    }
    QSqlQuery query(QSqlDatabase::database(connectionName));
    // Table and column names are placed in the text unquoted, so they must be plain identifiers;
    // only the values are bound.
    query.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                      .arg(table, names.join(QStringLiteral(", ")), marks.join(QStringLiteral(", "))));
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        const QVariant &value = it.value();
        // A column with no recorded width gives 0 from the nested value() lookups, so its texts
        // are bound unchanged.
        const int width = widths.value(table).value(it.key());
        // Nulls and date values are handled before padding, so they are never padded. In a CHAR(5)
        // column "AB" is bound as "AB   ", and a text longer than the width is not cut.
        if (value.isNull())
            query.addBindValue(QVariant(QVariant::String));
        else if (value.userType() == QMetaType::QDateTime)
            query.addBindValue(value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")));
        else if (value.userType() == QMetaType::QDate)
            query.addBindValue(value.toDate().toString(QStringLiteral("yyyy-MM-dd")));
        else if (width > 0)
            query.addBindValue(value.toString().leftJustified(width, QLatin1Char(' ')));
        else
            query.addBindValue(value);
    }
    if (!query.exec()) {
        error = query.lastError().text() + QStringLiteral(" in ") + table;
        qWarning("%s", qPrintable(error));
        return false;
    }
    return true;
}

// Compares against the trimmed key column because inserted texts carry CHAR padding. When no row
// matches, row is inserted, so repeated calls add it only once; if the count query fails, nothing
// is inserted and false is returned.
bool FredFixture::ensure(const char *table, const char *key, const QVariant &value, const QVariantMap &row)
{
    QSqlQuery query(QSqlDatabase::database(connectionName));
    query.prepare(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE trim(%2) = ?")
                      .arg(QLatin1String(table), QLatin1String(key)));
    query.addBindValue(value);
    if (!query.exec() || !query.next())
        return false;
    return query.value(0).toInt() > 0 || insert(QLatin1String(table), row);
}

bool FredFixture::addScript(int rxno, const QDate &dispensed, const QVariantMap &script, const QVariantMap &patient)
{
    // The shared rows are created for the first script and found again for later ones. The first
    // ensure that fails stops the rest, and the method returns false.
    if (!ensure("doctor", "drcode", "DOC1",
                {{"drcode", "DOC1"}, {"drfname", "Grace"}, {"drsname", "Hopper"}, {"draddress", "2 Low Rd"},
                 {"drsuburb", "Ryde"}, {"drpostcode", "2112"}, {"drphoneno", "0298765432"},
                 {"drmobile", "0411111111"}, {"dremail", "doc@example.test"}})
        || !ensure("pharmdet", "pharminit", "AB", {{"pharminit", "AB"}, {"pharmfname", "Alan"}, {"pharmsname", "Brown"}})
        || !ensure("pharmdetext", "pdeinit", "AB", {{"pdeinit", "AB"}, {"pdeahprano", "PHA0001234567"}})
        || !ensure("drug", "dcode", "PANA500", {{"dcode", "PANA500"}, {"dschedule", "2"}, {"dpacksize", 100}})
        || !ensure("drugamt", "amtdcode", "PANA500", {{"amtdcode", "PANA500"}, {"tpp", "1000011000036100"}}))
        return false;

    // The patient's number is rxno, the same value the script uses for spatno. A patient row is
    // inserted for every script rather than through ensure.
    QVariantMap person = {{"pnumber", rxno},
                          {"pfirstname", "Pat"},
                          {"psurname", QStringLiteral("Patient%1").arg(rxno)},
                          {"pbirthdate", QDate(1970, 1, 2)},
                          {"psex", "F"},
                          {"paddress", "1 High St"},
                          {"psuburb", "Parramatta"},
                          {"ppostcode", "2150"},
                          {"pemail", "pat@example.test"},
                          {"pphoneno", "0298765432"},
                          {"pmedicare", "29512345671"}};
    // Keys in patient replace the defaults or add columns; a null QVariant among them is stored as
    // NULL by insert.
    for (auto it = patient.cbegin(); it != patient.cend(); ++it)
        person.insert(it.key(), it.value());
    QVariantMap row = {{"srxno", rxno},
                       {"spatno", rxno},
                       {"sdoccode", "DOC1"},
                       {"sdocname", "Dr Grace Hopper"},
                       {"sdocpresno", "1234567"},
                       {"spharminit", "AB"},
                       {"sdispdate", dispensed},
                       {"sdrugcode", "PANA500"},
                       {"sgencode", ""},
                       {"sdrugdesc", "Paracetamol 500mg"},
                       {"sqty", 20},
                       {"sstatus", "C"},
                       {"snhscode", "1234A"}};
    for (auto it = script.cbegin(); it != script.cend(); ++it)
        row.insert(it.key(), it.value());
    // The patient goes in first; if that fails the script is not inserted, but any shared rows
    // already written stay.
    return insert(QStringLiteral("patient"), person) && insert(QStringLiteral("script"), row);
}

QString FredFixture::withFixtureDatabase(const QString &connectionString)
{
    // Connection strings naming any other driver pass through unchanged.
    if (!connectionString.contains(QLatin1String(foxProDriver)))
        return connectionString;
    QString folder = sourceDbValue(connectionString);
    if (folder.startsWith(QLatin1Char('{')) && folder.endsWith(QLatin1Char('}')))
        return connectionString + QStringLiteral("Database=") + folder.chopped(1) + QStringLiteral("fred.sqlite};");
    return connectionString + QStringLiteral("Database=") + folder + QStringLiteral("fred.sqlite;");
}

bool FredFixture::installStandIn(const QString &driverListFolder, bool append)
{
    const QString sqlite = OdbcStandIn::sqliteDriver();
    // An empty path means no SQLite ODBC driver was found; in that case nothing is written and no
    // rewrite is installed.
    if (sqlite.isEmpty())
        return false;
    if (!OdbcStandIn::writeDriverList(driverListFolder, {{QLatin1String(foxProDriver), sqlite}}, append))
        return false;
    // The rewrites are set only after the driver list was written, so a false return from either
    // earlier step leaves OdbcStatement untouched.
    OdbcStatement::setConnectionRewriteForTesting(&FredFixture::withFixtureDatabase);
    OdbcStatement::setRewriteForTesting(&FoxProRewriter::rewrite);
    return true;
}
