// The common form of every generated cloud model, checked class by class
// through the generated class table: counts typed from the model tables,
// default state, a full round trip, required keys, refused types, copies,
// meta-types, and replies that are no JSON object.
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <QtTest>

#include "cloudmodels/responses.h"
#include "modeltablechecks.h"
#include "modeltablejson.h"
#include "testenvironment.h"

using namespace ModelTableJson;
using TavrinEXCloud::TVXC_Object;

class TestModelForm : public QObject
{
    Q_OBJECT

    static void addRowPerClass()
    {
        // Adds one data row per class in the generated table, named and keyed by the class name,
        // so each data-driven test below runs once for every model.
        QTest::addColumn<QString>("name");
        for (const Class &model : TavrinEXCloud::ModelTable::classes())
            QTest::newRow(qPrintable(model.name)) << model.name;
    }

    // A name absent from the table stops the whole run with qFatal instead of failing one row,
    // because there is no class to return a reference to.
    static const Class &classOf(const QString &name)
    {
        const Class *model = findClass(name);
        if (!model)
            qFatal("no class %s in the table", qPrintable(name));
        return *model;
    }

    // True when at least one field of the class is marked required; a class with an empty field
    // list gives false.
    static bool hasRequired(const Class &model)
    {
        return std::any_of(model.fields.begin(), model.fields.end(),
                           [](const Field &f) { return f.required; });
    }

private slots:
    // Typed from the model tables: a field lost or added in a description
    // file shows here.
    void countsPerSet_data()
    {
        // Each row names a set and the number of classes and the total number of fields expected
        // in it.
        QTest::addColumn<QString>("set");
        QTest::addColumn<int>("classes");
        QTest::addColumn<int>("fields");
        // The eight rows add up to 78 classes (6+4+12+28+4+4+11+9) and 353 fields
        // (42+11+51+84+56+38+36+35), the totals checked in countsInAll.
        QTest::newRow("guild statistics") << "guild" << 6 << 42;
        QTest::newRow("upload status and login") << "login" << 4 << 11;
        QTest::newRow("identity and company") << "identity" << 12 << 51;
        QTest::newRow("pharmacy statistics") << "pharmacystats" << 28 << 84;
        QTest::newRow("patient analytics") << "patientanalytics" << 4 << 56;
        QTest::newRow("sixty-day and state") << "sixtyday" << 4 << 38;
        QTest::newRow("operation responses") << "responses" << 11 << 36;
        QTest::newRow("enterprise category list") << "categorylist" << 9 << 35;
    }

    void countsPerSet()
    {
        QFETCH(QString, set);
        QFETCH(int, classes);
        QFETCH(int, fields);
        // Classes are matched on their set string exactly, so a set name that matches no class
        // gives 0 classes and 0 fields.
        int classCount = 0;
        int fieldCount = 0;
        for (const Class &model : TavrinEXCloud::ModelTable::classes()) {
            if (model.set == set) {
                ++classCount;
                fieldCount += model.fields.size();
            }
        }
        QCOMPARE(classCount, classes);
        QCOMPARE(fieldCount, fields);
    }

    void countsInAll()
    {
        int fields = 0;
        for (const Class &model : TavrinEXCloud::ModelTable::classes())
            fields += model.fields.size();
        // These totals cover every class, so a class placed in a set that has no row above fails
        // here even though countsPerSet passes.
        QCOMPARE(TavrinEXCloud::ModelTable::classes().size(), 78);
        QCOMPARE(fields, 353);
    }

    void defaultConstructed_data() { addRowPerClass(); }

    void defaultConstructed()
    {
        QFETCH(QString, name);
        const Class &model = classOf(name);
        // The flag passed is true only when the class has neither a required field nor a validity
        // rule; either one makes it false.
        ModelTableChecks::defaultState(model, !hasRequired(model) && !model.hasValidityRule);
    }

    // Every field read from a full object is set and valid, the model is
    // valid, and it writes back exactly what it read, also through its
    // text forms and through a copy.
    void roundTrip_data() { addRowPerClass(); }

    void roundTrip()
    {
        QFETCH(QString, name);
        const Class &model = classOf(name);
        // The input is the full object that the table describes for this class, with every field
        // given a value.
        ModelTableChecks::roundTrip(model, fullObject(model));
    }

    void droppingARequiredKey_data() { addRowPerClass(); }

    void droppingARequiredKey()
    {
        QFETCH(QString, name);
        const Class &model = classOf(name);
        // A class with no required field is reported as skipped, not as passed.
        if (!hasRequired(model))
            QSKIP("no required field");
        for (const Field &field : model.fields) {
            if (!field.required)
                continue;
            // Each required key is dropped from a fresh full object, one key at a time, so a
            // failure names exactly that key and an earlier removal cannot hide a later one.
            QJsonObject input = fullObject(model);
            input.remove(field.key);
            // A new model for each key keeps values read for the previous key from carrying over.
            const std::unique_ptr<TVXC_Object> object = model.create();
            object->fromJsonObject(input);
            QVERIFY2(!object->isValid(), qPrintable(field.key));
            // The dropped field itself must report neither set nor valid, not just the model as a
            // whole.
            QVERIFY2(!field.isSet(*object) && !field.isValid(*object), qPrintable(field.key));
        }
    }

    // Every field given a JSON type its type refuses: both flags false,
    // nothing written, and a model with required fields not valid.
    void refusedTypesEverywhere_data() { addRowPerClass(); }

