/*
 * Builds the SELECT against Corum Clear's prescriptions view and turns each result row into an
 * IntegrationItem. statement() lists the columns for the chosen Variant, Columns::resolve() maps
 * each column name to its position once per result, and toItem() then reads each row by those
 * positions. Reading goes through text(), which gives an empty string for any column the result
 * lacks. The Sync variant adds PBSItemCode, takes the patient's phone from PhoneNumber instead of
 * Phone and spells out the patient's sex, while Polling keeps the stored letter. Passing the same
 * Variant to all three calls keeps the columns read in step with those selected.
 */
#include "corumclearrows.h"

#include "core/numbertext.h"
#include "records/integrationitem.h"

#include <QSqlRecord>
#include <QStringList>
#include <QVariant>

namespace CorumClearRows {

namespace {

// Every column the view is asked for, in the statement's order; some are
// selected without being read, as the view's users have always asked them.
const char *const selectedColumns[] = {
    "ScriptNumber", "Givennames", "Surname", "DateOfBirth", "PostalCode", "State", "Street",
    "Suburb", "EmailAddress", "Phone", "PhoneSTD", "PhoneNumber", "MedicareNum",
    "MedicareLineNum", "PatientSex", "PrescriberCode", "ProviderCode", "DoctorLastName",
    "DoctorFirstName", "DoctorAddress", "DoctorSuburb", "DoctorPostCode", "DoctorState",
    "DoctorEmail", "DoctorPhoneSTD", "DoctorPhone", "DoctorSex", "PharmacistFirstName",
    "PharmacistLastName", "PharmacistPractitionerNum", "PharmacistBirthday", "PharmacistEmail",
    "PharmacistPhone", "UPI", "ProductName", "DispensedLabel", "Form", "CTPP", "TPP",
    "Schedule", "DDateTime", "DoseQty", "Owing", "Deferred", "Reg24", "Cancelled", "Quantity",
};

// A negative position, which resolve() leaves for a name the result lacks, gives an empty string
// without touching the row; any other position is converted to text by NumberText::of.
QString text(const QSqlRecord &row, int column)
{
    return column < 0 ? QString() : NumberText::of(row.value(column));
}

} // namespace

// For Polling the column list ends with Quantity. For Sync, PBSItemCode follows Quantity, so the
// Sync result has one column more.
QString statement(Variant variant)
{
    QStringList columns;
    for (const char *name : selectedColumns)
        columns << QLatin1String(name);
    if (variant == Variant::Sync)
        columns << QStringLiteral("PBSItemCode");
    return QStringLiteral("SELECT\n    ") + columns.join(QStringLiteral(",\n    "))
        + QStringLiteral("\nFROM TavrinHall.Prescriptions\n"
                         "WHERE DDateTime >= :fromDate AND DDateTime <= :toDate\n"
                         "ORDER BY ScriptNumber ASC");
}

Columns Columns::resolve(const QSqlRecord &r, Variant variant)
{
    // QSqlRecord::indexOf returns -1 for a name not in the result, so a missing column leaves its
    // field at -1, the same as its default.
    auto at = [&r](const char *name) { return r.indexOf(QLatin1String(name)); };
    Columns c;
    c.scriptNumber = at("ScriptNumber");
    c.givenNames = at("Givennames");
    c.surname = at("Surname");
    c.dateOfBirth = at("DateOfBirth");
    c.postalCode = at("PostalCode");
    c.state = at("State");
    c.street = at("Street");
    c.suburb = at("Suburb");
    c.emailAddress = at("EmailAddress");
    // statement() selects both Phone and PhoneNumber; the variant only chooses which of them
    // becomes the patient's phone.
    c.patientPhone = at(variant == Variant::Sync ? "PhoneNumber" : "Phone");
    c.medicareNum = at("MedicareNum");
    c.medicareLineNum = at("MedicareLineNum");
    c.patientSex = at("PatientSex");
    c.prescriberCode = at("PrescriberCode");
    c.doctorLastName = at("DoctorLastName");
    c.doctorFirstName = at("DoctorFirstName");
    c.doctorAddress = at("DoctorAddress");
    c.doctorSuburb = at("DoctorSuburb");
    c.doctorPostCode = at("DoctorPostCode");
    c.doctorState = at("DoctorState");
    c.doctorEmail = at("DoctorEmail");
    c.doctorPhone = at("DoctorPhone");
    c.doctorSex = at("DoctorSex");
    c.pharmacistFirstName = at("PharmacistFirstName");
    c.pharmacistLastName = at("PharmacistLastName");
    c.pharmacistPractitionerNum = at("PharmacistPractitionerNum");
    c.pharmacistBirthday = at("PharmacistBirthday");
    c.pharmacistEmail = at("PharmacistEmail");
    c.pharmacistPhone = at("PharmacistPhone");
    c.productName = at("ProductName");
    c.tpp = at("TPP");
    c.schedule = at("Schedule");
    c.dDateTime = at("DDateTime");
    c.owing = at("Owing");
    c.deferred = at("Deferred");
    c.cancelled = at("Cancelled");
    c.quantity = at("Quantity");
    // For Polling, pbsItemCode stays -1, and toItem does not read it in that case.
    if (variant == Variant::Sync)
        c.pbsItemCode = at("PBSItemCode");
    return c;
}

// Only the first two characters of the text as read are tested. A number written with a leading
// space or a country code therefore does not count as mobile.
bool isMobileNumber(const QString &phone)
{
    return phone.startsWith(QLatin1String("04"));
}

// The value is trimmed before the comparison, so " F" gives "Female". Anything other than M or F
// gives an empty string, including lower-case "m" and an empty value.
QString sexWord(const QString &storedSex)
{
    const QString sex = storedSex.trimmed();
    if (sex == QLatin1String("M"))
        return QStringLiteral("Male");
    if (sex == QLatin1String("F"))
        return QStringLiteral("Female");
    return QString();
}

// The phones, sex, script number and product name are read first because each feeds more than one
// argument. scriptNumber forms both the record id (prefixed "corum-clear-") and the script number.
// productName is both the product name and the incoming product name.
IntegrationItem *toItem(const QSqlRecord &q, const Columns &c, Variant variant)
{
    const QString patientPhone = text(q, c.patientPhone);
    // A patient phone beginning 04 goes into one of the two patient phone arguments and the other
    // gets an empty string; the pharmacist's phone is split by the same test.
    const bool patientMobile = isMobileNumber(patientPhone);
    const QString pharmacistPhone = text(q, c.pharmacistPhone);
    const bool pharmacistMobile = isMobileNumber(pharmacistPhone);
    const QString storedSex = text(q, c.patientSex);
    const QString scriptNumber = text(q, c.scriptNumber);
    const QString productName = text(q, c.productName);

    // Arguments are positional, and fields the view does not supply are passed empty. Dates and
    // quantity use QVariant conversions instead of text(), so a null value gives a null date or
    // 0.0.
    auto *item = new IntegrationItem(
        QStringLiteral("corum-clear-") + scriptNumber,
        text(q, c.givenNames),
        text(q, c.surname),
        q.value(c.dateOfBirth).toDate(),
        variant == Variant::Sync ? sexWord(storedSex) : storedSex,
        text(q, c.street),
        text(q, c.suburb),
        text(q, c.postalCode),
        text(q, c.state),
        text(q, c.emailAddress),
        patientMobile ? QString() : patientPhone,
        patientMobile ? patientPhone : QString(),
        text(q, c.medicareNum),
        text(q, c.medicareLineNum),
        text(q, c.doctorFirstName),
        text(q, c.doctorLastName),
        text(q, c.doctorSex),
        text(q, c.prescriberCode),
        QString(), // AHPRA number: the view has none
        QString(), // clinic name: the view has none
        text(q, c.doctorAddress),
        text(q, c.doctorSuburb),
        text(q, c.doctorState),
        text(q, c.doctorPostCode),
        text(q, c.doctorPhone),
        text(q, c.doctorEmail),
        text(q, c.pharmacistFirstName),
        text(q, c.pharmacistLastName),
        text(q, c.pharmacistPractitionerNum),
        QString(),
        q.value(c.pharmacistBirthday).toDate(),
        text(q, c.pharmacistEmail),
        QString(),
        pharmacistMobile ? pharmacistPhone : QString(),
        pharmacistMobile ? QString() : pharmacistPhone,
        2, // every Corum Clear dispenser is recorded as a pharmacist
        q.value(c.dDateTime).toDateTime(),
        productName,
        text(q, c.tpp),
        q.value(c.quantity).toDouble(),
        scriptNumber);
    item->setIsOwing(q.value(c.owing).toBool());
    item->setIsDeferred(q.value(c.deferred).toBool());
    // The deleted flag comes from Cancelled. All three flags use QVariant::toBool.
    item->setIsDeleted(q.value(c.cancelled).toBool());
    if (variant == Variant::Sync)
        item->setPbsItemCode(text(q, c.pbsItemCode));
    item->setIncomingProductName(productName);
    // Any schedule text beginning with 8 marks the item S8, so both "8" and "8A" count.
    item->setIsS8(text(q, c.schedule).startsWith(QLatin1Char('8')));
    return item;
}

} // namespace CorumClearRows
