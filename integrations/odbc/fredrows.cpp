/*
 * Maps one script result row to a script record and holds the small rules that mapping uses.
 * scriptItem reads columns by name through a trimming text helper. It takes the doctor's names
 * from the joined doctor columns or, when both are NULL, from the script's doctor text. After
 * construction it sets the owing, deferred, deleted, Schedule 8 and optional PBS item code fields.
 */
#include "fredrows.h"

#include "core/numbertext.h"
#include "records/integrationitem.h"

#include <QDate>
#include <QDateTime>
#include <QVariant>

namespace FredRows {

namespace {

// A column's value as text without surrounding white space (FoxPro pads
// CHAR columns); a NULL is the empty text.
QString text(const QSqlRecord &row, const char *column)
{
    return NumberText::of(row.value(QLatin1String(column))).trimmed();
}

} // namespace

QString patientSex(const QString &code)
{
    // Only the exact upper-case codes map, so "m" or any other code gives empty text.
    if (code == QLatin1String("M"))
        return QStringLiteral("Male");
    if (code == QLatin1String("F"))
        return QStringLiteral("Female");
    return QString();
}

QString phoneNumber(const QString &phone)
{
    // Example: "0412 345 678" goes to the mobile and leaves this empty, while "03 9876 5432" stays
    // here. Empty input gives empty text in both.
    return phone.startsWith(QLatin1String("04")) ? QString() : phone;
}

QString mobileNumber(const QString &phone)
{
    return phone.startsWith(QLatin1String("04")) ? phone : QString();
}

QString prescriberNumber(const QString &presNo)
{
    // Only the exact text "0" is cleared.
    return presNo == QLatin1String("0") ? QString() : presNo;
}

QStringList doctorNamesFromText(const QString &docName)
{
    // Example: "Dr John  Smith" splits into Dr, John, an empty word and Smith. Once Dr is removed,
    // the first name is John and the last name is " Smith". An empty text gives two empty names.
    QStringList words = docName.split(QLatin1Char(' '), Qt::KeepEmptyParts);
    words.removeOne(QStringLiteral("Dr"));
    const QString first = words.isEmpty() ? QString() : words.takeFirst();
    return {first, words.join(QLatin1Char(' '))};
}

IntegrationItem *scriptItem(const QSqlRecord &row, bool withPbsCode)
{
    const QString medicare = text(row, "pmedicare");
    const QString phone = text(row, "pphoneno");
    // Without a doctor row both names are NULL; an empty name is still a row.
    QStringList doctor = {text(row, "drfname"), text(row, "drsname")};
    if (row.isNull(QStringLiteral("drfname")) && row.isNull(QStringLiteral("drsname")))
        doctor = doctorNamesFromText(text(row, "sdocname"));
    // The arguments are positional. The medicare text gives its first ten characters and its last
    // character separately: "12345678901" yields 1234567890 and 1, while a ten-character text
    // gives its last character to both.
    auto *item = new IntegrationItem(
        QLatin1String(sourcePrefix) + text(row, "srxno"),
        text(row, "pfirstname"),
        text(row, "psurname"),
        row.value(QStringLiteral("pbirthdate")).toDate(),
        patientSex(text(row, "psex")),
        text(row, "paddress"),
        text(row, "psuburb"),
        text(row, "ppostcode"),
        QString(),
        text(row, "pemail"),
        phoneNumber(phone),
        mobileNumber(phone),
        medicare.left(10),
        medicare.right(1),
        doctor.at(0),
        doctor.at(1),
        QString(),
        prescriberNumber(text(row, "sdocpresno")),
        QString(),
        QString(),
        text(row, "draddress"),
        text(row, "drsuburb"),
        QString(),
        text(row, "drpostcode"),
        text(row, "drphoneno"),
        text(row, "dremail"),
        text(row, "pharmfname"),
        text(row, "pharmsname"),
        text(row, "pdeahprano"),
        QString(),
        QDate(),
        QString(),
        QString(),
        QString(),
        QString(),
        2,
        row.value(QStringLiteral("sdispdate")).toDateTime(),
        text(row, "sdrugcode"),
        text(row, "tpp"),
        row.value(QStringLiteral("sqty")).toDouble(),
        text(row, "srxno"));
    item->setIncomingProductName(text(row, "sdrugdesc"));
    item->setIsOwing(row.value(QStringLiteral("owing")).toBool());
    // Status D marks the script deferred and X marks it deleted. Any other status leaves both
    // false.
    const QString status = text(row, "sstatus");
    item->setIsDeferred(status == QLatin1String("D"));
    item->setIsDeleted(status == QLatin1String("X"));
    // Untrimmed: a schedule with a leading blank is not Schedule 8.
    item->setIsS8(row.value(QStringLiteral("schedule")).toString().startsWith(QLatin1Char('8')));
    if (withPbsCode)
        item->setPbsItemCode(text(row, "snhscode"));
    return item;
}

} // namespace FredRows
