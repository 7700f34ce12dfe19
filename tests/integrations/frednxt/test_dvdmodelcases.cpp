// The particular cases of the partner's models: one row per edge case of
// the model tables (read through real JSON into the generated classes), and
// replies from the internet that must end in flags, never a crash.
#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>

#include "dvdfixtures.h"
#include "dvdmodels/nxtscripts.h"
#include "dvdmodels/patients.h"
#include "dvdmodels/prescribers.h"
#include "dvdmodels/products.h"
#include "dvdmodels/tpiscripts.h"
#include "testenvironment.h"

using namespace DvdFixtures;
using namespace DoraVarezoreDuvu;

using NxtScript = DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script;
using TpiPatient = DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient;
using Product = DoraVarezoreDuvuTPI_Integration_Api_Models_Product;

namespace {

// Serialises without whitespace so each expected text compares character for character;
// QJsonObject keeps its keys sorted, so a model with several fields writes them alphabetically, as
// in the ProductSubset row where "Products" comes before "StoreNumber".
QString compact(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

// Full names of the generated classes, which classOf maps to a table; the two script models
// differ, so a row's conversion result holds only for the model it names.
const QString nxtScript = QStringLiteral("DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script");
const QString tpiScript = QStringLiteral("DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script");
const QString tpiPatient = QStringLiteral("DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient");
const QString prescriber = QStringLiteral("DoraVarezoreDuvuNXT_Integration_Prescribers_Api_V1_1_Models_Prescriber");
const QString product = QStringLiteral("DoraVarezoreDuvuTPI_Integration_Api_Models_Product");
const QString vendor = QStringLiteral("DoraVarezoreDuvuTPI_Integration_Api_Models_Vendor");
const QString subset = QStringLiteral("DoraVarezoreDuvuTPI_Integration_Api_Models_ProductSubset");

} // namespace

// QtTest runs each slot ending in _data first and then calls its partner once per row, with the
// row's values fetched by column name.
class TestDvdModelCases : public QObject
{
    Q_OBJECT

private slots:
    // Each row reads one or more JSON texts, in turn, into one model and
    // checks one field's flags and what the model writes back. Rows marked
    // "mended" follow the runtime's integer and number-text conversions,
    // which refuse made-up integers and write whole numbers in full.
    void edgeCases_data()
    {
        // model names the class to build; reads are JSON texts applied in order to one object; key
        // is the field whose set and valid flags are checked; written is the compact JSON the
        // object gives back afterwards.
        QTest::addColumn<QString>("model");
        QTest::addColumn<QStringList>("reads");
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("fieldSet");
        QTest::addColumn<bool>("fieldValid");
        QTest::addColumn<QString>("written");

        // A number read into this text field is kept and written back as the text "12".
        QTest::newRow("StoreNumber 12") << nxtScript << QStringList{R"({"StoreNumber": 12})"} << "StoreNumber"
                                        << true << true << R"({"StoreNumber":"12"})";
        // Null leaves the field unset and invalid, and an unset field is left out of what the
        // model writes.
        QTest::newRow("StoreNumber null") << nxtScript << QStringList{R"({"StoreNumber": null})"} << "StoreNumber"
                                          << false << false << "{}";
        // The second read has no StoreNumber, so it clears that field's flags and only ScriptId is
        // written, though the value 12 is still held.
        QTest::newRow("StoreNumber, then a read without it")
            << nxtScript << QStringList{R"({"StoreNumber": 12})", R"({"ScriptId": 1})"} << "StoreNumber"
            << false << false << R"({"ScriptId":1})";
        // A whole number is written in full as "1234567", not in exponent form.
        QTest::newRow("mended: StoreNumber 1234567 in full")
            << tpiScript << QStringList{R"({"StoreNumber": 1234567})"} << "StoreNumber" << true << true
            << R"({"StoreNumber":"1234567"})";
        QTest::newRow("mended: a fraction in its shortest form")
            << tpiScript << QStringList{R"({"StoreNumber": 0.1})"} << "StoreNumber" << true << true
            << R"({"StoreNumber":"0.1"})";
        // IsOwing is a text field here, so true, "true" and 1 are all accepted and written as
        // text.
        QTest::newRow("IsOwing true") << nxtScript << QStringList{R"({"IsOwing": true})"} << "IsOwing"
                                      << true << true << R"({"IsOwing":"true"})";
        QTest::newRow("IsOwing \"true\"") << nxtScript << QStringList{R"({"IsOwing": "true"})"} << "IsOwing"
                                          << true << true << R"({"IsOwing":"true"})";
        QTest::newRow("IsOwing 1") << nxtScript << QStringList{R"({"IsOwing": 1})"} << "IsOwing"
                                   << true << true << R"({"IsOwing":"1"})";
        // Unlike ScriptNumber below, this field refuses digit text outright and ends unset.
        QTest::newRow("PackSize \"3\"") << nxtScript << QStringList{R"({"PackSize": "3"})"} << "PackSize"
                                        << false << false << "{}";
        QTest::newRow("Quantity \"2\" in a TPI script") << tpiScript << QStringList{R"({"Quantity": "2"})"}
                                                        << "Quantity" << false << false << "{}";
        // Integer fields accept digit text and write it back as a JSON number, so "42" becomes 42.
        QTest::newRow("ScriptNumber \"42\"") << nxtScript << QStringList{R"({"ScriptNumber": "42"})"}
                                             << "ScriptNumber" << true << true << R"({"ScriptNumber":42})";
        QTest::newRow("mended: ScriptNumber \"abc\" refused")
            << tpiScript << QStringList{R"({"ScriptNumber": "abc"})"} << "ScriptNumber" << false << false << "{}";
        // A fraction is not cut down to an integer; 2.5 leaves Repeats unset.
        QTest::newRow("mended: Repeats 2.5 refused") << tpiScript << QStringList{R"({"Repeats": 2.5})"}
                                                     << "Repeats" << false << false << "{}";
        QTest::newRow("mended: Repeats \"2\" gives 2") << nxtScript << QStringList{R"({"Repeats": "2"})"}
                                                       << "Repeats" << true << true << R"({"Repeats":2})";
        QTest::newRow("Repeats 2") << nxtScript << QStringList{R"({"Repeats": 2})"} << "Repeats"
                                   << true << true << R"({"Repeats":2})";
        QTest::newRow("DispenseDate in ISO form")
            << tpiScript << QStringList{R"({"DispenseDate": "2024-03-01T10:15:00"})"} << "DispenseDate"
            << true << true << R"({"DispenseDate":"2024-03-01T10:15:00"})";
        // Date fields take only ISO text; 01/03/2024 is refused, while PatientDateOfBirth, a text
        // field, keeps the same kind of value as given.
        QTest::newRow("DispenseDate as 01/03/2024")
            << nxtScript << QStringList{R"({"DispenseDate": "01/03/2024"})"} << "DispenseDate"
            << false << false << "{}";
        // The milliseconds are dropped on writing while the Z is kept.
        QTest::newRow("ModifiedDateTime loses its fraction")
            << tpiScript << QStringList{R"({"ModifiedDateTime": "2024-03-01T10:15:00.250Z"})"}
            << "ModifiedDateTime" << true << true << R"({"ModifiedDateTime":"2024-03-01T10:15:00Z"})";
        QTest::newRow("PatientDateOfBirth keeps any text")
            << nxtScript << QStringList{R"({"PatientDateOfBirth": "14/06/1975"})"} << "PatientDateOfBirth"
            << true << true << R"({"PatientDateOfBirth":"14/06/1975"})";
        // Keys are matched exactly as the model spells them, so FacilityId fills nothing.
        QTest::newRow("FacilityId is not FacililityId")
            << tpiPatient << QStringList{R"({"FacilityId": 5})"} << "FacililityId" << false << false << "{}";
        QTest::newRow("FacililityId") << tpiPatient << QStringList{R"({"FacililityId": 5})"} << "FacililityId"
                                      << true << true << R"({"FacililityId":5})";
        // One letter's case is enough for the key to be ignored.
        QTest::newRow("upper-case Or in a patient")
            << tpiPatient << QStringList{R"({"IsHospitalOrFacilityPatient": true})"}
            << "IsHospitalorFacilityPatient" << false << false << "{}";
        QTest::newRow("DateOfBirth not ISO") << tpiPatient << QStringList{R"({"DateOfBirth": "14/06/1975"})"}
                                             << "DateOfBirth" << false << false << "{}";
        QTest::newRow("URNumber null") << tpiPatient << QStringList{R"({"URNumber": null})"} << "URNumber"
                                       << false << false << "{}";
        QTest::newRow("URNumber \"123\"") << tpiPatient << QStringList{R"({"URNumber": "123"})"} << "URNumber"
                                          << true << true << R"({"URNumber":123})";
        QTest::newRow("PrescriberNumber of digits")
            << prescriber << QStringList{R"({"PrescriberNumber": "2345671"})"} << "PrescriberNumber"
            << true << true << R"({"PrescriberNumber":2345671})";
        QTest::newRow("mended: PrescriberNumber \"x\" refused")
            << prescriber << QStringList{R"({"PrescriberNumber": "x"})"} << "PrescriberNumber"
            << false << false << "{}";
        // Prices holds a single object, so an array is refused.
        QTest::newRow("Prices given as an array")
            << product << QStringList{R"({"Prices": [{"Cost": 1.5}]})"} << "Prices" << false << false << "{}";
        // An empty object or an empty list still counts as set and valid, yet nothing is written
        // for it.
        QTest::newRow("Drug given as {}") << product << QStringList{R"({"Drug": {}})"} << "Drug"
                                          << true << true << "{}";
        QTest::newRow("Hierarchies given as []") << product << QStringList{R"({"Hierarchies": []})"}
                                                 << "Hierarchies" << true << true << "{}";
        // The 1 becomes an empty element, which clears the list's flags, yet both elements are
        // still written.
        QTest::newRow("Barcodes [1, {...}]")
            << product << QStringList{R"({"Barcodes": [1, {"Barcode": "930"}]})"} << "Barcodes" << false << false
            << R"({"Barcodes":[{},{"Barcode":"930"}]})";
        // Each read appends to a list rather than replacing it: two vendors read twice give four.
        QTest::newRow("a Product read twice doubles its lists")
            << product
            << QStringList{R"({"Vendors": [{"Code": "A"}, {"Code": "B"}]})", R"({"Vendors": [{"Code": "A"}, {"Code": "B"}]})"}
            << "Vendors" << true << true << R"({"Vendors":[{"Code":"A"},{"Code":"B"},{"Code":"A"},{"Code":"B"}]})";
        QTest::newRow("a Product with one vendor only")
            << product << QStringList{R"({"Vendors": [{}]})"} << "Vendors" << true << true << R"({"Vendors":[{}]})";
        // IsPrimaryVendor is a true boolean field, unlike IsOwing, so the text "true" is refused.
        QTest::newRow("IsPrimaryVendor \"true\" refused")
            << vendor << QStringList{R"({"IsPrimaryVendor": "true"})"} << "IsPrimaryVendor" << false << false << "{}";
        QTest::newRow("IsPrimaryVendor true") << vendor << QStringList{R"({"IsPrimaryVendor": true})"}
                                              << "IsPrimaryVendor" << true << true << R"({"IsPrimaryVendor":true})";
        // List elements keep the order they were read in.
        QTest::newRow("ProductSubset keeps element order")
            << subset
            << QStringList{R"({"StoreNumber": "0412", "Products": [{"ItemId": "B"}, {"ItemId": "A"}]})"}
            << "Products" << true << true
            << R"({"Products":[{"ItemId":"B"},{"ItemId":"A"}],"StoreNumber":"0412"})";
    }