    void refusedTypesEverywhere()
    {
        QFETCH(QString, name);
        const Class &model = classOf(name);
        // wrongValue supplies, for each field, a JSON value of a type that field refuses; the flag
        // follows the same rule as in defaultConstructed.
        ModelTableChecks::refusedTypes(model, wrongValue, !hasRequired(model) && !model.hasValidityRule);
    }

    // Declared meta-types: named after the class, and their construct
    // function copies a model with its values.
    void metaType_data() { addRowPerClass(); }

    void metaType()
    {
        QFETCH(QString, name);
        const Class &model = classOf(name);
        // The expected meta-type name is the class name with the "TavrinEXCloud::" prefix, and the
        // full object supplies the values the copy must keep.
        ModelTableChecks::metaType<Class, TVXC_Object>(model, QStringLiteral("TavrinEXCloud::") + name,
                                                       fullObject(model));
    }

    // Replies come from the network: whatever the text, a reply model ends
    // with flags, never a crash.
    void unreadableReplies_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("pageSet");
        QTest::addColumn<int>("patients");
        QTest::addColumn<bool>("patientListValid");
        // 100000 opening brackets followed by 100000 closing ones, the input for the row on
        // nesting deeper than the parser allows.
        const QString nested = QString(100000, QLatin1Char('[')) + QString(100000, QLatin1Char(']'));
        // Each row gives whether page_number ends up set and valid, the number of list elements
        // kept, and whether the list counts as valid.
        QTest::newRow("not JSON") << "page_number: 3" << false << 0 << false;
        QTest::newRow("empty") << "" << false << 0 << false;
        QTest::newRow("a JSON array") << "[{\"page_number\": 3}]" << false << 0 << false;
        // Only the object before the NUL is expected to be read, so page_number is set and the
        // text after the NUL is ignored.
        QTest::newRow("NUL after the object")
            << QStringLiteral("{\"page_number\": 3}") + QChar(0) + QStringLiteral("{\"pages\": 4") << true << 0 << false;
        // A NUL inside the object is expected to spoil the whole text, so nothing is set.
        QTest::newRow("NUL inside the object")
            << QStringLiteral("{\"page_number\"") + QChar(0) + QStringLiteral(": 3}") << false << 0 << false;
        QTest::newRow("nesting deeper than the parser allows")
            << QStringLiteral("{\"page_number\": 3, \"patient_list\": %1}").arg(nested) << false << 0 << false;
        // Both elements are kept, giving 2, but the nested array is not a patient, so the list is
        // expected to be not valid.
        QTest::newRow("nested arrays as list elements")
            << QStringLiteral("{\"page_number\": 3, \"patient_list\": [[[[[[1]]]]], {\"id\": 7}]}") << true << 2 << false;
        // Each key is present but holds the wrong JSON type, and the rows expect every one of them
        // to stay unset.
        QTest::newRow("wrong types everywhere")
            << "{\"page_number\": \"x\", \"pages\": [], \"total_patients\": {}, \"patient_list\": {\"id\": 1}}"
            << false << 0 << false;
    }

    void unreadableReplies()
    {
        QFETCH(QString, text);
        QFETCH(bool, pageSet);
        QFETCH(int, patients);
        QFETCH(bool, patientListValid);
        // The reply is built straight from the raw text, which is how network replies are handled.
        TavrinEXCloud::TVXC_Post_patient_list_200_response reply(text);
        QCOMPARE(reply.isPageNumberSet(), pageSet);
        QCOMPARE(reply.isPageNumberValid(), pageSet);
        QCOMPARE(reply.getPatientList().size(), patients);
        QCOMPARE(reply.isPatientListValid(), patientListValid);
        // In no row do pages or total_patients end up set, even when the text carries them with
        // the wrong types.
        QVERIFY(!reply.isPagesSet() && !reply.isTotalPatientsSet());
        // The reply counts as valid in every row, even when nothing could be read or its list is
        // not valid.
        QVERIFY(reply.isValid());
    }

    void hundredThousandElementList()
    {
        QJsonArray patients;
        // Each element has a string id "0" to "99999" and an age of i % 90.
        for (int i = 0; i < 100000; ++i)
            patients.append(QJsonObject{{QStringLiteral("id"), QString::number(i)}, {QStringLiteral("age"), i % 90}});
        const QString text = QString::fromUtf8(
            QJsonDocument(QJsonObject{{QStringLiteral("patient_list"), patients}}).toJson(QJsonDocument::Compact));

        TavrinEXCloud::TVXC_Post_patient_list_200_response reply(text);
        QVERIFY(reply.isPatientListSet() && reply.isPatientListValid());
        const QList<TavrinEXCloud::TVXC_AnalyticsPatient> list = reply.getPatientList();
        QCOMPARE(list.size(), 100000);
        QCOMPARE(list.last().getId(), QStringLiteral("99999"));
        // 99999 = 90 * 1111 + 9, so the last age is 9.
        QCOMPARE(list.last().getAge(), 99999 % 90);
        // Writing the reply back with asJson and parsing it again must give the very same
        // 100000-element array.
        QCOMPARE(QJsonDocument::fromJson(reply.asJson().toUtf8()).object().value("patient_list").toArray(), patients);
    }
};

TAVRIN_TEST_CORE_MAIN(TestModelForm)
#include "test_modelform.moc"
