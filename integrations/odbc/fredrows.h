#pragma once

#include <QSqlRecord>
#include <QString>
#include <QStringList>

class IntegrationItem;

// Fred Dispense result rows and the records made of them.
namespace FredRows {

inline constexpr const char *sourcePrefix = "fred-";

// A new script record, owned by the caller, from one row of the script
// reads (columns by name). withPbsCode: the row carries snhscode (the sync
// read).
IntegrationItem *scriptItem(const QSqlRecord &row, bool withPbsCode);

// The mapping rules that stand on their own.
QString patientSex(const QString &code);
// A number starting "04" is a mobile; the other of the pair is empty.
QString phoneNumber(const QString &phone);
QString mobileNumber(const QString &phone);
QString prescriberNumber(const QString &presNo);
// The prescriber's names from the script's own text when no doctor row was
// joined: words split at single blanks (empty words kept), the first "Dr"
// dropped, the first word the first name, the rest the last name.
QStringList doctorNamesFromText(const QString &docName);

} // namespace FredRows
