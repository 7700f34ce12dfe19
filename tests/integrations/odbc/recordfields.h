/*
 * Maps each script-record field name to a getter that wraps that field's value in a QVariant, so
 * tests can check records against tables of expected values by name, and reads a buffer file back
 * as a JSON array. The field table is built once, on the first call to scriptFields, and every
 * later call hands back that same table. readJsonArray opens, parses and checks a file in one pass
 * and yields an empty array when any of those steps fails.
 */
#pragma once

#include "records/integrationitem.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QString>
#include <QVariant>

#include <functional>

// Every field of a script record by its name, for tables of expected
// values: row(script, "PatientSex", "Male").
using Field = std::function<QVariant(const IntegrationItem *)>;

// Returns a reference to the one shared table rather than a copy. A name that is not in it gives
// an empty std::function from value(), and calling that throws std::bad_function_call, so callers
// should look names up with contains() or find() first.
inline const QHash<QString, Field> &scriptFields()
{
    // The function-local static is initialised once, under C++11's thread-safe rules for such
    // statics. Each lambda takes its item as auto, so it is instantiated for const IntegrationItem
    // * when stored as a Field. Keys must match the names in the expected-value tables letter for
    // letter, since QHash lookups are case-sensitive.
    static const QHash<QString, Field> fields = {
        {"IntegrationQueueSourceID", [](auto i) { return QVariant(i->integrationQueueSourceID()); }},
        {"PatientFirstName", [](auto i) { return QVariant(i->patientFirstName()); }},
        {"PatientLastName", [](auto i) { return QVariant(i->patientLastName()); }},
        {"PatientDateOfBirth", [](auto i) { return QVariant(i->patientDateOfBirth()); }},
        {"PatientSex", [](auto i) { return QVariant(i->patientSex()); }},
        {"PatientAddress", [](auto i) { return QVariant(i->patientAddress()); }},
        {"PatientCity", [](auto i) { return QVariant(i->patientCity()); }},
        {"PatientPostCode", [](auto i) { return QVariant(i->patientPostCode()); }},
        {"PatientState", [](auto i) { return QVariant(i->patientState()); }},
        {"PatientEmail", [](auto i) { return QVariant(i->patientEmail()); }},
        {"PatientPhoneNumber", [](auto i) { return QVariant(i->patientPhoneNumber()); }},
        {"PatientMobileNumber", [](auto i) { return QVariant(i->patientMobileNumber()); }},
        {"PatientMedicareNumber", [](auto i) { return QVariant(i->patientMedicareNumber()); }},
        {"PatientMedicareCardPosition", [](auto i) { return QVariant(i->patientMedicareCardPosition()); }},
        {"DoctorFirstName", [](auto i) { return QVariant(i->doctorFirstName()); }},
        {"DoctorLastName", [](auto i) { return QVariant(i->doctorLastName()); }},
        {"DoctorSex", [](auto i) { return QVariant(i->doctorSex()); }},
        {"DoctorPrescriberNumber", [](auto i) { return QVariant(i->doctorPrescriberNumber()); }},
        {"DoctorAhpra", [](auto i) { return QVariant(i->doctorAhpra()); }},
        {"DoctorClinicName", [](auto i) { return QVariant(i->doctorClinicName()); }},
        {"DoctorState", [](auto i) { return QVariant(i->doctorState()); }},
        {"DoctorAddress", [](auto i) { return QVariant(i->doctorAddress()); }},
        {"DoctorCity", [](auto i) { return QVariant(i->doctorCity()); }},
        {"DoctorPostCode", [](auto i) { return QVariant(i->doctorPostCode()); }},
        {"DoctorWorkPhone", [](auto i) { return QVariant(i->doctorWorkPhone()); }},
        {"DoctorEmail", [](auto i) { return QVariant(i->doctorEmail()); }},
        {"PharmacistFirstName", [](auto i) { return QVariant(i->pharmacistFirstName()); }},
        {"PharmacistLastName", [](auto i) { return QVariant(i->pharmacistLastName()); }},
        {"PharmacistAhpra", [](auto i) { return QVariant(i->pharmacistAhpra()); }},
        {"PharmacistSex", [](auto i) { return QVariant(i->pharmacistSex()); }},
        {"PharmacistDateOfBirth", [](auto i) { return QVariant(i->pharmacistDateOfBirth()); }},
        {"PharmacistEmail", [](auto i) { return QVariant(i->pharmacistEmail()); }},
        {"PharmacistHomePhoneNumber", [](auto i) { return QVariant(i->pharmacistHomePhoneNumber()); }},
        {"PharmacistMobileNumber", [](auto i) { return QVariant(i->pharmacistMobileNumber()); }},
        {"PharmacistWorkPhoneNumber", [](auto i) { return QVariant(i->pharmacistWorkPhoneNumber()); }},
        {"PharmacistRole", [](auto i) { return QVariant(i->pharmacistRole()); }},
        {"DispensedDate", [](auto i) { return QVariant(i->dispensedDate()); }},
        {"MatchName", [](auto i) { return QVariant(i->matchName()); }},
        {"DrugTPP", [](auto i) { return QVariant(i->drugTPP()); }},
        {"Quantity", [](auto i) { return QVariant(i->quantity()); }},
        {"ScriptNumber", [](auto i) { return QVariant(i->scriptNumber()); }},
        {"IsOwing", [](auto i) { return QVariant(i->isOwing()); }},
        {"IsDeferred", [](auto i) { return QVariant(i->isDeferred()); }},
        {"IsDeleted", [](auto i) { return QVariant(i->isDeleted()); }},
        {"PBSItemCode", [](auto i) { return QVariant(i->pbsItemCode()); }},
        {"IncomingProductName", [](auto i) { return QVariant(i->incomingProductName()); }},
        {"IsS8", [](auto i) { return QVariant(i->isS8()); }},
    };
    return fields;
}


// The JSON array a buffer file holds; empty when it is not one.
inline QJsonArray readJsonArray(const QString &path)
{
    QFile file(path);
    // A missing or unreadable file gives the same empty array as a file that does not parse, so
    // the result alone cannot tell these cases apart.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    // A parse error and a valid document whose top level is an object both give an empty array.
    // For example, [1,2] gives a two-element array and {"a":1} gives an empty one.
    return error.error == QJsonParseError::NoError && document.isArray() ? document.array() : QJsonArray{};
}
