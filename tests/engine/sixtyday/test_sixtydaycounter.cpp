/*
 * Tests three things with hand-made records and fixed dates: loading medicine lists through
 * IntegrationHandler::getDrugInformationMap, counting scripts into SixtyDayCounter's totals and
 * its two tranche tallies, and the guild statistics JSON that the counts become. Script holds the
 * few fields a test varies, and item() turns one into an IntegrationItem. row() and mapOf() build
 * list entries, either as JSON for the loader or as a ready DrugInformationMap for the counter.
 * The log capture is installed once and cleared before each test function, so message checks see
 * only that test's lines. Each test builds its own counter from counter(), so counts never carry
 * over from one case to the next.
 */
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "records/integrationitem.h"
#include "sixtyday/druginformation.h"
#include "sixtyday/sixtydaycounter.h"

#include "cloudmodels/guild.h"
#include "logcapture.h"
#include "testenvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

// Every age is measured on this date, so "born tomorrow" means 2024-06-16, and a birth on
// 2019-06-15 turns five on it.
const QDate today(2024, 6, 15);

// A script with the fields the calculator reads; the rest left empty.
struct Script
{
    // This is the only field without a default, and brace initialisation such as Script{"S1"} sets
    // it. Scripts differing only in number therefore belong to one patient on one day.
    QString number;
    // 8189B is on both lists that counter() builds, so a default script counts in the totals, the
    // full tally and the first-tranche tally.
    QString pbs = "8189B";
    QString first = "Ann";
    QString last = "Smith";
    QDate birth = QDate(1980, 1, 1);
    QString sex = "F";
    // With the patient, the dispense date separates visits: two scripts of one patient on this
    // date make a single visit.
    QDate dispensed = QDate(2024, 3, 1);
    bool deleted = false;
};

// The script number is passed both as the first and the last argument. The dispense time is fixed
// at 10:00 on the script's date, and every other argument is a constant.
std::unique_ptr<IntegrationItem> item(const Script &s)
{
    auto script = std::make_unique<IntegrationItem>(
        s.number, s.first, s.last, s.birth, s.sex, "1 High St", "Ryde", "2112", "NSW", "", "", "", "2951", "1",
        "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", QDate(), "", "", "", "", 0,
        QDateTime(s.dispensed, QTime(10, 0)), "", "", 1.0, s.number);
    // The PBS code and the deleted flag are set after construction through setters rather than
    // through the constructor.
    script->setPbsItemCode(s.pbs);
    script->setIsDeleted(s.deleted);
    return script;
}

// TPP is given as a number and MP as null, so loader tests see non-string values converted.
// revenue is a QJsonValue so that a null can be passed. atc2 and mp default to 8189B's real
// values.
QJsonObject row(const QString &code, const QString &brand, const QJsonValue &revenue, bool shortSupply,
                const QString &atc2 = "Drugs Used In Diabetes", const QString &mp = "acarbose")
{
    return {{"PBS_CODE", code},   {"BRAND_NAME", brand}, {"TPP", 1234567890}, {"MP", QJsonValue()},
            {"MP_PT", mp},        {"ATC_LVL2_DESC", atc2}, {"REVENUE", revenue}, {"SHORT_SUPPLY", shortSupply}};
}

DrugInformationMap mapOf(const QList<QJsonObject> &rows)
{
    DrugInformationMap map;
    for (const QJsonObject &r : rows) {
        DrugInformation d;
        d.PBS_CODE = r.value("PBS_CODE").toString();
        d.REVENUE = r.value("REVENUE").toDouble();
        d.SHORT_SUPPLY = r.value("SHORT_SUPPLY").toBool();
        d.ATC_LVL2_DESC = r.value("ATC_LVL2_DESC").toString();
        d.MP_PT = r.value("MP_PT").toString();
        map.insert(d.PBS_CODE, d);
    }
    return map;
}

} // namespace

// Needed so that QList<Script> can be a QTest data column.
Q_DECLARE_METATYPE(QList<Script>)

// The medicine lists, the counting of scripts against them and the guild
// statistics they become, over hand-made records.
class TestSixtyDayCounter : public QObject
{
    Q_OBJECT

    std::unique_ptr<LogCapture> log;
    // Holds every list file for the whole run and is removed with the test object.
    QTemporaryDir dir;

