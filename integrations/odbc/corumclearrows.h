#pragma once

#include <QString>

class IntegrationItem;
class QSqlRecord;

// The rows of Corum Clear's prescriptions view and the records made of them.
// The polling read and the read of the 60-day calculator differ in a few
// columns; Variant picks which.
namespace CorumClearRows {

enum class Variant { Polling, Sync };

// The statement, its window bound as :fromDate and :toDate (both inclusive).
QString statement(Variant variant);

// Column positions, looked up by name once per result.
struct Columns
{
    int scriptNumber = -1, givenNames = -1, surname = -1, dateOfBirth = -1, postalCode = -1,
        state = -1, street = -1, suburb = -1, emailAddress = -1, patientPhone = -1,
        medicareNum = -1, medicareLineNum = -1, patientSex = -1, prescriberCode = -1,
        doctorLastName = -1, doctorFirstName = -1, doctorAddress = -1, doctorSuburb = -1,
        doctorPostCode = -1, doctorState = -1, doctorEmail = -1, doctorPhone = -1,
        doctorSex = -1, pharmacistFirstName = -1, pharmacistLastName = -1,
        pharmacistPractitionerNum = -1, pharmacistBirthday = -1, pharmacistEmail = -1,
        pharmacistPhone = -1, productName = -1, tpp = -1, schedule = -1, dDateTime = -1,
        owing = -1, deferred = -1, cancelled = -1, quantity = -1, pbsItemCode = -1;

    static Columns resolve(const QSqlRecord &record, Variant variant);
};

// A new record, owned by the caller, from one row of the statement.
IntegrationItem *toItem(const QSqlRecord &row, const Columns &columns, Variant variant);

// Australian mobile numbers begin with 04.
bool isMobileNumber(const QString &phone);

// The read for the 60-day calculator spells out the patient's sex.
QString sexWord(const QString &storedSex);

} // namespace CorumClearRows
