/*
 * Checks how ZJson's readers turn any JSON value into text, a flag, a number and a whole number,
 * and how ZScriptMapping::item builds one IntegrationItem from a script, a patient and a stock
 * object in both the Poll and Calculator variants. Data-driven tables hold raw JSON bytes, which
 * the object and value helpers parse, while field looks up a getter by name so one table can check
 * any field of the record. Each mapping row builds both variants from the same three objects and
 * compares each against its own expected column. A last test passes empty patient and stock
 * objects to show the script alone still yields a record.
 */
#include "rest/zjsonvalues.h"
#include "rest/zscriptmapping.h"

#include "records/integrationitem.h"
#include "testenvironment.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QScopedPointer>
#include <QtTest>

#include <functional>

namespace {

QJsonObject object(const QByteArray &json)
{
    // Malformed JSON gives a null document whose object() is empty, so a mistyped row is quietly
    // read as "{}" rather than failing.
    return QJsonDocument::fromJson(json).object();
}

// The wrapper object is needed because the parser takes only an object or an array at the top
// level, never a bare scalar.
QJsonValue value(const QByteArray &json)
{
    // A member of a one-member object: numbers, texts, bools and null alike.
    return object("{\"v\":" + json + "}").value(QLatin1String("v"));
}

// The record's fields by name, for the tables.
QVariant field(const IntegrationItem &item, const QString &name)
{
    // Built once on first use. A name missing here makes value() return an empty std::function,
    // and calling it throws std::bad_function_call, so every mapping row must name one of these
    // keys.
    static const QHash<QString, std::function<QVariant(const IntegrationItem &)>> fields = {
        {"IntegrationQueueSourceID", [](const IntegrationItem &i) { return QVariant(i.integrationQueueSourceID()); }},
        {"PatientFirstName", [](const IntegrationItem &i) { return QVariant(i.patientFirstName()); }},
        {"PatientLastName", [](const IntegrationItem &i) { return QVariant(i.patientLastName()); }},
        {"PatientDateOfBirth", [](const IntegrationItem &i) { return QVariant(i.patientDateOfBirth()); }},
        {"PatientSex", [](const IntegrationItem &i) { return QVariant(i.patientSex()); }},
        {"PatientAddress", [](const IntegrationItem &i) { return QVariant(i.patientAddress()); }},
        {"PatientCity", [](const IntegrationItem &i) { return QVariant(i.patientCity()); }},
        {"PatientPostCode", [](const IntegrationItem &i) { return QVariant(i.patientPostCode()); }},
        {"PatientMedicareNumber", [](const IntegrationItem &i) { return QVariant(i.patientMedicareNumber()); }},
        {"PatientMedicareCardPosition", [](const IntegrationItem &i) { return QVariant(i.patientMedicareCardPosition()); }},
        {"DoctorFirstName", [](const IntegrationItem &i) { return QVariant(i.doctorFirstName()); }},
        {"DoctorPrescriberNumber", [](const IntegrationItem &i) { return QVariant(i.doctorPrescriberNumber()); }},
        {"DoctorWorkPhone", [](const IntegrationItem &i) { return QVariant(i.doctorWorkPhone()); }},
        {"PharmacistAhpra", [](const IntegrationItem &i) { return QVariant(i.pharmacistAhpra()); }},
        {"PharmacistRole", [](const IntegrationItem &i) { return QVariant(i.pharmacistRole()); }},
        {"DispensedDate", [](const IntegrationItem &i) { return QVariant(i.dispensedDate()); }},
        {"MatchName", [](const IntegrationItem &i) { return QVariant(i.matchName()); }},
        {"IncomingProductName", [](const IntegrationItem &i) { return QVariant(i.incomingProductName()); }},
        {"DrugTPP", [](const IntegrationItem &i) { return QVariant(i.drugTPP()); }},
        {"Quantity", [](const IntegrationItem &i) { return QVariant(i.quantity()); }},
        {"ScriptNumber", [](const IntegrationItem &i) { return QVariant(i.scriptNumber()); }},
        {"IsOwing", [](const IntegrationItem &i) { return QVariant(i.isOwing()); }},
        {"IsDeferred", [](const IntegrationItem &i) { return QVariant(i.isDeferred()); }},
        {"IsDeleted", [](const IntegrationItem &i) { return QVariant(i.isDeleted()); }},
        {"IsS8", [](const IntegrationItem &i) { return QVariant(i.isS8()); }},
        {"PBSItemCode", [](const IntegrationItem &i) { return QVariant(i.pbsItemCode()); }},
    };
    return fields.value(name)(item);
}

} // namespace

