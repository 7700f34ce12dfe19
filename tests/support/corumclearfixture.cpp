/*
 * Runs a private PostgreSQL cluster that plays the partner's database, plus a shell-script utility
 * in a temporary client folder that prints the connection details tests point it at. start() must
 * run first: it brings up the cluster, makes the schema, the table behind the view, the view, the
 * partner's login and the read gate, and writes the default utility. After that, the row, view and
 * hold methods each send one SQL batch through cluster.psql(), and each reports success when
 * psql's result is not null. The utility methods share clientDir, where the script, its output
 * file and its recorded arguments live side by side.
 */
#include "corumclearfixture.h"

#include "odbc/odbcstatement.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QStringList>

namespace {

// The view's columns and their types, in the view's order.
const char *const viewColumns[][2] = {
    {"ScriptNumber", "varchar(40)"}, {"Givennames", "varchar(255)"}, {"Surname", "varchar(255)"},
    {"DateOfBirth", "date"}, {"PostalCode", "varchar(20)"}, {"State", "varchar(20)"},
    {"Street", "varchar(255)"}, {"Suburb", "varchar(255)"}, {"EmailAddress", "varchar(255)"},
    {"Phone", "varchar(40)"}, {"PhoneSTD", "varchar(10)"}, {"PhoneNumber", "varchar(40)"},
    {"MedicareNum", "varchar(20)"}, {"MedicareLineNum", "varchar(5)"}, {"PatientSex", "varchar(10)"},
    {"PrescriberCode", "varchar(20)"}, {"ProviderCode", "varchar(20)"},
    {"DoctorLastName", "varchar(255)"}, {"DoctorFirstName", "varchar(255)"},
    {"DoctorAddress", "varchar(255)"}, {"DoctorSuburb", "varchar(255)"},
    {"DoctorPostCode", "varchar(20)"}, {"DoctorState", "varchar(20)"},
    {"DoctorEmail", "varchar(255)"}, {"DoctorPhoneSTD", "varchar(10)"},
    {"DoctorPhone", "varchar(40)"}, {"DoctorSex", "varchar(10)"},
    {"PharmacistFirstName", "varchar(255)"}, {"PharmacistLastName", "varchar(255)"},
    {"PharmacistPractitionerNum", "varchar(40)"}, {"PharmacistBirthday", "date"},
    {"PharmacistEmail", "varchar(255)"}, {"PharmacistPhone", "varchar(40)"},
    {"UPI", "varchar(40)"}, {"ProductName", "varchar(255)"}, {"DispensedLabel", "varchar(255)"},
    {"Form", "varchar(40)"}, {"CTPP", "varchar(40)"}, {"TPP", "varchar(40)"},
    {"Schedule", "varchar(10)"}, {"DDateTime", "timestamp"}, {"DoseQty", "varchar(40)"},
    {"Owing", "boolean"}, {"Deferred", "boolean"}, {"Reg24", "boolean"},
    {"Cancelled", "boolean"}, {"Quantity", "double precision"}, {"PBSItemCode", "varchar(20)"},
};

// Turns a value into an SQL literal for addRows(); a hash entry that is missing or null gives
// NULL, and any type not listed falls to the quoted-text case, which PostgreSQL casts to the
// column's type.
QString literal(const QVariant &value)
{
    if (!value.isValid() || value.isNull())
        return QStringLiteral("NULL");
    switch (value.userType()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Int:
    case QMetaType::Double:
        return value.toString();
    case QMetaType::QDate:
        // ISO date, e.g. 1961-12-10 becomes '1961-12-10'.
        return QLatin1Char('\'') + value.toDate().toString(Qt::ISODate) + QLatin1Char('\'');
    case QMetaType::QDateTime:
        // The date-time is written in its own time spec with milliseconds and no zone, so the
        // timestamp column stores the wall-clock value as given.
        return QLatin1Char('\'') + value.toDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss.zzz"))
            + QLatin1Char('\'');
    default: {
        // Single quotes are doubled so text cannot end the literal: O'Brien becomes 'O''Brien'.
        QString text = value.toString();
        text.replace(QLatin1Char('\''), QLatin1String("''"));
        return QLatin1Char('\'') + text + QLatin1Char('\'');
    }
    }
}

// The plain view, used both at start and by releaseReads() to undo holdReads().
const QString viewDefinition = QStringLiteral(
    "CREATE OR REPLACE VIEW tavrinhall.prescriptions AS SELECT * FROM tavrinhall.prescription_rows");

// The held view: the scalar subquery runs once per read, before any row and
// also when there is none. The gate function runs as its owner, so the
// partner's login needs no rights on the gate. Each SELECT of its loop sees
// the gate as last committed.
const QString heldViewDefinition = QStringLiteral(
    "CREATE OR REPLACE VIEW tavrinhall.prescriptions AS SELECT r.* FROM tavrinhall.prescription_rows r "
    "WHERE (SELECT tavrinhall.pass_read_gate())");

// One gate row, open at first; a sequence whose is_called flag shows that a read has waited; and
// the function the held view calls. While the gate is closed, the function advances the sequence
// once, then polls every 0.02 s for at most 6000 turns (6000 × 0.02 = 120 s). It returns true
// either way, so a read that times out still goes on.
const QString readGate = QStringLiteral(
    "CREATE TABLE tavrinhall.read_gate (open boolean);\n"
    "INSERT INTO tavrinhall.read_gate VALUES (true);\n"
    "CREATE SEQUENCE tavrinhall.reads_held;\n"
    "CREATE FUNCTION tavrinhall.pass_read_gate() RETURNS boolean AS $f$\n"
    "BEGIN\n"
    "  IF (SELECT open FROM tavrinhall.read_gate) THEN RETURN true; END IF;\n"
    "  PERFORM nextval('tavrinhall.reads_held');\n"
    "  FOR i IN 1..6000 LOOP\n"
    "    EXIT WHEN (SELECT open FROM tavrinhall.read_gate);\n"
    "    PERFORM pg_sleep(0.02);\n"
    "  END LOOP;\n"
    "  RETURN true;\n"
    "END $f$ LANGUAGE plpgsql SECURITY DEFINER;\n");

// The partner's driver hands a result over row by row as it is read. The
// PostgreSQL driver reads the whole result into memory first (about 2 KB a
// row of the view) unless it is asked to read through a cursor, here its
// own cache of a hundred rows at a time. Only the partner's connections
// (known by its login) ask for that; any rewrite in place before still runs
// first.
void streamReadsLikeThePartner()
{
    // The earlier rewrite is captured so that this one runs after it rather than replacing it.
    const OdbcStatement::Rewrite before = OdbcStatement::connectionRewriteForTesting();
    OdbcStatement::setConnectionRewriteForTesting([before](const QString &connectionString) {
        const QString text = before ? before(connectionString) : connectionString;
        // A connection string already asking for UseDeclareFetch is passed through untouched, so
        // the options are never appended twice.
        if (!text.contains(QStringLiteral("UID=%1;").arg(QLatin1String(CorumClearFixture::login)))
            || text.contains(QLatin1String("UseDeclareFetch=")))
            return text;
        return text + QStringLiteral("UseDeclareFetch=1;Fetch=100;");
    });
}

} // namespace

