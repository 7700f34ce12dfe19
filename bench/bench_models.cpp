// Generated cloud models on a large reply: a patient list of 100,000
// patients read with fromJson and written with asJson, beside a plain
// QJsonDocument parse and write of the same text and beside a hand-written
// reader of the same fourteen fields through the same conversions. Then the
// time to generate every cloud model set and to compile the generated code.
// Then the partner set: a year of NXT script history, 100,000 scripts of all
// 84 keys in one reply, read into the generated models and written back with
// asJsonObject, beside a plain QJsonDocument parse that visits every member.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include "benchprocess.h"
#include "cloudmodels/responses.h"
#include "dvdmodels/nxtscripts.h"
#include "dvdreplies.h"
#include "openapi/jsonvalue.h"

namespace {

constexpr int patientCount = 100000;

QString patientListReply()
{
    QJsonArray patients;
    for (int i = 0; i < patientCount; ++i) {
        const QString n = QString::number(i);
        patients.append(QJsonObject{
            {"id", "P" + n},
            {"first_name", QStringLiteral("Alexandra")},
            {"last_name", "Nguyen-" + n},
            {"age", i % 97},
            {"sex", i % 2 ? QStringLiteral("F") : QStringLiteral("M")},
            {"mobile", QStringLiteral("04%1").arg(i, 8, 10, QLatin1Char('0'))},
            {"email", "patient" + n + "@example.com"},
            {"address", n + " Long Street, Springfield NSW 2000"},
            {"medicare", QStringLiteral("2%1").arg(i, 9, 10, QLatin1Char('0'))},
            {"dva", i % 11 ? QString() : "QX" + n},
            {"adherence_level", i % 5},
            {"loyalty_level", i % 4},
            {"leaked_scripts", i % 7},
            {"total_scripts", 10 + i % 40},
        });
    }
    const QJsonObject reply{{"patient_list", patients}, {"page_number", 1}, {"pages", 1},
                            {"total_patients", patientCount}};
    // The write phases below also produce Indented text and judge success by comparing its size
    // with this text's size, so a lossless round trip of the same object gives the same size.
    return QString::fromUtf8(QJsonDocument(reply).toJson(QJsonDocument::Indented));
}

// The same fourteen fields written out by hand, value and two flags each,
// read and written through the client's own conversions.
template <typename T>
struct HandField
{
    // The converted value, read by fromJsonValue and written back by toJsonValue.
    T value{};
    // True only when the value converted and was not a JSON null, so write() leaves out a null
    // just as it leaves out a key that failed to convert.
    bool isSet = false;
    bool isValid = false;

    // isValid takes the result of fromJsonValue as it is, even when that conversion fails.
    void read(const QJsonObject &json, QLatin1String key)
    {
        const QJsonValue v = json.value(key);
        isValid = TavrinEXCloud::fromJsonValue(value, v);
        isSet = isValid && !v.isNull();
    }
    // Fields never set produce no key, so only the keys read back are written.
    void write(QJsonObject &json, QLatin1String key) const
    {
        if (isSet)
            json.insert(key, TavrinEXCloud::toJsonValue(value));
    }
};

struct HandPatient
{
    HandField<QString> id, firstName, lastName, sex, mobile, email, address, medicare, dva;
    HandField<qint32> age, adherenceLevel, loyaltyLevel, leakedScripts, totalScripts;