    void edgeCases()
    {
        QFETCH(QString, model);
        QFETCH(QStringList, reads);
        QFETCH(QString, key);
        QFETCH(bool, fieldSet);
        QFETCH(bool, fieldValid);
        QFETCH(QString, written);
        // fieldIndex returns a negative index when the table has no field with that key, which the
        // next check turns into a failure.
        const Class &table = classOf(model);
        const int index = fieldIndex(table, key);
        QVERIFY(index >= 0);
        // A fresh object for each row, so flags and lists from earlier rows cannot leak into this
        // one.
        const std::unique_ptr<DoraVarezoreDuvuObject> object = table.create();
        // All reads go into the same object, so later reads start from whatever the earlier ones
        // left.
        for (const QString &text : reads)
            object->fromJson(text);
        QCOMPARE(table.fields.at(index).isSet(*object), fieldSet);
        QCOMPARE(table.fields.at(index).isValid(*object), fieldValid);
        // The whole object stays valid in every row, even where the checked field is not.
        QVERIFY(object->isValid());
        QCOMPARE(compact(object->asJsonObject()), written);
    }

    // Reading rewrites the flags of every field but never clears a value.
    void readingNeverClearsAValue()
    {
        NxtScript script;
        script.fromJson(QStringLiteral(R"({"StoreNumber": 12, "Quantity": 2.5, "ScriptId": 7})"));
        // Each value has the wrong type (null, text for a number, an array for an integer), so all
        // three fields lose their set flags but keep 12, 2.5 and 7.
        script.fromJson(QStringLiteral(R"({"StoreNumber": null, "Quantity": "many", "ScriptId": [1]})"));
        QCOMPARE(script.getStoreNumber(), QStringLiteral("12"));
        QCOMPARE(script.getQuantity(), 2.5);
        QCOMPARE(script.getScriptId(), 7LL);
        QVERIFY(!script.isStoreNumberSet() && !script.isQuantitySet() && !script.isScriptIdSet());
        // An empty object clears every flag, so the model as a whole reports unset.
        script.fromJson(QStringLiteral("{}"));
        QCOMPARE(script.getStoreNumber(), QStringLiteral("12"));
        QVERIFY(!script.isSet());
        // A date-time text that does not parse is the one read that changes a value.
        script.fromJson(QStringLiteral(R"({"DispenseDate": "2024-03-01T10:15:00"})"));
        // An unparsable date-time replaces the stored one with an invalid value instead of keeping
        // 2024-03-01.
        script.fromJson(QStringLiteral(R"({"DispenseDate": "yesterday"})"));
        QVERIFY(!script.getDispenseDate().isValid());
    }

