#pragma once

#include <QString>

// The statements run against an RxOne server: its dispensing database
// [PPROSQL] and its drug database [OZRxOneDrug].
namespace RxOneStatements {

// The connection test: a count of the drug codes.
QString testConnection();
// Invoice lines delivered in a window, one row per line.
QString invoices();
// Scripts modified in a window; the second adds the dispensed NHS code.
QString scripts();
QString scriptsWithPbsCode();
// Analytics: every person, and every script modified in a window with its
// person, doctor, staff member, trade name and TPP.
QString extractPatients();
QString extractScripts();

} // namespace RxOneStatements
