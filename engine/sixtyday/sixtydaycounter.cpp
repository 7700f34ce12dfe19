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

SixtyDayCounter::SixtyDayCounter(DrugInformationMap fullList, DrugInformationMap firstTrancheList,
                                 const QDate &today)
    : m_today(today)
{
    m_passes[0].list = std::move(fullList);
    m_passes[1].list = std::move(firstTrancheList);
}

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

SixtyDayCounter::Seen SixtyDayCounter::note(Patients &table, int patient, const QDate &date)
{
    Seen seen;
    if (!table.seen.contains(patient)) {
        table.seen.insert(patient);
        seen.newPatient = true;
    }
    const quint64 visit = (quint64(quint32(patient)) << 32) | quint32(date.toJulianDay());
    if (!table.visits.contains(visit)) {
        table.visits.insert(visit);
        seen.newVisit = true;
    }
    return seen;
}

void SixtyDayCounter::count(const IntegrationItem &script)
{
    // A deleted script's number is not remembered: a later one that is not
    // deleted still counts.
    if (script.isDeleted() || m_counted.contains(script.scriptNumber()))
        return;
    m_counted.insert(script.scriptNumber());
    const PatientIdentity identity = PatientIdentity::of(script);
    auto known = m_patientNumbers.constFind(identity);
    if (known == m_patientNumbers.constEnd())
        known = m_patientNumbers.insert(identity, m_patientNumbers.size());
    const int patient = *known;
    const QDate date = script.dispensedDate().date();
    for (int i = 0; i < 2; ++i) {
        Pass &pass = m_passes[i];
        if (i == 0) {
            ++m_totalScripts;
            const Seen seen = note(m_allPatients, patient, date);
            m_totalPatients += seen.newPatient;
            m_totalVisits += seen.newVisit;
        }
        const auto drug = pass.list.constFind(script.pbsItemCode());
        if (drug != pass.list.constEnd())
            countInTally(pass, patient, identity, date, *drug);
    }
}

void SixtyDayCounter::countInTally(Pass &pass, int patient, const PatientIdentity &identity, const QDate &date,
                                   const DrugInformation &drug)
{
    TranchTally &t = pass.tally;
    const Seen seen = note(pass.patients, patient, date);
    if (drug.SHORT_SUPPLY) {
        ++t.shortageScripts;
        if (!pass.shortagePatients.contains(patient)) {
            pass.shortagePatients.insert(patient);
            ++t.shortagePatients;
        }
    }
    ++t.scripts;
    t.patients += seen.newPatient;
    t.revenue += drug.REVENUE;
    t.visits += seen.newVisit;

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
    if (identity.dateOfBirth.isValid()) {
        ++t.ageValidScripts;
        t.ageValidPatients += seen.newPatient;
        countInCategory(pass, t.ageCategories, ageBand(identity.dateOfBirth, m_today), patient, identity.sex, date,
                        drug);
    }
    if (!drug.ATC_LVL2_DESC.isEmpty()) {
        ++t.atcValidScripts;
        t.atcValidPatients += seen.newPatient;
        countInCategory(pass, t.atcCategories, drug.ATC_LVL2_DESC, patient, identity.sex, date, drug);
    }
    if (!drug.MP_PT.isEmpty()) {
        ++t.mpValidScripts;
        t.mpValidPatients += seen.newPatient;
        countInCategory(pass, t.mpCategories, drug.MP_PT, patient, identity.sex, date, drug);
    }
}

void SixtyDayCounter::countInCategory(Pass &pass, QMap<QString, CategoryTally> &breakdown, const QString &name,
                                      int patient, const QString &sex, const QDate &date, const DrugInformation &drug)
{
    CategoryTally &c = breakdown[name];
    c.name = name;
    // The category tables are shared by the list's three breakdowns: a
    // category is found by its name alone.
    const Seen seen = note(pass.categoryPatients[name], patient, date);
    ++c.scripts;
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
        QSet<int> &shortage = pass.categoryShortage[name];
        if (!shortage.contains(patient)) {
            shortage.insert(patient);
            ++c.shortagePatients;
        }
    }
}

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
