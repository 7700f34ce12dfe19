// The particular cases of the cloud models: one row per edge case of the
// model tables, the login request's own validity rule, the surprises the
// form keeps (lists doubled by a second read, setters that do not make a
// model valid), and the guild statistics body as the 60-day calculator
// fills it.
#include <QFile>
#include <QJsonDocument>
#include <QtTest>

#include "cloudmodels/guild.h"
#include "cloudmodels/login.h"
#include "cloudmodels/patientanalytics.h"
#include "modeltablejson.h"
#include "testenvironment.h"

using namespace ModelTableJson;
using namespace TavrinEXCloud;

namespace {

// QJsonObject keeps its keys sorted, so every written text lists keys in sorted order with
// capitals first, for example Indeterminant before male.
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Counts for one guild category, in the member order the brace lists in the guild test rely on:
// name, scripts, patients, revenue, then valid-sex, male, female, shortage scripts, shortage
// patients and visits.
struct CategoryCounts
{
    const char *name;
    int scripts, patients;
    double revenue;
    int validSexPatients, malePatients, femalePatients, shortageScripts, shortagePatients, visits;
};

// Fills every field through setters. These set the is-set flags but, as
// settersDoNotMakeAModelValid shows, not the is-valid ones.
TVXC_GuildCategory category(const CategoryCounts &c)
{
    TVXC_GuildCategory category;
    category.setName(QString::fromLatin1(c.name));
    category.setScripts(c.scripts);
    category.setPatients(c.patients);
    category.setRevenue(c.revenue);
    category.setValidSexPatients(c.validSexPatients);
    category.setMalePatients(c.malePatients);
    category.setFemalePatients(c.femalePatients);
    category.setShortageScripts(c.shortageScripts);
    category.setShortagePatients(c.shortagePatients);
    category.setVisits(c.visits);
    return category;
}

// The _male type also serves the female counts in the guild test.
TVXC_GuildTranchStats_sex_male sexCounts(int scripts, int patients, double revenue, int visits)
{
    TVXC_GuildTranchStats_sex_male counts;
    counts.setScripts(scripts);
    counts.setPatients(patients);
    counts.setRevenue(revenue);
    counts.setVisits(visits);
    return counts;
}

// The category list is always set, even when empty. The guild test expects an empty list to be
// left out of the JSON while the two counts are still written.
TVXC_GuildTranchStats_age breakdown(int validScripts, int validPatients,
                                    const QList<CategoryCounts> &categories)
{
    TVXC_GuildTranchStats_age age;
    age.setValidScripts(validScripts);
    age.setValidPatients(validPatients);
    QList<TVXC_GuildCategory> list;
    for (const CategoryCounts &c : categories)
        list.append(category(c));
    age.setCategoryList(list);
    return age;
}

} // namespace