    // One list of fourteen key–field pairs serves both reading and writing, so a key added here is
    // read and written alike; visiting order only affects insertion order, not the keys written.
    template <typename Visit>
    void each(Visit visit)
    {
        visit(id, "id");
        visit(firstName, "first_name");
        visit(lastName, "last_name");
        visit(age, "age");
        visit(sex, "sex");
        visit(mobile, "mobile");
        visit(email, "email");
        visit(address, "address");
        visit(medicare, "medicare");
        visit(dva, "dva");
        visit(adherenceLevel, "adherence_level");
        visit(loyaltyLevel, "loyalty_level");
        visit(leakedScripts, "leaked_scripts");
        visit(totalScripts, "total_scripts");
    }
};

// Appends exactly two phases, read seconds then write seconds, which bestOf requires. Returns
// whether the written text has the input's size, a cheap check that nothing was lost.
bool handReadAndWrite(const QString &text, QVector<double> &phases)
{
    QElapsedTimer timer;
    timer.start();
    QList<HandPatient> patients;
    HandField<qint32> page, pages, total;
    {
        const QJsonObject reply = QJsonDocument::fromJson(text.toUtf8()).object();
        const QJsonArray array = reply.value(QLatin1String("patient_list")).toArray();
        patients.reserve(array.size());
        for (const QJsonValue element : array) {
            // Each patient is appended default-built and filled in place through last(), so no
            // filled HandPatient is copied into the list.
            patients.append(HandPatient());
            const QJsonObject object = element.toObject();
            patients.last().each([&](auto &field, const char *key) { field.read(object, QLatin1String(key)); });
        }
        page.read(reply, QLatin1String("page_number"));
        pages.read(reply, QLatin1String("pages"));
        total.read(reply, QLatin1String("total_patients"));
    }
    phases << timer.nsecsElapsed() / 1e9;

    timer.restart();
    QJsonArray written;
    for (HandPatient &patient : patients) {
        QJsonObject object;
        patient.each([&](const auto &field, const char *key) { field.write(object, QLatin1String(key)); });
        written.append(object);
    }
    // The page fields go in only when they were read as set, mirroring the generated writer.
    QJsonObject out{{"patient_list", written}};
    page.write(out, QLatin1String("page_number"));
    pages.write(out, QLatin1String("pages"));
    total.write(out, QLatin1String("total_patients"));
    const QString json = QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Indented));
    phases << timer.nsecsElapsed() / 1e9;
    return json.size() == text.size();
}

// Besides the size check, the generated reply must hold all patientCount patients, so a reply that
// parsed to nothing fails.
bool generatedReadAndWrite(const QString &text, QVector<double> &phases)
{
    QElapsedTimer timer;
    timer.start();
    TavrinEXCloud::TVXC_Post_patient_list_200_response reply;
    reply.fromJson(text);
    phases << timer.nsecsElapsed() / 1e9;
    timer.restart();
    const QString json = reply.asJson();
    phases << timer.nsecsElapsed() / 1e9;
    return json.size() == text.size() && reply.getPatientList().size() == patientCount;
}

// The floor for the same text: parse to a QJsonDocument and write it again, with no field
// conversion.
bool plainParseAndWrite(const QString &text, QVector<double> &phases)
{
    QElapsedTimer timer;
    timer.start();
    const QJsonDocument document = QJsonDocument::fromJson(text.toUtf8());
    phases << timer.nsecsElapsed() / 1e9;
    timer.restart();
    const QString json = QString::fromUtf8(document.toJson(QJsonDocument::Indented));
    phases << timer.nsecsElapsed() / 1e9;
    return json.size() == text.size();
}

// Times reading every script into the generated model and then building each script's object. The
// write phase builds objects but serialises no text. With patientCount of 100000, the check asks
// for 8,400,000 keys, that is every one of the 84 keys present in every script written back.
bool partnerReadAndWrite(const QByteArray &body, QVector<double> &phases)
{
    using Script = DoraVarezoreDuvu::DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script;
    QElapsedTimer timer;
    timer.start();
    QList<Script> scripts;
    {
        const QJsonArray array = QJsonDocument::fromJson(body).array();
        scripts.reserve(array.size());
        for (const QJsonValue element : array) {
            scripts.append(Script());
            scripts.last().fromJsonObject(element.toObject());
        }
    }
    phases << timer.nsecsElapsed() / 1e9;
    timer.restart();
    qint64 keys = 0;
    for (const Script &script : scripts)
        keys += script.asJsonObject().size();
    phases << timer.nsecsElapsed() / 1e9;
    return scripts.size() == patientCount && keys == qint64(patientCount) * 84;
}