    QString listFile(const QByteArray &content)
    {
        // The static counter gives each call a new name (list1.json, list2.json and so on), so one
        // test never overwrites another's file.
        static int n = 0;
        const QString path = dir.filePath(QString("list%1.json").arg(++n));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        // The QFile closes on scope exit, after the return value is made. Nothing checks whether
        // open or write succeeded.
        return path;
    }

    // Full list: 8189B (12.5, not short) and 9999X (3.0, short, no ATC/MP);
    // first tranche: 8189B with its own revenue 20.0 and short supply.
    static SixtyDayCounter counter()
    {
        // 9999X has empty ATC and MP texts. The first tranche's revenue of 20.0 against the full
        // list's 12.5 shows which list's values each tally used.
        return SixtyDayCounter(mapOf({row("8189B", "A", 12.5, false), row("9999X", "B", 3.0, true, "", "")}),
                               mapOf({row("8189B", "A", 20.0, true)}), today);
    }

private slots:
    void initTestCase()
    {
        log = std::make_unique<LogCapture>();
        // Routes Qt messages through the logger, so the loader's messages reach the LogCapture.
        qInstallMessageHandler(Logger::loggerMessageHandler);
    }

    void init() { log->clear(); }

    void mapOfAList()
    {
        // Five entries: 8189B with a null revenue, a second 8189B, an empty code, a non-object,
        // and 1111A with its values in the wrong types. Only 8189B and 1111A survive.
        const QJsonArray rows{row("8189B", "Acarbose Mylan", QJsonValue(), false),
                              row("8189B", "Second brand", 9.0, true),
                              row("", "No code", 1.0, false),
                              QJsonValue("not an object"),
                              QJsonObject{{"PBS_CODE", "1111A"}, {"BRAND_NAME", 5}, {"REVENUE", "7"},
                                          {"SHORT_SUPPLY", "true"}, {"MP", 42.5}}};
        const DrugInformationMap map =
            IntegrationHandler::getDrugInformationMap(listFile(QJsonDocument(rows).toJson()));
        QCOMPARE(map.size(), 2);
        const DrugInformation first = map.value("8189B");
        QCOMPARE(first.BRAND_NAME, QString("Acarbose Mylan"));   // the first row is kept
        QCOMPARE(first.REVENUE, 0.0);                             // null
        QCOMPARE(first.TPP, QString("1234567890"));               // a number as decimal text
        QCOMPARE(first.MP, QString());
        const DrugInformation odd = map.value("1111A");
        // A number where text is expected gives empty text, and strings are not parsed: "7" gives
        // 0 and "true" gives false. A number read as text is formatted instead, as 42.5 becomes
        // "42.5".
        QCOMPARE(odd.BRAND_NAME, QString());
        QCOMPARE(odd.REVENUE, 0.0);
        QCOMPARE(odd.SHORT_SUPPLY, false);
        QCOMPARE(odd.MP, QString("42.5"));
        const QStringList duplicates = log->lines().filter("Duplicate PBS Code: ");
        // Three such lines are expected, and the first names the second 8189B row with its brand.
        QCOMPARE(duplicates.size(), 3);
        QVERIFY(duplicates.first().endsWith("Duplicate PBS Code:  \"8189B\" \"Second brand\""));
    }

    void unreadableLists_data()
    {
        QTest::addColumn<QString>("which");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing") << "missing" << "Error: ";
        QTest::newRow("not JSON") << "garbage" << "Json Document Parse Failed.";
        // An object instead of an array must also give an empty map, and an empty message skips
        // the log check.
        QTest::newRow("not an array") << "object" << "";
    }

    void unreadableLists()
    {
        QFETCH(QString, which);
        QFETCH(QString, message);
        // The garbage case is JSON cut off mid-object.
        const QString path = which == "missing" ? dir.filePath("absent.json")
                             : which == "garbage" ? listFile("[{\"PBS_CODE\": ")
                                                  : listFile("{\"PBS_CODE\": \"8189B\"}");
        QVERIFY(IntegrationHandler::getDrugInformationMap(path).isEmpty());
        if (!message.isEmpty())
            QVERIFY2(log->contains("IntegrationHandler::getDrugInformationMap " + message), qPrintable(log->text()));
    }

