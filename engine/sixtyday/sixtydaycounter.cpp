/*
 * Tallies dispensed scripts for the 60-day statistics and turns the tallies into the cloud's guild
 * stats. count skips deleted and repeated script numbers, numbers each patient by a packed key of
 * identity fields, and numbers each dispensing day. It then adds the script to the totals and, for
 * each of the two lists holding its PBS code, to that list's tally and its age, ATC level-2 and MP
 * breakdowns. note records (table, patient) pairs and (table-patient, day) pairs in KeyNumbers. A
 * table's patient count is therefore its distinct patients, and its visits are distinct
 * patient-days.
 */
#include "sixtyday/sixtydaycounter.h"

#include "cloudmodels/guild.h"
#include "records/integrationitem.h"

#include <tuple>

using TavrinEXCloud::TVXC_GuildCategory;
using TavrinEXCloud::TVXC_GuildStats;
using TavrinEXCloud::TVXC_GuildTranchStats;
using TavrinEXCloud::TVXC_GuildTranchStats_age;
using TavrinEXCloud::TVXC_GuildTranchStats_sex;
using TavrinEXCloud::TVXC_GuildTranchStats_sex_male;

namespace {

enum class Sex { Male, Female, Other };

// Matching ignores case: "M", "Male" and "f" match, while anything else, empty text included, is
// Other.
Sex sexOf(const QString &text)
{
    const QString sex = text.toLower();
    if (sex == QLatin1String("male") || sex == QLatin1String("m"))
        return Sex::Male;
    if (sex == QLatin1String("female") || sex == QLatin1String("f"))
        return Sex::Female;
    return Sex::Other;
}

QList<TVXC_GuildCategory> categories(const QMap<QString, CategoryTally> &breakdown)
{
    // QMap orders its keys by UTF-16 code unit, as the cloud expects.
    QList<TVXC_GuildCategory> list;
    for (const CategoryTally &c : breakdown) {
        TVXC_GuildCategory category;
        category.setName(c.name);
        category.setScripts(c.scripts);
        category.setPatients(c.patients);
        category.setRevenue(c.revenue);
        category.setValidSexPatients(c.validSexPatients);
        category.setMalePatients(c.malePatients);
        category.setFemalePatients(c.femalePatients);
        category.setShortageScripts(c.shortageScripts);
        category.setShortagePatients(c.shortagePatients);
        category.setVisits(c.visits);
        list << category;
    }
    return list;
}

TVXC_GuildTranchStats_age breakdown(int validScripts, int validPatients, const QMap<QString, CategoryTally> &list)
{
    TVXC_GuildTranchStats_age age;
    age.setValidScripts(validScripts);
    age.setValidPatients(validPatients);
    age.setCategoryList(categories(list));
    return age;
}

TVXC_GuildTranchStats_sex_male sexCounts(int scripts, int patients, double revenue, int visits)
{
    TVXC_GuildTranchStats_sex_male counts;
    counts.setScripts(scripts);
    counts.setPatients(patients);
    counts.setRevenue(revenue);
    counts.setVisits(visits);
    return counts;
}

} // namespace

PatientIdentity PatientIdentity::of(const IntegrationItem &s)
{
    return PatientIdentity{s.patientFirstName(),   s.patientLastName(),    s.patientDateOfBirth(),
                           s.patientSex(),         s.patientAddress(),     s.patientCity(),
                           s.patientPostCode(),    s.patientState(),       s.patientEmail(),
                           s.patientPhoneNumber(), s.patientMobileNumber(), s.patientMedicareNumber(),
                           s.patientMedicareCardPosition()};
}

namespace {

auto tied(const PatientIdentity &p)
{
    return std::tie(p.firstName, p.lastName, p.dateOfBirth, p.sex, p.address, p.city, p.postCode, p.state, p.email,
                    p.phoneNumber, p.mobileNumber, p.medicareNumber, p.medicareCardPosition);
}

} // namespace

bool PatientIdentity::operator<(const PatientIdentity &other) const
{
    return tied(*this) < tied(other);
}

bool PatientIdentity::operator==(const PatientIdentity &other) const
{
    return tied(*this) == tied(other);
}

// Each text field is written as its length in two units (high 16 bits, then low) followed by its
// units, so field boundaries cannot blur. For example, ("ab","c") gives 0,2,a,b,0,1,c while
// ("a","bc") gives 0,1,a,0,2,b,c. The date comes last as four 16-bit units, low first.
QString PatientIdentity::key() const
{
    QString key;
    const auto add = [&key](const QString &field) {
        const quint32 length = quint32(field.size());
        key += QChar(ushort(length >> 16));
        key += QChar(ushort(length & 0xffff));
        key += field;
    };
    for (const QString *field : {&firstName, &lastName, &sex, &address, &city, &postCode, &state, &email,
                                 &phoneNumber, &mobileNumber, &medicareNumber, &medicareCardPosition})
        add(*field);
    // Every invalid date is the same date, as QDate compares them.
    const quint64 day = dateOfBirth.isValid() ? quint64(dateOfBirth.toJulianDay()) : ~quint64(0);
    for (int shift = 0; shift < 64; shift += 16)
        key += QChar(ushort(day >> shift));
    return key;
}