// Checks the cloud model classes, either read from JSON text through the ModelTableJson tables or
// built through their setters.
class TestModelCases : public QObject
{
    Q_OBJECT

private slots:
    // Each row reads one JSON text into one class and checks one field's
    // flags, the model's verdicts and what it writes back.
    void edgeCases_data()
    {
        // model and key name a class and a field in the ModelTableJson tables. fieldSet and
        // fieldValid are that field's flags after reading input; valid and set are the model's
        // verdicts; written is the compact JSON the model writes back.
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("fieldSet");
        QTest::addColumn<bool>("fieldValid");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("set");
        QTest::addColumn<QString>("written");

        // Text fields (changed by the runtime's mend: whole numbers in full).
        QTest::newRow("seven-digit number into text")
            << "TVXC_Post_create_company_200_response" << "{\"location_id\": 1234567}" << "location_id"
            << true << true << true << true << "{\"location_id\":\"1234567\"}";
        // A bool is mended into its text, true, and written back as a string.
        QTest::newRow("true into text")
            << "TVXC_LoginResponse" << "{\"access_token\": true}" << "access_token"
            << true << true << true << true << "{\"access_token\":\"true\"}";
        // The numbers become their shortest text, 1 and 2.5. The field passes both flags, yet the
        // row expects the model to be invalid.
        QTest::newRow("numbers into a list of text")
            << "TVXC_Subcategory" << "{\"revenue_insights\": [1, 2.5]}" << "revenue_insights"
            << true << true << false << true << "{\"revenue_insights\":[\"1\",\"2.5\"]}";
        // Both field flags stay false, yet the mended list is still written, with null turned into
        // an empty string.
        QTest::newRow("text, number and null into a list of text")
            << "TVXC_Post_enterprise_pharmacy_list_200_response" << "{\"categories\": [\"A\", 3, null]}"
            << "categories" << false << false << true << true << "{\"categories\":[\"A\",\"3\",\"\"]}";
        QTest::newRow("a number as postcodes")
            << "TVXC_State" << "{\"name\": \"NSW\", \"postcodes\": 2000}" << "postcodes"
            << true << true << true << true << "{\"name\":\"NSW\",\"postcodes\":\"2000\"}";
        // An array is not mended into text. The field is dropped, and the model without it is
        // invalid.
        QTest::newRow("an array as postcodes")
            << "TVXC_State" << "{\"name\": \"NSW\", \"postcodes\": [2000]}" << "postcodes"
            << false << false << false << true << "{\"name\":\"NSW\"}";

        // int fields (changed by the runtime's mend: only whole numbers and integer texts).
        QTest::newRow("\"42\" into int")
            << "TVXC_AnalyticsPatient" << "{\"age\": \"42\"}" << "age"
            << true << true << true << true << "{\"age\":42}";
        // The integer text "42" above is mended into the number 42, but 2.5 is no whole number, so
        // age stays unset. The model counts as valid but unset and writes {}.
        QTest::newRow("2.5 into int")
            << "TVXC_AnalyticsPatient" << "{\"age\": 2.5}" << "age"
            << false << false << true << false << "{}";
        QTest::newRow("true into int")
            << "TVXC_AnalyticsPatient" << "{\"age\": true}" << "age"
            << false << false << true << false << "{}";
        // null leaves age unset, and id alone makes the model set.
        QTest::newRow("null into int")
            << "TVXC_AnalyticsPatient" << "{\"age\": null, \"id\": \"p1\"}" << "age"
            << false << false << true << true << "{\"id\":\"p1\"}";
        // The same key is an int in the enterprise model and a double in the pharmacy one, so 2.5
        // fails here and passes in the next row.
        QTest::newRow("2.5 as an enterprise int rate")
            << "TVXC_EnterprisePharmacyStats_patients_adherence" << "{\"rate_of_change\": 2.5}"
            << "rate_of_change" << false << false << true << false << "{}";
        QTest::newRow("2.5 as a pharmacy double rate")
            << "TVXC_PharmacyStats_patients_adherence" << "{\"rate_of_change\": 2.5}"
            << "rate_of_change" << true << true << true << true << "{\"rate_of_change\":2.5}";
        // Once 12.5 is refused, the model is expected to be both invalid and empty.
        QTest::newRow("12.5 as a percentage")
            << "TVXC_SixtyDayCategory" << "{\"male_patients_percent\": 12.5}" << "male_patients_percent"
            << false << false << false << false << "{}";

        // float and double.
        QTest::newRow("0.1 into a float")
            << "TVXC_Post_enterprise_opportunity_calculator_200_response" << "{\"current_revenue\": 0.1}"
            << "current_revenue" << true << true << true << true << "{\"current_revenue\":0.10000000149011612}";
        // 0.1 held as a float and widened when written comes out as 0.10000000149011612, the float
        // nearest 0.1. The best categories' total is a float and the worst's a double, so the same
        // input is written two ways.
        QTest::newRow("best categories' float total 0.1")
            << "TVXC_Post_enterprise_category_list_200_response" << "{\"best_categories\": {\"total\": 0.1}}"
            << "best_categories" << true << true << true << true
            << "{\"best_categories\":{\"total\":0.10000000149011612}}";
        QTest::newRow("worst categories' double total 0.1")
            << "TVXC_Post_enterprise_category_list_200_response" << "{\"worst_categories\": {\"total\": 0.1}}"
            << "worst_categories" << true << true << true << true << "{\"worst_categories\":{\"total\":0.1}}";
        // Text is not mended into a float, though "42" is mended into an int above.
        QTest::newRow("text \"100\" into a float")
            << "TVXC_SixtyDayCategory" << "{\"affected_revenue\": \"100\"}" << "affected_revenue"
            << false << false << false << false << "{}";

        // bool.
        QTest::newRow("initial_upload \"true\"")
            << "TVXC_LastEtlQueue_inner" << "{\"initial_upload\": \"true\", \"token\": \"t\"}" << "initial_upload"
            << false << false << true << true << "{\"token\":\"t\"}";
        // Neither the text "true" nor the number 1 is accepted for a bool. In both rows the other
        // key still makes the model set.
        QTest::newRow("tv_login 1")
            << "TVXC_EnterpriseLoginResponse" << "{\"tv_login\": 1, \"first_name\": \"A\"}" << "tv_login"
            << false << false << true << true << "{\"first_name\":\"A\"}";

        // Dates.
        QTest::newRow("date-time with milliseconds")
            << "TVXC_Company" << "{\"created_at\": \"2024-03-01T10:15:30.123\"}" << "created_at"
            << true << true << true << true << "{\"created_at\":\"2024-03-01T10:15:30.123\"}";
        // A word fails the date-time field, while a proper value keeps its milliseconds through
        // the round trip, as in the row above.
        QTest::newRow("a word as a date-time")
            << "TVXC_Company" << "{\"created_at\": \"yesterday\"}" << "created_at"
            << false << false << true << false << "{}";
        // The company reply keeps created_at as plain text, so any word passes, unlike in
        // TVXC_Company.
        QTest::newRow("a word as a company reply's text created_at")
            << "TVXC_CompanyResponse" << "{\"created_at\": \"yesterday\"}" << "created_at"
            << true << true << true << true << "{\"created_at\":\"yesterday\"}";
        // A date that does not exist is refused and not rolled over into March.
        QTest::newRow("the thirtieth of February")
            << "TVXC_PersonalInformation" << "{\"dob\": \"2023-02-30\"}" << "dob"
            << false << false << true << false << "{}";

        // Nested models.
        QTest::newRow("{\"update_request\": {}}")
            << "TVXC_LastEtlQueue_inner" << "{\"update_request\": {}}" << "update_request"
            << true << true << true << false << "{}";
        // A string where a nested object belongs leaves the field unset; the model stays valid but
        // unset.
        QTest::newRow("a string as update_request")
            << "TVXC_LastEtlQueue_inner" << "{\"update_request\": \"2024\"}" << "update_request"
            << false << false << true << false << "{}";
        // Without female the pharmacy sex object is invalid, though the other three keys are kept
        // and written in sorted order.
        QTest::newRow("a sex object without female")
            << "TVXC_PharmacyStats_patients_sex"
            << "{\"male\": {\"total\": 1}, \"Indeterminant\": {\"total\": 2}, \"unknown\": {\"total\": 3}}"
            << "female" << false << false << false << true
            << "{\"Indeterminant\":{\"total\":2},\"male\":{\"total\":1},\"unknown\":{\"total\":3}}";
        // The enterprise counterpart carrying only female is valid.
        QTest::newRow("a sex object with only female")
            << "TVXC_EnterprisePharmacyStats_patients_sex" << "{\"female\": {\"total\": 4}}" << "female"
            << true << true << true << true << "{\"female\":{\"total\":4}}";
        // With no keys at all, the enterprise scripts object is valid and the pharmacy one in the
        // next row is not.
        QTest::newRow("an empty enterprise scripts object")
            << "TVXC_EnterprisePharmacyStats_scripts" << "{}" << "adherence"
            << false << false << true << false << "{}";
        QTest::newRow("an empty pharmacy scripts object")
            << "TVXC_PharmacyStats_scripts" << "{}" << "adherence"
            << false << false << false << false << "{}";
        // An empty person is dropped entirely, yet the login stays valid on its uuid.
        QTest::newRow("a login with an empty person")
            << "TVXC_Login" << "{\"uuid\": \"u1\", \"person\": {}}" << "person"
            << false << false << true << true << "{\"uuid\":\"u1\"}";
        // The nested pharmacy is flagged not valid but is still written with its name, and the
        // outer reply stays valid.
        QTest::newRow("a pharmacy without its required id")
            << "TVXC_Post_pharmacy_stats_200_response" << "{\"pharmacy\": {\"pharmacy_name\": \"P\"}}"
            << "pharmacy" << false << false << true << true << "{\"pharmacy\":{\"pharmacy_name\":\"P\"}}";
        // The string company is dropped while the pharmacy object is kept.
        QTest::newRow("a string as the sign-up's company")
            << "TVXC_Post_signup_200_response" << "{\"company\": \"c\", \"pharmacy\": {\"key\": \"k\"}}"
            << "company" << false << false << true << true << "{\"pharmacy\":{\"key\":\"k\"}}";
        // An empty nested object counts as set and valid but writes nothing, so the outer model
        // stays unset, as with the empty update_request above.
        QTest::newRow("an empty company in the sign-up")
            << "TVXC_Post_signup_200_response" << "{\"company\": {}}" << "company"
            << true << true << true << false << "{}";

        // Lists.
        QTest::newRow("a list read from []")
            << "TVXC_Post_patient_list_200_response" << "{\"patient_list\": []}" << "patient_list"
            << true << true << true << false << "{}";
        // The 5 becomes an empty object in the written list, and the model is invalid.
        QTest::newRow("a list element that is no object")
            << "TVXC_Category" << "{\"subcategories\": [5]}" << "subcategories"
            << false << false << false << true << "{\"subcategories\":[{}]}";
        // An element lacking uuid leaves the list not valid, but the element is written unchanged.
        QTest::newRow("a user without uuid")
            << "TVXC_GetUsersResponse" << "{\"data\": [{\"name\": \"n\"}]}" << "data"
            << false << false << true << true << "{\"data\":[{\"name\":\"n\"}]}";
        // An object is not taken as a list and nothing is written.
        QTest::newRow("an object as columns")
            << "TVXC_Post_enterprise_category_list_200_response" << "{\"columns\": {\"field\": \"f\"}}"
            << "columns" << false << false << true << false << "{}";
        // null from and to stay unset and are dropped. The empty data list is also left out, as an
        // empty list is in the patient-list row, leaving only the page counts.
        QTest::newRow("an empty sixty-day page")
            << "TVXC_Post_enterprise_sixtyday_categories_200_response"
            << "{\"current_page\": 1, \"last_page\": 1, \"per_page\": 10, \"total\": 0,"
               " \"from\": null, \"to\": null, \"data\": []}"
            << "from" << false << false << true << true
            << "{\"current_page\":1,\"last_page\":1,\"per_page\":10,\"total\":0}";
        // Missing the loyalty total leaves the reply invalid, while the adherence total is still
        // written.
        QTest::newRow("a group list without its loyalty total")
            << "TVXC_Post_group_list_200_response"
            << "{\"groups\": [], \"adherence_revenue_total_potential_value\": 5}"
            << "loyalty_revenue_total_potential_value" << false << false << false << true
            << "{\"adherence_revenue_total_potential_value\":5}";

        // Keys exactly as spelt.
        QTest::newRow("Thyroid where the key says Thryoid")
            << "TVXC_Post_enterprise_category_list_200_response_pharmacies_inner"
            << "{\"pharmacy_name\": \"P\", \"Thyroid_Therapy_performance\": 3}" << "Thryoid_Therapy_performance"
            << false << false << true << true << "{\"pharmacy_name\":\"P\"}";
        // Only keys spelt exactly as the model has them count. The model spells Thryoid, so the
        // Thyroid key in the row above is dropped; here the _mean_ key is ignored and only the
        // revenue value is written.
        QTest::newRow("the baseline's key in the selected average")
            << "TVXC_Post_enterprise_category_list_200_response_selected_average"
            << "{\"Analgesic_mean_script_percent\": 1.5, \"Analgesic_revenue_value\": 2}"
            << "Analgesic_script_percent" << false << false << true << true << "{\"Analgesic_revenue_value\":2}";

        // Login replies and requests.
        QTest::newRow("{\"access_token\": null}")
            << "TVXC_LoginResponse" << "{\"access_token\": null}" << "access_token"
            << false << false << false << false << "{}";
        // Text that is not JSON leaves every flag false and writes {}.
        QTest::newRow("a login reply that is no JSON")
            << "TVXC_LoginResponse" << "<html>502</html>" << "access_token"
            << false << false << false << false << "{}";
        // An empty key is set and valid as a field but fails the request's own rule, and it is
        // still written as an empty string.
        QTest::newRow("a login request with an empty key")
            << "TVXC_LoginRequest" << "{\"name\": \"n\", \"password\": \"p\", \"key\": \"\"}" << "key"
            << true << true << false << true << "{\"key\":\"\",\"name\":\"n\",\"password\":\"p\"}";
    }