// A Z Software script with its patient and stock becomes one script record,
// in the poll's variant and in the 60-day calculator's.
class TestZScriptMapping : public QObject
{
    Q_OBJECT

private slots:
    void conversions_data()
    {
        // One row per JSON input, with the value each of the four readers is expected to give for
        // it.
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("flag");
        QTest::addColumn<double>("number");
        QTest::addColumn<int>("whole");
        QTest::newRow("text") << QByteArray("\"abc\"") << "abc" << true << 0.0 << 0;
        QTest::newRow("numeric text") << QByteArray("\"30\"") << "30" << true << 30.0 << 30;
        // Text that is not a whole number gives 0 as a whole number even though number() reads
        // 2.5, while the JSON number 2.5 further down gives 3.
        QTest::newRow("decimal text") << QByteArray("\"2.5\"") << "2.5" << true << 2.5 << 0;
        QTest::newRow("empty text") << QByteArray("\"\"") << "" << false << 0.0 << 0;
        // Text "0" and "FALSE" read as false, but any other non-empty text such as "abc" or "true"
        // reads as true.
        QTest::newRow("text 0") << QByteArray("\"0\"") << "0" << false << 0.0 << 0;
        QTest::newRow("text FALSE") << QByteArray("\"FALSE\"") << "FALSE" << false << 0.0 << 0;
        QTest::newRow("text true") << QByteArray("\"true\"") << "true" << true << 0.0 << 0;
        QTest::newRow("whole number") << QByteArray("1234") << "1234" << true << 1234.0 << 1234;
        QTest::newRow("half") << QByteArray("2.5") << "2.5" << true << 2.5 << 3;
        // Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
        QTest::newRow("negative half") << QByteArray("-2.5") << "-2.5" << true << -2.5 << -3;
        QTest::newRow("zero") << QByteArray("0") << "0" << false << 0.0 << 0;
        // A JSON true counts as 1 for both numeric readers, and its text is "true".
        QTest::newRow("true") << QByteArray("true") << "true" << true << 1.0 << 1;
        QTest::newRow("false") << QByteArray("false") << "false" << false << 0.0 << 0;
        // Null and an object both read as empty text, false and zero.
        QTest::newRow("null") << QByteArray("null") << "" << false << 0.0 << 0;
        QTest::newRow("object") << QByteArray("{}") << "" << false << 0.0 << 0;
    }

    void conversions()
    {
        QFETCH(QByteArray, json);
        QFETCH(QString, text);
        QFETCH(bool, flag);
        QFETCH(double, number);
        QFETCH(int, whole);
        const QJsonValue read = value(json);
        QCOMPARE(ZJson::text(read), text);
        QCOMPARE(ZJson::flag(read), flag);
        QCOMPARE(ZJson::number(read), number);
        QCOMPARE(ZJson::wholeNumber(read), whole);
        // Checked on every row, independent of the row's data: an undefined value, as a missing
        // key gives, reads as empty text.
        QVERIFY(ZJson::text(QJsonValue(QJsonValue::Undefined)).isEmpty());
    }

