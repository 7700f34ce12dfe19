/*
 * Declares the dispensed-prescription record that partner code fills and the queue code reads. It
 * has a constructor taking the patient, doctor, pharmacist and dispensing values in one call, one
 * getter per field, a few setters for values learned later, and a static count of live records.
 */
#pragma once

#include <QDate>
#include <QDateTime>
#include <QObject>
#include <QString>

// One dispensed prescription as a partner system reports it. Field names are
// those of the queue procedure parameters they are bound to. Whoever holds
// the list that carries a record owns it; the record owns nothing but its
// fields and is only read once built (besides the few setters partner code
// calls while filling it).
class IntegrationItem : public QObject
{
    Q_OBJECT

public:
    // Forty-one positional arguments, mostly QString, so swapping two neighbours still compiles.
    // Watch the order: the patient's address fields run Address, City, PostCode, State, while the
    // doctor's run Address, City, State, PostCode.
    IntegrationItem(const QString &integrationQueueSourceID,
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
                    const QString &scriptNumber);

    // Lowers the live-record count; because it is declared override, deleting through a QObject
    // pointer still reaches it.
    ~IntegrationItem() override;

    // Records alive in the process, on any thread: shows that a read which
    // drops what it collected also frees it.
    static int liveCount();

    // Getters return copies; Qt's implicit sharing keeps that cheap, and changing a returned value
    // never changes the record.
    QString integrationQueueSourceID() const { return m_integrationQueueSourceID; }
    QString patientFirstName() const { return m_patientFirstName; }
    QString patientLastName() const { return m_patientLastName; }
    // Stored as passed, so it can be an invalid QDate; nothing here checks it.
    QDate patientDateOfBirth() const { return m_patientDateOfBirth; }
    QString patientSex() const { return m_patientSex; }
    QString patientAddress() const { return m_patientAddress; }
    QString patientCity() const { return m_patientCity; }
    QString patientPostCode() const { return m_patientPostCode; }
    QString patientState() const { return m_patientState; }
    QString patientEmail() const { return m_patientEmail; }
    QString patientPhoneNumber() const { return m_patientPhoneNumber; }
    QString patientMobileNumber() const { return m_patientMobileNumber; }
    QString patientMedicareNumber() const { return m_patientMedicareNumber; }
    QString patientMedicareCardPosition() const { return m_patientMedicareCardPosition; }
    QString doctorFirstName() const { return m_doctorFirstName; }
    QString doctorLastName() const { return m_doctorLastName; }
    QString doctorSex() const { return m_doctorSex; }
    QString doctorPrescriberNumber() const { return m_doctorPrescriberNumber; }
    QString doctorAhpra() const { return m_doctorAhpra; }
    QString doctorClinicName() const { return m_doctorClinicName; }
    QString doctorAddress() const { return m_doctorAddress; }
    QString doctorCity() const { return m_doctorCity; }
    QString doctorState() const { return m_doctorState; }
    QString doctorPostCode() const { return m_doctorPostCode; }
    QString doctorWorkPhone() const { return m_doctorWorkPhone; }
    QString doctorEmail() const { return m_doctorEmail; }
    QString pharmacistFirstName() const { return m_pharmacistFirstName; }
    QString pharmacistLastName() const { return m_pharmacistLastName; }
    QString pharmacistAhpra() const { return m_pharmacistAhpra; }
    QString pharmacistSex() const { return m_pharmacistSex; }
    QDate pharmacistDateOfBirth() const { return m_pharmacistDateOfBirth; }
    QString pharmacistEmail() const { return m_pharmacistEmail; }
    QString pharmacistHomePhoneNumber() const { return m_pharmacistHomePhoneNumber; }
    QString pharmacistMobileNumber() const { return m_pharmacistMobileNumber; }
    QString pharmacistWorkPhoneNumber() const { return m_pharmacistWorkPhoneNumber; }
    // An integer passed through unchanged; this class neither defines nor checks its values.
    int pharmacistRole() const { return m_pharmacistRole; }
    QDateTime dispensedDate() const { return m_dispensedDate; }
    QString matchName() const { return m_matchName; }
    QString drugTPP() const { return m_drugTPP; }
    // Kept as a double, so fractional quantities survive; no rounding or sign check is done.
    double quantity() const { return m_quantity; }
    QString scriptNumber() const { return m_scriptNumber; }
    // From here down the values have no constructor argument and read as their defaults (empty
    // text, false) until a setter runs.
    QString incomingProductName() const { return m_incomingProductName; }
    bool isOwing() const { return m_isOwing; }
    bool isDeferred() const { return m_isDeferred; }
    bool isDeleted() const { return m_isDeleted; }
    bool isS8() const { return m_isS8; }
    // Unlike the other getters, this returns a reference into the record, valid only while the
    // record lives and until setPbsItemCode replaces the text.
    const QString &pbsItemCode() const { return m_pbsItemCode; }

    // Each setter assigns one field and nothing more: no signal, no check, and no effect on the
    // other fields or on the live count.
    void setDrugTPP(const QString &drugTPP);
    void setIncomingProductName(const QString &incomingProductName);
    void setIsOwing(bool isOwing);
    void setIsDeferred(bool isDeferred);
    void setIsDeleted(bool isDeleted);
    void setIsS8(bool isS8);
    void setPbsItemCode(const QString &pbsItemCode);

private:
    // Fields are declared in the constructor's parameter order, which the initialiser list
    // follows, so they are initialised in argument order.
    QString m_integrationQueueSourceID;
    QString m_patientFirstName;
    QString m_patientLastName;
    QDate m_patientDateOfBirth;
    QString m_patientSex;
    QString m_patientAddress;
    QString m_patientCity;
    QString m_patientPostCode;
    QString m_patientState;
    QString m_patientEmail;
    QString m_patientPhoneNumber;
    QString m_patientMobileNumber;
    QString m_patientMedicareNumber;
    QString m_patientMedicareCardPosition;
    QString m_doctorFirstName;
    QString m_doctorLastName;
    QString m_doctorSex;
    QString m_doctorPrescriberNumber;
    QString m_doctorAhpra;
    QString m_doctorClinicName;
    QString m_doctorAddress;
    QString m_doctorCity;
    QString m_doctorState;
    QString m_doctorPostCode;
    QString m_doctorWorkPhone;
    QString m_doctorEmail;
    QString m_pharmacistFirstName;
    QString m_pharmacistLastName;
    QString m_pharmacistAhpra;
    QString m_pharmacistSex;
    QDate m_pharmacistDateOfBirth;
    QString m_pharmacistEmail;
    QString m_pharmacistHomePhoneNumber;
    QString m_pharmacistMobileNumber;
    QString m_pharmacistWorkPhoneNumber;
    // The constructor's initialiser list always overwrites this and m_quantity, so a record never
    // shows these zero defaults.
    int m_pharmacistRole = 0;
    // The dispensing date and time as given, with whatever time spec the caller's QDateTime
    // carried.
    QDateTime m_dispensedDate;
    QString m_matchName;
    QString m_drugTPP;
    double m_quantity = 0.0;
    QString m_scriptNumber;
    // Set only through setIncomingProductName and default-constructed, so it is a null QString
    // until then, unlike m_pbsItemCode.
    QString m_incomingProductName;
    // Each flag starts false and changes only through its setter.
    bool m_isOwing = false;
    bool m_isDeferred = false;
    bool m_isDeleted = false;
    bool m_isS8 = false;
    // Empty but not null until partner code sets it.
    QString m_pbsItemCode = QStringLiteral("");
};
