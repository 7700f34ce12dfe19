// The common form of the partner's generated models, class by class through
// the generated class table: counts typed from the model tables, the
// deliberate spellings, default state, a full round trip from the
// hand-written fixtures, refused types, copies, meta-types, the accessors
// the integration reads, and the list types crossing threads.
#include <QJsonArray>
#include <QJsonDocument>
#include <QMetaType>
#include <QSequentialIterable>
#include <QThread>
#include <QtTest>

#include "dvdfixtures.h"
#include "dvdmodels/nxtscripts.h"
#include "dvdmodels/patients.h"
#include "dvdmodels/tpiscripts.h"
#include "frednxt/models/metatypes.h"
#include "modeltablechecks.h"
#include "testenvironment.h"

using namespace DvdFixtures;
using namespace DoraVarezoreDuvu;

using NxtScript = DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script;
using TpiScript = DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script;
using TpiPatient = DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient;
using NxtPatient = DoraVarezoreDuvuNXT_Integration_Patients_Api_V1_1_Models_Patient;

// Carries each list type through a queued signal from its own thread.
class ListCarrier : public QObject
{
    Q_OBJECT
signals:
    // Each signal takes its list by value, so a queued emission carries its own copy of the list
    // to the receiving thread.
    void nxtScripts(QList<DoraVarezoreDuvu::DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script> list);
    void tpiScripts(QList<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script> list);
    void tpiPatients(QList<DoraVarezoreDuvu::DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient> list);
    void nxtPatients(QList<DoraVarezoreDuvu::DoraVarezoreDuvuNXT_Integration_Patients_Api_V1_1_Models_Patient> list);
};

namespace {

// Builds a default model and fills it from fullObject(className), the hand-written full fixture of
// that class. Model must be the class the name stands for, or the fixture's keys are not the
// model's. Nothing here checks what fromJsonObject made of it; the callers compare the fields they
// need.
template <class Model>
Model fromFixture(const QString &className)
{
    Model model;
    model.fromJsonObject(fullObject(className));
    return model;
}

// Emits signal with list on the carrier's thread, waits for the queued
// delivery on this thread and answers what arrived.
template <class List>
void acrossThreads(ListCarrier *carrier, void (ListCarrier::*signal)(List), const List &list, QJsonArray *arrivedOut,
                   QThread **deliveredOn)
{
    // The lambda appends through this reference, so the caller's array fills in place.
    QJsonArray &arrived = *arrivedOut;
    bool delivered = false;
    // The receiver lives on this thread, so the queued slot runs in this thread's event loop,
    // which the wait below spins. It dies on return, which ends the connection, so a later call
    // never runs this lambda against these dead locals.
    QObject receiver;
    // Captures the locals by reference; that holds only because this function does not return
    // before delivery or time-out.
    QObject::connect(carrier, signal, &receiver, [&](const List &received) {
        // Each model is written to JSON so the caller can compare the whole delivery against one
        // expected array.
        for (const auto &model : received)
            arrived.append(model.asJsonObject());
        *deliveredOn = QThread::currentThread();
        // Set last, so once the wait sees true, arrived and deliveredOn are already filled.
        delivered = true;
    }, Qt::QueuedConnection);
    // The carrier lives on another thread, so invoking a functor on it queues the call into that
    // thread's loop, and the emit happens there. The list is copied into the functor.
    QMetaObject::invokeMethod(carrier, [carrier, signal, list] { emit(carrier->*signal)(list); });
    // Polls while processing events for up to 5000 ms.
    QTRY_VERIFY_WITH_TIMEOUT(delivered, 5000);
}

} // namespace

// Most tests are data-driven over DoraVarezoreDuvu::ModelTable::classes(). Each row carries a
// class name that classOf turns back into its table entry, and the shared checks of
// ModelTableChecks do the per-class work.
class TestDvdModelForm : public QObject
{
    Q_OBJECT