// Pass 0 holds the full list and pass 1 the first-tranche list; each has its own table for its
// tally's patients and visits.
SixtyDayCounter::SixtyDayCounter(DrugInformationMap fullList, DrugInformationMap firstTrancheList,
                                 const QDate &today)
    : m_today(today)
{
    m_passes[0].list = std::move(fullList);
    m_passes[1].list = std::move(firstTrancheList);
    m_passes[0].table = firstPassTable;
    m_passes[1].table = firstPassTable + 1;
}

// Age is counted in whole years, one less when today's month and day come before the birthday's.
// Ages 0 to 99 fall in five-year bands, so 37 gives "35-39 years". Ages 100 to 120 give "100+
// years", and a negative age or one over 120 gives "Unknown".
QString SixtyDayCounter::ageBand(const QDate &birth, const QDate &today)
{
    int age = today.year() - birth.year();
    if (today.month() < birth.month() || (today.month() == birth.month() && today.day() < birth.day()))
        --age;
    if (age < 0 || age > 120)
        return QStringLiteral("Unknown");
    if (age >= 100)
        return QStringLiteral("100+ years");
    const int low = age / 5 * 5;
    return QStringLiteral("%1-%2 years").arg(low).arg(low + 4);
}

// The visit key uses the number of the (table, patient) pair, so one patient-day counts once in
// each table where it occurs.
SixtyDayCounter::Seen SixtyDayCounter::note(quint32 table, quint32 patient, quint32 day)
{
    const auto pair = m_tablePatients.insert(quint64(table) << 32 | patient);
    return Seen{pair.second, m_visits.insert(quint64(pair.first) << 32 | day).second};
}

// True only the first time this patient has a short-supply script in the table.
bool SixtyDayCounter::firstShortage(quint32 table, quint32 patient)
{
    return m_shortagePatients.insert(quint64(table) << 32 | patient).second;
}

void SixtyDayCounter::count(const IntegrationItem &script)
{
    // A deleted script's number is not remembered: a later one that is not
    // deleted still counts.
    if (script.isDeleted() || !m_scriptNumbers.insert(script.scriptNumber()).second)
        return;
    // Scripts with identical identity fields share one patient number across every table.
    const PatientIdentity identity = PatientIdentity::of(script);
    const quint32 patient = m_patients.insert(identity.key()).first;
    // An invalid date has the one Julian day all invalid dates share.
    const qint64 julian = script.dispensedDate().date().toJulianDay();
    // Days are numbered in first-seen order, and that number rather than the Julian day goes into
    // the 32-bit half of visit keys.
    auto day = m_days.constFind(julian);
    if (day == m_days.constEnd())
        day = m_days.insert(julian, quint32(m_days.size()));
    // The totals are counted once, in pass 0, whether or not any list has the code. Each pass then
    // counts the script only when its own list has the PBS code.
    for (int i = 0; i < 2; ++i) {
        Pass &pass = m_passes[i];
        if (i == 0) {
            ++m_totalScripts;
            const Seen seen = note(allTable, patient, *day);
            m_totalPatients += seen.newPatient;
            m_totalVisits += seen.newVisit;
        }
        const auto drug = pass.list.constFind(script.pbsItemCode());
        if (drug != pass.list.constEnd())
            countInTally(pass, patient, identity, *day, *drug);
    }
}