// Visits every member the way a reader must: its key and its value as the
// type it holds.
bool partnerPlainVisit(const QByteArray &body, QVector<double> &phases)
{
    QElapsedTimer timer;
    timer.start();
    const QJsonArray array = QJsonDocument::fromJson(body).array();
    qint64 members = 0;
    double sum = 0;
    for (const QJsonValue element : array) {
        const QJsonObject object = element.toObject();
        for (auto it = object.begin(); it != object.end(); ++it) {
            ++members;
            const QJsonValue value = it.value();
            // Numbers add their value and any other member adds its string size plus key size, so
            // the sum check at the end depends on every value read.
            sum += value.isDouble() ? value.toDouble() : double(value.toString().size() + it.key().size());
        }
    }
    phases << timer.nsecsElapsed() / 1e9 << 0.0;
    return members == qint64(patientCount) * 84 && sum > 0;
}

// The best of a few runs, each in a child of its own: the machine is
// shared, and the least disturbed run tells the cost of the work.
struct Best
{
    // The measurement of the run with the lowest read + write.
    Measurement run;
    double read = 0;
    double write = 0;
    // Cleared by the first failed run or a run whose phases are not exactly two; later runs are
    // then not made.
    bool ok = true;

    double total() const { return read + write; }
};

// Runs work in a child runs times and keeps the run with the smallest read + write; the first run
// is always taken. For totals 1.2, 0.9 and 1.0 s the second run is kept, with its own measurement.
Best bestOf(int runs, const std::function<bool(QVector<double> &)> &work)
{
    Best best;
    for (int i = 0; i < runs; ++i) {
        QVector<double> phases;
        const Measurement m = measureInChild(work, &phases);
        best.ok = best.ok && m.ok && phases.size() == 2;
        if (!best.ok)
            break;
        if (i == 0 || phases[0] + phases[1] < best.total()) {
            best.run = m;
            best.read = phases[0];
            best.write = phases[1];
        }
    }
    // The kept measurement carries the overall outcome, so printRow shows a failure even if the
    // kept run itself succeeded.
    best.run.ok = best.ok;
    return best;
}

void printBest(const char *name, const Best &best)
{
    printRow(name, best.run);
    std::printf("  %-44s read %7.3f s, write %7.3f s\n", "", best.read, best.write);
}

// Generation of every cloud set into a scratch folder, then a compile of
// each generated source with the library's own flags, one after another.
void generateAndCompile()
{
    // The scratch folder and everything generated and compiled in it go when dir leaves scope at
    // the end of this function.
    QTemporaryDir dir;
    const QDir descriptions(QStringLiteral(TAVRIN_SOURCE_DIR "/cloud/models"));
    QStringList sets;
    QStringList generate{QStringLiteral(TAVRIN_MODELGEN), QStringLiteral("models"),
                         QStringLiteral("--out"), dir.path()};
    // Each description's complete base name names its set: the compile step below expects that
    // set's source as <set>.cpp in the output folder, and each description path is also passed to
    // the single modelgen call.
    for (const QFileInfo &description : descriptions.entryInfoList({QStringLiteral("*.json")}, QDir::Files)) {
        sets << description.completeBaseName();
        generate << description.filePath();
    }
    // A single modelgen call generates all sets, so this row is the time for all of them together.
    const Measurement generated = measureCommand(generate, QStringLiteral("/dev/null"));
    printRow("modelgen, all cloud sets", generated);

    // The leading @ hands the compiler a file of arguments rather than the arguments themselves.
    const QString flags = QStringLiteral("@" TAVRIN_CLOUD_COMPILE_FLAGS);
    double compileSeconds = 0;
    for (const QString &set : sets) {
        const QString source = QDir(dir.path()).filePath(set + QStringLiteral(".cpp"));
        const Measurement m = measureCommand({QStringLiteral(TAVRIN_CXX), flags, QStringLiteral("-c"), source,
                                              QStringLiteral("-o"), source + QStringLiteral(".o")},
                                             QStringLiteral("/dev/null"));
        printRow(qPrintable(QStringLiteral("compile %1.cpp").arg(set)), m);
        // Compiles run one after another, so their seconds add up to the sequential total printed
        // below.
        compileSeconds += m.seconds;
    }
    std::printf("  %-44s %9.3f s\n", "compile, all cloud sets one after another", compileSeconds);

    // What any source pays for the same Qt headers, whatever it defines.
    const QString floor = QDir(dir.path()).filePath(QStringLiteral("floor.cpp"));
    QFile file(floor);
    if (file.open(QIODevice::WriteOnly))
        file.write("#include \"responses.h\"\n#include <QJsonArray>\n#include <QJsonDocument>\n"
                   "#include \"openapi/jsonvalue.h\"\n");
    file.close();
    const Measurement headers = measureCommand(
        {QStringLiteral(TAVRIN_CXX), flags, QStringLiteral("-c"), floor, QStringLiteral("-o"), floor + ".o"},
        QStringLiteral("/dev/null"));
    printRow("reference: one source of the headers only", headers);
    // The header-only compile is scaled by the number of sets: with 4 sets taking 8 s in all and a
    // header-only source taking 1.5 s, the ratio is 8 / 6 ≈ 1.3, the part of the compile beyond
    // the shared headers.
    printRatio("compile, all sets / as many header-only sources", compileSeconds,
               sets.size() * headers.seconds);
}

} // namespace