bool CorumClearFixture::start()
{
    // The local database's stand-in may already have pointed the driver
    // manager at its own driver list; both name the same driver.
    const QByteArray driverList = qgetenv("ODBCSYSINI");
    // cluster.start() may overwrite ODBCSYSINI, so the value seen before is put back afterwards;
    // an unset or empty value is left as the start made it.
    const bool started = cluster.start();
    if (!driverList.isEmpty())
        qputenv("ODBCSYSINI", driverList);
    if (!started) {
        error = cluster.errorText();
        return false;
    }
    // Set only after the cluster is up, because the port is known only then.
    qputenv("PGPORT", QByteArray::number(cluster.port()));
    streamReadsLikeThePartner();

    QStringList columns;
    for (const auto &column : viewColumns)
        columns << QString::fromLatin1(column[0]) + QLatin1Char(' ') + QString::fromLatin1(column[1]);
    // GRANT ... ON ALL TABLES also covers the view, since it exists by then; the plain view is
    // created before the grants for that reason. CREATE OR REPLACE later keeps these rights.
    const QString sql =
        QStringLiteral("CREATE SCHEMA tavrinhall;\n"
                       "CREATE TABLE tavrinhall.prescription_rows (%1);\n%2;\n"
                       "CREATE ROLE %3 LOGIN PASSWORD '%4';\n"
                       "GRANT USAGE ON SCHEMA tavrinhall TO %3;\n"
                       "GRANT SELECT ON ALL TABLES IN SCHEMA tavrinhall TO %3;\n%5")
            .arg(columns.join(QStringLiteral(", ")), viewDefinition, QLatin1String(login),
                 QLatin1String(loginPassword), readGate);
    if (cluster.psql(sql).isNull()) {
        error = cluster.errorText();
        return false;
    }
    // Checked after the database work, so a failure here leaves the cluster running with its
    // schema in place.
    if (!clientDir.isValid()) {
        error = QStringLiteral("cannot create the client folder");
        return false;
    }
    // Every start leaves a utility that prints this fixture's own login and database.
    setUtilityOutput(defaultOutput());
    return true;
}