void SixtyDayCounter::countInTally(Pass &pass, quint32 patient, const PatientIdentity &identity, quint32 day,
                                   const DrugInformation &drug)
{
    // A second script for the same patient on the same day adds to scripts and revenue here but
    // not to patients or visits.
    TranchTally &t = pass.tally;
    const Seen seen = note(pass.table, patient, day);
    if (drug.SHORT_SUPPLY) {
        ++t.shortageScripts;
        // A separate set is used, so a patient whose earlier scripts here were not short-supply
        // still counts once at their first short-supply script.
        t.shortagePatients += firstShortage(pass.table, patient);
    }
    ++t.scripts;
    t.patients += seen.newPatient;
    t.revenue += drug.REVENUE;
    t.visits += seen.newVisit;

    // Scripts whose sex is not recognised stay in the tally's totals but are missing from both sex
    // splits and from sexValid.
    switch (sexOf(identity.sex)) {
    case Sex::Male:
        ++t.maleScripts;
        ++t.sexValidScripts;
        t.malePatients += seen.newPatient;
        t.sexValidPatients += seen.newPatient;
        t.maleRevenue += drug.REVENUE;
        t.maleVisits += seen.newVisit;
        break;
    case Sex::Female:
        ++t.femaleScripts;
        ++t.sexValidScripts;
        t.femalePatients += seen.newPatient;
        t.sexValidPatients += seen.newPatient;
        t.femaleRevenue += drug.REVENUE;
        t.femaleVisits += seen.newVisit;
        break;
    case Sex::Other:
        break;
    }
    // Age is measured to m_today, fixed at construction; a script with no valid birth date is left
    // out of the age breakdown.
    if (identity.dateOfBirth.isValid()) {
        ++t.ageValidScripts;
        t.ageValidPatients += seen.newPatient;
        countInCategory(pass, t.ageCategories, ageBand(identity.dateOfBirth, m_today), patient, identity.sex, day,
                        drug);
    }
    // A drug with no ATC level-2 or MP description is left out of that breakdown and its valid
    // counts.
    if (!drug.ATC_LVL2_DESC.isEmpty()) {
        ++t.atcValidScripts;
        t.atcValidPatients += seen.newPatient;
        countInCategory(pass, t.atcCategories, drug.ATC_LVL2_DESC, patient, identity.sex, day, drug);
    }
    if (!drug.MP_PT.isEmpty()) {
        ++t.mpValidScripts;
        t.mpValidPatients += seen.newPatient;
        countInCategory(pass, t.mpCategories, drug.MP_PT, patient, identity.sex, day, drug);
    }
}

void SixtyDayCounter::countInCategory(Pass &pass, QMap<QString, CategoryTally> &breakdown, const QString &name,
                                      quint32 patient, const QString &sex, quint32 day, const DrugInformation &drug)
{
    // The first script under a name creates its entry.
    CategoryTally &c = breakdown[name];
    c.name = name;
    // The category tables are shared by the list's three breakdowns: a
    // category is found by its name alone.
    auto table = pass.categoryTables.constFind(name);
    // A new name takes the next table number from m_tables, shared with later category tables of
    // this counter.
    if (table == pass.categoryTables.constEnd())
        table = pass.categoryTables.insert(name, m_tables++);
    const Seen seen = note(*table, patient, day);
    ++c.scripts;
    // The sex split counts patients only, at their first script in this category's table.
    if (seen.newPatient) {
        ++c.patients;
        const Sex s = sexOf(sex);
        if (s != Sex::Other) {
            ++c.validSexPatients;
            ++(s == Sex::Male ? c.malePatients : c.femalePatients);
        }
    }
    c.visits += seen.newVisit;
    c.revenue += drug.REVENUE;
    if (drug.SHORT_SUPPLY) {
        ++c.shortageScripts;
        c.shortagePatients += firstShortage(*table, patient);
    }
}

// Copies a tally into the cloud model field by field. The age, ATC level-2 and MP breakdowns each
// carry their valid counts and their category list in name order.
TVXC_GuildTranchStats buildGuildTranchStats(const TranchTally &t, const QString &tranch)
{
    TVXC_GuildTranchStats stats;
    stats.setAffectedScripts(t.scripts);
    stats.setAffectedPatients(t.patients);
    stats.setAffectedVisits(t.visits);
    stats.setAffectedRevenue(t.revenue);
    stats.setAffectedShortageScripts(t.shortageScripts);
    stats.setAffectedShortagePatients(t.shortagePatients);
    TVXC_GuildTranchStats_sex sex;
    sex.setValidScripts(t.sexValidScripts);
    sex.setValidPatients(t.sexValidPatients);
    sex.setMale(sexCounts(t.maleScripts, t.malePatients, t.maleRevenue, t.maleVisits));
    sex.setFemale(sexCounts(t.femaleScripts, t.femalePatients, t.femaleRevenue, t.femaleVisits));
    stats.setSex(sex);
    stats.setAge(breakdown(t.ageValidScripts, t.ageValidPatients, t.ageCategories));
    stats.setAtcLvl2(breakdown(t.atcValidScripts, t.atcValidPatients, t.atcCategories));
    stats.setMpPt(breakdown(t.mpValidScripts, t.mpValidPatients, t.mpCategories));
    stats.setTranch(tranch);
    return stats;
}

// Tranch "all" holds the full list's tally and "1" the first-tranche list's; override is set to
// true on every result.
TVXC_GuildStats SixtyDayCounter::guildStats() const
{
    TVXC_GuildStats stats;
    stats.setTotalScripts(m_totalScripts);
    stats.setTotalPatients(m_totalPatients);
    stats.setTotalVisits(m_totalVisits);
    stats.setGuildTranchStats({buildGuildTranchStats(fullTally(), QStringLiteral("all")),
                               buildGuildTranchStats(firstTrancheTally(), QStringLiteral("1"))});
    stats.setOverride(true);
    return stats;
}
