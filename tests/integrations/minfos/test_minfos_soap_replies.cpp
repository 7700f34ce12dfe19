// Replies as a WCF service writes them (one fixture file per row, served by
// the loopback HTTP server) read through the generated clients.
#include "minfossoaptesting.h"

#include "minfos/trimmedcolumnvalue.h"
#include "soap/minfossoap.h"

#include "testenvironment.h"

#include <QFile>
#include <QTest>

#include <functional>
#include <sys/resource.h>

using namespace MinfosSoapTesting;

namespace {

using Check = std::function<void(const QString &endPoint)>;

// Wraps one generated service. The member is default-constructed first, then configure() points it
// at the endpoint before any call. Each helper builds its own Client, so the service lives only
// for that one awaited call.
template <class Service>
struct Client
{
    explicit Client(const QString &endPoint) { configure(service, endPoint); }
    Service service;
};

// Sends GetScripts and waits for getScriptsDone. The checks treat an empty optional as the Done
// signal never having arrived.
std::optional<Script::TNS__GetScriptsResponse> getScripts(const QString &endPoint)
{
    Client<Script::ScriptService> client(endPoint);
    return await(client.service, &Script::ScriptService::asyncGetScripts, &Script::ScriptService::getScriptsDone,
                 getScriptsFor({1}));
}

// GetProducts is sent with a default-constructed request; each fixture row always gets the same
// canned reply regardless of the request.
std::optional<Product::TNS__GetProductsResponse> getProducts(const QString &endPoint)
{
    Client<Product::ProductService> client(endPoint);
    return await(client.service, &Product::ProductService::asyncGetProducts,
                 &Product::ProductService::getProductsDone, Product::TNS__GetProducts());
}

std::optional<Prescriber::TNS__GetPrescribersResponse> getPrescribers(const QString &endPoint)
{
    Client<Prescriber::PrescriberService> client(endPoint);
    return await(client.service, &Prescriber::PrescriberService::asyncGetPrescribers,
                 &Prescriber::PrescriberService::getPrescribersDone, Prescriber::TNS__GetPrescribers());
}

// Every one of the fixture's script fields is checked by value, so a field dropped or misread by
// the generated parser fails by name.
void fullScript(const QString &endPoint)
{
    const auto response = getScripts(endPoint);
    QVERIFY(response);
    QVERIFY(response->hasValueForGetScriptsResult());
    const QList<Script::TNS__Script> scripts = response->getScriptsResult().script();
    QCOMPARE(scripts.size(), 1);
    const Script::TNS__Script &s = scripts.first();
    QCOMPARE(s.authorityNumber(), QStringLiteral("A1234"));
    QCOMPARE(s.authorityRequired(), true);
    QCOMPARE(s.code(), 100234);
    QCOMPARE(s.customerCode(), 5511);
    QCOMPARE(s.description(), QStringLiteral("Paracetamol 500 mg tablets, 100"));
    // QDateTime equality compares instants, so this checks the moment (an offset of 11 * 3600 =
    // 39600 seconds, milliseconds kept). The next line checks separately that the "+11:00" offset
    // text itself survives.
    QCOMPARE(QDateTime(s.dispensedDate()), QDateTime(QDate(2026, 3, 4), QTime(10, 15, 30, 123), Qt::OffsetFromUTC, 11 * 3600));
    QCOMPARE(s.dispensedDate().timeZone(), QStringLiteral("+11:00"));
    QCOMPARE(s.dispensedQuantity(), 100);
    QCOMPARE(s.dispenserCode(), 12);
    // Only the date part is compared here, so the time or zone written for the expiry does not
    // matter.
    QCOMPARE(s.expiryDate().date(), QDate(2027, 3, 4));
    QCOMPARE(s.externallyPacked(), false);
    QCOMPARE(s.facilityCode(), QStringLiteral("NH-07"));
    // QCOMPARE on float is fuzzy, so the parsed single-precision value matches the literal 31.6f.
    QCOMPARE(s.governmentPayment(), 31.6f);
    QCOMPARE(s.isDaaPackedOnSite(), true);
    QCOMPARE(s.isDeferred(), true);
    QCOMPARE(s.isDeleted(), false);
    QCOMPARE(s.isExtemporaneous(), false);
    QCOMPARE(s.isGstIncluded(), true);
    QCOMPARE(s.isMedChart(), false);
    QCOMPARE(s.isOwing(), true);
    QCOMPARE(s.isPaperless(), true);
    QCOMPARE(s.mnpn(), 76543);
    QCOMPARE(s.nonPacked(), false);
    QCOMPARE(s.numberOfRepeats(), 5);
    QCOMPARE(s.originalPharmacyApprovalNumber(), QStringLiteral("12345X"));
    QCOMPARE(s.originalScriptNumber(), QStringLiteral("S-0099"));
    QCOMPARE(s.patientPrice(), 7.7f);
    QCOMPARE(s.pbsCode(), QStringLiteral("1234K"));
    QCOMPARE(s.pharmacistCode(), 3);
    QCOMPARE(s.pharmacistInitials(), QStringLiteral("GH"));
    QCOMPARE(s.prescriberCode(), 901);
    QCOMPARE(s.previousRepeatScriptCode(), 100200);
    QCOMPARE(s.primaryBarcode(), QStringLiteral("9300000000012"));
    QCOMPARE(s.productCode(), 4411);
    QCOMPARE(s.recallCode(), QStringLiteral("R7"));
    QCOMPARE(s.repeatToken(), QStringLiteral("RT-1"));
    QCOMPARE(s.safetyNetAmount(), 1500.25f);
    QCOMPARE(s.safetyNetNDayRuleScript().applies(), true);
    QCOMPARE(s.safetyNetNDayRuleScript().days(), 20);
    // ScriptDate must come out as midnight UTC, unlike DispensedDate's +11:00.
    QCOMPARE(QDateTime(s.scriptDate()), QDateTime(QDate(2026, 3, 1), QTime(0, 0), Qt::UTC));
    QCOMPARE(s.scriptInstructions(), QStringLiteral("Take two every six hours"));
    QCOMPARE(s.scriptNumber(), QStringLiteral("0001234"));
    QCOMPARE(s.scriptToken(), QStringLiteral("ST-XYZ"));
    QCOMPARE(s.scriptType().type(), Script::Q5__ScriptType::Rpbs);
    QCOMPARE(s.sig(), QStringLiteral("2 q6h"));
    QCOMPARE(s.streamlinedAuthorityCode(), QStringLiteral("4321"));
    QCOMPARE(s.tag(), qint64(1234567));
    QCOMPARE(s.timesDispensed(), 2);
    QCOMPARE(s.wholesaleCost(), 12.34f);
    // Every one of the 47 elements was present, so no nil flag is left.
    const QList<bool> present = {
        s.hasValueForAuthorityNumber(), s.hasValueForAuthorityRequired(), s.hasValueForCode(),
        s.hasValueForCustomerCode(), s.hasValueForDescription(), s.hasValueForDispensedDate(),
        s.hasValueForDispensedQuantity(), s.hasValueForDispenserCode(), s.hasValueForExpiryDate(),
        s.hasValueForExternallyPacked(), s.hasValueForFacilityCode(), s.hasValueForGovernmentPayment(),
        s.hasValueForIsDaaPackedOnSite(), s.hasValueForIsDeferred(), s.hasValueForIsDeleted(),
        s.hasValueForIsExtemporaneous(), s.hasValueForIsGstIncluded(), s.hasValueForIsMedChart(),
        s.hasValueForIsOwing(), s.hasValueForIsPaperless(), s.hasValueForMnpn(), s.hasValueForNonPacked(),
        s.hasValueForNumberOfRepeats(), s.hasValueForOriginalPharmacyApprovalNumber(),
        s.hasValueForOriginalScriptNumber(), s.hasValueForPatientPrice(), s.hasValueForPbsCode(),
        s.hasValueForPharmacistCode(), s.hasValueForPharmacistInitials(), s.hasValueForPrescriberCode(),
        s.hasValueForPreviousRepeatScriptCode(), s.hasValueForPrimaryBarcode(), s.hasValueForProductCode(),
        s.hasValueForRecallCode(), s.hasValueForRepeatToken(), s.hasValueForSafetyNetAmount(),
        s.hasValueForSafetyNetNDayRuleScript(), s.hasValueForScriptDate(), s.hasValueForScriptInstructions(),
        s.hasValueForScriptNumber(), s.hasValueForScriptToken(), s.hasValueForScriptType(), s.hasValueForSig(),
        s.hasValueForStreamlinedAuthorityCode(), s.hasValueForTag(), s.hasValueForTimesDispensed(),
        s.hasValueForWholesaleCost()};
    // The size check keeps the flag list from silently losing an entry, which would let a missing
    // flag go untested.
    QCOMPARE(present.size(), 47);
    QVERIFY(!present.contains(false));
}

// An absent element yields the type's default (0, a null date, false, an empty string, zero days,
// ScriptType Private) and leaves its hasValueFor flag false. Code, which the fixture does carry,
// keeps both its value and its flag.
void missingElements(const QString &endPoint)
{
    const auto response = getScripts(endPoint);
    QVERIFY(response);
    const QList<Script::TNS__Script> scripts = response->getScriptsResult().script();
    QCOMPARE(scripts.size(), 1);
    const Script::TNS__Script &s = scripts.first();
    QCOMPARE(s.code(), 7);
    QVERIFY(s.hasValueForCode());
    QCOMPARE(s.mnpn(), 0);
    QVERIFY(!s.hasValueForMnpn());
    QVERIFY(s.dispensedDate().isNull());
    QVERIFY(!s.hasValueForDispensedDate());
    QCOMPARE(s.isOwing(), false);
    QVERIFY(!s.hasValueForIsOwing());
    QVERIFY(s.scriptNumber().isEmpty());
    QVERIFY(!s.hasValueForScriptNumber());
    QVERIFY(!s.hasValueForSafetyNetNDayRuleScript());
    QCOMPARE(s.safetyNetNDayRuleScript().days(), 0);
    QCOMPARE(s.scriptType().type(), Script::Q5__ScriptType::Private);
    QVERIFY(!s.hasValueForScriptType());
    // WCF writes a null string as an element marked i:nil: present, empty.
    QVERIFY(s.pbsCode().isEmpty());
    QVERIFY(s.hasValueForPbsCode());
}

// ignoreMessage must be registered before parsing starts, and it also fails the test if the
// message is never logged. The one unrecognised value ('PBS') reads as Private yet still counts as
// present, so the flag alone cannot tell a bad enum apart from a real Private.
void scriptTypePbsInCapitals(const QString &endPoint)
{
    QTest::ignoreMessage(QtDebugMsg, "Unknown enum value 'PBS' passed to 'Q5__ScriptType'.");
    const auto response = getScripts(endPoint);
    QVERIFY(response);
    const QList<Script::TNS__Script> scripts = response->getScriptsResult().script();
    QCOMPARE(scripts.size(), 2);
    QCOMPARE(scripts[0].scriptType().type(), Script::Q5__ScriptType::Pbs);
    QCOMPARE(scripts[1].scriptType().type(), Script::Q5__ScriptType::Private);
    QVERIFY(scripts[1].hasValueForScriptType());
}

// The lower-case value is not matched case-insensitively. That entry still reads as Medical and
// keeps its flag set.
void prescriberTypeInLowerCase(const QString &endPoint)
{
    QTest::ignoreMessage(QtDebugMsg, "Unknown enum value 'medical' passed to 'Q2__PrescriberType'.");
    const auto response = getPrescribers(endPoint);
    QVERIFY(response);
    const QList<Prescriber::Q1__Prescriber> prescribers = response->getPrescribersResult().prescriber();
    QCOMPARE(prescribers.size(), 3);
    QCOMPARE(prescribers[0].type().type(), Prescriber::Q2__PrescriberType::Medical);
    QCOMPARE(prescribers[1].type().type(), Prescriber::Q2__PrescriberType::Medical);
    QVERIFY(prescribers[1].hasValueForType());
    QCOMPARE(prescribers[2].type().type(), Prescriber::Q2__PrescriberType::Midwife);
}

// value(0) returns a default Prescriber on an empty list, so a parse failure shows up as
// mismatching fields rather than a crash.
void elementsInOtherNamespaces(const QString &endPoint)
{
    const auto response = getPrescribers(endPoint);
    QVERIFY(response);
    const Prescriber::Q1__Prescriber p = response->getPrescribersResult().prescriber().value(0);
    QCOMPARE(p.code(), 77);
    QCOMPARE(p.fullName(), QStringLiteral("Ada Lovelace"));
    QCOMPARE(p.address().line1(), QStringLiteral("2 Clinic Rd"));
    QCOMPARE(p.address().town(), QStringLiteral("Parramatta"));
}

// The elements are present but their text is not numeric: the values fall to 0 while Code's
// presence flag stays set.
void numbersThatDoNotConvert(const QString &endPoint)
{
    const auto response = getScripts(endPoint);
    QVERIFY(response);
    const Script::TNS__Script s = response->getScriptsResult().script().value(0);
    QCOMPARE(s.code(), 0);
    QVERIFY(s.hasValueForCode());
    QCOMPARE(s.dispensedQuantity(), 0);
    QCOMPARE(s.tag(), qint64(0));
}

// A reply lacking its result element still completes through the Done signal. The result's flag is
// false and its list is empty.
void noResultElement(const QString &endPoint)
{
    const auto response = getScripts(endPoint);
    QVERIFY2(response, "a reply without its result element still ends in getScriptsDone");
    QVERIFY(!response->hasValueForGetScriptsResult());
    QVERIFY(response->getScriptsResult().script().isEmpty());
}

// 4294967301 is 2^32 + 5, which would read as 5 if truncated to 32 bits; the second tag is the
// qint64 maximum. The request is left default-constructed because the canned reply ignores it.
void tagsAbove32Bits(const QString &endPoint)
{
    Client<Script::ScriptService> client(endPoint);
    Script::TNS__SearchForScriptsByDispenseDate wrapper;
    const auto response = await(client.service, &Script::ScriptService::asyncSearchForScriptsByDispenseDate,
                                &Script::ScriptService::searchForScriptsByDispenseDateDone, wrapper);
    QVERIFY(response);
    const QList<Script::TNS__ScriptIdentifier> ids = response->searchForScriptsByDispenseDateResult().scriptIdentifier();
    QCOMPARE(ids.size(), 3);
    QCOMPARE(ids[0].code(), 1);
    QCOMPARE(ids[0].tag(), Q_INT64_C(4294967301));
    QCOMPARE(ids[1].tag(), Q_INT64_C(9223372036854775807));
    QCOMPARE(ids[2].tag(), qint64(0));
    // The third identifier has no Tag element, so it reads as 0 with its flag false.
    QVERIFY(!ids[2].hasValueForTag());
}

// Two entries sharing code 3 are both kept in reply order; the client does not merge or drop
// duplicates by code.
void twoPharmacistsOfOneCode(const QString &endPoint)
{
    Client<Pharmacist::PharmacistService> client(endPoint);
    const auto response = await(client.service, &Pharmacist::PharmacistService::asyncGetPharmacists,
                                &Pharmacist::PharmacistService::getPharmacistsDone, Pharmacist::TNS__GetPharmacists());
    QVERIFY(response);
    const QList<Pharmacist::Q1__Pharmacist> pharmacists = response->getPharmacistsResult().pharmacist();
    QCOMPARE(pharmacists.size(), 2);
    QCOMPARE(pharmacists[0].code(), 3);
    QCOMPARE(pharmacists[0].fullName(), QStringLiteral("Grace Hopper"));
    QCOMPARE(pharmacists[0].registrationNumber(), QStringLiteral("PHA0001234567"));
    QCOMPARE(pharmacists[0].address().line1(), QStringLiteral("1 Main St"));
    QCOMPARE(pharmacists[0].address().town(), QStringLiteral("Sydney"));
    QCOMPARE(pharmacists[1].code(), 3);
    QCOMPARE(pharmacists[1].fullName(), QStringLiteral("Grace B Hopper"));
}

// With Address absent, the getter returns a default Address whose five strings are all null.
void prescriberWithoutAddress(const QString &endPoint)
{
    const auto response = getPrescribers(endPoint);
    QVERIFY(response);
    const Prescriber::Q1__Prescriber p = response->getPrescribersResult().prescriber().value(0);
    QCOMPARE(p.code(), 901);
    QCOMPARE(p.fullName(), QStringLiteral("John Snow"));
    QCOMPARE(p.email(), QStringLiteral("dr.snow@example.org"));
    QCOMPARE(p.prescriberNumber(), QStringLiteral("123456"));
    QCOMPARE(p.workPhone(), QStringLiteral("0287654321"));
    QCOMPARE(p.type().type(), Prescriber::Q2__PrescriberType::Dental);
    QVERIFY(!p.hasValueForAddress());
    const Prescriber::Q1__Address address = p.address();
    QCOMPARE(QStringList({address.line1(), address.line2(), address.postCode(), address.state(), address.town()}),
             QStringList({QString(), QString(), QString(), QString(), QString()}));
}

// The result element is present but holds no Product children. The result's flag is therefore true
// while the product list's flag is false.
void emptyProductsResult(const QString &endPoint)
{
    const auto response = getProducts(endPoint);
    QVERIFY(response);
    QVERIFY(response->hasValueForGetProductsResult());
    QVERIFY(response->getProductsResult().product().isEmpty());
    QVERIFY(!response->getProductsResult().hasValueForProduct());
}

void retailPrices(const QString &endPoint)
{
    const auto response = getProducts(endPoint);
    QVERIFY(response);
    const QList<Product::Q1__Product> products = response->getProductsResult().product();
    QCOMPARE(products.size(), 2);
    QCOMPARE(products[0].retailPrice(), 12.5f);
    QCOMPARE(products[0].isStocked(), true);
    QCOMPARE(products[0].mnpn(), 123456);
    QCOMPARE(products[1].retailPrice(), 0.0f);
    QVERIFY(products[1].hasValueForRetailPrice());
    QCOMPARE(products[1].isStocked(), false);
    QVERIFY(products[1].hasValueForIsStocked());
    QCOMPARE(products[1].mnpn(), 0);
    QVERIFY(!products[1].hasValueForMnpn());
}

// Label codes are strings, so a letters-only code "ABC" and a numeric "12" both come through as
// text.
void letterLabelCode(const QString &endPoint)
{
    const auto response = getProducts(endPoint);
    QVERIFY(response);
    const QList<Product::Q1__CautionaryAdvisoryLabel> labels =
        response->getProductsResult().product().value(0).cautionaryAdvisoryLabels().cautionaryAdvisoryLabel();
    QCOMPARE(labels.size(), 2);
    QCOMPARE(labels[0].code(), QStringLiteral("ABC"));
    QCOMPARE(labels[0].text(), QStringLiteral("May cause drowsiness"));
    QCOMPARE(labels[1].code(), QStringLiteral("12"));
}

// Repeated AMTReference elements are all kept in order. Their text is not trimmed, as " TPP "
// shows. AlternateBarcodes is read as a string list.
void amtReferencesRepeated(const QString &endPoint)
{
    Client<Product::ProductService> client(endPoint);
    const auto response = await(client.service, &Product::ProductService::asyncGetProductsByMnpns,
                                &Product::ProductService::getProductsByMnpnsDone, Product::TNS__GetProductsByMnpns());
    QVERIFY(response);
    QVERIFY(response->hasValueForGetProductsByMnpnsResult());
    const Product::Q1__Product product = response->getProductsByMnpnsResult().product().value(0);
    const QList<Product::Q1__AMTReference> references = product.aMTReferences().aMTReference();
    QCOMPARE(references.size(), 2);
    QCOMPARE(references[0].conceptCode(), QStringLiteral("111"));
    QCOMPARE(references[0].referenceSet(), QStringLiteral("MPP"));
    QCOMPARE(references[1].conceptCode(), QStringLiteral("222"));
    QCOMPARE(references[1].referenceSet(), QStringLiteral(" TPP "));
    QCOMPARE(product.alternateBarcodes().string(),
             QStringList({QStringLiteral("9300000000029"), QStringLiteral("9300000000036")}));
    QCOMPARE(product.mnpn(), 123456);
}

// UpdateProducts returns nothing worth checking beyond the Done signal arriving.
void updateProductsReply(const QString &endPoint)
{
    Client<Product::ProductService> client(endPoint);
    const auto response = await(client.service, &Product::ProductService::asyncUpdateProducts,
                                &Product::ProductService::updateProductsDone, Product::TNS__UpdateProducts());
    QVERIFY2(response, "updateProductsDone not emitted");
}

std::optional<Customer::TNS__GetCustomersResponse> getCustomers(const QString &endPoint)
{
    Client<Customer::CustomerService> client(endPoint);
    return await(client.service, &Customer::CustomerService::asyncGetCustomers,
                 &Customer::CustomerService::getCustomersDone, getCustomersFor({5511}));
}

// When fault is given, it is passed on to await. Only entityBomb supplies it, to read the fault
// text after the call fails.
std::optional<Legacy::TNS__LegacyFindRecordsResponse> findRecords(const QString &endPoint,
                                                                  KDSoapMessage *fault = nullptr)
{
    Client<Legacy::LegacyDataAccessService> client(endPoint);
    return await(client.service, &Legacy::LegacyDataAccessService::asyncLegacyFindRecords,
                 &Legacy::LegacyDataAccessService::legacyFindRecordsDone,
                 legacyFindRecords(QStringLiteral("PORDERD"), 1, {}, {}, 10), fault);
}

// Each of the 32 customer fields is checked against the fixture. The tag 4294967297 is 2^32 + 1,
// so this also checks 64-bit tags on customers.
void fullCustomer(const QString &endPoint)
{
    const auto response = getCustomers(endPoint);
    QVERIFY(response);
    QVERIFY(response->hasValueForGetCustomersResult());
    const QList<Customer::Q1__Customer> customers = response->getCustomersResult().customer();
    QCOMPARE(customers.size(), 1);
    const Customer::Q1__Customer &c = customers.first();
    QCOMPARE(c.address().postCode(), QStringLiteral("2000"));
    QCOMPARE(c.address().state(), QStringLiteral("NSW"));
    QCOMPARE(c.address().street(), QStringLiteral("12 George St"));
    QCOMPARE(c.address().town(), QStringLiteral("Sydney"));
    // A QDateTime built without a time spec is in local time, so this compares against 08:00 local
    // on the admission date.
    QCOMPARE(QDateTime(c.admissionDate()), QDateTime(QDate(2026, 1, 2), QTime(8, 0)));
    QCOMPARE(c.bedNumber(), QStringLiteral("B4"));
    QCOMPARE(c.code(), 5511);
    QCOMPARE(c.concessionCardExpiry().date(), QDate(2027, 6, 30));
    QCOMPARE(c.concessionCardNumber(), QStringLiteral("123456789A"));
    QCOMPARE(c.dateOfBirth().date(), QDate(1960, 1, 1));
    QCOMPARE(c.email(), QStringLiteral("ann@example.org"));
    QCOMPARE(c.facilityKey().code(), 7);
    QCOMPARE(c.facilityKey().type().type(), Customer::Q1__FacilityType::NursingHome);
    QCOMPARE(c.familyCode(), 44);
    QCOMPARE(c.firstName(), QStringLiteral("Ann"));
    QCOMPARE(c.homePhone(), QStringLiteral("0299990000"));
    QCOMPARE(c.isDeleted(), false);
    QCOMPARE(c.lastName(), QStringLiteral("Citizen"));
    QCOMPARE(c.medicareCardExpiry().date(), QDate(2028, 1, 1));
    QCOMPARE(c.medicareCardNumber(), QStringLiteral("21234567891"));
    QCOMPARE(c.mobilePhone(), QStringLiteral("0400111222"));
    QCOMPARE(c.prescriberCode(), 901);
    QCOMPARE(c.releaseDate().date(), QDate(2026, 2, 2));
    QCOMPARE(c.repatCardExpiry().date(), QDate(2029, 1, 1));
    QCOMPARE(c.repatCardNumber(), QStringLiteral("NX123456"));
    QCOMPARE(c.repatCardType().type(), Customer::Q5__RepatCardType::Gold);
    QCOMPARE(c.safetyNetAmount(), 1234.5f);
    QCOMPARE(c.safetyNetNumber(), QStringLiteral("SN99"));
    QCOMPARE(c.sex().type(), Customer::Q5__Sex::Female);
    // sexText turns the enum into its display name; the sexText rows below cover its whole range.
    QCOMPARE(Customer::sexText(c.sex()), QStringLiteral("Female"));
    QCOMPARE(c.status().type(), Customer::Q5__CustomerStatus::Deceased);
    QCOMPARE(c.tag(), Q_INT64_C(4294967297));
    QCOMPARE(c.title(), QStringLiteral("Mrs"));
    QCOMPARE(c.type().type(), Customer::Q5__CustomerType::Repatriation);
    QCOMPARE(c.unitRecordNumber(), QStringLiteral("UR-1"));
    QCOMPARE(c.ward(), QStringLiteral("W2"));
    QCOMPARE(c.workPhone(), QStringLiteral("0288887777"));
    // As in fullScript, the list's size is checked first, then every presence flag must be true.
    const QList<bool> present = {
        c.hasValueForAddress(), c.hasValueForAdmissionDate(), c.hasValueForBedNumber(), c.hasValueForCode(),
        c.hasValueForConcessionCardExpiry(), c.hasValueForConcessionCardNumber(), c.hasValueForDateOfBirth(),
        c.hasValueForEmail(), c.hasValueForFacilityKey(), c.hasValueForFamilyCode(), c.hasValueForFirstName(),
        c.hasValueForHomePhone(), c.hasValueForIsDeleted(), c.hasValueForLastName(),
        c.hasValueForMedicareCardExpiry(), c.hasValueForMedicareCardNumber(), c.hasValueForMobilePhone(),
        c.hasValueForPrescriberCode(), c.hasValueForReleaseDate(), c.hasValueForRepatCardExpiry(),
        c.hasValueForRepatCardNumber(), c.hasValueForRepatCardType(), c.hasValueForSafetyNetAmount(),
        c.hasValueForSafetyNetNumber(), c.hasValueForSex(), c.hasValueForStatus(), c.hasValueForTag(),
        c.hasValueForTitle(), c.hasValueForType(), c.hasValueForUnitRecordNumber(), c.hasValueForWard(),
        c.hasValueForWorkPhone()};
    QCOMPARE(present.size(), 32);
    QVERIFY(!present.contains(false));
}

// The misspelt 'Femal' reads as Unknown with its flag set, and sexText renders it as "Unknown". A
// non-numeric Code becomes 0, while the second customer's valid Female is unaffected.
void customerBadValues(const QString &endPoint)
{
    QTest::ignoreMessage(QtDebugMsg, "Unknown enum value 'Femal' passed to 'Q5__Sex'.");
    const auto response = getCustomers(endPoint);
    QVERIFY(response);
    const QList<Customer::Q1__Customer> customers = response->getCustomersResult().customer();
    QCOMPARE(customers.size(), 2);
    QCOMPARE(customers[0].code(), 0);
    QCOMPARE(customers[0].firstName(), QStringLiteral("Anne"));
    QCOMPARE(customers[0].sex().type(), Customer::Q5__Sex::Unknown);
    QVERIFY(customers[0].hasValueForSex());
    QCOMPARE(Customer::sexText(customers[0].sex()), QStringLiteral("Unknown"));
    QCOMPARE(customers[1].sex().type(), Customer::Q5__Sex::Female);
}

// The customer counterpart of noResultElement: Done still fires and the result comes back empty.
void customersWithoutResult(const QString &endPoint)
{
    const auto response = getCustomers(endPoint);
    QVERIFY2(response, "a reply without its result element still ends in getCustomersDone");
    QVERIFY(!response->hasValueForGetCustomersResult());
    QVERIFY(response->getCustomersResult().customer().isEmpty());
}

// Each field keeps both its raw text and its decoded value, where the decoded value keeps its
// spaces (" 001 "). Only trimmedColumnValue strips them when a column is looked up by name.
void legacyRows(const QString &endPoint)
{
    const auto response = findRecords(endPoint);
    QVERIFY(response);
    QVERIFY(response->hasValueForLegacyFindRecordsResult());
    const Legacy::Q1__FindRecordsResult result = response->legacyFindRecordsResult();
    QCOMPARE(result.table(), QStringLiteral("PORDERD"));
    QCOMPARE(result.error(), QStringLiteral("partial read"));
    const QList<QSharedPointer<Legacy::Q1__Record>> records = result.records().record();
    QCOMPARE(records.size(), 3);
    const QList<Legacy::Q1__Field> first = records[0]->fields().field();
    QCOMPARE(first.size(), 3);
    QCOMPARE(first[0].raw(), QStringLiteral("MDAx"));
    QCOMPARE(first[0].value(), QStringLiteral(" 001 "));
    QCOMPARE(Minfos::trimmedColumnValue(*records[0], QStringLiteral("phcode")).value(), QStringLiteral("001"));
    QCOMPARE(Minfos::trimmedColumnValue(*records[0], QStringLiteral("order_no")).value(), QStringLiteral("21"));
    // The row-version record is read as a plain record; its RowVersion goes.
    QVERIFY(!dynamic_cast<Legacy::Q1__RecordWithRowVersion *>(records[1].data()));
    QCOMPARE(Minfos::trimmedColumnValue(*records[1], QStringLiteral("phcode")).value(), QStringLiteral("001"));
    // A record with no Fields element reports its flag false and an empty field list.
    QVERIFY(!records[2]->hasValueForFields());
    QVERIFY(records[2]->fields().field().isEmpty());
}

// Table still comes through when Records is absent, and the records list is then empty.
void legacyWithoutRecords(const QString &endPoint)
{
    const auto response = findRecords(endPoint);
    QVERIFY(response);
    QVERIFY(response->hasValueForLegacyFindRecordsResult());
    QCOMPARE(response->legacyFindRecordsResult().table(), QStringLiteral("SUPPLIER"));
    QVERIFY(!response->legacyFindRecordsResult().hasValueForRecords());
    QVERIFY(response->legacyFindRecordsResult().records().record().isEmpty());
}

// Done still fires when the body element is not the expected response; the result simply stays
// absent.
void unexpectedBodyElement(const QString &endPoint)
{
    const auto response = findRecords(endPoint);
    QVERIFY2(response, "an unexpected body element still ends in legacyFindRecordsDone");
    QVERIFY(!response->hasValueForLegacyFindRecordsResult());
}

// On Linux ru_maxrss is the peak resident size in KiB. Because it is a peak, it never falls, so
// the difference taken later measures only growth beyond any earlier peak in this process.
long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The parse must stop with the XML reader's entity expansion limit error instead of building the
// text. The call must end in no response, with the fault carrying that error.
void entityBomb(const QString &endPoint)
{
    const long before = peakKiB();
    KDSoapMessage fault;
    const auto response = findRecords(endPoint, &fault);
    QVERIFY(!response);
    QCOMPARE(fault.faultAsString(),
             QStringLiteral("Fault code 3: XML error: [18:23] Entity expands to more characters than the "
                            "entity expansion limit."));
    // Fully expanded, the one text would be three billion characters.
    QVERIFY2(peakKiB() - before < 64 * 1024, qPrintable(QStringLiteral("peak grew by %1 KiB").arg(peakKiB() - before)));
}

// One table entry: name labels the test row, fixture is a file under data/replies, service selects
// the endpoint path through MinfosSoap::servicePath, and check runs against the resulting URL.
struct Row
{
    const char *name;
    const char *fixture;
    const char *service;
    Check check;
};

// A function-local static is built once on first use, so replies_data and replies index the same
// list in the same order.
const QList<Row> &rows()
{
    static const QList<Row> table = {
        {"a full 47-field Script", "GetScripts_full.xml", "Script", fullScript},
        {"missing elements", "GetScripts_sparse.xml", "Script", missingElements},
        {"ScriptType PBS in capitals", "GetScripts_unknown_enum.xml", "Script", scriptTypePbsInCapitals},
        {"prescriber Type medical in lower case", "GetPrescribers_unknown_enum.xml", "Prescriber",
         prescriberTypeInLowerCase},
        {"elements in other namespaces, read by local name", "GetPrescribers_unqualified.xml", "Prescriber",
         elementsInOtherNamespaces},
        {"numbers that do not convert", "GetScripts_code_text.xml", "Script", numbersThatDoNotConvert},
        {"no result element", "GetScripts_no_result.xml", "Script", noResultElement},
        {"Tags above 2^32", "SearchForScriptsByDispenseDate_tags.xml", "Script", tagsAbove32Bits},
        {"two Pharmacists of one code", "GetPharmacists_same_code.xml", "Pharmacist", twoPharmacistsOfOneCode},
        {"a Prescriber without Address", "GetPrescribers_no_address.xml", "Prescriber", prescriberWithoutAddress},
        {"an empty GetProductsResult", "GetProducts_empty.xml", "Product", emptyProductsResult},
        {"RetailPrice 12.5 and abc", "GetProducts_prices.xml", "Product", retailPrices},
        {"a letters-only CautionaryAdvisoryLabel Code", "GetProducts_labels.xml", "Product", letterLabelCode},
        {"AMTReferences repeated", "GetProducts_amt_repeated.xml", "Product", amtReferencesRepeated},
        {"an UpdateProducts reply", "UpdateProducts.xml", "Product", updateProductsReply},
        {"a full 32-field Customer", "GetCustomers_full.xml", "Customer", fullCustomer},
        {"Customer: a non-numeric Code, an unknown Sex, repeated elements", "GetCustomers_bad_values.xml",
         "Customer", customerBadValues},
        {"Customer: no result element", "GetCustomers_no_result.xml", "Customer", customersWithoutResult},
        {"Legacy: rows with Error, a RowVersion record, duplicate names, no Fields", "LegacyFindRecords_rows.xml",
         "Legacy", legacyRows},
        {"Legacy: a result without Records", "LegacyFindRecords_no_records.xml", "Legacy", legacyWithoutRecords},
        {"Legacy: an unexpected body element", "LegacyFindRecords_unexpected_body.xml", "Legacy",
         unexpectedBodyElement},
        {"Legacy: an entity bomb", "LegacyFindRecords_entity_bomb.xml", "Legacy", entityBomb},
    };
    return table;
}

} // namespace

