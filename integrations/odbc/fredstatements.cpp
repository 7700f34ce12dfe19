/*
 * Builds the text of the statements run against the dispensing tables, with each time window
 * written into the statement as literal text by dateText or timeStampText. scripts and scriptsSync
 * share one builder that differs only in an extra column and in the join kind on pharmdet.
 * extractPatients selects and groups by the same patientColumns text. extractScripts joins drugamt
 * through the drug code, or through the generic code for 'G' rows, in two halves joined by UNION
 * ALL.
 */
#include "fredstatements.h"

#include <QStringList>

namespace FredStatements {

namespace {

// The columns the two script reads share. schedule comes from drug when the script's code has a
// drug row, else from drugpriv. owing is a boolean that is true when sstatus is 'O', and sstatus
// itself is kept as well. The text ends on a column without a comma, so the sync read can append
// ", script.snhscode" after it.
const char *const scriptColumns =
    "SELECT script.srxno, pfirstname, psurname, pbirthdate, psex, paddress, psuburb, ppostcode, pemail, "
    "pphoneno, pmedicare, drfname, drsname, script.sdocname, script.sdocpresno, draddress, drsuburb, "
    "drpostcode, drphoneno, drmobile, dremail, pharmfname, pharmsname, pdeahprano, script.sdispdate, "
    "script.sdrugcode, script.sdrugdesc, iif(isnull(drug.dcode), drugpriv.dschedule, drug.dschedule) as "
    "schedule, tpp, script.sqty, script.sstatus = 'O' as owing, script.sstatus";

// With sync, snhscode is added and pharmdet is LEFT joined, so a script whose pharmacist has no
// pharmdet row is kept with null pharmacist columns. Without sync that script drops out. Both
// bounds compare only the day part, so from and to on the same day give that one day.
QString scriptStatement(bool sync, const QDateTime &from, const QDateTime &to)
{
    // The optional column goes straight after the shared list and before FROM, so it becomes the
    // last selected column.
    return QLatin1String(scriptColumns) + (sync ? QStringLiteral(", script.snhscode") : QString())
        + QStringLiteral(" FROM script INNER JOIN patient ON spatno = pnumber LEFT JOIN doctor ON sdoccode = "
                         "drcode ")
        + (sync ? QStringLiteral("LEFT") : QStringLiteral("INNER"))
        + QStringLiteral(" JOIN pharmdet ON pharminit = spharminit LEFT JOIN pharmdetext ON pdeinit = "
                         "spharminit LEFT JOIN drugamt ON sdrugcode = amtdcode LEFT JOIN drug ON sdrugcode = "
                         "drug.dcode LEFT JOIN drugpriv ON sdrugcode = drugpriv.dcode WHERE sdispdate >= {^")
        + dateText(from) + QStringLiteral("} AND sdispdate <= {^") + dateText(to)
        + QStringLiteral("} ORDER BY srxno");
}

} // namespace

// The time of day is dropped, and the day is the one in the QDateTime's own time spec.
QString dateText(const QDateTime &when)
{
    return when.date().toString(QStringLiteral("yyyy/MM/dd"));
}

// 24-hour clock to whole seconds; milliseconds are not written.
QString timeStampText(const QDateTime &when)
{
    return when.toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
}

QString scripts(const QDateTime &from, const QDateTime &to)
{
    return scriptStatement(false, from, to);
}

QString scriptsSync(const QDateTime &from, const QDateTime &to)
{
    return scriptStatement(true, from, to);
}

// The column list written once for SELECT and once for GROUP BY in extractPatients, so the two
// lists always match.
QString patientColumns()
{
    // The 48 line-separated names are built once on the first call and kept. With the 5
    // tab-separated names that makes 53 columns.
    static const QStringList separatedByLines = {
        "pnumber",    "psurname",   "pfirstname", "ptitle",     "paddress",  "psuburb",    "ppostcode",
        "pfamcode",   "psex",       "pphoneno",   "pemail",     "pstatus",   "ptype",      "pconctype",
        "pconcno",    "pconcvdate", "prepatno",   "prepatcol",  "psafentno", "pbirthdate", "pmedicare",
        "pmedicdate", "pallergy",   "pdebtor_p",  "pdebtcode",  "pdiscount", "pdocbag",    "pnursecode",
        "proomno",    "pbedno",     "purnumber",  "pwardno",    "padmission", "paccttype", "pmailcat",
        "phfundid",   "phftable",   "phfundmno",  "pinsvdate",  "powescript", "prptonfile", "pgenonly",
        "pautorecpt", "papplygst",  "pprvfeemup", "pmcconsent", "pfamilyind", "prxcnt"};
    static const QStringList separatedByTabs = {"psafeamt", "poutrxcnt", "poutsnamt", "pchartdt", "pchartdur"};
    // Each separator is a comma followed by a newline and 36 spaces. This is only whitespace, so
    // the database reads the same list.
    QString columns = separatedByLines.join(QStringLiteral(",\n") + QString(36, QLatin1Char(' ')));
    // The last five columns follow, each after a comma and a tab.
    for (const QString &column : separatedByTabs)
        columns += QStringLiteral(",\t") + column;
    return columns;
}

// A patient is chosen when one of their scripts has an auditrx row in [from, to): from is
// inclusive and to exclusive. Grouping by every selected column turns several audited scripts of
// one patient into one row. An audit with no script row finds no patient through the INNER JOIN
// and drops out.
QString extractPatients(const QDateTime &from, const QDateTime &to)
{
    return QStringLiteral("SELECT ") + patientColumns()
        + QStringLiteral(" FROM auditrx LEFT JOIN script ON script.srxno = auditrx.srxno INNER JOIN patient ON "
                         "Patient.pnumber = script.SPATNO  WHERE auditrx.sdatetime >= {ts'")
        + timeStampText(from) + QStringLiteral("'}  AND auditrx.sdatetime < {ts'") + timeStampText(to)
        + QStringLiteral("'}  GROUP BY ") + patientColumns();
}

// No window: every patient row with every column.
QString extractAllPatients()
{
    return QStringLiteral("SELECT * FROM patient");
}

// The window text is built once and used in both halves, so both halves cover the same [from, to).
QString extractScripts(const QDateTime &from, const QDateTime &to)
{
    const QString window = QStringLiteral("AND auditrx.sdatetime >= {ts'") + timeStampText(from)
        + QStringLiteral("'}  AND auditrx.sdatetime < {ts'") + timeStampText(to) + QStringLiteral("'} ");
    // Non-generic scripts join drugamt on sdrugcode, and 'G' scripts join it on sgencode. The
    // INNER JOIN drops a script whose code has no drugamt row. UNION ALL keeps duplicates, so a
    // script with two auditrx rows in the window appears twice.
    return QStringLiteral("SELECT auditrx.sdatetime, script.*, drugamt.*  FROM auditrx  LEFT JOIN script ON "
                          "script.srxno = auditrx.srxno  INNER JOIN drugamt ON drugamt.amtdcode = "
                          "script.sdrugcode  WHERE script.sdrugcode != 'G'  ")
        + window
        + QStringLiteral(" UNION ALL  SELECT auditrx.sdatetime, script.*, drugamt.* FROM auditrx  LEFT JOIN "
                         "script ON script.srxno = auditrx.srxno  INNER JOIN drugamt ON drugamt.amtdcode = "
                         "script.sgencode  WHERE script.sdrugcode = 'G'  ")
        + window;
}

// Two columns of every confsys row, with no filter.
QString terminalConfiguration()
{
    return QStringLiteral("SELECT ctermid, csysdbpath FROM confsys");
}

} // namespace FredStatements
