// The model generator as the build runs it: accessor naming, descriptions
// it must refuse (the build stops naming file, class and field, and writes
// nothing), and output that is rewritten only when it changes.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "naming.h"
#include "testenvironment.h"

namespace {

// The options that every description here carries outside its classes, setters included; a row
// that tests an option passes its own copy in their place.
const char setOptions[] = R"("namespace": "Shop", "prefix": "S_", "base": "Base",
    "base_header": "base.h", "conversions": "Shop", "conversions_header": "conv.h",
    "setters": true)";

// Gives "{" + options + ", \"classes\": [" + classes + "]}"; options is spliced in as raw text, so
// it must be members separated by commas, without braces.
QByteArray description(const QByteArray &classes, const QByteArray &options = setOptions)
{
    return "{" + options + ", \"classes\": [" + classes + "]}";
}

struct Run
{
    // Stays -1 after a timeout or a crash, so a check for exit code 1 or 2 fails instead of
    // passing on a run that was killed.
    int exitCode = -1;
    QString errors;
};

Run runModelgen(const QStringList &arguments)
{
    QProcess process;
    // MODELGEN_PATH must expand to a string literal naming the program to start.
    process.start(QStringLiteral(MODELGEN_PATH), arguments);
    Run run;
    // A run longer than 30 seconds is killed and briefly waited for, so it does not outlive the
    // test; errors then hold a fixed text instead of standard error.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(5000);
        run.errors = QStringLiteral("modelgen did not finish");
        return run;
    }
    // A crash counts as -1 whatever exit code Qt reports; only standard error is kept, and
    // standard output is not checked.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.errors = QString::fromUtf8(process.readAllStandardError());
    return run;
}

bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    // True only when the file opened and every byte was written; Truncate drops older content, so
    // writing a description again replaces it whole.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    // An empty array when the file cannot be opened, so a missing output compares unequal to
    // earlier content.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The smallest valid class, with one text field; rows pair it with a bad file or repeat it in two
// files.
const QByteArray goodClass = R"({"name": "Item", "fields": [{"key": "item_name", "type": "text"}]})";

} // namespace

class TestModelgen : public QObject
{
    Q_OBJECT

private slots:
    void accessorNames_data()
    {
        // The naming mode is stored as an int in the test data and cast back to ModelGen::Naming
        // in accessorNames().
        QTest::addColumn<int>("naming");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("accessor");
        // The underscore rows expect a key split at underscores, each piece given a capital first
        // letter with the rest kept, and empty pieces dropped: "_a__b_" gives "AB", and "__" gives
        // an empty name.
        const int underscore = int(ModelGen::Naming::Underscore);
        QTest::newRow("snake case") << underscore << "female_patients" << "FemalePatients";
        QTest::newRow("digits stay") << underscore << "atc_lvl2" << "AtcLvl2";
        QTest::newRow("capitals kept") << underscore << "Thryoid_Therapy_performance" << "ThryoidTherapyPerformance";
        QTest::newRow("one word") << underscore << "Indeterminant" << "Indeterminant";
        QTest::newRow("a C++ keyword") << underscore << "override" << "Override";
        QTest::newRow("empty pieces") << underscore << "_a__b_" << "AB";
        QTest::newRow("nothing to name") << underscore << "__" << "";

        // The Pascal rows expect a run of capitals to be lowered after its first letter, leaving
        // its last capital to begin the next word when a lower-case letter follows: "PBSCode"
        // gives "PbsCode" and "ExGST" gives "ExGst", while "EScript" and "UoM" stay as they are.
        const int pascal = int(ModelGen::Naming::Pascal);
        QTest::newRow("pascal: an upper-case run before a word") << pascal << "PBSCode" << "PbsCode";
        QTest::newRow("pascal: runs at both ends") << pascal << "ERXScriptSCID" << "ErxScriptScid";
        QTest::newRow("pascal: plain words") << pascal << "PatientDateOfBirth" << "PatientDateOfBirth";
        QTest::newRow("pascal: a run at the start") << pascal << "TPPSnomed" << "TppSnomed";
        QTest::newRow("pascal: a run at the end") << pascal << "RetailPriceExGST" << "RetailPriceExGst";
        QTest::newRow("pascal: a digit keeps its word") << pascal << "IsS8Report" << "IsS8Report";
        QTest::newRow("pascal: digits inside a word") << pascal << "IsReg24Dispensing" << "IsReg24Dispensing";
        QTest::newRow("pascal: one capital word") << pascal << "EScript" << "EScript";
        QTest::newRow("pascal: all capitals") << pascal << "UOM" << "Uom";
        QTest::newRow("pascal: a lower-case word after one capital") << pascal << "RetailPriceUoM" << "RetailPriceUoM";
        QTest::newRow("pascal: misspelt keys stay misspelt") << pascal << "FacililityId" << "FacililityId";
        QTest::newRow("pascal: lower-case or") << pascal << "IsHospitalorFacilityPatient"
                                                << "IsHospitalorFacilityPatient";
        // Underscores split a key under Pascal naming too, and each piece gets a capital: "a_bC"
        // gives "ABC".
        QTest::newRow("pascal: underscores split") << pascal << "a_bC" << "ABC";
    }

