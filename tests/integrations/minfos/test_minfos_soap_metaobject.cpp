// The six generated service classes: signals and reply slots in the order
// callers and the meta-object indices rely on (soapError, then Done and
// Error per operation in the service's operation order, then one reply slot
// per operation), and one job class per operation.
#include "soap/minfossoap.h"

#include "testenvironment.h"

#include <KDSoapClient/KDSoapJob.h>

#include <QMetaMethod>
#include <QTest>

namespace {

// Collects only the methods this class declares, because the loop starts at methodOffset() and so
// skips everything inherited from QObject. The methods come in meta-object index order, so a
// reordered declaration changes the list. Every method that is not a signal is labelled "slot", so
// a Q_INVOKABLE method would also show up as a slot. Each entry reads as, for example, "signal
// soapError(QString,KDSoapMessage)".
QStringList methodsOf(const QMetaObject &meta)
{
    QStringList methods;
    for (int i = meta.methodOffset(); i < meta.methodCount(); ++i) {
        const QMetaMethod method = meta.method(i);
        const char *kind = method.methodType() == QMetaMethod::Signal ? "signal " : "slot ";
        methods << QLatin1String(kind) + QString::fromLatin1(method.methodSignature());
    }
    return methods;
}

// Builds the exact order the generated service must have: soapError first, then a Done and Error
// pair for each operation in list order, and after those one reply slot per operation. For
// "GetScripts" in namespace "Script" this gives "signal
// getScriptsDone(Script::TNS__GetScriptsResponse)", "signal getScriptsError(KDSoapMessage)" and
// later "slot _kd_slotGetScriptsFinished(KDSoapPendingCallWatcher*)".
QStringList expectedMethods(const QString &ns, const QStringList &operations)
{
    QStringList methods{QStringLiteral("signal soapError(QString,KDSoapMessage)")};
    for (const QString &op : operations) {
        // Only the first letter is lowered, so "SearchForScriptsSinceTag" becomes
        // "searchForScriptsSinceTag", while the slot name below keeps the operation's own
        // capitalisation.
        const QString member = op.left(1).toLower() + op.mid(1);
        methods << QStringLiteral("signal %1Done(%2::TNS__%3Response)").arg(member, ns, op)
                << QStringLiteral("signal %1Error(KDSoapMessage)").arg(member);
    }
    // A second pass is needed because all slots come after all signals, not interleaved with them.
    for (const QString &op : operations)
        methods << QStringLiteral("slot _kd_slot%1Finished(KDSoapPendingCallWatcher*)").arg(op);
    return methods;
}

// Lists each job's class name. A job whose direct superclass is not KDSoapJob gets a marker
// appended, so QCOMPARE names the offending job. A job derived through an intermediate class is
// flagged too, because only the immediate superClass() is checked.
QStringList jobNames(const QList<const QMetaObject *> &jobs)
{
    QStringList names;
    for (const QMetaObject *job : jobs)
        names << QString::fromLatin1(job->className()) + (job->superClass() == &KDSoapJob::staticMetaObject ? "" : " (not a KDSoapJob)");
    return names;
}

// Gives the qualified class names as className() reports them, for example
// "Script::GetScriptsJob", in operation order.
QStringList expectedJobs(const QString &ns, const QStringList &operations)
{
    QStringList names;
    for (const QString &op : operations)
        names << ns + QStringLiteral("::") + op + QStringLiteral("Job");
    return names;
}

// The order of each list drives the expected signal order, the slot order and the job order at
// once. Each job list passed to jobNames in services_data must follow this same order.
const QStringList scriptOperations = {
    "SearchForScriptsByDispenseDate", "SearchForScriptsByCustomerCodes", "SearchForScriptsByPrescriber",
    "SearchForScriptsSinceTag", "GetScripts", "QueueRepeat", "CreateExtempScript", "QueueScriptTokens"};
const QStringList pharmacistOperations = {"SearchForPharmacistsByName", "SearchForPharmacistsByRegistrationNumber",
                                          "GetPharmacists"};
const QStringList prescriberOperations = {"SearchForPrescriberByName", "SearchForPrescriberByRegistrationNumber",
                                          "GetPrescribers"};
const QStringList productOperations = {
    "GetProducts", "GetProductsByMnpns", "GetProductsByBarcode", "GetProductsByCategory",
    "GetProductsByCategorySinceTag", "SearchForProductsByName", "UpdateStockOnHand", "SearchForProductsSinceTag",
    "UpdateProducts", "ConsumeProductItems", "UpdateProductCategories", "UpdateProductPreferredSupplier",
    "GetProductCategoriesByType"};
const QStringList customerOperations = {"SearchForCustomersByName", "SearchForCustomersByFacility",
                                        "SearchForCustomersSinceTag", "GetCustomers"};
const QStringList legacyOperations = {"LegacyFindRecord", "LegacyFindRecords", "LegacyFindNewerRecords"};

// Nil flags: an optional element has one (hasValueFor...), a required one
// has none; money is single precision and tags are 64-bit.
template <class T>
concept hasFromDateTimeFlag = requires(T t) { t.hasValueForFromDateTime(); };
template <class T>
concept hasToDateTimeFlag = requires(T t) { t.hasValueForToDateTime(); };
template <class T>
concept hasPharmacistCodesFlag = requires(T t) { t.hasValueForPharmacistCodes(); };
template <class T>
concept hasPrescriberCodesFlag = requires(T t) { t.hasValueForPrescriberCodes(); };
template <class T>
concept hasProductCodesFlag = requires(T t) { t.hasValueForProductCodes(); };
template <class T>
concept hasMnpnsFlag = requires(T t) { t.hasValueForMnpns(); };
template <class T>
concept hasScriptCodesFlag = requires(T t) { t.hasValueForScriptCodes(); };

// These assertions fail at compile time if the generated request types change. Here the
// dispense-date search has required From/To dates, with no hasValueFor accessor.
static_assert(!hasFromDateTimeFlag<Script::TNS__SearchForScriptsByDispenseDateRequest>);
static_assert(!hasToDateTimeFlag<Script::TNS__SearchForScriptsByDispenseDateRequest>);
static_assert(!hasPharmacistCodesFlag<Pharmacist::Q1__GetPharmacistsRequest>);
static_assert(!hasPrescriberCodesFlag<Prescriber::Q1__GetPrescribersRequest>);
static_assert(!hasProductCodesFlag<Product::Q1__GetProductsRequest>);
static_assert(!hasMnpnsFlag<Product::Q1__GetProductsByMnpnsRequest>);
// GetScripts' ScriptCodes is the one optional list in this group, so it alone has a flag.
static_assert(hasScriptCodesFlag<Script::TNS__GetScriptsRequest>);
template <class T>
concept hasCustomerCodesFlag = requires(T t) { t.hasValueForCustomerCodes(); };
template <class T>
concept hasCodeFlag = requires(T t) { t.hasValueForCode(); };
template <class T>
concept hasTypeFlag = requires(T t) { t.hasValueForType(); };
template <class T>
concept hasKeyNumberFlag = requires(T t) { t.hasValueForKeyNumber(); };

static_assert(!hasCustomerCodesFlag<Customer::Q1__GetCustomersRequest>);
// Both members of FacilityKey are required, so a FacilityKey always carries a Code and a Type
// without flags.
static_assert(!hasCodeFlag<Customer::Q1__FacilityKey> && !hasTypeFlag<Customer::Q1__FacilityKey>);
static_assert(hasKeyNumberFlag<Legacy::Q1__FindRecordsRequest>);
// Money is float, so the reply checks compare against float literals such as 1234.5f.
static_assert(std::is_same_v<decltype(Customer::Q1__Customer().safetyNetAmount()), float>);
// RowVersion and the tags below are qint64, so values past 2^31 survive parsing.
static_assert(std::is_same_v<decltype(Legacy::Q1__RecordWithRowVersion().rowVersion()), qint64>);
// The replies test holds records as QSharedPointer<Record> and probes them with dynamic_cast. That
// needs this inheritance, and it needs Record to be polymorphic, which its virtual destructor
// guarantees.
static_assert(std::is_base_of_v<Legacy::Q1__Record, Legacy::Q1__RecordWithRowVersion>);
static_assert(std::has_virtual_destructor_v<Legacy::Q1__Record>);
static_assert(std::is_same_v<decltype(Script::TNS__Script().governmentPayment()), float>);
static_assert(std::is_same_v<decltype(Product::Q1__Product().retailPrice()), float>);
static_assert(std::is_same_v<decltype(Script::TNS__Script().tag()), qint64>);
static_assert(std::is_same_v<decltype(Product::Q1__ProductIdentifier().tag()), qint64>);

} // namespace

