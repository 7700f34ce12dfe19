#include "minfosscriptfixture.h"

#include "minfos/asyncscriptrunner.h"
#include "minfosprovidertesting.h"


namespace MinfosScriptFixture {
namespace {

namespace S = MinfosServer::Script;
namespace C = MinfosServer::Customer;
namespace Pr = MinfosServer::Prescriber;
namespace Ph = MinfosServer::Pharmacist;

// Every customer starts male, with last name "Customer <code>". Callers override fields
// afterwards.
C::Q1__Customer customer(int code, const QString &first, const QString &medicare)
{
    C::Q1__Customer c;
    c.setCode(code);
    c.setFirstName(first);
    c.setLastName(QStringLiteral("Customer %1").arg(code));
    c.setMedicareCardNumber(medicare);
    c.setSex(C::Q5__Sex(C::Q5__Sex::Male));
    return c;
}

// Town, postcode and prescriber number come from code, e.g. code 12 gives "Town 12", postcode
// "2012" and "PR12". The state is always QLD.
Pr::Q1__Prescriber prescriber(int code, const QString &fullName, const QString &line1, const QString &line2)
{
    Pr::Q1__Prescriber p;
    p.setCode(code);
    p.setFullName(fullName);
    Pr::Q1__Address address;
    address.setLine1(line1);
    address.setLine2(line2);
    address.setTown(QStringLiteral("Town %1").arg(code));
    address.setPostCode(QStringLiteral("20%1").arg(code));
    address.setState(QStringLiteral("QLD"));
    p.setAddress(address);
    p.setPrescriberNumber(QStringLiteral("PR%1").arg(code));
    return p;
}

Ph::Q1__Pharmacist pharmacist(int code, const QString &fullName, const QString &registration)
{
    Ph::Q1__Pharmacist p;
    p.setCode(code);
    p.setFullName(fullName);
    p.setRegistrationNumber(registration);
    return p;
}

// Customer, prescriber and pharmacist hold codes of entries that fill adds, except script 104,
// whose 99, 98 and 97 match none of them.
struct ScriptSpec
{
    int code;
    int customer;
    int prescriber;
    int pharmacist;
    int productCode;
    int mnpn;
    const char *dispensed;   // null: no DispensedDate
};

S::Q1__Script script(const ScriptSpec &spec)
{
    S::Q1__Script s;
    s.setCode(spec.code);
    // The tag is 5000 + code, the same rule searchAnswer uses, so the identifiers it builds carry
    // the tags of the scripts they name.
    s.setTag(5000 + spec.code);
    s.setCustomerCode(spec.customer);
    s.setPrescriberCode(spec.prescriber);
    s.setPharmacistCode(spec.pharmacist);
    s.setProductCode(spec.productCode);
    s.setMnpn(spec.mnpn);
    // The derived quantity lies in 1..7, e.g. script 100 gets 100 % 7 + 1 = 3.
    s.setDispensedQuantity(spec.code % 7 + 1);
    s.setScriptNumber(QStringLiteral("S-%1").arg(spec.code));
    s.setDescription(QStringLiteral("Product of script %1").arg(spec.code));
    s.setPbsCode(QStringLiteral("%1X").arg(spec.code));
    // A null dispensed text leaves DispensedDate unset, as for script 103. Any other text,
    // malformed ones included, is passed to KDDateTime::fromDateString.
    if (spec.dispensed)
        s.setDispensedDate(KDDateTime::fromDateString(QLatin1String(spec.dispensed)));
    return s;
}

} // namespace

void fill(MinfosPharmacy &pharmacy)
{
    using MinfosProviderTesting::product;
    // Customer 1 fills every contact and address field, and its names hold non-ASCII letters and
    // spaces.
    C::Q1__Customer full = customer(1, QStringLiteral("Zoë"), QStringLiteral("21234567011"));
    full.setLastName(QStringLiteral("Ní Bhriain"));
    full.setDateOfBirth(KDDateTime::fromDateString(QStringLiteral("1961-02-28T00:00:00")));
    full.setSex(C::Q5__Sex(C::Q5__Sex::Female));
    C::Q1__Address home;
    home.setStreet(QStringLiteral("12 O'Brien St"));
    home.setTown(QStringLiteral("Newtown"));
    home.setPostCode(QStringLiteral("2042"));
    home.setState(QStringLiteral("NSW"));
    full.setAddress(home);
    full.setEmail(QStringLiteral("zoe@example.invalid"));
    full.setHomePhone(QStringLiteral("02 9000 0001"));
    full.setMobilePhone(QStringLiteral("0400 000 001"));
    C::Q1__Customer zoned = customer(8, QStringLiteral("Zoned"), QString());
    // Late on the 28th west of Greenwich: the date part as received.
    zoned.setDateOfBirth(KDDateTime::fromDateString(QStringLiteral("1961-02-28T23:30:00-05:00")));
    // Customer 7 is the only one with an Unknown sex.
    C::Q1__Customer unknownSex = customer(7, QStringLiteral("Unknown sex"), QString());
    unknownSex.setSex(C::Q5__Sex(C::Q5__Sex::Unknown));
    // Customers 3, 4 and 5 carry Medicare texts of nine, ten and twenty characters, customer 1 has
    // eleven, and customer 2 has none. Code 6 appears twice, Earlier before Later, and 7 and 8
    // come between them, so the list is not ordered by code.
    pharmacy.customers << full << customer(2, QStringLiteral("Empty medicare"), QString())
                       << customer(3, QStringLiteral("Nine"), QStringLiteral("212345670"))
                       << customer(4, QStringLiteral("Ten"), QStringLiteral("2123456701"))
                       << customer(5, QStringLiteral("Twenty"), QStringLiteral("21234567011234567890"))
                       << customer(6, QStringLiteral("Earlier"), QString()) << unknownSex << zoned
                       << customer(6, QStringLiteral("Later"), QString());

    // This full name holds a double space. Prescriber 11's name starts with a space, 12 has one
    // word and no address lines, and 13 has no name at all.
    Pr::Q1__Prescriber doctor = prescriber(10, QStringLiteral("Seán  O'Brien Jr"), QStringLiteral("1 King St"),
                                           QStringLiteral("Suite 2"));
    doctor.setWorkPhone(QStringLiteral("02 9000 0000"));
    doctor.setEmail(QStringLiteral("dr@example.invalid"));
    pharmacy.prescribers << doctor << prescriber(11, QStringLiteral(" Leading"), QStringLiteral("1 King St"), QString())
                         << prescriber(12, QStringLiteral("Single"), QString(), QString())
                         << prescriber(13, QString(), QString(), QString());

    // Pharmacist 21 appears twice, with different names and registration numbers.
    pharmacy.pharmacists << pharmacist(20, QStringLiteral("Ana María Müller"), QStringLiteral("PHA0001234567"))
                         << pharmacist(21, QStringLiteral("First Version"), QStringLiteral("PHA1"))
                         << pharmacist(21, QStringLiteral("Second Version"), QStringLiteral("PHA2"));

    // Product 4711 has mnpn 0 and a lowercase "tpp" reference set. Product 60's only reference is
    // MPP, so it has no TPP one.
    pharmacy.products << product(50, 4321, 4, QStringLiteral("Paracetamol"), {{QStringLiteral("TPP"), QStringLiteral("TPP-4321")}})
                      << product(4711, 0, 8, QStringLiteral("Oxycodone"), {{QStringLiteral("tpp"), QStringLiteral("TPP-4711")}})
                      << product(60, 8888, 8, QStringLiteral("Morphine"), {{QStringLiteral("MPP"), QStringLiteral("MPP-60")}});

    // Scripts 102 and 103 name products 77 and 5555, which fill never adds, and 101 and 103 carry
    // mnpn 0. The dispensed texts vary: offset +11:00, Z, no offset, a fractional second (111), an
    // unparsable time (109) and none (103). The last spec has code 0.
    const QList<ScriptSpec> specs = {
        {100, 1, 10, 20, 50, 4321, "2026-03-04T10:00:00+11:00"},
        {101, 2, 11, 20, 4711, 0, "2026-03-04T10:00:00Z"},
        {102, 3, 12, 20, 77, 9999, "2026-03-04T10:00:00"},
        {103, 4, 13, 20, 5555, 0, nullptr},
        {104, 99, 98, 97, 50, 4321, "2026-03-04T10:00:00+11:00"},
        {105, 5, 10, 21, 60, 8888, "2026-03-04T10:00:00+11:00"},
        {106, 6, 10, 20, 50, 4321, "2026-03-04T10:00:00+11:00"},
        {107, 7, 10, 20, 50, 4321, "2026-03-04T10:00:00+11:00"},
        {108, 8, 10, 20, 50, 4321, "2026-03-04T10:00:00+11:00"},
        {109, 1, 10, 20, 50, 4321, "2026-03-04Tnot a time"},
        {110, 1, 10, 20, 60, 8888, "2026-03-04T10:00:00+11:00"},
        {111, 1, 10, 20, 50, 4321, "2026-03-04T10:00:00.5+11:00"},
        {112, 1, 10, 20, 50, 4321, "2026-03-04T10:00:00+11:00"},
        {0, 1, 10, 20, 50, 4321, "2026-03-04T10:00:00+11:00"},
    };
    // Scripts are appended in specs order, so index 0 is script 100 and index 2 is script 102.
    for (const ScriptSpec &spec : specs)
        pharmacy.scripts << script(spec);
    // Flags of the full script.
    S::Q1__Script &first = pharmacy.scripts[0];
    first.setIsOwing(true);
    first.setIsDeleted(true);
    // These calls replace values that script() derived, e.g. quantity 3 becomes 30.
    first.setDispensedQuantity(30);
    first.setDescription(QStringLiteral("Panadol 500 mg | 20 tabs"));
    first.setPbsCode(QStringLiteral("1234X"));
    // Script 102 is the only deferred script.
    pharmacy.scripts[2].setIsDeferred(true);
}

// Gives codes 100..112, then 0, then 100 again: 15 identifiers, with one duplicate and the code-0
// script.
QList<int> searchCodes()
{
    QList<int> codes;
    for (int code = 100; code <= 112; ++code)
        codes << code;
    return codes << 0 << 100;
}

S::TNS__SearchForScriptsByDispenseDateResponse searchAnswer(const QList<int> &codes)
{
    QList<S::Q1__ScriptIdentifier> identifiers;
    for (const int code : codes) {
        S::Q1__ScriptIdentifier identifier;
        identifier.setCode(code);
        // The same 5000 + code rule as script(), so each identifier's tag matches the tag of its
        // script.
        identifier.setTag(5000 + code);
        identifiers << identifier;
    }
    S::Q1__ArrayOfScriptIdentifier array;
    array.setScriptIdentifier(identifiers);
    S::TNS__SearchForScriptsByDispenseDateResponse response;
    response.setSearchForScriptsByDispenseDateResult(array);
    return response;
}

void addPlainScripts(MinfosPharmacy &pharmacy, int firstCode, int count)
{
    // Covers codes firstCode..firstCode+count-1, each shaped like script 100: customer 1,
    // prescriber 10, pharmacist 20, product 50, mnpn 4321.
    for (int code = firstCode; code < firstCode + count; ++code)
        pharmacy.scripts << script({code, 1, 10, 20, 50, 4321, "2026-03-04T10:00:00+11:00"});
}

QVariantMap fieldsOf(const IntegrationItem &r)
{
    // Each key is the accessor's name with an initial capital and each value its QVariant result,
    // so tests can compare whole maps or look up single fields.
    return {
        {"IntegrationQueueSourceID", r.integrationQueueSourceID()},
        {"PatientFirstName", r.patientFirstName()},
        {"PatientLastName", r.patientLastName()},
        {"PatientDateOfBirth", r.patientDateOfBirth()},
        {"PatientSex", r.patientSex()},
        {"PatientAddress", r.patientAddress()},
        {"PatientCity", r.patientCity()},
        {"PatientPostCode", r.patientPostCode()},
        {"PatientState", r.patientState()},
        {"PatientEmail", r.patientEmail()},
        {"PatientPhoneNumber", r.patientPhoneNumber()},
        {"PatientMobileNumber", r.patientMobileNumber()},
        {"PatientMedicareNumber", r.patientMedicareNumber()},
        {"PatientMedicareCardPosition", r.patientMedicareCardPosition()},
        {"DoctorFirstName", r.doctorFirstName()},
        {"DoctorLastName", r.doctorLastName()},
        {"DoctorSex", r.doctorSex()},
        {"DoctorPrescriberNumber", r.doctorPrescriberNumber()},
        {"DoctorAhpra", r.doctorAhpra()},
        {"DoctorClinicName", r.doctorClinicName()},
        {"DoctorAddress", r.doctorAddress()},
        {"DoctorCity", r.doctorCity()},
        {"DoctorState", r.doctorState()},
        {"DoctorPostCode", r.doctorPostCode()},
        {"DoctorWorkPhone", r.doctorWorkPhone()},
        {"DoctorEmail", r.doctorEmail()},
        {"PharmacistFirstName", r.pharmacistFirstName()},
        {"PharmacistLastName", r.pharmacistLastName()},
        {"PharmacistAhpra", r.pharmacistAhpra()},
        {"PharmacistSex", r.pharmacistSex()},
        {"PharmacistDateOfBirth", r.pharmacistDateOfBirth()},
        {"PharmacistEmail", r.pharmacistEmail()},
        {"PharmacistHomePhoneNumber", r.pharmacistHomePhoneNumber()},
        {"PharmacistMobileNumber", r.pharmacistMobileNumber()},
        {"PharmacistWorkPhoneNumber", r.pharmacistWorkPhoneNumber()},
        {"PharmacistRole", r.pharmacistRole()},
        {"DispensedDate", r.dispensedDate()},
        {"MatchName", r.matchName()},
        {"DrugTPP", r.drugTPP()},
        {"Quantity", r.quantity()},
        {"ScriptNumber", r.scriptNumber()},
        {"IncomingProductName", r.incomingProductName()},
        {"IsOwing", r.isOwing()},
        {"IsDeferred", r.isDeferred()},
        {"IsDeleted", r.isDeleted()},
        {"IsS8", r.isS8()},
        {"PBSItemCode", r.pbsItemCode()},
    };
}

const IntegrationItem *ScriptRun::record(const QString &sourceId) const
{
    // Linear search that returns the first record with that id, or nullptr when none matches.
    for (const IntegrationItem *r : records) {
        if (r->integrationQueueSourceID() == sourceId)
            return r;
    }
    return nullptr;
}

QStringList ScriptRun::sourceIds() const
{
    QStringList ids;
    // Ids follow record order, and duplicates are kept.
    for (const IntegrationItem *r : records)
        ids << r->integrationQueueSourceID();
    return ids;
}

void runScripts(Minfos::ServiceProvider &provider, const QDateTime &from, const QDateTime &to, int batchSize,
                ScriptRun &run, int callId, int timeoutMs)
{
    // No pharmacy code is passed here, unlike for the invoice runner. runToCompletion's completion
    // handler deletes the runner.
    auto *runner = new Minfos::AsyncScriptRunner(&provider, false, batchSize);
    // getScripts starts only after the completion is connected, so a completion emitted during the
    // call is still counted.
    MinfosProviderTesting::runToCompletion(
        runner, &Minfos::AsyncScriptRunner::getScriptsComplete, run,
        [runner, from, to, callId] { runner->getScripts(from, to, callId); }, timeoutMs);
}

} // namespace MinfosScriptFixture
