/*
 * Turns a dispensed script's JSON, with its patient and stock objects, into one new
 * IntegrationItem. Members are read as text through ZJson, so missing ones become empty or invalid
 * values rather than errors. The variant decides how the quantity is read and whether the PBS code
 * is set. The owing, deferred, deleted and S8 flags are set after construction.
 */
#include "zscriptmapping.h"

#include "zjsonvalues.h"

#include "records/integrationitem.h"

namespace ZScriptMapping {

namespace {

constexpr int pharmacistRole = 2;

QString member(const QJsonObject &object, const char *name)
{
    return ZJson::text(object.value(QLatin1String(name)));
}

} // namespace

QString patientSex(const QJsonValue &sex)
{
    const QString code = ZJson::text(sex);
    // Only an exact upper-case M or F is mapped; anything else, lower case included, leaves the
    // sex empty.
    if (code == QLatin1String("M"))
        return QStringLiteral("Male");
    if (code == QLatin1String("F"))
        return QStringLiteral("Female");
    return QStringLiteral("");
}

QString medicareNumber(const QString &medicare)
{
    // Example: 12345678901 gives the number 1234567890; a shorter text comes back whole.
    return medicare.left(10);
}

QString medicareCardPosition(const QString &medicare)
{
    // The position is the last character, so the same 11-character text gives 1.
    return medicare.isEmpty() ? QStringLiteral("") : medicare.right(1);
}

double quantity(const QJsonObject &script, Variant variant)
{
    const QJsonValue quantity = script.value(QLatin1String("quantity"));
    // The calculator variant rounds the quantity to a whole number (2.5 gives 3) and ignores
    // isReg24.
    if (variant == Variant::Calculator)
        return ZJson::wholeNumber(quantity);
    // Otherwise a Reg24 script counts the original supply plus every repeat: quantity 30 with
    // repeatNo 2 gives 90.
    if (ZJson::flag(script.value(QLatin1String("isReg24"))))
        return ZJson::number(quantity) * (ZJson::wholeNumber(script.value(QLatin1String("repeatNo"))) + 1);
    return ZJson::number(quantity);
}

IntegrationItem *item(const QJsonObject &script, const QJsonObject &patient,
                      const QJsonObject &stock, Variant variant)
{
    const QJsonObject doctor = script.value(QLatin1String("prescribedDoctor")).toObject();
    const QJsonObject pharmacist = script.value(QLatin1String("dispensedPharmacist")).toObject();
    const QString medicare = member(patient, "medicareNo");
    // The service sends fractions of a second the format does not cover.
    const QString dispensed = member(script, "dispensedDate").left(19);
    const QString drugName = member(stock, "name");

    auto *item = new IntegrationItem(
        QStringLiteral("zID-") + member(script, "id"),
        member(patient, "firstName"),
        member(patient, "surname"),
        ZJson::strictDateTime(member(patient, "dateOfBirth")).date(),
        patientSex(patient.value(QLatin1String("sex"))),
        member(patient, "homeAddress"),
        member(patient, "homeSuburb"),
        member(patient, "homePostCode"),
        member(patient, "homeState"),
        member(patient, "email"),
        member(patient, "phoneNumber"),
        member(patient, "mobileNumber"),
        medicareNumber(medicare),
        medicareCardPosition(medicare),
        member(doctor, "firstName"),
        member(doctor, "surname"),
        QStringLiteral(""),
        member(doctor, "prescriberNo"),
        QStringLiteral(""),
        QStringLiteral(""),
        member(doctor, "address"),
        member(doctor, "suburb"),
        QStringLiteral(""),
        member(doctor, "postCode"),
        member(doctor, "phoneNumber"),
        member(doctor, "email"),
        member(pharmacist, "firstName"),
        member(pharmacist, "surname"),
        member(pharmacist, "registrationNo"),
        QStringLiteral(""),
        QDate(),
        QStringLiteral(""),
        QStringLiteral(""),
        QStringLiteral(""),
        QStringLiteral(""),
        pharmacistRole,
        ZJson::strictDateTime(dispensed),
        drugName,
        member(script, "tpp"),
        quantity(script, variant),
        member(script, "scriptNo"));
    item->setIsOwing(ZJson::flag(script.value(QLatin1String("isOwing"))));
    item->setIsDeferred(ZJson::flag(script.value(QLatin1String("isDeferred"))));
    // A script the service no longer holds active is delivered as deleted.
    item->setIsDeleted(!ZJson::flag(script.value(QLatin1String("active"))));
    // The PBS code is set only for the calculator variant.
    if (variant == Variant::Calculator)
        item->setPbsItemCode(member(script, "pbsCode"));
    item->setIncomingProductName(drugName);
    const QJsonValue schedule = script.value(QLatin1String("scheduleCode"));
    // Only a JSON string counts here, so a schedule code sent as any other type never marks S8.
    item->setIsS8(schedule.isString() && schedule.toString() == QLatin1String("S8"));
    return item;
}

} // namespace ZScriptMapping
