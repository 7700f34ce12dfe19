/*
 * Checks how CompoundDirectMapping::item turns one JSON script object into an IntegrationItem by
 * comparing every field of the produced record with an expected QVariantMap. fields() flattens an
 * item into a map keyed by queue parameter name. defaults() gives the map an empty script yields,
 * and with() and withPatient() build expectations and scripts that differ from it in a few
 * entries. mapping_data() supplies script/expected pairs. mapping() builds one item per row,
 * checks that exactly one item came to life with no parent, then compares keys, values and, for
 * date-times, the time spec.
 */
#include "rest/compounddirectmapping.h"

#include "records/integrationitem.h"
#include "testenvironment.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedPointer>
#include <QtTest>

namespace {

// Every field of a record, by its queue parameter's name, in the record's order.
QVariantMap fields(const IntegrationItem &item)
{
    // QVariantMap sorts its keys alphabetically, not in this listing's order, so keys() of this
    // map and of any expected map compare equal whenever they hold the same names.
    return {
        {"IntegrationQueueSourceID", item.integrationQueueSourceID()},
        {"PatientFirstName", item.patientFirstName()},
        {"PatientLastName", item.patientLastName()},
        {"PatientDateOfBirth", item.patientDateOfBirth()},
        {"PatientSex", item.patientSex()},
        {"PatientAddress", item.patientAddress()},
        {"PatientCity", item.patientCity()},
        {"PatientPostCode", item.patientPostCode()},
        {"PatientState", item.patientState()},
        {"PatientEmail", item.patientEmail()},
        {"PatientPhoneNumber", item.patientPhoneNumber()},
        {"PatientMobileNumber", item.patientMobileNumber()},
        {"PatientMedicareNumber", item.patientMedicareNumber()},
        {"PatientMedicareCardPosition", item.patientMedicareCardPosition()},
        {"DoctorFirstName", item.doctorFirstName()},
        {"DoctorLastName", item.doctorLastName()},
        {"DoctorSex", item.doctorSex()},
        {"DoctorPrescriberNumber", item.doctorPrescriberNumber()},
        {"DoctorAhpra", item.doctorAhpra()},
        {"DoctorClinicName", item.doctorClinicName()},
        {"DoctorAddress", item.doctorAddress()},
        {"DoctorCity", item.doctorCity()},
        {"DoctorState", item.doctorState()},
        {"DoctorPostCode", item.doctorPostCode()},
        {"DoctorWorkPhone", item.doctorWorkPhone()},
        {"DoctorEmail", item.doctorEmail()},
        {"PharmacistFirstName", item.pharmacistFirstName()},
        {"PharmacistLastName", item.pharmacistLastName()},
        {"PharmacistAhpra", item.pharmacistAhpra()},
        {"PharmacistSex", item.pharmacistSex()},
        {"PharmacistDateOfBirth", item.pharmacistDateOfBirth()},
        {"PharmacistEmail", item.pharmacistEmail()},
        {"PharmacistHomePhoneNumber", item.pharmacistHomePhoneNumber()},
        {"PharmacistMobileNumber", item.pharmacistMobileNumber()},
        {"PharmacistWorkPhoneNumber", item.pharmacistWorkPhoneNumber()},
        {"PharmacistRole", item.pharmacistRole()},
        {"DispensedDate", item.dispensedDate()},
        {"MatchName", item.matchName()},
        {"DrugTPP", item.drugTPP()},
        {"Quantity", item.quantity()},
        {"ScriptNumber", item.scriptNumber()},
        {"IncomingProductName", item.incomingProductName()},
        {"IsOwing", item.isOwing()},
        {"IsDeferred", item.isDeferred()},
        {"IsDeleted", item.isDeleted()},
        {"IsS8", item.isS8()},
        {"PBSItemCode", item.pbsItemCode()},
    };
}

// The record of a script with no members at all: every field at its default.
QVariantMap defaults()
{
    // Built in steps: every string field first gets a null QString, then the few non-string fields
    // are set one by one.
    QVariantMap map;
    for (const char *text : {"PatientFirstName", "PatientLastName", "PatientSex", "PatientAddress", "PatientCity",
                             "PatientPostCode", "PatientState", "PatientEmail", "PatientPhoneNumber",
                             "PatientMobileNumber", "PatientMedicareNumber", "PatientMedicareCardPosition",
                             "DoctorFirstName", "DoctorLastName", "DoctorSex", "DoctorPrescriberNumber", "DoctorAhpra",
                             "DoctorClinicName", "DoctorAddress", "DoctorCity", "DoctorState", "DoctorPostCode",
                             "DoctorWorkPhone", "DoctorEmail", "PharmacistFirstName", "PharmacistLastName",
                             "PharmacistAhpra", "PharmacistSex", "PharmacistEmail", "PharmacistHomePhoneNumber",
                             "PharmacistMobileNumber", "PharmacistWorkPhoneNumber", "MatchName", "DrugTPP",
                             "IncomingProductName", "PBSItemCode"})
        map.insert(QLatin1String(text), QString());
    // Even with no id or scriptNo the record carries a zero: the source ID keeps its "compDirect-"
    // prefix followed by 0, and the script number reads "0".
    map.insert("IntegrationQueueSourceID", "compDirect-0");
    map.insert("ScriptNumber", "0");
    // Unparsed dates are expected as null QDate and QDateTime values, not as empty strings.
    map.insert("PatientDateOfBirth", QDate());
    map.insert("PharmacistDateOfBirth", QDate());
    map.insert("DispensedDate", QDateTime());
    // PharmacistRole is 2 even for an empty script, and the "every member" row also expects 2, so
    // no member of the script changes it.
    map.insert("PharmacistRole", 2);
    // Quantity is a double, like the 20.5 the full row expects.
    map.insert("Quantity", 0.0);
    for (const char *flag : {"IsOwing", "IsDeferred", "IsDeleted", "IsS8"})
        map.insert(QLatin1String(flag), false);
    return map;
}

// Takes the base map by value, so the caller's map is untouched; each key in changes replaces or
// adds that entry. For example, with(defaults(), {{"ScriptNumber", "-3"}}) differs from defaults()
// in that one field only.
QVariantMap with(QVariantMap map, const QVariantMap &changes)
{
    for (auto it = changes.begin(); it != changes.end(); ++it)
        map.insert(it.key(), it.value());
    return map;
}

// Makes the given members the "patient" object of an otherwise empty script, so rows built with it
// expect defaults() apart from patient fields.
QJsonObject withPatient(const QJsonObject &patient)
{
    return QJsonObject{{"patient", patient}};
}

} // namespace