    void edgeCases()
    {
        QFETCH(QString, model);
        QFETCH(QString, input);
        QFETCH(QString, key);
        QFETCH(bool, fieldSet);
        QFETCH(bool, fieldValid);
        QFETCH(bool, valid);
        QFETCH(bool, set);
        QFETCH(QString, written);

        // A name missing from the tables fails the row before anything is read.
        const Class *entry = findClass(model);
        QVERIFY(entry);
        const Field *field = findField(*entry, key);
        QVERIFY(field);
        // create returns a fresh owned instance, so each row starts from defaults.
        const std::unique_ptr<TVXC_Object> object = entry->create();
        object->fromJson(input);
        QCOMPARE(field->isSet(*object), fieldSet);
        QCOMPARE(field->isValid(*object), fieldValid);
        QCOMPARE(object->isValid(), valid);
        QCOMPARE(object->isSet(), set);
        QCOMPARE(compact(object->asJsonObject()), written);
    }

    void loginRequestRule_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("valid");
        QTest::newRow("all three") << "user" << "secret" << "LOC-1" << true;
        QTest::newRow("an empty key") << "user" << "secret" << "" << false;
        QTest::newRow("an empty password") << "user" << "" << "LOC-1" << false;
        // A null name fails just as an empty key or password does; all three values must be
        // non-empty.
        QTest::newRow("a null name") << QString() << "secret" << "LOC-1" << false;
    }

    // Decided by the values alone, so a request filled through its setters
    // can be valid although no read set its is-valid flags.
    void loginRequestRule()
    {
        QFETCH(QString, name);
        QFETCH(QString, password);
        QFETCH(QString, key);
        QFETCH(bool, valid);
        TVXC_LoginRequest request;
        // A fresh request is neither valid nor set.
        QVERIFY(!request.isValid() && !request.isSet());
        request.setName(name);
        request.setPassword(password);
        request.setKey(key);
        QCOMPARE(request.isValid(), valid);
        // Setting the key marks it set but never valid as a field, whatever its value, while the
        // request's verdict follows the values alone.
        QVERIFY(request.isSet() && request.isKeySet() && !request.isKeyValid());
        // All three keys are written, even empty ones, and they come out sorted.
        QCOMPARE(QJsonDocument::fromJson(request.asJson().toUtf8()).object().keys(),
                 QStringList({"key", "name", "password"}));
    }

    void loginRequestWithoutKeyIsSetButNotValid()
    {
        TVXC_LoginRequest request;
        request.setName(QStringLiteral("user"));
        request.setPassword(QStringLiteral("secret"));
        QVERIFY(request.isSet());
        QVERIFY(!request.isValid());
    }

    void loginResponseFromReplyText()
    {
        // The constructor reads the reply text, and the extra expires key does not stop the reply
        // from being valid and set.
        const TVXC_LoginResponse response(QStringLiteral("{\"access_token\": \"abc.def\", \"expires\": 3600}"));
        QVERIFY(response.isValid() && response.isSet());
        QCOMPARE(response.getAccessToken(), QStringLiteral("abc.def"));
    }

    // Required fields filled through setters carry no is-valid flag.
    void settersDoNotMakeAModelValid()
    {
        TVXC_GuildTranchStats_sex_male counts = sexCounts(1, 2, 3.5, 4);
        QVERIFY(counts.isSet());
        // The values are present, but no read has flagged them valid.
        QVERIFY(!counts.isValid());
        // Reading the model's own JSON back sets the is-valid flags.
        counts.fromJsonObject(counts.asJsonObject());
        QVERIFY(counts.isValid());
    }

    void readingTwiceDoublesAList()
    {
        const QString text = QStringLiteral("{\"name\": \"g\", \"categories\": [{\"name\": \"a\"}, {\"name\": \"b\"}]}");
        TVXC_Group group(text);
        // The second read appends to the list read by the constructor instead of replacing it, so
        // two elements read twice make four.
        group.fromJson(text);
        QStringList names;
        for (const TVXC_Category &c : group.getCategories())
            names << c.getName();
        QCOMPARE(names, QStringList({"a", "b", "a", "b"}));
    }

    // A second read without a key keeps the value and clears both flags.
    void aSecondReadWithoutTheKey()
    {
        TVXC_AnalyticsPatient patient(QStringLiteral("{\"id\": \"p1\", \"age\": 40}"));
        patient.fromJson(QStringLiteral("{\"id\": \"p2\"}"));
        // The second text has no age, so the old 40 is still returned. With both flags cleared it
        // is no longer written, while id is replaced by p2.
        QCOMPARE(patient.getAge(), 40);
        QVERIFY(!patient.isAgeSet() && !patient.isAgeValid());
        QCOMPARE(compact(patient.asJsonObject()), QStringLiteral("{\"id\":\"p2\"}"));
    }

    // A copy is independent and carries every value with both flags and
    // the nested breakdowns.
    void copiesAreValues()
    {
        TVXC_GuildTranchStats tranche;
        TVXC_GuildTranchStats_sex sex;
        sex.setMale(sexCounts(1, 1, 10.5, 1));
        tranche.setSex(sex);
        tranche.setTranch(QStringLiteral("all"));
        TVXC_GuildTranchStats copy = tranche;
        // This change to the original comes after the copy, which must keep all.
        tranche.setTranch(QStringLiteral("1"));
        QCOMPARE(copy.getTranch(), QStringLiteral("all"));
        QVERIFY(copy.isTranchSet() && copy.isSexSet());
        QCOMPARE(copy.getSex().getMale().getRevenue(), 10.5);
        TVXC_GuildTranchStats assigned;
        // Assignment must give the same written JSON as the copy.
        assigned = copy;
        QCOMPARE(assigned.asJsonObject(), copy.asJsonObject());
    }

    // Every value set as the calculator sets them, zeros and empty lists
    // included: an empty category list is left out, its breakdown's counts
    // are written, and the keys come out sorted and indented.
    void guildBodyAsTheCalculatorFillsIt()
    {
        TVXC_GuildTranchStats all;
        all.setAffectedScripts(300);
        all.setAffectedPatients(120);
        all.setAffectedVisits(210);
        all.setAffectedRevenue(4521.75);
        all.setAffectedShortageScripts(12);
        all.setAffectedShortagePatients(5);
        TVXC_GuildTranchStats_sex sex;
        sex.setValidScripts(290);
        sex.setValidPatients(115);
        sex.setMale(sexCounts(140, 55, 2100.5, 100));
        sex.setFemale(sexCounts(150, 60, 2421.25, 110));
        all.setSex(sex);
        all.setAge(breakdown(300, 120,
                             {{"0-4 years", 10, 4, 150.5, 4, 2, 2, 0, 0, 8},
                              {"10-14 years", 20, 9, 310, 8, 5, 3, 1, 1, 15}}));
        all.setAtcLvl2(breakdown(300, 120, {{"N02", 300, 120, 4521.75, 115, 55, 60, 12, 5, 210}}));
        // An empty breakdown has zero counts and an empty list, so only its two counts appear in
        // the body.
        all.setMpPt(breakdown(0, 0, {}));
        all.setTranch(QStringLiteral("all"));

        // The second tranche has every count zero and every breakdown empty; zeros are still
        // written because they were set.
        TVXC_GuildTranchStats first;
        first.setAffectedScripts(0);
        first.setAffectedPatients(0);
        first.setAffectedVisits(0);
        first.setAffectedRevenue(0);
        first.setAffectedShortageScripts(0);
        first.setAffectedShortagePatients(0);
        TVXC_GuildTranchStats_sex noSex;
        noSex.setValidScripts(0);
        noSex.setValidPatients(0);
        noSex.setMale(sexCounts(0, 0, 0, 0));
        noSex.setFemale(sexCounts(0, 0, 0, 0));
        first.setSex(noSex);
        first.setAge(breakdown(0, 0, {}));
        first.setAtcLvl2(breakdown(0, 0, {}));
        first.setMpPt(breakdown(0, 0, {}));
        first.setTranch(QStringLiteral("1"));

        TVXC_GuildStats stats;
        stats.setTotalScripts(1200);
        stats.setTotalPatients(450);
        stats.setTotalVisits(800);
        // The tranches are written in this order, all before 1.
        stats.setGuildTranchStats({all, first});
        stats.setOverride(true);

        // TAVRIN_SOURCE_DIR is joined to the literal at compile time, so the file is read from the
        // source tree.
        QFile expected(QStringLiteral(TAVRIN_SOURCE_DIR "/tests/cloud/data/guildbody.json"));
        QVERIFY(expected.open(QIODevice::ReadOnly));
        // The asJson text is compared with the file character for character, so indentation, key
        // order and line breaks all count.
        QCOMPARE(stats.asJson(), QString::fromUtf8(expected.readAll()));
    }
};

TAVRIN_TEST_CORE_MAIN(TestModelCases)
#include "test_modelcases.moc"
