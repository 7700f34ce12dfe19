#include "minfosprovidertesting.h"

#include "minfoslegacyfields.h"
#include "minfos/serviceaccess.h"

namespace MinfosProviderTesting {

bool ProviderSetup::start(int timeoutSeconds)
{
    if (!folder.isValid())
        return false;
    settings = std::make_unique<QSettings>(folder.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
    settings->setValue(QLatin1String(Minfos::ServiceAccess::userKey), QLatin1String(serviceUser));
    Minfos::ServiceAccess::storePassword(*settings, QLatin1String(servicePassword));
    settings->setValue(QLatin1String(Minfos::ServiceAccess::timeoutKey), timeoutSeconds);
    standIn.setCredentials(QLatin1String(serviceUser), QLatin1String(servicePassword));
    if (!standIn.start())
        return false;
    remake();
    return true;
}

void ProviderSetup::remake()
{
    // The reset destroys the old provider before the new one is built on the same QSettings, so
    // two providers never exist at once.
    provider.reset();
    provider = std::make_unique<Minfos::ServiceProvider>(settings.get());
    provider->setUrl(standIn.baseUrl());
}

P::Q1__Product product(int code, int mnpn, int schedule, const QString &name,
                       const QList<QPair<QString, QString>> &tppSets, int packQuantity)
{
    P::Q1__Product p;
    p.setCode(code);
    p.setMnpn(mnpn);
    p.setDrugSchedule(schedule);
    // A null name gives "Product <code>", while an empty non-null name is kept.
    p.setName(name.isNull() ? QStringLiteral("Product %1").arg(code) : name);
    p.setQuantityPerPackage(packQuantity);
    p.setIsStocked(true);
    QList<P::Q1__AMTReference> references;
    // Each pair becomes one AMT reference, in order, with the preferred term "term of " plus the
    // concept code. An empty tppSets leaves the array empty.
    for (const auto &set : tppSets) {
        P::Q1__AMTReference reference;
        reference.setReferenceSet(set.first);
        reference.setConceptCode(set.second);
        reference.setPreferredTerm(QStringLiteral("term of ") + set.second);
        references << reference;
    }
    P::Q1__ArrayOfAMTReference array;
    array.setAMTReference(references);
    p.setAMTReferences(array);
    return p;
}

void addProducts(MinfosPharmacy &pharmacy, int first, int count)
{
    for (int code = first; code < first + count; ++code) {
        // The schedule is code % 9, e.g. code 12 gets schedule 3, mnpn 100012 and TPP "tpp-12".
        // The PRODUCT7 row repeats prod_no and mnpn as text.
        pharmacy.products << product(code, 100000 + code, code % 9, QString(),
                                     {{QStringLiteral("TPP"), QStringLiteral("tpp-%1").arg(code)}});
        pharmacy.tables[QStringLiteral("PRODUCT7")]
            << MinfosPharmacy::LegacyRow{{QStringLiteral("prod_no"), QString::number(code)},
                                         {QStringLiteral("mnpn"), QString::number(100000 + code)}};
    }
}

L::TNS__LegacyFindRecordsResponse legacyPage(const QList<QStringList> &rows, const QString &error)
{
    QList<QSharedPointer<L::Q1__Record>> records;
    for (const QStringList &row : rows) {
        QList<QPair<QString, QString>> values;
        for (const QString &pair : row)
            values << qMakePair(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        auto record = QSharedPointer<L::Q1__Record>::create();
        record->setFields(legacyFieldsOf<L::Q1__ArrayOfField, L::Q1__Field>(values));
        records << record;
    }
    L::Q1__ArrayOfRecord array;
    array.setRecord(records);
    L::Q1__FindRecordsResult result;
    result.setRecords(array);
    // An empty error text leaves the result's error unset.
    if (!error.isEmpty())
        result.setError(error);
    L::TNS__LegacyFindRecordsResponse response;
    response.setLegacyFindRecordsResult(result);
    return response;
}

L::TNS__LegacyFindRecordsResponse product7Page(const QStringList &prodNos)
{
    QList<QStringList> rows;
    for (const QString &prodNo : prodNos)
        rows << QStringList{QStringLiteral("prod_no=") + prodNo};
    return legacyPage(rows);
}

QList<QList<int>> codeLists(const QList<MinfosRequest> &requests, const QString &argument)
{
    QList<QList<int>> lists;
    for (const MinfosRequest &request : requests) {
        QList<int> codes;
        // A request that lacks the argument gives an empty list, which is still appended, so each
        // list stays at the index of its request.
        for (const QVariant &code : request.arguments.value(argument).toList())
            codes << code.toInt();
        lists << codes;
    }
    return lists;
}

QList<int> sizesOf(const QList<QList<int>> &lists)
{
    QList<int> sizes;
    // Sizes keep the order of the lists, e.g. lists {1,2},{3} give {2,1}.
    for (const QList<int> &list : lists)
        sizes << list.size();
    return sizes;
}

QList<QStringList> keyFields(const QList<MinfosRequest> &requests, const QString &argument)
{
    QList<QStringList> fields;
    // As in codeLists, a missing argument adds an empty entry, so each entry stays at the index of
    // its request.
    for (const MinfosRequest &request : requests)
        fields << request.arguments.value(argument).toStringList();
    return fields;
}

} // namespace MinfosProviderTesting