    static void addRowPerClass()
    {
        QTest::addColumn<QString>("name");
        // One row per class of the table, named after it, so a test using this data runs once per
        // class (18 classes, as countsInAll fixes).
        for (const Class &model : DoraVarezoreDuvu::ModelTable::classes())
            QTest::newRow(qPrintable(model.name)) << model.name;
    }

private slots:
    // Registers the model and list meta-types before any test, because QVariant, lookup by name
    // and the queued signals need them. registeredListTypes calls it a second time to show that a
    // repeat leaves every id as it was.
    void initTestCase() { registerMetaTypes(); }

    // Typed from the model tables: a field lost, added or retyped in a
    // description file shows here.
    void countsPerClass_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("fields");
        QTest::addColumn<int>("text");
        QTest::addColumn<int>("doubles");
        QTest::addColumn<int>("int64");
        QTest::addColumn<int>("dateTimes");
        QTest::addColumn<int>("int32");
        // The type counts of a row add up to its field total: 61+12+5+3+3 = 84 here, and
        // 67+12+6+3+3 = 91 for the TPI script. So these classes hold no field of any other type.
        QTest::newRow("NXT script") << "DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script"
                                    << 84 << 61 << 12 << 5 << 3 << 3;
        QTest::newRow("TPI script") << "DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script"
                                    << 91 << 67 << 12 << 6 << 3 << 3;
        // Both patient classes share one set of counts, 38+4+5 = 47, and both prescriber classes
        // share 14+2+1 = 17.
        QTest::newRow("TPI patient") << "DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient"
                                     << 47 << 38 << 0 << 4 << 5 << 0;
        QTest::newRow("NXT patient") << "DoraVarezoreDuvuNXT_Integration_Patients_Api_V1_1_Models_Patient"
                                     << 47 << 38 << 0 << 4 << 5 << 0;
        QTest::newRow("NXT prescriber") << "DoraVarezoreDuvuNXT_Integration_Prescribers_Api_V1_1_Models_Prescriber"
                                        << 17 << 14 << 0 << 2 << 1 << 0;
        QTest::newRow("TPI prescriber") << "DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Prescriber"
                                        << 17 << 14 << 0 << 2 << 1 << 0;
    }

    void countsPerClass()
    {
        QFETCH(QString, name);
        QFETCH(int, fields);
        // The field total is compared before the per-type counts, so a lost or added field shows
        // as a size mismatch first.
        const Class &model = classOf(name);
        QCOMPARE(model.fields.size(), fields);
        // Counts the fields whose type string is exactly the given name. The comparison is
        // case-sensitive, so "Text" would not count as "text".
        const auto count = [&](const char *type) {
            return int(std::count_if(model.fields.begin(), model.fields.end(),
                                     [type](const Field &f) { return f.type == QLatin1String(type); }));
        };
        // QTEST compares with the named column of the current row.
        QTEST(count("text"), "text");
        QTEST(count("double"), "doubles");
        QTEST(count("int64"), "int64");
        QTEST(count("date-time"), "dateTimes");
        QTEST(count("int32"), "int32");
    }

    void countsInAll()
    {
        int productClasses = 0;
        int productFields = 0;
        int fields = 0;
        // Totals run over every class in the table, whatever its set.
        for (const Class &model : DoraVarezoreDuvu::ModelTable::classes()) {
            fields += model.fields.size();
            // Only an exact "products" set counts towards the product totals.
            if (model.set == QLatin1String("products")) {
                ++productClasses;
                productFields += model.fields.size();
            }
        }
        QCOMPARE(productClasses, 12);
        QCOMPARE(productFields, 83);
        QCOMPARE(DoraVarezoreDuvu::ModelTable::classes().size(), 18);
        // The six classes of countsPerClass add up to 84+91+47+47+17+17 = 303 fields, which with
        // the 83 product fields makes the 386 checked here.
        QCOMPARE(fields, 386);
    }

    // The spellings that look like slips are the partner's: each is read
    // and written exactly so.
    void deliberateSpellings_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("type");
        // The four names are written out once because most rows reuse them.
        const QString tpiPatient = QStringLiteral("DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient");
        const QString nxtPatient = QStringLiteral("DoraVarezoreDuvuNXT_Integration_Patients_Api_V1_1_Models_Patient");
        const QString nxtScript = QStringLiteral("DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script");
        const QString tpiScript = QStringLiteral("DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script");
        // Both patient classes must hold the key exactly as "FacililityId", as an int64.
        QTest::newRow("TPI patient FacililityId") << tpiPatient << "FacililityId" << "int64";
        QTest::newRow("NXT patient FacililityId") << nxtPatient << "FacililityId" << "int64";
        // The patients spell the key with a lower-case "or" and the scripts with "Or". Each class
        // is held to its own spelling.
        QTest::newRow("TPI patient lower-case or") << tpiPatient << "IsHospitalorFacilityPatient" << "text";
        QTest::newRow("NXT patient lower-case or") << nxtPatient << "IsHospitalorFacilityPatient" << "text";
        QTest::newRow("NXT script upper-case Or") << nxtScript << "IsHospitalOrFacilityPatient" << "text";
        QTest::newRow("TPI script upper-case Or") << tpiScript << "IsHospitalOrFacilityPatient" << "text";
        // These rows check the type a product-set field carries rather than its spelling: one
        // nested model, two booleans and a text flag.
        QTest::newRow("Prices, one object")
            << "DoraVarezoreDuvuTPI_Integration_Api_Models_Product" << "Prices" << "model";
        QTest::newRow("IsRetailHierarchy, a boolean")
            << "DoraVarezoreDuvuTPI_Integration_Api_Models_Hierarchy" << "IsRetailHierarchy" << "bool";
        QTest::newRow("IsPrimaryVendor, a boolean")
            << "DoraVarezoreDuvuTPI_Integration_Api_Models_Vendor" << "IsPrimaryVendor" << "bool";
        QTest::newRow("Active of a barcode, text")
            << "DoraVarezoreDuvuTPI_Integration_Api_Models_Barcodes" << "Active" << "text";
        // PrescriberNumber is an int64 in the prescriber class but text in the script, so anything
        // reading both classes must deal with both types.
        QTest::newRow("PrescriberNumber of a prescriber, a number")
            << "DoraVarezoreDuvuNXT_Integration_Prescribers_Api_V1_1_Models_Prescriber" << "PrescriberNumber" << "int64";
        QTest::newRow("PrescriberNumber of a script, text") << nxtScript << "PrescriberNumber" << "text";
    }

    void deliberateSpellings()
    {
        QFETCH(QString, name);
        QFETCH(QString, key);
        const Class &model = classOf(name);
        // fieldIndex answers a negative index for a key the class lacks; the key is given as the
        // failure message.
        const int index = fieldIndex(model, key);
        QVERIFY2(index >= 0, qPrintable(key));
        QTEST(model.fields.at(index).type, "type");
        // No neighbour spelt the other way.
        for (const Field &field : model.fields) {
            // Any other field whose key equals this one but for case fails. A class holding both
            // "IsHospitalOrFacilityPatient" and "IsHospitalorFacilityPatient" would fail here.
            if (field.key != key)
                QVERIFY2(field.key.compare(key, Qt::CaseInsensitive) != 0, qPrintable(field.key));
        }
        // This holds for every row, product classes included: no class named in the data may have
        // a "FacilityId" field.
        QVERIFY(fieldIndex(model, QStringLiteral("FacilityId")) < 0);
    }

    void erxKeysSwapBetweenTheScripts()
    {
        const Class &nxt = classOf(QStringLiteral("DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script"));
        const Class &tpi = classOf(QStringLiteral("DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script"));
        // In the NXT script ERXRepeatSCID comes straight after ERXScriptSCID; in the TPI script
        // the two come in the opposite order.
        QCOMPARE(fieldIndex(nxt, QStringLiteral("ERXScriptSCID")) + 1, fieldIndex(nxt, QStringLiteral("ERXRepeatSCID")));
        QCOMPARE(fieldIndex(tpi, QStringLiteral("ERXRepeatSCID")) + 1, fieldIndex(tpi, QStringLiteral("ERXScriptSCID")));
        // Every key of the NXT script stands in the TPI script with its type.
        for (const Field &field : nxt.fields) {
            const int index = fieldIndex(tpi, field.key);
            QVERIFY2(index >= 0 && tpi.fields.at(index).type == field.type, qPrintable(field.key));
        }
    }

    // The scripts hold their yes/no facts as text.
    void scriptFlagsAreText_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("flags");
        // The NXT script has 11 keys starting with "Is" and the TPI script has 12.
        QTest::newRow("NXT script") << "DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script" << 11;
        QTest::newRow("TPI script") << "DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script" << 12;
    }

    void scriptFlagsAreText()
    {
        QFETCH(QString, name);
        int flags = 0;
        for (const Field &field : classOf(name).fields) {
            // The prefix test is case-sensitive, and any key starting with those two letters
            // counts as a flag.
            if (field.key.startsWith(QLatin1String("Is"))) {
                ++flags;
                QVERIFY2(field.type == QLatin1String("text"), qPrintable(field.key));
            }
        }
        // The count is checked after the loop, so a flag of another type is reported by its key
        // before any count mismatch.
        QTEST(flags, "flags");
    }

    void defaultConstructed_data() { addRowPerClass(); }

    void defaultConstructed()
    {
        QFETCH(QString, name);
        // Runs the shared default-state check on each class of the table.
        ModelTableChecks::defaultState(classOf(name), true);
    }

    // Every field read from the class's full fixture is set and valid, and
    // the model writes back exactly what it read (date-times to the second).
    void roundTrip_data() { addRowPerClass(); }

    void roundTrip()
    {
        QFETCH(QString, name);
        // Each class is read from and written back to its own full fixture.
        ModelTableChecks::roundTrip(classOf(name), fullObject(name));
    }

    // Every field given a JSON type its type refuses: both flags false and
    // nothing written; a partner model stays valid.
    void refusedTypesEverywhere_data() { addRowPerClass(); }

    void refusedTypesEverywhere()
    {
        QFETCH(QString, name);
        // wrongValue comes from DvdFixtures and supplies the value each field is given.
        ModelTableChecks::refusedTypes(classOf(name), wrongValue, true);
    }

    // A copy carries the base's own object too, and assignment does as a
    // copy does.
    void copiesCarryTheBaseObject()
    {
        // Starts from a model whose fields are all read from its full fixture.
        NxtScript script = fromFixture<NxtScript>(QStringLiteral(
            "DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script"));
        const QJsonObject base{{QStringLiteral("held"), 1}};
        // The qualified call runs the base class's fromJsonObject rather than the model's own, so
        // the base holds an object that is different from the model's fields.
        script.DoraVarezoreDuvuObject::fromJsonObject(base);
        const NxtScript copy(script);
        // The copy constructor must carry the base's object as well as the model's fields.
        QCOMPARE(copy.DoraVarezoreDuvuObject::asJsonObject(), base);
        QCOMPARE(copy.asJsonObject(), script.asJsonObject());
        // Assignment is tested on a default-constructed target, so every carried value has to come
        // from the source.
        NxtScript assigned;
        assigned = script;
        QCOMPARE(assigned.DoraVarezoreDuvuObject::asJsonObject(), base);
        QCOMPARE(assigned.getScriptId(), script.getScriptId());
        // The set and valid flags must travel with the value, not only the number.
        QVERIFY(assigned.isScriptIdSet() && assigned.isScriptIdValid());
    }

    void metaTypeOfEachClass_data() { addRowPerClass(); }

    void metaTypeOfEachClass()
    {
        QFETCH(QString, name);
        // The expected type name is namespace-qualified, for example "DoraVarezoreDuvu::" followed
        // by the class name.
        ModelTableChecks::metaType<Class, DoraVarezoreDuvuObject>(classOf(name), QStringLiteral("DoraVarezoreDuvu::") + name,
                                                                  fullObject(name));
    }

    // The registered list types: named "QList<" + the qualified element +
    // ">", with a sequential-iterable conversion, once.
    void registeredListTypes_data()
    {
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("element");
        // The ids are taken when the data is built, after initTestCase has registered the types.
        QTest::newRow("NXT scripts") << qMetaTypeId<QList<NxtScript>>()
                                     << "DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script";
        QTest::newRow("TPI scripts") << qMetaTypeId<QList<TpiScript>>()
                                     << "DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script";
        QTest::newRow("TPI patients") << qMetaTypeId<QList<TpiPatient>>()
                                      << "DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient";
        QTest::newRow("NXT patients") << qMetaTypeId<QList<NxtPatient>>()
                                      << "DoraVarezoreDuvuNXT_Integration_Patients_Api_V1_1_Models_Patient";
    }

    void registeredListTypes()
    {
        QFETCH(int, id);
        QFETCH(QString, element);
        // The expected name has the form "QList<DoraVarezoreDuvu::" + element + ">", which is the
        // text the id must map to and from.
        const QString name = QStringLiteral("QList<DoraVarezoreDuvu::%1>").arg(element);
        QCOMPARE(QString::fromLatin1(QMetaType::typeName(id)), name);
        // The lookup by name must give back the same id, so name and id agree both ways.
        QCOMPARE(QMetaType::type(qPrintable(name)), id);
        // This converter is what lets a QVariant holding the list be walked as a
        // QSequentialIterable, which aListWalksAsASequence relies on.
        QVERIFY(QMetaType::hasRegisteredConverterFunction(
            id, qMetaTypeId<QtMetaTypePrivate::QSequentialIterableImpl>()));
        // A second registration must keep the name on the same id.
        registerMetaTypes();
        QCOMPARE(QMetaType::type(qPrintable(name)), id);
    }

    void aListWalksAsASequence()
    {
        // Two elements: the full fixture, and a default model that must count as an element like
        // any other.
        const QList<NxtScript> scripts{
            fromFixture<NxtScript>(QStringLiteral("DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script")),
            NxtScript()};
        const QVariant variant = QVariant::fromValue(scripts);
        // The conversion to QVariantList depends on the sequential converter registered for the
        // list type.
        QVERIFY(variant.canConvert<QVariantList>());
        const QSequentialIterable iterable = variant.value<QSequentialIterable>();
        QCOMPARE(iterable.size(), 2);
        // 5000123456 is above the 32-bit limit of 2147483647, so this also shows the 64-bit
        // ScriptId survives the trip through the variant.
        QCOMPARE(iterable.at(0).value<NxtScript>().getScriptId(), 5000123456LL);
    }

    // The integration reads these 23 accessors; a misnamed one fails to
    // compile here.
    void accessorsTheIntegrationReads()
    {
        const NxtScript s = fromFixture<NxtScript>(
            QStringLiteral("DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script"));
        // QDateTime equality compares instants, so the +10:00 offset in the expected value
        // matters, not its written form.
        QCOMPARE(s.getDispenseDate(), QDateTime::fromString(QStringLiteral("2024-03-01T10:15:30+10:00"), Qt::ISODate));
        QCOMPARE(s.getDrugCode(), QStringLiteral("ATORV20"));
        // The script's flags come back as the text "true" or "false", not as booleans.
        QCOMPARE(s.getIsDeferred(), QStringLiteral("false"));
        QCOMPARE(s.getIsOwing(), QStringLiteral("true"));
        QCOMPARE(s.getMedicareNumber(), QStringLiteral("2953 71841 1"));
        QCOMPARE(s.getPatientDateOfBirth(), QStringLiteral("1975-06-14"));
        QCOMPARE(s.getPatientGender(), QStringLiteral("F"));
        QCOMPARE(s.getPatientName(), QStringLiteral("Olivia Grace Nguyen"));
        QCOMPARE(s.getPatientPostalState(), QStringLiteral("NSW"));
        QCOMPARE(s.getPatientPostcode(), QStringLiteral("2204"));
        QCOMPARE(s.getPatientSuburb(), QStringLiteral("Marrickville"));
        QCOMPARE(s.getPbsCode(), QStringLiteral("8215N"));
        // The script holds PrescriberNumber as text, unlike the prescriber class.
        QCOMPARE(s.getPrescriberNumber(), QStringLiteral("2345671"));
        QCOMPARE(s.getPrescriberPhone(), QStringLiteral("02 9550 1234"));
        QCOMPARE(s.getPrescriberPostalState(), QStringLiteral("NSW"));
        QCOMPARE(s.getPrescriberPostcode(), QStringLiteral("2042"));
        QCOMPARE(s.getPrescriberStreetAddress(), QStringLiteral("2/88 King Street"));
        QCOMPARE(s.getPrescriberSuburb(), QStringLiteral("Newtown"));
        // The fixture's quantity has a fraction, so a read as an integer would show here.
        QCOMPARE(s.getQuantity(), 30.5);
        QCOMPARE(s.getScriptId(), 5000123456LL);
        QCOMPARE(s.getScriptNumber(), 9912345LL);
        QCOMPARE(s.getScriptStatus(), QStringLiteral("Dispensed"));
        QCOMPARE(s.getTppSnomed(), QStringLiteral("925896011000036109"));
        // Numbers start at 0 before any read.
        QCOMPARE(NxtScript().getQuantity(), 0.0);
        QCOMPARE(NxtScript().getScriptId(), 0LL);
        QCOMPARE(NxtScript().getRepeats(), 0);
    }

    // Each list type through a queued connection from another thread.
    void listsCrossThreads()
    {
        // The carrier is moved to the thread before the thread starts, so every emit runs on that
        // thread from the first call on.
        QThread thread;
        ListCarrier carrier;
        carrier.moveToThread(&thread);
        thread.start();
        // These outputs are shared by all four calls, so arrived is cleared before each one.
        QThread *deliveredOn = nullptr;
        QJsonArray arrived;

        const QList<NxtScript> nxtScripts{fromFixture<NxtScript>(
            QStringLiteral("DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script"))};
        arrived = QJsonArray();
        acrossThreads(&carrier, &ListCarrier::nxtScripts, nxtScripts, &arrived, &deliveredOn);
        QCOMPARE(arrived, QJsonArray{nxtScripts.first().asJsonObject()});
        // Queued delivery must land on the test thread, where the receiver lives.
        QCOMPARE(deliveredOn, QThread::currentThread());

        // The default TPI script in second place must arrive written as an empty object.
        const QList<TpiScript> tpiScripts{
            fromFixture<TpiScript>(QStringLiteral("DoraVarezoreDuvuTPI_Integration_Api_V1_2_Models_Script")),
            TpiScript()};
        arrived = QJsonArray();
        acrossThreads(&carrier, &ListCarrier::tpiScripts, tpiScripts, &arrived, &deliveredOn);
        QCOMPARE(arrived, (QJsonArray{tpiScripts.first().asJsonObject(), QJsonObject()}));

        const QList<TpiPatient> tpiPatients{
            fromFixture<TpiPatient>(QStringLiteral("DoraVarezoreDuvuTPI_Integration_Api_V1_1_Models_Patient"))};
        arrived = QJsonArray();
        acrossThreads(&carrier, &ListCarrier::tpiPatients, tpiPatients, &arrived, &deliveredOn);
        // Both patient classes must write the full fixture back exactly as the data file
        // patient.json holds it.
        QCOMPARE(arrived, QJsonArray{dataObject(QStringLiteral("patient.json"))});

        const QList<NxtPatient> nxtPatients{
            fromFixture<NxtPatient>(QStringLiteral("DoraVarezoreDuvuNXT_Integration_Patients_Api_V1_1_Models_Patient"))};
        arrived = QJsonArray();
        acrossThreads(&carrier, &ListCarrier::nxtPatients, nxtPatients, &arrived, &deliveredOn);
        QCOMPARE(arrived, QJsonArray{dataObject(QStringLiteral("patient.json"))});

        // The thread must have stopped before it is destroyed at scope end; the wait is bounded to
        // 5000 ms.
        thread.quit();
        QVERIFY(thread.wait(5000));
    }
};

TAVRIN_TEST_CORE_MAIN(TestDvdModelForm)
#include "test_dvdmodelform.moc"
