/*
 * Turns one element of Compound Direct's "scripts" array into a new IntegrationItem. Each member
 * goes through a small reader that returns a fixed default for a missing or mistyped value. item
 * takes the patient, doctor and pharmacist sub-objects, passes their members to the record's
 * constructor by position, with empty text where the service gives nothing, and then sets the
 * flags.
 */
#include "compounddirectmapping.h"

#include "records/integrationitem.h"

#include <cmath>

namespace CompoundDirectMapping {

namespace {

// Every record gets this same pharmacist role, whatever the answer holds.
constexpr int pharmacistRole = 2;

QString member(const QJsonObject &object, const char *name)
{
    // A missing member reads as an undefined QJsonValue, which text turns into "".
    return text(object.value(QLatin1String(name)));
}

} // namespace

QString text(const QJsonValue &value)
{
    return value.isString() ? value.toString() : QStringLiteral("");
}

QString wholeNumber(const QJsonValue &value)
{
    // Example: 1234 gives "1234"; 12.5 gives "0"; the string "1234" also gives "0", since only
    // JSON numbers are read.
    if (!value.isDouble())
        return QStringLiteral("0");
    const double number = value.toDouble();
    // Zero also stands for -0, which would otherwise print its sign.
    if (!std::isfinite(number) || std::trunc(number) != number || number == 0.0)
        return QStringLiteral("0");
    // All digits, however large: no exponent form, no overflow of an integer type.
    return QString::number(number, 'f', 0);
}

double number(const QJsonValue &value)
{
    return value.isDouble() ? value.toDouble() : 0.0;
}

bool flag(const QJsonValue &value)
{
    return value.isBool() && value.toBool();
}

QDate date(const QJsonValue &value)
{
    // The format is exact: text with a time part after the date does not match and gives an
    // invalid date.
    return QDate::fromString(text(value), QStringLiteral("yyyy-MM-dd"));
}

QDateTime dateTime(const QJsonValue &value)
{
    // Qt::ISODateWithMs takes the time with or without milliseconds, and keeps a "Z" or an offset
    // when one is given.
    return QDateTime::fromString(text(value), Qt::ISODateWithMs);
}

QString patientSex(const QString &code)
{
    if (code == QLatin1String("M"))
        return QStringLiteral("Male");
    if (code == QLatin1String("F"))
        return QStringLiteral("Female");
    return QStringLiteral("");
}

IntegrationItem *item(const QJsonObject &script)
{
    // toObject on a missing or non-object member gives an empty object, so every member read from
    // it is "".
    const QJsonObject patient = script.value(QLatin1String("patient")).toObject();
    const QJsonObject doctor = script.value(QLatin1String("prescribedDoctor")).toObject();
    const QJsonObject pharmacist = script.value(QLatin1String("dispensingPharmacist")).toObject();
    // Split as its first ten and last one characters. Example: "12345678901" gives "1234567890"
    // and "1"; a shorter "123" gives "123" and "3", which overlap.
    const QString medicare = member(patient, "medicareNo");
    const QString drugName = member(script, "drugDispensedName");

    // The arguments are positional and must follow the constructor's order. The id becomes
    // "compDirect-0" when the script's id is missing or not whole.
    auto *item = new IntegrationItem(
        QStringLiteral("compDirect-") + wholeNumber(script.value(QLatin1String("id"))),
        member(patient, "firstName"),
        member(patient, "surname"),
        date(patient.value(QLatin1String("dateOfBirth"))),
        patientSex(member(patient, "sex")),
        member(patient, "homeAddress"),
        member(patient, "homeSuburb"),
        member(patient, "homePostCode"),
        member(patient, "homeState"),
        member(patient, "email"),
        member(patient, "phoneNumber"),
        member(patient, "mobileNumber"),
        medicare.left(10),
        medicare.right(1),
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
        member(doctor, "mobileNumber"),
        member(doctor, "email"),
        member(pharmacist, "firstName"),
        member(pharmacist, "surname"),
        member(pharmacist, "ahpra"),
        member(pharmacist, "sex"),
        date(pharmacist.value(QLatin1String("dateOfBirth"))),
        member(pharmacist, "workEmail"),
        member(pharmacist, "homePhone"),
        member(pharmacist, "workMobile"),
        member(pharmacist, "workPhone"),
        pharmacistRole,
        dateTime(script.value(QLatin1String("dispensedDate"))),
        drugName,
        QStringLiteral(""),
        number(script.value(QLatin1String("quantity"))),
        wholeNumber(script.value(QLatin1String("scriptNo"))));
    item->setIsOwing(flag(script.value(QLatin1String("isOwing"))));
    item->setIsDeferred(flag(script.value(QLatin1String("isDeferred"))));
    // No removal flag is read from the answer, so every record comes in as not deleted.
    item->setIsDeleted(false);
    item->setIsS8(flag(script.value(QLatin1String("s8"))));
    // The same drug name as the constructor's product argument, also kept as the name as received.
    item->setIncomingProductName(drugName);
    return item;
}

} // namespace CompoundDirectMapping