    void mapping_data()
    {
        // Each row gives the three input objects, the field to read by name, and the expected
        // value in each variant.
        QTest::addColumn<QByteArray>("script");
        QTest::addColumn<QByteArray>("patient");
        QTest::addColumn<QByteArray>("stock");
        QTest::addColumn<QString>("field");
        QTest::addColumn<QVariant>("poll");
        QTest::addColumn<QVariant>("calculator");
        // Fills both expected columns with one value, for the fields where the two variants agree.
        const auto both = [](const char *name, const QByteArray &script, const QByteArray &patient,
                             const QByteArray &stock, const char *field, const QVariant &expected) {
            QTest::newRow(name) << script << patient << stock << field << expected << expected;
        };
        // The id keeps the same "zID-" form whether it arrives as a number or as text.
        both("id as number", R"({"id":5120})", "{}", "{}", "IntegrationQueueSourceID", "zID-5120");
        both("id as text", R"({"id":"5120"})", "{}", "{}", "IntegrationQueueSourceID", "zID-5120");
        // Digits past the seconds are dropped entirely, so 09.1234567 becomes exactly 14:07:09.
        // Without a time part, or as a number, the result is an invalid QDateTime.
        both("dispensed with a long fraction", R"({"dispensedDate":"2024-03-05T14:07:09.1234567"})", "{}", "{}",
             "DispensedDate", QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
        both("dispensed date only", R"({"dispensedDate":"2024-03-05"})", "{}", "{}", "DispensedDate", QDateTime());
        both("dispensed as a number", R"({"dispensedDate":20240305})", "{}", "{}", "DispensedDate", QDateTime());
        // The birth date is accepted only as an exact date and time with whole seconds; with
        // ".000" or with no time it is a null QDate, unlike the dispensed date above.
        both("birth date", "{}", R"({"dateOfBirth":"1950-07-01T00:00:00"})", "{}", "PatientDateOfBirth",
             QDate(1950, 7, 1));
        both("birth with milliseconds", "{}", R"({"dateOfBirth":"1950-07-01T00:00:00.000"})", "{}",
             "PatientDateOfBirth", QDate());
        both("birth date only", "{}", R"({"dateOfBirth":"1950-07-01"})", "{}", "PatientDateOfBirth", QDate());
        // Only the upper-case letters M and F are mapped; lower case and whole words give empty
        // text.
        both("sex M", "{}", R"({"sex":"M"})", "{}", "PatientSex", "Male");
        both("sex F", "{}", R"({"sex":"F"})", "{}", "PatientSex", "Female");
        both("sex m", "{}", R"({"sex":"m"})", "{}", "PatientSex", "");
        both("sex word", "{}", R"({"sex":"Female"})", "{}", "PatientSex", "");
        // With 11 digits the first 10 are the number and the eleventh, here "1", is the card
        // position. With 10 digits the position is "0", and with no number it is empty.
        both("medicare 11 digits", "{}", R"({"medicareNo":"12345678901"})", "{}", "PatientMedicareNumber", "1234567890");
        both("card of 11 digits", "{}", R"({"medicareNo":"12345678901"})", "{}", "PatientMedicareCardPosition", "1");
        both("medicare 10 digits", "{}", R"({"medicareNo":"1234567890"})", "{}", "PatientMedicareNumber", "1234567890");
        both("card of 10 digits", "{}", R"({"medicareNo":"1234567890"})", "{}", "PatientMedicareCardPosition", "0");
        // A JSON number gives the same split as text, so 12345678901 must render as plain digits,
        // as 1234 does in the conversions table.
        both("medicare as a number", "{}", R"({"medicareNo":12345678901})", "{}", "PatientMedicareNumber", "1234567890");
        both("no medicare", "{}", "{}", "{}", "PatientMedicareCardPosition", "");
        // Only the surname is checked here, and it comes from the key "surname".
        both("patient names", "{}", R"({"firstName":"Ann","surname":"Lee"})", "{}", "PatientLastName", "Lee");
        both("post code as a number", "{}", R"({"homePostCode":2000})", "{}", "PatientPostCode", "2000");
        // Doctor fields come from a nested object; a plain string in that place leaves them empty.
        both("doctor", R"({"prescribedDoctor":{"prescriberNo":"123456","phoneNumber":"02 9876"}})", "{}", "{}",
             "DoctorWorkPhone", "02 9876");
        both("doctor not an object", R"({"prescribedDoctor":"Dr Who"})", "{}", "{}", "DoctorFirstName", "");
        both("pharmacist", R"({"dispensedPharmacist":{"registrationNo":"PHA0001"}})", "{}", "{}",
             "PharmacistAhpra", "PHA0001");
        // With every input empty the role is 2.
        both("role", "{}", "{}", "{}", "PharmacistRole", 2);
        // The stock name fills both MatchName and IncomingProductName.
        both("drug name", "{}", "{}", R"({"name":"Paracetamol 500"})", "MatchName", "Paracetamol 500");
        both("incoming name", "{}", "{}", R"({"name":"Paracetamol 500"})", "IncomingProductName", "Paracetamol 500");
        both("tpp", R"({"tpp":"123"})", "{}", "{}", "DrugTPP", "123");
        both("script number", R"({"scriptNo":77})", "{}", "{}", "ScriptNumber", "77");
        both("owing", R"({"isOwing":true})", "{}", "{}", "IsOwing", true);
        both("deferred as text", R"({"isDeferred":"false"})", "{}", "{}", "IsDeferred", false);
        // IsDeleted is the negation of "active", and a missing "active" counts as deleted.
        both("active", R"({"active":true})", "{}", "{}", "IsDeleted", false);
        both("inactive", R"({"active":false})", "{}", "{}", "IsDeleted", true);
        both("no active", "{}", "{}", "{}", "IsDeleted", true);
        // Only the exact text "S8" marks the script as S8; "s8" and other schedules do not.
        both("S8", R"({"scheduleCode":"S8"})", "{}", "{}", "IsS8", true);
        both("s8", R"({"scheduleCode":"s8"})", "{}", "{}", "IsS8", false);
        both("S4", R"({"scheduleCode":"S4"})", "{}", "{}", "IsS8", false);
        both("no schedule", "{}", "{}", "{}", "IsS8", false);
        // Poll multiplies by repeats plus one under regulation 24: 30 x (2 + 1) = 90. The
        // calculator keeps 30.
        QTest::newRow("regulation 24") << QByteArray(R"({"quantity":30,"isReg24":true,"repeatNo":2})") << QByteArray("{}")
                                       << QByteArray("{}") << "Quantity" << QVariant(90.0) << QVariant(30.0);
        // Without regulation 24 the poll keeps 2.5, while the calculator's 3 matches wholeNumber's
        // rounding of 2.5.
        QTest::newRow("fraction") << QByteArray(R"({"quantity":2.5,"isReg24":false,"repeatNo":2})") << QByteArray("{}")
                                  << QByteArray("{}") << "Quantity" << QVariant(2.5) << QVariant(3.0);
        // As text, "1" counts as true and the poll gives 7.5 x (1 + 1) = 15; the calculator gives
        // 0, as wholeNumber does for the text "7.5".
        QTest::newRow("regulation 24 as text") << QByteArray(R"({"quantity":"7.5","isReg24":"1","repeatNo":"1"})")
                                               << QByteArray("{}") << QByteArray("{}") << "Quantity"
                                               << QVariant(15.0) << QVariant(0.0);
        // Only the calculator variant fills the PBS code; the poll leaves it empty.
        QTest::newRow("pbs code") << QByteArray(R"({"pbsCode":"1234X"})") << QByteArray("{}") << QByteArray("{}")
                                  << "PBSItemCode" << QVariant("") << QVariant("1234X");
        QTest::newRow("pbs code as a number") << QByteArray(R"({"pbsCode":2345})") << QByteArray("{}") << QByteArray("{}")
                                              << "PBSItemCode" << QVariant("") << QVariant("2345");
    }

    void mapping()
    {
        QFETCH(QByteArray, script);
        QFETCH(QByteArray, patient);
        QFETCH(QByteArray, stock);
        QFETCH(QString, field);
        QFETCH(QVariant, poll);
        QFETCH(QVariant, calculator);
        // Both variants are built from the same parsed inputs, and the scoped pointers delete them
        // at the end of the row.
        const QScopedPointer<IntegrationItem> pollItem(
            ZScriptMapping::item(object(script), object(patient), object(stock), ZScriptMapping::Variant::Poll));
        const QScopedPointer<IntegrationItem> calculatorItem(
            ZScriptMapping::item(object(script), object(patient), object(stock), ZScriptMapping::Variant::Calculator));
        // No parent means the caller owns the record, so the scoped pointer is its only deleter.
        QCOMPARE(pollItem->parent(), nullptr);
        const auto same = [](const QVariant &actual, const QVariant &expected) {
            // An expected text is compared through toString(), so a row can give "2000" or ""
            // whatever type the field holds. Other values use QVariant equality, so dates, bools
            // and numbers must match in type too.
            if (expected.userType() == QMetaType::QString)
                return actual.toString() == expected.toString();
            return actual == expected;
        };
        // On failure the message shows the actual value read from the record.
        QVERIFY2(same(::field(*pollItem, field), poll), qPrintable(::field(*pollItem, field).toString()));
        QVERIFY2(same(::field(*calculatorItem, field), calculator),
                 qPrintable(::field(*calculatorItem, field).toString()));
    }

    // Neither the patient nor the stock came back: the script is still a record.
    void scriptWithoutPatientOrStock()
    {
        // Patient and stock are empty objects, as when those lookups return nothing.
        const QScopedPointer<IntegrationItem> item(ZScriptMapping::item(
            object(R"({"id":9,"scriptNo":"S9","tpp":"55","quantity":1,"active":true})"), QJsonObject(), QJsonObject(),
            ZScriptMapping::Variant::Poll));
        // Script fields still map: the id takes its "zID-" form and the script number keeps its
        // text.
        QCOMPARE(item->integrationQueueSourceID(), QStringLiteral("zID-9"));
        QCOMPARE(item->scriptNumber(), QStringLiteral("S9"));
        QVERIFY(item->patientFirstName().isEmpty() && item->matchName().isEmpty());
        // Both dates stay null when their sources are absent.
        QVERIFY(item->patientDateOfBirth().isNull());
        QVERIFY(item->pharmacistDateOfBirth().isNull());
        // Not deleted because the script sets "active" to true; an empty script would be marked
        // deleted.
        QVERIFY(!item->isDeleted());
    }
};

TAVRIN_TEST_CORE_MAIN(TestZScriptMapping)
#include "test_zscriptmapping.moc"