    // What the maker's lists meet as well as the shipped samples.
    void shippedListsKeepTheFormat()
    {
        // Each row must hold exactly this set of 22 keys, no more and no fewer.
        const QStringList keys{"PBS_CODE", "BRAND_NAME", "TPP", "TPP_PT", "MP", "MP_PT", "ATC", "ATC_DESC",
                               "ATC_LVL1", "ATC_LVL1_DESC", "ATC_LVL2", "ATC_LVL2_DESC", "ATC_LVL3",
                               "ATC_LVL3_DESC", "PBS_ARTGID", "TPP_ARTGID", "COST2P", "COST", "DISPENSING_FEE",
                               "AHI_FEE", "REVENUE", "SHORT_SUPPLY"};
        QSet<QString> fullCodes;
        QStringList firstCodes;
        for (const char *name : {"60days_drugs.json", "60days_drugs_tranch_1.json"}) {
            QFile file(QStringLiteral(TAVRIN_DRUG_LISTS "/") + name);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const QByteArray bytes = file.readAll();
            const QJsonDocument document = QJsonDocument::fromJson(bytes);
            QVERIFY(document.isArray());
            QVERIFY(!document.array().isEmpty());
            for (const QJsonValue &value : document.array()) {
                QVERIFY(value.isObject());
                const QJsonObject r = value.toObject();
                const QStringList rowKeys = r.keys();
                QCOMPARE(QSet<QString>(rowKeys.begin(), rowKeys.end()), QSet<QString>(keys.begin(), keys.end()));
                const QJsonValue revenue = r.value("REVENUE");
                // Revenue must equal the dispensing fee plus the AHI fee. One is added to both
                // sides because qFuzzyCompare cannot match values at or near zero: a zero revenue
                // with zero fees becomes 1 against 1.
                if (!revenue.isNull() && !r.value("DISPENSING_FEE").isNull())
                    QVERIFY(qFuzzyCompare(revenue.toDouble() + 1,
                                          r.value("DISPENSING_FEE").toDouble() + r.value("AHI_FEE").toDouble() + 1));
                (QByteArray(name).contains("tranch") ? static_cast<void>(firstCodes << r.value("PBS_CODE").toString())
                                                     : static_cast<void>(fullCodes << r.value("PBS_CODE").toString()));
            }
            // The keys stand in the lists' order in every row.
            int at = 0;
            // Each key is searched from the place where the previous one was found, and the
            // failure message names the first key that is not found.
            for (const QString &key : keys) {
                const int found = bytes.indexOf("\"" + key.toUtf8() + "\"", at);
                QVERIFY2(found >= 0, qPrintable(key));
                at = found;
            }
        }
        // The tranche's codes must be unique, and each must also be on the full list.
        QCOMPARE(QSet<QString>(firstCodes.begin(), firstCodes.end()).size(), firstCodes.size());
        for (const QString &code : firstCodes)
            QVERIFY(fullCodes.contains(code));
        const DrugInformationMap full =
            IntegrationHandler::getDrugInformationMap(QStringLiteral(TAVRIN_DRUG_LISTS "/60days_drugs.json"));
        // The shipped list must agree with the defaults in row() that counter() and Script rely
        // on.
        QCOMPARE(full.value("8189B").MP_PT, QString("acarbose"));
        QCOMPARE(full.value("8189B").ATC_LVL2_DESC, QString("Drugs Used In Diabetes"));
    }

    void ageBands_data()
    {
        QTest::addColumn<QDate>("birth");
        QTest::addColumn<QString>("band");
        QTest::newRow("4") << QDate(2020, 1, 1) << "0-4 years";
        QTest::newRow("5") << QDate(2019, 6, 15) << "5-9 years";
        // One day short of the fifth birthday, so still in 0-4.
        QTest::newRow("birthday later this year") << QDate(2019, 6, 16) << "0-4 years";
        QTest::newRow("100") << QDate(1924, 6, 15) << "100+ years";
        // Age 120 is still 100+, and only 121 and above fall to Unknown.
        QTest::newRow("120") << QDate(1904, 1, 1) << "100+ years";
        QTest::newRow("121") << QDate(1903, 1, 1) << "Unknown";
        QTest::newRow("born tomorrow") << QDate(2024, 6, 16) << "Unknown";
    }

    void ageBands()
    {
        QFETCH(QDate, birth);
        QFETCH(QString, band);
        QCOMPARE(SixtyDayCounter::ageBand(birth, today), band);
    }

