#pragma once

#include <QString>

// The statements run against a POS Works instance ("Integrations").
namespace PosWorksStatements {

// The connection test: a count of the scripts (its outcome is only
// logged), then the last ten scripts, which must run.
QString testCount();
QString testLastTen();
// Invoice lines received in a window ([tavrin_hall]), one row per line.
QString invoices();
// Number and InvoiceID of every invoice, cancelled ones too, whose number
// an invoice received in the window has: which of the invoices sharing a
// number keeps the plain source id is told by the whole table.
QString invoiceNumberIds();
// Scripts dispensed in a window: for the polls from [tavrin_hall], for the
// calculator from [tavrin_pro] with the dispensed PBS code. Both give their
// columns the same aliases.
QString scripts();
QString scriptsWithPbsCode();
// Analytics from [tavrin_pro]: every patient (27 columns), and every script
// dispensed in a window with its patient, prescriber and pharmacist (95).
QString extractPatients();
QString extractScripts();

} // namespace PosWorksStatements
