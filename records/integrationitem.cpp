/*
 * Implements the dispensed-prescription record. The constructor copies every reported value into
 * its field and raises a process-wide counter that the destructor lowers again, so liveCount tells
 * how many records exist at that moment. The setters are the only code that changes a record after
 * construction, and each replaces one field.
 */
#include "records/integrationitem.h"

#include <atomic>

namespace {

// Atomic because records may be built and destroyed on different threads, where a plain int could
// lose updates. It is file-local, so only the constructor and destructor change it.
std::atomic<int> g_liveCount{0};

} // namespace

// No QObject parent is set, so the record lives until its list holder deletes it. Values are
// stored as given: empty texts, invalid dates and a zero quantity are kept. Fields without an
// argument here (incomingProductName, the four flags, pbsItemCode) keep their declared defaults.
IntegrationItem::IntegrationItem(const QString &integrationQueueSourceID,
                                 const QString &patientFirstName,
                                 const QString &patientLastName,
                                 QDate patientDateOfBirth,
                                 const QString &patientSex,
                                 const QString &patientAddress,
                                 const QString &patientCity,
                                 const QString &patientPostCode,
                                 const QString &patientState,
                                 const QString &patientEmail,
                                 const QString &patientPhoneNumber,
                                 const QString &patientMobileNumber,
                                 const QString &patientMedicareNumber,
                                 const QString &patientMedicareCardPosition,
                                 const QString &doctorFirstName,
                                 const QString &doctorLastName,
                                 const QString &doctorSex,
                                 const QString &doctorPrescriberNumber,
                                 const QString &doctorAhpra,
                                 const QString &doctorClinicName,
                                 const QString &doctorAddress,
                                 const QString &doctorCity,
                                 const QString &doctorState,
                                 const QString &doctorPostCode,
                                 const QString &doctorWorkPhone,
                                 const QString &doctorEmail,
                                 const QString &pharmacistFirstName,
                                 const QString &pharmacistLastName,
                                 const QString &pharmacistAhpra,
                                 const QString &pharmacistSex,
                                 QDate pharmacistDateOfBirth,
                                 const QString &pharmacistEmail,
                                 const QString &pharmacistHomePhoneNumber,
                                 const QString &pharmacistMobileNumber,
                                 const QString &pharmacistWorkPhoneNumber,
                                 int pharmacistRole,
                                 QDateTime dispensedDate,
                                 const QString &matchName,
                                 const QString &drugTPP,
                                 double quantity,
                                 const QString &scriptNumber)
    : QObject(nullptr)
    , m_integrationQueueSourceID(integrationQueueSourceID)
    , m_patientFirstName(patientFirstName)
    , m_patientLastName(patientLastName)
    , m_patientDateOfBirth(patientDateOfBirth)
    , m_patientSex(patientSex)
    , m_patientAddress(patientAddress)
    , m_patientCity(patientCity)
    , m_patientPostCode(patientPostCode)
    , m_patientState(patientState)
    , m_patientEmail(patientEmail)
    , m_patientPhoneNumber(patientPhoneNumber)
    , m_patientMobileNumber(patientMobileNumber)
    , m_patientMedicareNumber(patientMedicareNumber)
    , m_patientMedicareCardPosition(patientMedicareCardPosition)
    , m_doctorFirstName(doctorFirstName)
    , m_doctorLastName(doctorLastName)
    , m_doctorSex(doctorSex)
    , m_doctorPrescriberNumber(doctorPrescriberNumber)
    , m_doctorAhpra(doctorAhpra)
    , m_doctorClinicName(doctorClinicName)
    , m_doctorAddress(doctorAddress)
    , m_doctorCity(doctorCity)
    , m_doctorState(doctorState)
    , m_doctorPostCode(doctorPostCode)
    , m_doctorWorkPhone(doctorWorkPhone)
    , m_doctorEmail(doctorEmail)
    , m_pharmacistFirstName(pharmacistFirstName)
    , m_pharmacistLastName(pharmacistLastName)
    , m_pharmacistAhpra(pharmacistAhpra)
    , m_pharmacistSex(pharmacistSex)
    , m_pharmacistDateOfBirth(pharmacistDateOfBirth)
    , m_pharmacistEmail(pharmacistEmail)
    , m_pharmacistHomePhoneNumber(pharmacistHomePhoneNumber)
    , m_pharmacistMobileNumber(pharmacistMobileNumber)
    , m_pharmacistWorkPhoneNumber(pharmacistWorkPhoneNumber)
    , m_pharmacistRole(pharmacistRole)
    , m_dispensedDate(dispensedDate)
    , m_matchName(matchName)
    , m_drugTPP(drugTPP)
    , m_quantity(quantity)
    , m_scriptNumber(scriptNumber)
{
    // Counted only after every field is initialised. QObject forbids copying, so this constructor
    // is the only way a record comes to exist, and each increment is matched by one decrement in
    // the destructor.
    ++g_liveCount;
}

IntegrationItem::~IntegrationItem()
{
    // Runs for every record however it is deleted, including through a QObject pointer, because it
    // overrides QObject's virtual destructor.
    --g_liveCount;
}

int IntegrationItem::liveCount()
{
    // A snapshot: it is exact only while no other thread is creating or deleting records.
    return g_liveCount.load();
}

void IntegrationItem::setDrugTPP(const QString &drugTPP)
{
    // Replaces the drugTPP given to the constructor; the new text is not checked and no signal is
    // emitted.
    m_drugTPP = drugTPP;
}

void IntegrationItem::setIncomingProductName(const QString &incomingProductName)
{
    // incomingProductName has no constructor argument, so it stays empty until this is called.
    m_incomingProductName = incomingProductName;
}

void IntegrationItem::setIsOwing(bool isOwing)
{
    m_isOwing = isOwing;
}

void IntegrationItem::setIsDeferred(bool isDeferred)
{
    m_isDeferred = isDeferred;
}

void IntegrationItem::setIsDeleted(bool isDeleted)
{
    m_isDeleted = isDeleted;
}

void IntegrationItem::setIsS8(bool isS8)
{
    // Sets only this flag; none of the flags is checked against the others.
    m_isS8 = isS8;
}

void IntegrationItem::setPbsItemCode(const QString &pbsItemCode)
{
    // Replaces the non-null empty default, so passing a null QString here makes
    // pbsItemCode().isNull() true, which the default never is.
    m_pbsItemCode = pbsItemCode;
}
