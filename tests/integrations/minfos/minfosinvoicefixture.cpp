#include "minfosinvoicefixture.h"

#include "minfos/asyncinvoicerunner.h"
#include "minfosprovidertesting.h"


namespace MinfosInvoiceFixture {

void addHeader(MinfosPharmacy &pharmacy, const QString &orderNo, const QString &status, const QString &tdate,
               const QString &supcode, const QString &name)
{
    // Only isNull is tested, so the header's default name becomes "PO-" + orderNo while an empty
    // non-null name is kept as is. Rows are appended, so the same orderNo added twice gives two
    // PORDER rows.
    pharmacy.tables[QStringLiteral("PORDER")] << MinfosPharmacy::LegacyRow{
        {"phcode", "001"},   {"type", "O"},          {"tdate", tdate},
        {"order_no", orderNo}, {"status", status},   {"supcode", supcode},
        {"name", name.isNull() ? QStringLiteral("PO-") + orderNo : name}};
}

void addLine(MinfosPharmacy &pharmacy, const Line &line)
{
    // The line reaches its header only through phcode, type and order_no, which addHeader writes
    // with the same "001" and "O".
    pharmacy.tables[QStringLiteral("PORDERD")] << MinfosPharmacy::LegacyRow{
        {"phcode", "001"}, {"type", "O"}, {"order_no", line.orderNo}, {"prod_no", line.prodNo}, {"amount2", line.amount2}};
}

void addSuppliersAndProducts(MinfosPharmacy &pharmacy)
{
    using MinfosProviderTesting::product;
    // SIG carries street2 and a name2 field; API has an empty street2 and no name2 key at all.
    pharmacy.tables[QStringLiteral("SUPPLIER")]
        << MinfosPharmacy::LegacyRow{{"phcode", "001"},          {"supcode", "SIG"},
                                     {"name", "Sigma Pharmaceuticals"}, {"street", "96 Merrindale Dr"},
                                     {"street2", "Building 2"}, {"suburb", "Croydon South"},
                                     {"state", "VIC"},          {"postcode", "3136"},
                                     {"phone", "03 9839 2800"}, {"name2", "orders@sigma.invalid"}}
        << MinfosPharmacy::LegacyRow{{"phcode", "001"},   {"supcode", "API"},    {"name", "API"},
                                     {"street", "1 Main St"}, {"street2", ""},    {"suburb", "Arndell Park"},
                                     {"state", "NSW"},     {"postcode", "2148"}, {"phone", "02 8899 9000"}};
    // Products 1..9 get mnpn 700 + code and TPP concept "TPP-<code>", e.g. product 3 has mnpn 703,
    // schedule 4 and pack 1.
    for (int code = 1; code <= 9; ++code)
        pharmacy.products << product(code, 700 + code, 4, QStringLiteral("Product %1").arg(code),
                                     {{QStringLiteral("TPP"), QStringLiteral("TPP-%1").arg(code)}}, 1);
    // Product 30 is given no AMT reference, so it has no TPP concept.
    pharmacy.products << product(20, 0, 8, QStringLiteral("Oxycodone 5 mg"), {{QStringLiteral("TPP"), QStringLiteral("TPP-20")}}, 6)
                      << product(30, 730, 2, QStringLiteral("Saline"), {}, 10);
}

void addOrders(MinfosPharmacy &pharmacy, int firstOrder, int count, const QDate &firstDay, int perDay)
{
    for (int i = 0; i < count; ++i) {
        const QString orderNo = QString::number(firstOrder + i);
        // Integer division puts perDay headers on each day: with perDay 2, orders i = 0 and 1 fall
        // on firstDay and i = 2 and 3 on the next day. perDay must be positive.
        addHeader(pharmacy, orderNo, QStringLiteral("P"), MinfosPharmacy::renderDate(firstDay.addDays(i / perDay)));
        // Each order gets one line of product 1 with amount2 "2" instead of Line's default "1".
        addLine(pharmacy, {orderNo, QStringLiteral("1"), QStringLiteral("2")});
    }
}

QStringList InvoiceRun::sourceIds() const
{
    QStringList ids;
    // Ids follow the order in which the completion appended the records, and duplicates are kept.
    for (const IntegrationInvoiceItem *record : records)
        ids << record->invoiceSourceID();
    return ids;
}

const IntegrationInvoiceItem *InvoiceRun::record(const QString &sourceId) const
{
    // Linear search that returns the first record with that id, or nullptr when none matches.
    for (const IntegrationInvoiceItem *record : records) {
        if (record->invoiceSourceID() == sourceId)
            return record;
    }
    return nullptr;
}

void runInvoices(Minfos::ServiceProvider &provider, const QDateTime &from, const QDateTime &to, int batchSize,
                 InvoiceRun &run, int callId, int timeoutMs)
{
    // The runner is created on the heap because runToCompletion's completion handler deletes it.
    // Its pharmacy code "001" is the same phcode the fixture rows carry.
    auto *runner = new Minfos::AsyncInvoiceRunner(&provider, false, QStringLiteral("001"), batchSize);
    // getInvoices runs only after runToCompletion has connected the completion, so a completion
    // emitted during the call is still counted.
    MinfosProviderTesting::runToCompletion(
        runner, &Minfos::AsyncInvoiceRunner::getInvoicesComplete, run,
        [runner, from, to, callId] { runner->getInvoices(from, to, callId); }, timeoutMs);
}

} // namespace MinfosInvoiceFixture
