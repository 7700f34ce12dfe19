/*
 * Turns one NXT script model into a new IntegrationItem whose id is "fredNxt_" plus the script id.
 * The three names go through splitName, the Medicare fields are filled only when the partner marks
 * the number valid, and the yes/no fields are read by exact text.
 */
#include "frednxt/nxtscriptmapping.h"

#include "records/integrationitem.h"

#include <QStringList>

namespace NxtScriptMapping {

namespace {
// The same role value is passed for every record built here.
constexpr int pharmacistRole = 2;
} // namespace

TwoNames splitName(const QString &name)
{
    const QStringList parts = name.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    // value() gives an empty text for a missing part, so "Anna" gives "Anna" and "", and "Anna Lee
    // Smith" drops "Smith".
    return {parts.value(0), parts.value(1)};
}

IntegrationItem *itemOf(const DoraVarezoreDuvu::DoraVarezoreDuvuNXT_Integration_Scripts_Api_V1_1_Models_Script &script)
{
    const TwoNames patient = splitName(script.getPatientName());
    const TwoNames prescriber = splitName(script.getPrescriberName());
    const TwoNames pharmacist = splitName(script.getOperatorName());
    QString medicareNumber;
    QString medicareCardPosition;
    // Only the exact lower-case text "true" counts; with anything else both Medicare fields stay
    // empty.
    if (script.getIsMedicareNumberValid() == QLatin1String("true")) {
        const QString number = script.getMedicareNumber().trimmed();
        // The trimmed text "12345678912" gives number "1234567891" and card position "2".
        medicareNumber = number.left(10);
        medicareCardPosition = number.right(1);
    }
    auto *item = new IntegrationItem(
        QStringLiteral("fredNxt_") + QString::number(script.getScriptId()), patient.first, patient.last,
        QDate::fromString(script.getPatientDateOfBirth(), Qt::ISODate), script.getPatientGender().trimmed(),
        script.getPatientStreetAddress(), script.getPatientSuburb(), script.getPatientPostcode(),
        script.getPatientPostalState(), QString(), QString(), QString(), medicareNumber, medicareCardPosition,
        prescriber.first, prescriber.last, QString(), script.getPrescriberNumber(), QString(), QString(),
        script.getPrescriberStreetAddress(), script.getPrescriberSuburb(), script.getPrescriberPostalState(),
        script.getPrescriberPostcode(), script.getPrescriberPhone(), QString(), pharmacist.first, pharmacist.last,
        QString(), QString(), QDate(), QString(), QString(), QString(), QString(), pharmacistRole,
        script.getDispenseDate(), script.getDrugCode(), script.getTppSnomed(), script.getQuantity(),
        QString::number(script.getScriptNumber()));
    item->setIsOwing(script.getIsOwing() == QLatin1String("true"));
    item->setIsDeferred(script.getIsDeferred() == QLatin1String("true"));
    // Compared without case, so "cancelled" also marks the record deleted.
    item->setIsDeleted(script.getScriptStatus().compare(QLatin1String("Cancelled"), Qt::CaseInsensitive) == 0);
    item->setPbsItemCode(script.getPbsCode());
    item->setIncomingProductName(script.getDrugCode());
    return item;
}

} // namespace NxtScriptMapping
