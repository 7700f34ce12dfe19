#pragma once

#include "sixtyday/densenumbers.h"
#include "sixtyday/druginformation.h"

#include <QDate>
#include <QHash>
#include <QMap>
#include <QString>


class IntegrationItem;

namespace TavrinEXCloud {
class TVXC_GuildStats;
class TVXC_GuildTranchStats;
} // namespace TavrinEXCloud

// The thirteen fields of a script that identify its patient; equal when all
// are equal (texts exactly, PatientSex as delivered).
struct PatientIdentity
{
    QString firstName, lastName;
    QDate dateOfBirth;
    QString sex, address, city, postCode, state, email, phoneNumber, mobileNumber, medicareNumber,
        medicareCardPosition;

    static PatientIdentity of(const IntegrationItem &script);
    // One text per identity, equal exactly when the identities are equal
    // (each field with its length before it).
    QString key() const;
    bool operator<(const PatientIdentity &other) const;
    bool operator==(const PatientIdentity &other) const;
};

// One category of a breakdown (an age band, an ATC level-2 group, a medicine).
struct CategoryTally
{
    QString name;
    int scripts = 0;
    int patients = 0;
    double revenue = 0.0;
    int visits = 0;
    int validSexPatients = 0;
    int malePatients = 0;
    int femalePatients = 0;
    int shortageScripts = 0;
    int shortagePatients = 0;
};

// The counts of one medicine list.
struct TranchTally
{
    int scripts = 0, patients = 0, visits = 0;
    double revenue = 0.0;
    int shortageScripts = 0, shortagePatients = 0;
    int sexValidScripts = 0, sexValidPatients = 0;
    int maleScripts = 0, malePatients = 0;
    double maleRevenue = 0.0;
    int maleVisits = 0;
    int femaleScripts = 0, femalePatients = 0;
    double femaleRevenue = 0.0;
    int femaleVisits = 0;
    int ageValidScripts = 0, ageValidPatients = 0;
    QMap<QString, CategoryTally> ageCategories;
    int atcValidScripts = 0, atcValidPatients = 0;
    QMap<QString, CategoryTally> atcCategories;
    int mpValidScripts = 0, mpValidPatients = 0;
    QMap<QString, CategoryTally> mpCategories;
};

// Counts a year of scripts against the full and the first-tranche list, one
// script at a time, holding only identities, dates and counters. Not
// thread-safe; one run owns one counter.
class SixtyDayCounter
{
public:
    // today: the date ages are taken at.
    SixtyDayCounter(DrugInformationMap fullList, DrugInformationMap firstTrancheList, const QDate &today);

    void count(const IntegrationItem &script);

    int totalScripts() const { return m_totalScripts; }
    int totalPatients() const { return m_totalPatients; }
    int totalVisits() const { return m_totalVisits; }
    const TranchTally &fullTally() const { return m_passes[0].tally; }
    const TranchTally &firstTrancheTally() const { return m_passes[1].tally; }

    // "0-4 years" ... "95-99 years", "100+ years" (100 to 120) or "Unknown"
    // (a birth date in the future, an age above 120).
    static QString ageBand(const QDate &birth, const QDate &today);

    // The guild statistics of the counts: totals, "all" then "1", override.
    TavrinEXCloud::TVXC_GuildStats guildStats() const;

private:
    // What lasts the year is numbers: each script number, patient identity
    // and dispensed date is given a number once, and the tables of the
    // passes are sets of packed numbers (a table and a patient; that pair
    // and a date), so a year of patients costs little more than their
    // identities' text.
    enum : quint32 { allTable = 0, firstPassTable = 1 };
    struct Pass
    {
        DrugInformationMap list;
        TranchTally tally;
        quint32 table = 0;
        // By category name, shared by the list's three breakdowns.
        QHash<QString, quint32> categoryTables;
    };
    struct Seen
    {
        bool newPatient = false;
        bool newVisit = false;
    };

    Seen note(quint32 table, quint32 patient, quint32 day);
    bool firstShortage(quint32 table, quint32 patient);
    void countInTally(Pass &pass, quint32 patient, const PatientIdentity &identity, quint32 day,
                      const DrugInformation &drug);
    void countInCategory(Pass &pass, QMap<QString, CategoryTally> &breakdown, const QString &name, quint32 patient,
                         const QString &sex, quint32 day, const DrugInformation &drug);

    Pass m_passes[2];
    QDate m_today;
    int m_totalScripts = 0;
    int m_totalPatients = 0;
    int m_totalVisits = 0;
    quint32 m_tables = firstPassTable + 2;
    // Script numbers counted. Both passes skip exactly the same scripts (a
    // number seen before, a deleted script), so one table serves both.
    TextNumbers m_scriptNumbers;
    TextNumbers m_patients;
    QHash<qint64, quint32> m_days;
    KeyNumbers m_tablePatients;   // table << 32 | patient
    KeyNumbers m_visits;          // (table, patient) number << 32 | day
    KeyNumbers m_shortagePatients;   // table << 32 | patient
};

// The guild statistics entry of one list's counts.
TavrinEXCloud::TVXC_GuildTranchStats buildGuildTranchStats(const TranchTally &tally, const QString &tranch);