class TestMinfosSoapReplies : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void replies_data();
    void replies();
    void sexText_data();
    void sexText();

private:
    // Started once in initTestCase and shared by every row; each row replaces its canned reply.
    HttpServer http;
};

void TestMinfosSoapReplies::initTestCase()
{
    QVERIFY(http.start());
}

// Each row stores only an index into rows(), so no metatype registration is needed for Row or its
// std::function.
void TestMinfosSoapReplies::replies_data()
{
    QTest::addColumn<int>("row");
    for (int i = 0; i < rows().size(); ++i)
        QTest::newRow(rows()[i].name) << i;
}

// The fixture is read from the source tree and served as the POST reply at '/' + the service path.
// The row's check then runs against that URL.
void TestMinfosSoapReplies::replies()
{
    QFETCH(int, row);
    const Row &r = rows()[row];
    QFile fixture(QStringLiteral(TAVRIN_SOURCE_DIR "/tests/integrations/minfos/data/replies/") + QLatin1String(r.fixture));
    // QVERIFY2 returns on failure, so no check runs against a missing fixture, and the message
    // names the file.
    QVERIFY2(fixture.open(QIODevice::ReadOnly), qPrintable(fixture.fileName()));
    const QString path = QLatin1Char('/') + MinfosSoap::servicePath(QLatin1String(r.service));
    // Clearing first keeps a previous row's reply from answering this row's request.
    http.clearReplies();
    http.setReply("POST", path.toLatin1(), soapReply(fixture.readAll()));
    r.check(http.url(path).toString());
}

// Covers each valid value plus one out of range. Value 7 expects an empty string.
void TestMinfosSoapReplies::sexText_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("Unknown") << 0 << "Unknown";
    QTest::newRow("Male") << 1 << "Male";
    QTest::newRow("Female") << 2 << "Female";
    QTest::newRow("outside the table") << 7 << QString();
}

void TestMinfosSoapReplies::sexText()
{
    QFETCH(int, value);
    QFETCH(QString, text);
    // An empty expected text marks the rows where sexText must log "Unknown enum N passed.";
    // ignoreMessage also fails if that message does not appear.
    if (text.isEmpty())
        QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("Unknown enum %1 passed.").arg(value)));
    // The int is cast straight to the enum's Type, so an out-of-range value such as 7 reaches
    // sexText unchanged.
    QCOMPARE(Customer::sexText(Customer::Q5__Sex(Customer::Q5__Sex::Type(value))), text);
}

TAVRIN_TEST_CORE_MAIN(TestMinfosSoapReplies)
#include "test_minfos_soap_replies.moc"