    void accessorNames()
    {
        QFETCH(int, naming);
        QFETCH(QString, key);
        QFETCH(QString, accessor);
        QCOMPARE(ModelGen::accessorName(key, ModelGen::Naming(naming)), accessor);
    }

    // Each row is one description the build must refuse, with the words the
    // message must hold; nothing may be written.
    void refusedDescriptions_data()
    {
        // second is empty for the rows that use one file; refusedDescriptions() then passes only
        // first.json.
        QTest::addColumn<QByteArray>("first");
        QTest::addColumn<QByteArray>("second");
        QTest::addColumn<QString>("message");

        const QByteArray good = description(goodClass);
        QTest::newRow("unknown type")
            << description(R"({"name": "Item", "fields": [{"key": "qty", "type": "integer"}]})") << QByteArray()
            << "first.json: class Item: field \"qty\": unknown type \"integer\"";
        QTest::newRow("duplicate key")
            << description(R"({"name": "Item", "fields": [{"key": "qty", "type": "int32"},
                                                          {"key": "qty", "type": "text"}]})")
            << QByteArray() << "first.json: class Item: field \"qty\": the key appears twice";
        // The two keys differ only by an empty piece between underscores, and the message expects
        // both to give FemalePatients, naming the field that came first.
        QTest::newRow("two keys, one accessor")
            << description(R"({"name": "Item", "fields": [{"key": "female_patients", "type": "int32"},
                                                          {"key": "female__patients", "type": "int32"}]})")
            << QByteArray()
            << "first.json: class Item: field \"female__patients\": gives the accessor name FemalePatients, "
               "as field \"female_patients\" does";
        QTest::newRow("unknown nested model")
            << description(R"({"name": "Item", "fields": [{"key": "box", "type": "model", "of": "Box"}]})")
            << QByteArray() << "first.json: class Item: field \"box\": unknown model \"Box\"";
        QTest::newRow("unknown list element")
            << description(R"({"name": "Item", "fields": [{"key": "boxes", "type": "list", "of": "Box"}]})")
            << QByteArray() << "first.json: class Item: field \"boxes\": unknown model \"Box\"";
        QTest::newRow("a list without its element type")
            << description(R"({"name": "Item", "fields": [{"key": "boxes", "type": "list"}]})") << QByteArray()
            << "first.json: class Item: field \"boxes\": a list needs \"of\"";
        QTest::newRow("a misspelt property")
            << description(R"({"name": "Item", "fields": [{"key": "qty", "type": "int32", "requried": true}]})")
            << QByteArray() << "first.json: class Item: field \"qty\": unknown property \"requried\"";
        QTest::newRow("a key no accessor can hold")
            << description(R"({"name": "Item", "fields": [{"key": "unit-price", "type": "double"}]})")
            << QByteArray() << "first.json: class Item: field \"unit-price\": the key holds '-'";
        // Malformed on purpose; the message is matched only up to "not JSON: ", because the
        // parser's own wording follows it.
        QTest::newRow("not JSON") << QByteArray("{\"namespace\": \"Shop\",\n \"classes\": [}") << QByteArray()
                                  << "first.json: not JSON: ";
        QTest::newRow("setters not a bool")
            << description(goodClass, R"("namespace": "Shop", "prefix": "S_", "base": "Base",
                "base_header": "base.h", "conversions": "Shop", "conversions_header": "conv.h",
                "setters": "yes")")
            << QByteArray() << "first.json: \"setters\" must be true or false";
        QTest::newRow("shared field list of an unknown class")
            << description(R"({"name": "Item", "fields_of": "Thing"})") << QByteArray()
            << "first.json: class Item: \"fields_of\" names unknown model \"Thing\"";
        // The cycle is given in full, from the class where it starts back to that class.
        QTest::newRow("shared field lists in a cycle")
            << description(R"({"name": "A", "fields_of": "B"}, {"name": "B", "fields_of": "A"})") << QByteArray()
            << "first.json: class A: \"fields_of\" runs in a cycle: A -> B -> A";
        // A nesting cycle is reported for the file as a whole, not for one class.
        QTest::newRow("models nesting each other")
            << description(R"({"name": "A", "fields": [{"key": "b", "type": "model", "of": "B"}]},
                              {"name": "B", "fields": [{"key": "a", "type": "model", "of": "A"}]})")
            << QByteArray() << "first.json: models nest in a cycle: A -> B -> A";
        QTest::newRow("a validity rule on a number")
            << description(R"({"name": "Item", "valid_when_non_empty": ["qty"],
                               "fields": [{"key": "qty", "type": "int32"}]})")
            << QByteArray()
            << "first.json: class Item: field \"qty\": \"valid_when_non_empty\" names no text field";
        // The same class in two files: the refusal names second.json, the file where the class
        // appears again.
        QTest::newRow("a class described twice") << good << good
                                                 << "second.json: class Item: is also described in";
        // A second file with a different namespace is refused, even though each file is valid on
        // its own.
        QTest::newRow("two clients in one run")
            << good
            << description(R"({"name": "Other", "fields": [{"key": "a", "type": "text"}]})",
                           R"("namespace": "Other", "prefix": "S_", "base": "Base",
                              "base_header": "base.h", "conversions": "Shop", "conversions_header": "conv.h",
                              "setters": true)")
            << "second.json: \"namespace\" differs from";
        // The first file is valid and the second is not: the message names the second, and nothing
        // at all may be written, not even the output for the first.
        QTest::newRow("a bad file after a good one")
            << good << description(R"({"name": "Box", "fields": [{"key": "w", "type": "width"}]})")
            << "second.json: class Box: field \"w\": unknown type \"width\"";
    }

    void refusedDescriptions()
    {
        QFETCH(QByteArray, first);
        QFETCH(QByteArray, second);
        QFETCH(QString, message);

        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        QStringList files{dir.filePath(QStringLiteral("first.json"))};
        QVERIFY(writeFile(files.last(), first));
        if (!second.isEmpty()) {
            files << dir.filePath(QStringLiteral("second.json"));
            QVERIFY(writeFile(files.last(), second));
        }
        const QString out = dir.filePath(QStringLiteral("out"));
        // The models and table commands must refuse each description in the same way; only table
        // needs --name as well.
        for (const QString &command : {QStringLiteral("models"), QStringLiteral("table")}) {
            QStringList arguments{command, QStringLiteral("--out"), out};
            if (command == QLatin1String("table"))
                arguments << QStringLiteral("--name") << QStringLiteral("Table");
            const Run run = runModelgen(arguments + files);
            // 1 is the exit code for a refused description, apart from 2 for a bad command line
            // (badCommandLines).
            QCOMPARE(run.exitCode, 1);
            QVERIFY2(run.errors.startsWith(QLatin1String("modelgen: ")), qPrintable(run.errors));
            QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
            // All of standard error holds exactly one newline: the refusal is a single line, and
            // nothing else is printed.
            QVERIFY2(run.errors.count(QLatin1Char('\n')) == 1, qPrintable(run.errors));
            // The output folder does not exist beforehand, so its absence shows that nothing was
            // created.
            QVERIFY(!QFileInfo::exists(out));
        }
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("arguments");
        // Each row lacks a required part, adds an unknown one, or pairs a command with an option
        // it does not take; all expect exit code 2 and the usage text.
        QTest::newRow("nothing") << QStringList();
        QTest::newRow("no files") << QStringList{"models", "--out", "x"};
        QTest::newRow("no folder") << QStringList{"models", "a.json"};
        QTest::newRow("a table without a name") << QStringList{"table", "--out", "x", "a.json"};
        QTest::newRow("unknown command") << QStringList{"apis", "--out", "x", "a.json"};
        QTest::newRow("api without its operations file") << QStringList{"api", "--out", "x", "a.json"};
        QTest::newRow("operations file for models") << QStringList{"models", "--out", "x", "--operations", "o.json", "a.json"};
        QTest::newRow("unknown option") << QStringList{"models", "--out", "x", "--fast", "a.json"};
    }

    void badCommandLines()
    {
        QFETCH(QStringList, arguments);
        const Run run = runModelgen(arguments);
        QCOMPARE(run.exitCode, 2);
        QVERIFY(run.errors.contains(QLatin1String("usage: modelgen")));
    }

    void refusedOperations_data()
    {
        QTest::addColumn<QByteArray>("classes");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown model") << QByteArray(R"([{"name": "ItemApi", "operations": [
            {"name": "getItem", "result": "model", "of": "Nothing"}]}])") << "unknown model \"Nothing\"";
        QTest::newRow("unknown result") << QByteArray(R"([{"name": "ItemApi", "operations": [
            {"name": "getItem", "result": "float"}]}])") << "unknown result \"float\"";
        QTest::newRow("operation twice") << QByteArray(R"([{"name": "ItemApi", "operations": [
            {"name": "getItem", "result": "none"}, {"name": "getItem", "result": "bool"}]}])")
                                         << "operation getItem appears twice";
        QTest::newRow("no operations") << QByteArray(R"([{"name": "ItemApi", "operations": []}])")
                                       << "\"operations\" must be a non-empty array";
    }

    void refusedOperations()
    {
        QFETCH(QByteArray, classes);
        QFETCH(QString, message);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString items = dir.filePath(QStringLiteral("items.json"));
        const QString operations = dir.filePath(QStringLiteral("operations.json"));
        // The api command needs a valid models file next to its operations file, so every row's
        // failure comes from the operations alone.
        QVERIFY(writeFile(items, description(goodClass)));
        QVERIFY(writeFile(operations, R"({"namespace": "Shop", "prefix": "S_", "frame": "Frame",
            "frame_header": "frame.h", "worker": "Worker", "worker_header": "worker.h",
            "models_folder": "shop", "classes": )" + classes + "}"));
        const QString out = dir.filePath(QStringLiteral("out"));
        // The operations file goes after --operations, and the models file follows as a plain
        // argument.
        const Run run = runModelgen({"api", "--out", out, "--operations", operations, items});
        QCOMPARE(run.exitCode, 1);
        QVERIFY2(run.errors.contains(message), qPrintable(run.errors));
        QVERIFY(!QFileInfo::exists(out));
    }

    // A file whose content did not change keeps its time, so the build
    // recompiles only the sets whose code changed; a refused run leaves the
    // last good output as it was.
    void onlyChangedFilesAreWritten()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString items = dir.filePath(QStringLiteral("items.json"));
        const QString boxes = dir.filePath(QStringLiteral("boxes.json"));
        QVERIFY(writeFile(items, description(goodClass)));
        // Box holds a list of Item from the other file, so the generated boxes.h must include
        // items.h, which is checked below.
        QVERIFY(writeFile(boxes, description(R"({"name": "Box", "fields": [
            {"key": "items", "type": "list", "of": "Item"}, {"key": "width", "type": "double"}]})")));
        const QString out = dir.filePath(QStringLiteral("out"));
        const QStringList arguments{QStringLiteral("models"), QStringLiteral("--out"), out, items, boxes};
        QCOMPARE(runModelgen(arguments).exitCode, 0);
        const QStringList outputs{"items.h", "items.cpp", "boxes.h", "boxes.cpp"};
        // Every output is dated a day back, so any rewrite on a later run shows up as a newer
        // modification time.
        const QDateTime past = QDateTime::currentDateTimeUtc().addDays(-1);
        for (const QString &name : outputs) {
            QFile file(QDir(out).filePath(name));
            // ReadWrite opens the file without truncating it; setFileTime needs a file that is
            // open.
            QVERIFY(file.open(QIODevice::ReadWrite));
            QVERIFY(file.setFileTime(past, QFileDevice::FileModificationTime));
        }
        QVERIFY(readFile(QDir(out).filePath("boxes.h")).contains("#include \"items.h\""));

        // A second run on unchanged descriptions must leave all four times at the backdated value.
        QCOMPARE(runModelgen(arguments).exitCode, 0);
        for (const QString &name : outputs)
            QCOMPARE(QFileInfo(QDir(out).filePath(name)).lastModified().toUTC(), past);

        const QByteArray before = readFile(QDir(out).filePath("boxes.cpp"));
        QVERIFY(writeFile(boxes, description(R"({"name": "Box", "fields": [
            {"key": "items", "type": "list", "of": "Item"}, {"key": "width", "type": "bogus"}]})")));
        // "bogus" is an unknown type, so the run is refused and boxes.cpp must keep its previous
        // bytes.
        QCOMPARE(runModelgen(arguments).exitCode, 1);
        QCOMPARE(readFile(QDir(out).filePath("boxes.cpp")), before);

        QVERIFY(writeFile(boxes, description(R"({"name": "Box", "fields": [
            {"key": "items", "type": "list", "of": "Item"}, {"key": "width", "type": "float"}]})")));
        // Only Box's width type changes, so items.cpp keeps its old time while boxes.cpp is
        // rewritten and now declares a float getter.
        QCOMPARE(runModelgen(arguments).exitCode, 0);
        QCOMPARE(QFileInfo(QDir(out).filePath("items.cpp")).lastModified().toUTC(), past);
        QVERIFY(QFileInfo(QDir(out).filePath("boxes.cpp")).lastModified().toUTC() > past);
        QVERIFY(readFile(QDir(out).filePath("boxes.h")).contains("float getWidth() const;"));
    }
};

// Prepares the private test environment before QCoreApplication exists; no GUI classes are needed
// here.
TAVRIN_TEST_CORE_MAIN(TestModelgen)
#include "test_modelgen.moc"