QByteArray CorumClearFixture::defaultOutput() const
{
    // The line has no port, which is why PGPORT is set in start(); the CRLF ends it as the
    // partner's output does.
    return QByteArray("Data Source=127.0.0.1;database=") + PgStandIn::databaseName
        + ";User ID=" + login + ";Password=" + loginPassword + ";\r\n";
}

bool CorumClearFixture::writeUtility(const QByteArray &script)
{
    // The utility is a shell script under the partner's executable name. The write result is not
    // checked; only a failed open or chmod gives false.
    QFile file(clientDir.path() + QStringLiteral("/Corum.Util.ClearConnect.exe"));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The prefix writes each argument on its own line to arguments.txt next to the script, then
    // runs the caller's script body.
    file.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/arguments.txt\"\n" + script);
    file.close();
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

void CorumClearFixture::setUtilityOutput(const QByteArray &output)
{
    QFile file(clientDir.path() + QStringLiteral("/output.txt"));
    // If the output file cannot be opened, the utility is still rewritten and prints whatever file
    // is there.
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        file.write(output);
    writeUtility("cat \"$(dirname \"$0\")/output.txt\"\n");
}

void CorumClearFixture::setUtilitySilent()
{
    // exec replaces the shell, so the running process is sleep itself, silent for 30 s.
    writeUtility("exec sleep 30\n");
}