int main()
{
    std::printf("bench_models: patient-list reply of %d patients\n", patientCount);
    // Built once in the parent; each child's work reads this same text through the lambdas'
    // captures.
    const QString text = patientListReply();
    std::printf("  reply text: %.1f MB of UTF-8\n", text.toUtf8().size() / 1e6);

    // A child that does nothing: its peak is subtracted from every peak below, leaving only what
    // the work itself added.
    const Measurement idle = measureInChild([] { return true; });
    const int runs = 5;
    // The same number of runs for each contender, so each row is a best of five.
    const Best generated = bestOf(runs, [&](QVector<double> &p) { return generatedReadAndWrite(text, p); });
    const Best plain = bestOf(runs, [&](QVector<double> &p) { return plainParseAndWrite(text, p); });
    const Best hand = bestOf(runs, [&](QVector<double> &p) { return handReadAndWrite(text, p); });

    std::printf("  best of %d runs each\n", runs);
    printRow("child that does nothing (memory floor)", idle);
    printBest("generated models: fromJson + asJson", generated);
    printBest("reference: QJsonDocument parse + write", plain);
    printBest("reference: hand-written reader + writer", hand);
    printRatio("generated / plain QJsonDocument", generated.total(), plain.total());
    printRatio("generated / hand-written", generated.total(), hand.total());
    // Peaks are in KiB; each ratio compares only what each run added above the idle child.
    printRatio("peak above floor, generated / plain",
               double(generated.run.peakKiB - idle.peakKiB), double(plain.run.peakKiB - idle.peakKiB));
    printRatio("peak above floor, generated / hand-written",
               double(generated.run.peakKiB - idle.peakKiB), double(hand.run.peakKiB - idle.peakKiB));

    generateAndCompile();

    // The history has as many scripts as the patient list has patients, which partnerReadAndWrite
    // and partnerPlainVisit both check against patientCount.
    const QByteArray history = DvdReplies::nxtHistory(patientCount);
    std::printf("\npartner set: NXT script history of %d scripts, 84 keys each, %.1f MB\n", patientCount,
                history.size() / 1e6);
    const Best partner = bestOf(runs, [&](QVector<double> &p) { return partnerReadAndWrite(history, p); });
    const Best visit = bestOf(runs, [&](QVector<double> &p) { return partnerPlainVisit(history, p); });
    printBest("generated models: read + asJsonObject", partner);
    printBest("reference: QJsonDocument parse, every member", visit);
    printRatio("generated / plain visit", partner.total(), visit.total());
    printRatio("peak above floor, generated / plain visit",
               double(partner.run.peakKiB - idle.peakKiB), double(visit.run.peakKiB - idle.peakKiB));
    // Exits with 1 when any of the five contenders failed a run, so a broken round trip fails the
    // benchmark as well as being printed.
    return generated.ok && plain.ok && hand.ok && partner.ok && visit.ok ? 0 : 1;
}