    void counting_data()
    {
        QTest::addColumn<QList<Script>>("scripts");
        // totals, then the full list's scripts/patients/visits, then the first tranche's
        QTest::addColumn<QList<int>>("expected");
        Script a{"S1"};
        // The nine numbers are the total scripts, patients and visits, then the same three for the
        // full tally, then for the first tranche.
        QTest::newRow("one script") << QList<Script>{a} << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1};
        QTest::newRow("a number seen before") << QList<Script>{a, a} << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1};
        Script deleted = a;
        deleted.deleted = true;
        // Two records with one number count as one script, whatever the first one's deleted flag.
        QTest::newRow("deleted, then not deleted") << QList<Script>{deleted, a} << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1};
        Script empty1{""}, empty2{""};
        empty2.dispensed = QDate(2024, 3, 2);
        // The second empty number counts as already seen, so its other date adds no visit.
        QTest::newRow("empty numbers: the first counts") << QList<Script>{empty1, empty2}
                                                         << QList<int>{1, 1, 1, 1, 1, 1, 1, 1, 1};
        Script sameDay{"S2"};
        QTest::newRow("one patient, one date") << QList<Script>{a, sameDay} << QList<int>{2, 1, 1, 2, 1, 1, 2, 1, 1};
        Script otherDay{"S3"};
        otherDay.dispensed = QDate(2024, 3, 5);
        QTest::newRow("one patient, two dates") << QList<Script>{a, otherDay} << QList<int>{2, 1, 2, 2, 1, 2, 2, 1, 2};
        Script upper{"S4"};
        upper.sex = "f";
        // Sex is compared as written, so "f" and "F" make two patients.
        QTest::newRow("sex in another case: another patient") << QList<Script>{a, upper}
                                                              << QList<int>{2, 2, 2, 2, 2, 2, 2, 2, 2};
        // The identity's fields are told apart even where their texts run together.
        Script runTogether{"S7"};
        runTogether.first = "AnnS";
        runTogether.last = "mith";
        // "Ann"+"Smith" and "AnnS"+"mith" give the same joined text, yet they are expected to be
        // two patients.
        QTest::newRow("fields that run together: another patient") << QList<Script>{a, runTogether}
                                                                   << QList<int>{2, 2, 2, 2, 2, 2, 2, 2, 2};
        Script noBirth1{"S8"}, noBirth2{"S9"};
        noBirth1.birth = noBirth2.birth = QDate();
        // Two invalid birth dates compare equal, so these make one patient.
        QTest::newRow("invalid birth dates: one patient") << QList<Script>{noBirth1, noBirth2}
                                                          << QList<int>{2, 1, 1, 2, 1, 1, 2, 1, 1};
        Script notListed{"S5"};
        notListed.pbs = "0000Z";
        // A code on neither list adds only to the totals.
        QTest::newRow("on neither list: totals only") << QList<Script>{notListed} << QList<int>{1, 1, 1, 0, 0, 0, 0, 0, 0};
        Script fullOnly{"S6"};
        fullOnly.pbs = "9999X";
        QTest::newRow("full list only") << QList<Script>{fullOnly} << QList<int>{1, 1, 1, 1, 1, 1, 0, 0, 0};
    }

    void counting()
    {
        QFETCH(QList<Script>, scripts);
        QFETCH(QList<int>, expected);
        // A fresh counter for each data row, so no earlier row's numbers leak in.
        SixtyDayCounter c = counter();
        for (const Script &s : scripts)
            c.count(*item(s));
        const TranchTally &f = c.fullTally();
        const TranchTally &t = c.firstTrancheTally();
        QCOMPARE((QList<int>{c.totalScripts(), c.totalPatients(), c.totalVisits(), f.scripts, f.patients, f.visits,
                             t.scripts, t.patients, t.visits}),
                 expected);
    }

    // A first-tranche medicine counts in both tallies, each with its own list's values.
    void bothTalliesAndTheirBreakdowns()
    {
        SixtyDayCounter c = counter();
        Script man{"S1"};
        man.sex = "MALE";
        man.first = "Bob";
        Script woman{"S2"};
        Script unknown{"S3"};
        unknown.sex = "U";
        unknown.first = "Cy";
        unknown.birth = QDate(2030, 1, 1);
        Script invalidBirth{"S4"};
        invalidBirth.first = "Di";
        invalidBirth.birth = QDate();
        for (const Script &s : {man, woman, unknown, invalidBirth})
            c.count(*item(s));
        const TranchTally &f = c.fullTally();
        // All four scripts are 8189B, so full revenue is 4 × 12.5 = 50. This tally has no
        // shortage, because the full list marks 8189B as not short.
        QCOMPARE(f.revenue, 4 * 12.5);
        QCOMPARE(f.shortageScripts, 0);
        QCOMPARE(f.maleScripts, 1);
        // "MALE" counts as male. The default "F" covers both the woman and invalidBirth, while "U"
        // counts as neither, leaving three patients of valid sex.
        QCOMPARE(f.femaleScripts, 2);
        QCOMPARE(f.sexValidPatients, 3);
        QCOMPARE(f.ageValidScripts, 3);
        // Ann's default birth of 1980-01-01 makes 44 on the reference date, and the 2030 birth
        // falls to Unknown.
        QCOMPARE(f.ageCategories.keys(), (QStringList{"40-44 years", "Unknown"}));
        QCOMPARE(f.atcCategories.value("Drugs Used In Diabetes").scripts, 4);
        QCOMPARE(f.mpCategories.value("acarbose").malePatients, 1);
        QCOMPARE(f.mpCategories.value("acarbose").femalePatients, 2);
        QCOMPARE(f.mpCategories.value("acarbose").validSexPatients, 3);
        const TranchTally &t = c.firstTrancheTally();
        // The tranche uses its own row: 4 × 20.0 = 80, and all four scripts are short.
        QCOMPARE(t.revenue, 4 * 20.0);
        QCOMPARE(t.shortageScripts, 4);
        QCOMPARE(t.shortagePatients, 4);
        QCOMPARE(t.atcCategories.value("Drugs Used In Diabetes").shortagePatients, 4);
    }

    void theBody()
    {
        SixtyDayCounter c = counter();
        Script young{"S1"};
        young.birth = QDate(2022, 1, 1);
        Script teen{"S2"};
        teen.first = "Tee";
        teen.birth = QDate(2010, 1, 1);
        Script old{"S3"};
        old.first = "Old";
        old.birth = QDate(1920, 1, 1);
        Script adolescent{"S4"};
        adolescent.first = "Ado";
        adolescent.birth = QDate(2007, 1, 1);
        Script future{"S5"};
        future.first = "Fut";
        future.birth = QDate(2025, 1, 1);
        for (const Script &s : {young, teen, old, adolescent, future})
            c.count(*item(s));
        // asJson() gives text, which is parsed back so its fields can be checked.
        const QJsonObject body = QJsonDocument::fromJson(c.guildStats().asJson().toUtf8()).object();
        QCOMPARE(body.value("override").toBool(), true);
        QCOMPARE(body.value("total_scripts").toInt(), 5);
        QVERIFY(!body.contains("pharmacy_name"));
        const QJsonArray tranches = body.value("guild_tranch_stats").toArray();
        QCOMPARE(tranches.size(), 2);
        QCOMPARE(tranches.at(0).toObject().value("tranch").toString(), QString("all"));
        // "all" (the full list) comes first, then tranche "1".
        QCOMPARE(tranches.at(1).toObject().value("tranch").toString(), QString("1"));
        QStringList bands;
        for (const QJsonValue &category : tranches.at(0).toObject().value("age").toObject().value("category_list").toArray())
            bands << category.toObject().value("name").toString();
        // Ages on the reference date are 2, 14, 104 and 17, plus one birth in the future. The
        // bands sort as text, so "100+ years" falls between "10-14" and "15-19".
        QCOMPARE(bands, (QStringList{"0-4 years", "10-14 years", "100+ years", "15-19 years", "Unknown"}));
        const QJsonObject first = tranches.at(0).toObject();
        for (const char *key : {"affected_scripts", "affected_patients", "affected_visits", "affected_revenue",
                                "affected_shortage_scripts", "affected_shortage_patients", "sex", "age", "atc_lvl2",
                                "mp_pt", "tranch"})
            QVERIFY2(first.contains(key), key);
    }

    void emptyRunStillHasBothTranches()
    {
        // With nothing counted, the body still carries both tranche entries and a zero total.
        const QJsonObject body = QJsonDocument::fromJson(counter().guildStats().asJson().toUtf8()).object();
        QCOMPARE(body.value("total_scripts").toInt(), 0);
        QCOMPARE(body.value("guild_tranch_stats").toArray().size(), 2);
    }
};

// The moc include is needed because the Q_OBJECT class is defined in this .cpp file.
TAVRIN_TEST_CORE_MAIN(TestSixtyDayCounter)
#include "test_sixtydaycounter.moc"