QStringList CorumClearFixture::utilityArguments() const
{
    QFile file(clientDir.path() + QStringLiteral("/arguments.txt"));
    // Empty until the utility has run once.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Empty arguments are dropped, and an argument holding a newline comes back as several.
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

bool CorumClearFixture::addRows(const QList<QVariantHash> &rows)
{
    // Nothing to send; treated as success.
    if (rows.isEmpty())
        return true;
    QStringList names;
    // Columns follow viewColumns, so each VALUES tuple lines up with the column list. Hash keys
    // not in that list are ignored.
    for (const auto &column : viewColumns)
        names << QString::fromLatin1(column[0]);
    QStringList values;
    for (const QVariantHash &row : rows) {
        QStringList fields;
        for (const QString &name : qAsConst(names))
            fields << literal(row.value(name));
        values << QLatin1Char('(') + fields.join(QLatin1Char(',')) + QLatin1Char(')');
    }
    // All rows go in one INSERT, so they are stored together or not at all.
    return !cluster
                .psql(QStringLiteral("INSERT INTO tavrinhall.prescription_rows (%1) VALUES %2;")
                          .arg(names.join(QLatin1Char(',')), values.join(QStringLiteral(",\n"))))
                .isNull();
}

bool CorumClearFixture::clearRows()
{
    // Only the rows are emptied; the view, grants and gate are left as they are.
    return !cluster.psql(QStringLiteral("TRUNCATE tavrinhall.prescription_rows;")).isNull();
}

bool CorumClearFixture::breakView(bool broken)
{
    // Only the view's right is revoked; the login keeps SELECT on the table beneath, but reads
    // through the view fail.
    return !cluster
                .psql(broken ? QStringLiteral("REVOKE SELECT ON tavrinhall.prescriptions FROM %1;")
                                   .arg(QLatin1String(login))
                             : QStringLiteral("GRANT SELECT ON tavrinhall.prescriptions TO %1;")
                                   .arg(QLatin1String(login)))
                .isNull();
}

bool CorumClearFixture::holdReads()
{
    // The gate closes first, then the sequence restarts so that readHeld() turns true only for a
    // read held from now on. Only then is the view swapped for the held one.
    return !cluster
                .psql(QStringLiteral("UPDATE tavrinhall.read_gate SET open = false;\n"
                                     "ALTER SEQUENCE tavrinhall.reads_held RESTART;\n")
                      + heldViewDefinition + QLatin1Char(';'))
                .isNull();
}

bool CorumClearFixture::readHeld()
{
    // After RESTART, is_called stays false until pass_read_gate() calls nextval.
    return cluster.psql(QStringLiteral("SELECT is_called FROM tavrinhall.reads_held;")) == QLatin1String("t");
}

bool CorumClearFixture::releaseReads()
{
    // The gate opens first: the view is replaced once the reads it holds are over.
    return !cluster.psql(QStringLiteral("UPDATE tavrinhall.read_gate SET open = true;\n") + viewDefinition
                         + QLatin1Char(';'))
                .isNull();
}

// Columns absent here, such as PhoneSTD, UPI and CTPP, reach the table as NULL through addRows().
QVariantHash CorumClearFixture::sampleRow(const QString &scriptNumber, const QDateTime &dispensed)
{
    return {
        {QStringLiteral("ScriptNumber"), scriptNumber},
        {QStringLiteral("Givennames"), QStringLiteral("Ada")},
        {QStringLiteral("Surname"), QStringLiteral("Lovelace")},
        {QStringLiteral("DateOfBirth"), QDate(1961, 12, 10)},
        {QStringLiteral("PostalCode"), QStringLiteral("2000")},
        {QStringLiteral("State"), QStringLiteral("NSW")},
        {QStringLiteral("Street"), QStringLiteral("1 George St")},
        {QStringLiteral("Suburb"), QStringLiteral("Sydney")},
        {QStringLiteral("EmailAddress"), QStringLiteral("ada@example.org")},
        {QStringLiteral("Phone"), QStringLiteral("0412345678")},
        {QStringLiteral("PhoneNumber"), QStringLiteral("0298765432")},
        {QStringLiteral("MedicareNum"), QStringLiteral("2123456701")},
        {QStringLiteral("MedicareLineNum"), QStringLiteral("1")},
        {QStringLiteral("PatientSex"), QStringLiteral("F")},
        {QStringLiteral("PrescriberCode"), QStringLiteral("123456")},
        {QStringLiteral("DoctorLastName"), QStringLiteral("Snow")},
        {QStringLiteral("DoctorFirstName"), QStringLiteral("John")},
        {QStringLiteral("DoctorAddress"), QStringLiteral("2 Clinic Rd")},
        {QStringLiteral("DoctorSuburb"), QStringLiteral("Parramatta")},
        {QStringLiteral("DoctorPostCode"), QStringLiteral("2150")},
        {QStringLiteral("DoctorState"), QStringLiteral("NSW")},
        {QStringLiteral("DoctorEmail"), QStringLiteral("dr@example.org")},
        {QStringLiteral("DoctorPhone"), QStringLiteral("0287654321")},
        {QStringLiteral("DoctorSex"), QStringLiteral("M")},
        {QStringLiteral("PharmacistFirstName"), QStringLiteral("Grace")},
        {QStringLiteral("PharmacistLastName"), QStringLiteral("Hopper")},
        {QStringLiteral("PharmacistPractitionerNum"), QStringLiteral("PHA0001234567")},
        {QStringLiteral("PharmacistBirthday"), QDate(1980, 1, 2)},
        {QStringLiteral("PharmacistEmail"), QStringLiteral("grace@example.org")},
        {QStringLiteral("PharmacistPhone"), QStringLiteral("0400111222")},
        {QStringLiteral("ProductName"), QStringLiteral("Oxycodone 5 mg tablet")},
        {QStringLiteral("TPP"), QStringLiteral("TPP-42")},
        {QStringLiteral("Schedule"), QStringLiteral("8")},
        {QStringLiteral("DDateTime"), dispensed},
        {QStringLiteral("Owing"), false},
        {QStringLiteral("Deferred"), false},
        {QStringLiteral("Reg24"), false},
        {QStringLiteral("Cancelled"), false},
        {QStringLiteral("Quantity"), 20.0},
        {QStringLiteral("PBSItemCode"), QStringLiteral("1234X")},
    };
}

// The INSERT has no column list, so the select's expressions must stay in the table's column
// order. The script number is i padded to eight digits (42 gives 00000042).
bool CorumClearFixture::addGeneratedRows(int count, const QDateTime &firstUtc, int secondsApart)
{
    // Phones alternate between mobile and landline.
    const QString sql =
        QStringLiteral(
            "INSERT INTO tavrinhall.prescription_rows SELECT "
            "lpad(i::text, 8, '0'), 'Given' || i, 'Surname' || i, date '1960-01-01' + (i % 20000), "
            "'2000', 'NSW', i || ' George St', 'Sydney', 'p' || i || '@example.org', "
            "CASE WHEN i % 2 = 0 THEN '04' ELSE '02' END || lpad(i::text, 8, '0'), '02', '0298765432', "
            "'2123456701', '1', CASE WHEN i % 2 = 0 THEN 'M' ELSE 'F' END, '123456', 'P1', 'Snow', 'John', "
            "'2 Clinic Rd', 'Parramatta', '2150', 'NSW', 'dr@example.org', '02', '0287654321', 'M', "
            "'Grace', 'Hopper', 'PHA0001234567', date '1980-01-02', 'grace@example.org', '0400111222', "
            "'UPI' || i, 'Paracetamol 500 mg tablet', 'label', 'tablet', 'CTPP', 'TPP' || (i % 900), "
            "CASE WHEN i % 17 = 0 THEN '8' ELSE '4' END, timestamp '%1' + i * interval '%3 seconds', '1', "
            "i % 5 = 0, i % 7 = 0, false, i % 11 = 0, 20 + i % 5, '1234X' "
            "FROM generate_series(1, %2) AS i;")
            .arg(firstUtc.toUTC().addSecs(-secondsApart).toString(QStringLiteral("yyyy-MM-dd hh:mm:ss")))
            .arg(count)
            .arg(secondsApart);
    // The start time is firstUtc in UTC minus one step, and row i adds i steps. For example, with
    // firstUtc 10:00:00 and 60 seconds apart, the base is 09:59:00, row 1 is 10:00:00 and row 2 is
    // 10:01:00. The chained arg() calls fill %1, %2 and %3 in that order.
    return !cluster.psql(sql).isNull();
}
