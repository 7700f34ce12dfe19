#pragma once

#include <QDateTime>
#include <QString>

// The statements run against Fred Dispense's FoxPro tables (the folder DBFS
// of the Fred directory), in the FoxPro dialect: strict date literals
// {^yyyy/MM/dd}, time-stamp literals {ts'...'}, iif and isnull.
namespace FredStatements {

// Scripts dispensed from's day to to's day, both days included. The sync
// read (the 60-day calculator) also keeps scripts whose pharmacist has no
// pharmdet row, and adds the PBS code snhscode.
QString scripts(const QDateTime &from, const QDateTime &to);
QString scriptsSync(const QDateTime &from, const QDateTime &to);

// Analytics. The 53 patient columns, the patients with an audited script in
// [from, to), every patient (the initial upload), and the audited scripts
// of [from, to) with their drugamt row (a generic 'G' through sgencode).
QString patientColumns();
QString extractPatients(const QDateTime &from, const QDateTime &to);
QString extractAllPatients();
QString extractScripts(const QDateTime &from, const QDateTime &to);

// The local installation's configuration: is this workstation a terminal,
// and where are the shared tables.
QString terminalConfiguration();

// A day as a strict date literal's text ("yyyy/MM/dd") and an instant as a
// time-stamp literal's ("yyyy-MM-dd hh:mm:ss").
QString dateText(const QDateTime &when);
QString timeStampText(const QDateTime &when);

} // namespace FredStatements
