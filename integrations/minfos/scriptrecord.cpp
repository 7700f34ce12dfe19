/*
 * Turns one dispensed script, with its customer, prescriber and pharmacist, into an
 * IntegrationItem, then resolves the product behind it through the product storage. The match name
 * carries the key for that lookup: the MNPN, or the product code behind a marker when the script's
 * MNPN is 0. applyProduct reads the match name back to choose the code or MNPN path and sets the
 * TPP and S8 flag.
 */
#include "scriptrecord.h"

#include "productstorage.h"

namespace Minfos {
namespace {

const QString productCodeMark = QStringLiteral("ProductCode_");

} // namespace

QPair<QString, QString> splitFullName(const QString &fullName)
{
    // Splits at the first blank: "A B C" gives ("A", "B C"), one word gives that word and an empty
    // rest, and a double blank leaves a leading blank on the rest.
    const QStringList parts = fullName.split(QLatin1Char(' '));
    return {parts.value(0), parts.mid(1).join(QLatin1Char(' '))};
}

IntegrationItem *scriptRecord(const Script::Q1__Script &script, const Customer::Q1__Customer &customer,
                              const Prescriber::Q1__Prescriber &prescriber,
                              const Pharmacist::Q1__Pharmacist &pharmacist)
{
    const QString medicare = customer.medicareCardNumber();
    const Customer::Q1__Address home = customer.address();
    const Prescriber::Q1__Address practice = prescriber.address();
    const QPair<QString, QString> doctor = splitFullName(prescriber.fullName());
    const QPair<QString, QString> dispenser = splitFullName(pharmacist.fullName());
    // With MNPN 0 and product code 1234 the match name is "ProductCode_1234"; with MNPN 567 it is
    // "567".
    const QString matchName = script.mnpn() != 0 ? QString::number(script.mnpn())
                                                 : productCodeMark + QString::number(script.productCode());
    // The Medicare text is cut into its first ten characters and its last one, so an
    // eleven-character "12345678901" gives "1234567890" and "1".
    auto *record = new IntegrationItem(
        QStringLiteral("MinfosID-") + QString::number(script.code()), customer.firstName(), customer.lastName(),
        customer.dateOfBirth().date(), Customer::sexText(customer.sex()), home.street(), home.town(),
        home.postCode(), home.state(), customer.email(), customer.homePhone(), customer.mobilePhone(),
        medicare.left(10), medicare.right(1), doctor.first, doctor.second, QString(), prescriber.prescriberNumber(),
        QString(), QString(), practice.line1() + QLatin1Char(' ') + practice.line2(), practice.town(), QString(),
        practice.postCode(), prescriber.workPhone(), prescriber.email(), dispenser.first, dispenser.second,
        pharmacist.registrationNumber(), QString(), QDate(), QString(), QString(), QString(), QString(), 2,
        script.dispensedDate().toTimeSpec(Qt::LocalTime), matchName, QString(), double(script.dispensedQuantity()),
        script.scriptNumber());
    record->setIncomingProductName(script.description());
    record->setIsOwing(script.isOwing());
    record->setIsDeferred(script.isDeferred());
    record->setIsDeleted(script.isDeleted());
    record->setPbsItemCode(script.pbsCode());
    return record;
}

void applyProduct(IntegrationItem *record, ProductStorage &products)
{
    const QString matchName = record->matchName();
    ProductRecord product;
    bool found = false;
    if (matchName.startsWith(productCodeMark)) {
        const int code = QString(matchName).remove(productCodeMark).toInt();
        found = products.contains(code);
        if (found)
            product = products.value(code);
    } else {
        const int mnpn = matchName.toInt();
        found = products.containsMnpn(mnpn);
        if (found)
            product = products.valueMnpn(mnpn);
    }
    // An unknown product gets a fixed TPP text and keeps the S8 flag the record had; contains and
    // containsMnpn may first block on a server fetch.
    if (!found) {
        record->setDrugTPP(QStringLiteral("INVALID TPP"));
        return;
    }
    record->setDrugTPP(product.tpp);
    record->setIsS8(product.schedule == 8);
}

} // namespace Minfos