// One element of the "scripts" array becomes one record: each field from
// its member, and a member that is missing or of another type gives the
// field's default.
class TestCompoundDirectMapping : public QObject
{
    Q_OBJECT

private slots:
    // Each row pairs a script object with the full expected record; every row except "every
    // member" starts from defaults() and overrides only the fields that row is about.
    void mapping_data()
    {
        QTest::addColumn<QJsonObject>("script");
        QTest::addColumn<QVariantMap>("expected");

        // Holds every member the mapping reads and some it does not: "tpp", the doctor's "sex",
        // "state" and "phoneNumber" and the pharmacist's "email" appear here, but by the expected
        // map none of them reaches the record.
        const QJsonObject complete{
            {"id", 4711},
            {"scriptNo", 880012},
            {"dispensedDate", "2024-03-05T10:20:30.250"},
            {"drugDispensedName", "Amoxicillin 500 mg capsule"},
            {"quantity", 20.5},
            {"isOwing", true},
            {"isDeferred", true},
            {"s8", true},
            {"tpp", "ignored"},
            {"patient", QJsonObject{{"firstName", "Ann"}, {"surname", "Citizen"}, {"dateOfBirth", "1970-02-03"},
                                    {"sex", "F"}, {"homeAddress", "1 George St"}, {"homeSuburb", "Sydney"},
                                    {"homePostCode", "2000"}, {"homeState", "NSW"}, {"email", "ann@example.org"},
                                    {"phoneNumber", "0298765432"}, {"mobileNumber", "0400111222"},
                                    {"medicareNo", "21234567011"}}},
            {"prescribedDoctor", QJsonObject{{"firstName", "John"}, {"surname", "Snow"}, {"prescriberNo", "123456"},
                                             {"address", "2 Clinic Rd"}, {"suburb", "Parramatta"},
                                             {"postCode", "2150"}, {"phoneNumber", "0287654321"},
                                             {"mobileNumber", "0411222333"}, {"email", "dr@example.org"},
                                             {"sex", "M"}, {"state", "NSW"}}},
            {"dispensingPharmacist", QJsonObject{{"firstName", "Grace"}, {"surname", "Hopper"},
                                                 {"ahpra", "PHA0001234567"}, {"sex", "f"},
                                                 {"dateOfBirth", "1980-12-09"}, {"workEmail", "g@example.org"},
                                                 {"email", "other@example.org"}, {"homePhone", "0290000001"},
                                                 {"workMobile", "0400000002"}, {"workPhone", "0290000003"}}}};
        // Traced from complete: id 4711 gives "compDirect-4711", drugDispensedName fills both
        // MatchName and IncomingProductName, the 11-character medicareNo splits into a
        // 10-character number and card position "1", and the pharmacist's workEmail, not email,
        // becomes PharmacistEmail.
        QTest::newRow("every member") << complete << QVariantMap{
            {"IntegrationQueueSourceID", "compDirect-4711"},
            {"PatientFirstName", "Ann"},
            {"PatientLastName", "Citizen"},
            {"PatientDateOfBirth", QDate(1970, 2, 3)},
            {"PatientSex", "Female"},
            {"PatientAddress", "1 George St"},
            {"PatientCity", "Sydney"},
            {"PatientPostCode", "2000"},
            {"PatientState", "NSW"},
            {"PatientEmail", "ann@example.org"},
            {"PatientPhoneNumber", "0298765432"},
            {"PatientMobileNumber", "0400111222"},
            {"PatientMedicareNumber", "2123456701"},
            {"PatientMedicareCardPosition", "1"},
            {"DoctorFirstName", "John"},
            {"DoctorLastName", "Snow"},
            {"DoctorSex", ""},
            {"DoctorPrescriberNumber", "123456"},
            {"DoctorAhpra", ""},
            {"DoctorClinicName", ""},
            {"DoctorAddress", "2 Clinic Rd"},
            {"DoctorCity", "Parramatta"},
            {"DoctorState", ""},
            {"DoctorPostCode", "2150"},
            {"DoctorWorkPhone", "0411222333"}, // the mobile number, not the phone number
            {"DoctorEmail", "dr@example.org"},
            {"PharmacistFirstName", "Grace"},
            {"PharmacistLastName", "Hopper"},
            {"PharmacistAhpra", "PHA0001234567"},
            {"PharmacistSex", "f"}, // as sent
            {"PharmacistDateOfBirth", QDate(1980, 12, 9)},
            {"PharmacistEmail", "g@example.org"},
            {"PharmacistHomePhoneNumber", "0290000001"},
            {"PharmacistMobileNumber", "0400000002"},
            {"PharmacistWorkPhoneNumber", "0290000003"},
            {"PharmacistRole", 2},
            {"DispensedDate", QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 250))},
            {"MatchName", "Amoxicillin 500 mg capsule"},
            {"DrugTPP", ""},
            {"Quantity", 20.5},
            {"ScriptNumber", "880012"},
            {"IncomingProductName", "Amoxicillin 500 mg capsule"},
            {"IsOwing", true},
            {"IsDeferred", true},
            {"IsDeleted", false},
            {"IsS8", true},
            {"PBSItemCode", ""}};

        // An empty object must give exactly defaults(), so no member is required.
        QTest::newRow("no members") << QJsonObject() << defaults();
        // Each member here has a JSON type other than the one the mapping reads (string id,
        // numeric date, array patient, string doctor, boolean name), and each falls back to its
        // default instead of being converted.
        QTest::newRow("wrong types")
            << QJsonObject{{"id", "4711"}, {"scriptNo", "880012"}, {"quantity", "20"}, {"isOwing", "true"},
                           {"isDeferred", 1}, {"s8", "S8"}, {"drugDispensedName", 5}, {"dispensedDate", 20240305},
                           {"patient", QJsonArray{"Ann"}}, {"prescribedDoctor", "Dr Snow"},
                           {"dispensingPharmacist", QJsonObject{{"firstName", true}, {"dateOfBirth", 19801209}}}}
            << defaults();
        // JSON nulls are treated exactly like missing members.
        QTest::newRow("nulls") << QJsonObject{{"id", QJsonValue::Null}, {"scriptNo", QJsonValue::Null},
                                              {"patient", QJsonValue::Null}, {"isOwing", QJsonValue::Null}}
                               << defaults();
        // An id or scriptNo that is not a whole number is rejected, not rounded: 12.5 leaves the
        // source ID at "compDirect-0".
        QTest::newRow("fractional numbers")
            << QJsonObject{{"id", 12.5}, {"scriptNo", 7.25}} << defaults();
        // Whole doubles are accepted beyond int range and when negative, and are written out in
        // full without an exponent: 1e15 becomes "1000000000000000" and -3.0 becomes "-3".
        QTest::newRow("large whole numbers")
            << QJsonObject{{"id", 1e15}, {"scriptNo", -3.0}}
            << with(defaults(), {{"IntegrationQueueSourceID", "compDirect-1000000000000000"}, {"ScriptNumber", "-3"}});
        // An explicit zero quantity and false flags must be indistinguishable from their absence.
        QTest::newRow("quantity zero, flags false")
            << QJsonObject{{"quantity", 0}, {"isOwing", false}, {"s8", false}} << defaults();

        // Only the exact strings "M" and "F" are translated, to "Male" and "Female"; lower case,
        // the full word and a leading space all give an empty PatientSex. The pharmacist's sex, by
        // contrast, is copied as sent.
        for (const auto &sex : {qMakePair(QStringLiteral("M"), QStringLiteral("Male")),
                                qMakePair(QStringLiteral("F"), QStringLiteral("Female")),
                                qMakePair(QStringLiteral("m"), QString()), qMakePair(QStringLiteral("f"), QString()),
                                qMakePair(QStringLiteral("Male"), QString()), qMakePair(QStringLiteral(" M"), QString())})
            QTest::newRow(qPrintable("sex \"" + sex.first + "\""))
                << withPatient({{"sex", sex.first}}) << with(defaults(), {{"PatientSex", sex.second}});

        // Adds a row whose patient has only medicareNo and whose expected record differs from
        // defaults() in the two Medicare fields.
        const auto medicare = [](const char *name, const QString &number, const QString &stored,
                                 const QString &position) {
            QTest::newRow(name) << withPatient({{"medicareNo", number}})
                                << with(defaults(), {{"PatientMedicareNumber", stored},
                                                     {"PatientMedicareCardPosition", position}});
        };
        // Across these rows the stored number is at most the first ten characters and the card
        // position is the last character: "21234567011" gives "2123456701" and "1", "5" gives "5"
        // for both, and "" leaves both empty.
        medicare("medicare of 11 characters", "21234567011", "2123456701", "1");
        medicare("medicare of 10 characters", "2123456701", "2123456701", "1");
        medicare("medicare of 1 character", "5", "5", "5");
        medicare("medicare empty", "", "", "");

        // Only a strict yyyy-MM-dd date is accepted for dateOfBirth: single-digit month and day,
        // day-first form, an added time, an impossible 30 February, a leading space and the empty
        // string all leave PatientDateOfBirth null.
        for (const char *text : {"1970-2-3", "03/02/1970", "1970-02-03T00:00:00", "1970-02-30", " 1970-02-03", ""})
            QTest::newRow(qPrintable(QStringLiteral("date of birth \"%1\"").arg(text)))
                << withPatient({{"dateOfBirth", text}}) << defaults();

        // Adds a row whose expected record differs from defaults() only in DispensedDate.
        const auto dispensed = [](const char *text, const QDateTime &when) {
            QTest::newRow(qPrintable(QStringLiteral("dispensed \"%1\"").arg(text)))
                << QJsonObject{{"dispensedDate", text}} << with(defaults(), {{"DispensedDate", when}});
        };
        // With no zone in the text the result is local time, the default spec of this QDateTime
        // constructor.
        dispensed("2024-03-05T10:20:30", QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30)));
        // A trailing Z gives a UTC value, which mapping() tells apart from local time by its time
        // spec.
        dispensed("2024-03-05T10:20:30Z", QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30), Qt::UTC));
        // An offset gives OffsetFromUTC with the offset in seconds, +10:00 being 10 × 3600 =
        // 36000; the fraction .5 becomes 500 ms.
        dispensed("2024-03-05T10:20:30.5+10:00",
                  QDateTime(QDate(2024, 3, 5), QTime(10, 20, 30, 500), Qt::OffsetFromUTC, 36000));
        // Text that is not in ISO form, day-first or words alike, gives a null QDateTime.
        dispensed("05/03/2024 10:20", QDateTime());
        dispensed("yesterday", QDateTime());
    }

    void mapping()
    {
        QFETCH(QJsonObject, script);
        QFETCH(QVariantMap, expected);
        // liveCount() is read before and after the call, so the check counts only what this call
        // makes: exactly one new IntegrationItem still alive.
        const int liveBefore = IntegrationItem::liveCount();
        QScopedPointer<IntegrationItem> item(CompoundDirectMapping::item(script));
        QCOMPARE(IntegrationItem::liveCount(), liveBefore + 1);
        // With no parent nothing else deletes the item, so the QScopedPointer is its one owner and
        // frees it at the end of the row.
        QCOMPARE(item->parent(), nullptr);
        const QVariantMap actual = fields(*item);
        // Comparing key lists first catches a field added to fields() without a matching
        // expectation, or the reverse.
        QCOMPARE(actual.keys(), expected.keys());
        // Values are compared one at a time with QVERIFY2, so a failure names the field and both
        // values instead of printing two whole maps.
        for (auto it = expected.begin(); it != expected.end(); ++it) {
            const QVariant value = actual.value(it.key());
            QVERIFY2(value == it.value(), qPrintable(QStringLiteral("%1: %2 instead of %3")
                                                         .arg(it.key(), value.toString(), it.value().toString())));
            // An instant, not only a clock reading: the zone counts too.
            if (value.userType() == QMetaType::QDateTime && value.toDateTime().isValid())
                QCOMPARE(value.toDateTime().timeSpec(), it.value().toDateTime().timeSpec());
        }
    }
};

TAVRIN_TEST_CORE_MAIN(TestCompoundDirectMapping)
#include "test_compounddirectmapping.moc"