    void aProductNestsAndListsItsModels()
    {
        Product p;
        // The fixture gives a product with one nested drug, one price, one vendor and a retail
        // hierarchy.
        p.fromJsonObject(dataObject(QStringLiteral("product.json")));
        QCOMPARE(p.getDrug().getFredDrugCode(), QStringLiteral("ATORV20"));
        QCOMPARE(p.getPrices().getRetailPrice(), 32.95);
        QCOMPARE(p.getVendors().size(), 1);
        QVERIFY(p.getVendors().first().getIsPrimaryVendor());
        QVERIFY(p.getHierarchies().first().getIsRetailHierarchy());
        // The Prices array leaves the earlier Price model as it was.
        p.fromJson(QStringLiteral(R"({"Prices": [{"RetailPrice": 1}]})"));
        QCOMPARE(p.getPrices().getRetailPrice(), 32.95);
        QVERIFY(!p.isPricesSet() && !p.isPricesValid());
    }

    // Replies come from the internet: whatever the text, a model ends with
    // flags, never a crash; unknown keys are ignored.
    void unreadableText_data()
    {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<QString>("written");
        // Nesting 100000 levels deep must end in an empty model, not a stack overflow.
        const QByteArray deepArrays = QByteArray(100000, '[') + QByteArray(100000, ']');
        // StoreNumber's value is an object nested 500 deep, followed by "ScriptId": 3; the deep
        // value is refused as text, yet ScriptId is still read.
        QByteArray deepObject = "{\"StoreNumber\": ";
        for (int i = 0; i < 500; ++i)
            deepObject += "{\"a\": ";
        deepObject += "1" + QByteArray(500, '}') + ", \"ScriptId\": 3}";
        QTest::newRow("not JSON") << QByteArray("StoreNumber: 12") << "{}";
        QTest::newRow("empty") << QByteArray() << "{}";
        QTest::newRow("an array") << QByteArray(R"([{"StoreNumber": "1"}])") << "{}";
        QTest::newRow("a number") << QByteArray("12") << "{}";
        QTest::newRow("cut off") << QByteArray(R"({"StoreNumber": "1", "ScriptId": 4)") << "{}";
        // The count of 30 takes the object, the NUL, the trailing text and the literal's final
        // NUL; the row expects the object before the NUL to be read.
        QTest::newRow("a NUL after the object")
            << QByteArray("{\"StoreNumber\": \"1\"}\0{garbage", 30) << R"({"StoreNumber":"1"})";
        // Here the 21 bytes place the NUL inside the string value, and the whole read yields
        // nothing.
        QTest::newRow("a NUL inside the object")
            << QByteArray("{\"StoreNumber\": \"1\0\"}", 21) << "{}";
        QTest::newRow("deeply nested arrays") << deepArrays << "{}";
        QTest::newRow("a deeply nested value") << deepObject << R"({"ScriptId":3})";
        // Only the exact spelling ScriptId fills a field; the other case variants are ignored.
        QTest::newRow("keys differing in case")
            << QByteArray(R"({"isowing": "true", "ISOWING": "true", "scriptid": 4, "ScriptId": 5})")
            << R"({"ScriptId":5})";
        QTest::newRow("unknown keys") << QByteArray(R"({"Colour": "red", "ScriptId": 5, "Nested": {"x": []}})")
                                      << R"({"ScriptId":5})";
    }

    void unreadableText()
    {
        QFETCH(QByteArray, text);
        QFETCH(QString, written);
        NxtScript script;
        script.fromJson(QString::fromUtf8(text));
        QCOMPARE(compact(script.asJsonObject()), written);
        QVERIFY(script.isValid());
    }

    void longLists()
    {
        QJsonArray vendors;
        // 100000 objects followed by one string, so the non-object element comes last.
        for (int i = 0; i < 100000; ++i)
            vendors.append(QJsonObject{{QStringLiteral("Id"), i}});
        vendors.append(QStringLiteral("not an object"));
        Product p;
        p.fromJsonObject(QJsonObject{{QStringLiteral("Vendors"), vendors}});
        // The string is kept as an element, giving 100001, and only the list's valid flag shows
        // the fault.
        QCOMPARE(p.getVendors().size(), 100001);
        QCOMPARE(p.getVendors().at(99999).getId(), 99999LL);
        QVERIFY(!p.isVendorsValid());
        // Every element, the bad one included, is written back.
        QCOMPARE(p.asJsonObject().value(QStringLiteral("Vendors")).toArray().size(), 100001);
    }
};

TAVRIN_TEST_CORE_MAIN(TestDvdModelCases)
#include "test_dvdmodelcases.moc"