// A data-driven test with one row per generated service. Each row compares the actual meta-object
// methods and job classes against lists built from the operation names.
class TestMinfosSoapMetaObject : public QObject
{
    Q_OBJECT

private slots:
    void services_data();
    void services();
};

// All four columns are computed when the rows are built, so services() only compares. Each
// jobNames list must name the jobs in the same order as the matching operations list.
void TestMinfosSoapMetaObject::services_data()
{
    QTest::addColumn<QStringList>("methods");
    QTest::addColumn<QStringList>("expected");
    QTest::addColumn<QStringList>("jobs");
    QTest::addColumn<QStringList>("expectedJobs");

    QTest::newRow("Script::ScriptService")
        << methodsOf(Script::ScriptService::staticMetaObject) << expectedMethods("Script", scriptOperations)
        << jobNames({&Script::SearchForScriptsByDispenseDateJob::staticMetaObject,
                     &Script::SearchForScriptsByCustomerCodesJob::staticMetaObject,
                     &Script::SearchForScriptsByPrescriberJob::staticMetaObject,
                     &Script::SearchForScriptsSinceTagJob::staticMetaObject, &Script::GetScriptsJob::staticMetaObject,
                     &Script::QueueRepeatJob::staticMetaObject, &Script::CreateExtempScriptJob::staticMetaObject,
                     &Script::QueueScriptTokensJob::staticMetaObject})
        << expectedJobs("Script", scriptOperations);
    QTest::newRow("Pharmacist::PharmacistService")
        << methodsOf(Pharmacist::PharmacistService::staticMetaObject)
        << expectedMethods("Pharmacist", pharmacistOperations)
        << jobNames({&Pharmacist::SearchForPharmacistsByNameJob::staticMetaObject,
                     &Pharmacist::SearchForPharmacistsByRegistrationNumberJob::staticMetaObject,
                     &Pharmacist::GetPharmacistsJob::staticMetaObject})
        << expectedJobs("Pharmacist", pharmacistOperations);
    QTest::newRow("Prescriber::PrescriberService")
        << methodsOf(Prescriber::PrescriberService::staticMetaObject)
        << expectedMethods("Prescriber", prescriberOperations)
        << jobNames({&Prescriber::SearchForPrescriberByNameJob::staticMetaObject,
                     &Prescriber::SearchForPrescriberByRegistrationNumberJob::staticMetaObject,
                     &Prescriber::GetPrescribersJob::staticMetaObject})
        << expectedJobs("Prescriber", prescriberOperations);
    QTest::newRow("Product::ProductService")
        << methodsOf(Product::ProductService::staticMetaObject) << expectedMethods("Product", productOperations)
        << jobNames({&Product::GetProductsJob::staticMetaObject, &Product::GetProductsByMnpnsJob::staticMetaObject,
                     &Product::GetProductsByBarcodeJob::staticMetaObject,
                     &Product::GetProductsByCategoryJob::staticMetaObject,
                     &Product::GetProductsByCategorySinceTagJob::staticMetaObject,
                     &Product::SearchForProductsByNameJob::staticMetaObject,
                     &Product::UpdateStockOnHandJob::staticMetaObject,
                     &Product::SearchForProductsSinceTagJob::staticMetaObject,
                     &Product::UpdateProductsJob::staticMetaObject, &Product::ConsumeProductItemsJob::staticMetaObject,
                     &Product::UpdateProductCategoriesJob::staticMetaObject,
                     &Product::UpdateProductPreferredSupplierJob::staticMetaObject,
                     &Product::GetProductCategoriesByTypeJob::staticMetaObject})
        << expectedJobs("Product", productOperations);
    QTest::newRow("Customer::CustomerService")
        << methodsOf(Customer::CustomerService::staticMetaObject) << expectedMethods("Customer", customerOperations)
        << jobNames({&Customer::SearchForCustomersByNameJob::staticMetaObject,
                     &Customer::SearchForCustomersByFacilityJob::staticMetaObject,
                     &Customer::SearchForCustomersSinceTagJob::staticMetaObject,
                     &Customer::GetCustomersJob::staticMetaObject})
        << expectedJobs("Customer", customerOperations);
    // The Legacy service's class name differs from its namespace, but its operations and job names
    // still take the "Legacy" namespace prefix.
    QTest::newRow("Legacy::LegacyDataAccessService")
        << methodsOf(Legacy::LegacyDataAccessService::staticMetaObject) << expectedMethods("Legacy", legacyOperations)
        << jobNames({&Legacy::LegacyFindRecordJob::staticMetaObject, &Legacy::LegacyFindRecordsJob::staticMetaObject,
                     &Legacy::LegacyFindNewerRecordsJob::staticMetaObject})
        << expectedJobs("Legacy", legacyOperations);
}

// QCOMPARE on QStringList reports the first differing index, so a missing, extra or reordered
// method or job shows up directly.
void TestMinfosSoapMetaObject::services()
{
    QFETCH(QStringList, methods);
    QFETCH(QStringList, expected);
    QFETCH(QStringList, jobs);
    QFETCH(QStringList, expectedJobs);
    QCOMPARE(methods, expected);
    QCOMPARE(jobs, expectedJobs);
}

TAVRIN_TEST_CORE_MAIN(TestMinfosSoapMetaObject)
#include "test_minfos_soap_metaobject.moc"
