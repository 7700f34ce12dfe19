/*
 * Reads purchase orders from the Minfos legacy data service and turns them into invoice records,
 * one asynchronous step after another on the runner's thread. getInvoices(from, to) starts a
 * header search, and onHeaderPage gathers the P and Q orders into a shared Headers, searching
 * again while pages come back full. endHeaders then hands the sorted order numbers to the batch
 * form of getInvoices. Each batch runs a line search, onLines groups the lines and waits for
 * missing products, then buildRecords appends to integrationInvoiceItemList and the next batch
 * starts. Every path ends in finish, which lets only the first outcome reach getInvoicesComplete.
 */
#include "asyncinvoicerunner.h"

#include "legacypage.h"
#include "minfoslog.h"
#include "runnercall.h"
#include "serviceprovider.h"

#include <algorithm>
#include <climits>

namespace Minfos {
namespace {

const QString operationName = QStringLiteral("Minfos::AsyncInvoiceRunner::getInvoices");
// Format of PORDER tdate texts, used both to find a page's last date and to date each record.
const QString tdateFormat = QStringLiteral("d/MM/yyyy");

// Batch steps log their sizes rather than the window, so each batch's lines can be told apart in
// the log.
QString batchPrefix(int orders, int records, int callId)
{
    return QStringLiteral("%1(orderNos size %2, integrationInvoiceItemList size %3, callId %4)    ")
        .arg(operationName)
        .arg(orders)
        .arg(records)
        .arg(callId);
}

using Column = std::function<QString(const char *)>;

Column columnsOf(const LegacyPage &page, int record)
{
    // The function reads fields by name from one record of page; it holds page by reference, so it
    // must not be used once that page is gone.
    return [&page, record](const char *name) { return page.value(record, QLatin1String(name)); };
}

// The records of a search that have fields.
QList<int> rowsOf(const LegacyPage &page)
{
    QList<int> rows;
    for (int record = 0; record < page.size(); ++record) {
        // Records without fields are skipped, so the indices returned may have gaps while
        // page.size() still counts them.
        if (page.hasFields(record))
            rows << record;
    }
    return rows;
}

} // namespace

// The header search's pages and what they gathered.
struct AsyncInvoiceRunner::Headers
{
    QString prefix;
    int callId = 0;
    // The window's end date, the upper tdate key of every header search, re-searches included.
    QDate to;
    // Rows of all pages, with or without fields; zero ends the run as "No orders found".
    int rows = 0;
    // Order numbers met on any page and of any status, so a re-search that repeats rows of its
    // start date counts none of them as new.
    QSet<QString> seenOrders;
    // Numeric order numbers of P or Q orders; a set, so repeats across pages collapse.
    QSet<int> kept;
};

AsyncInvoiceRunner::AsyncInvoiceRunner(ServiceProvider *provider, bool ignore, QString code, int size)
    : sp(provider), ignoreRemoved(ignore), pharmacyCode(std::move(code)), m_batchSize(size)
{
    // Registers the list type under the spelling "QList<IntegrationInvoiceItem*>", so signals
    // whose signature is written that way can be queued.
    qRegisterMetaType<QList<IntegrationInvoiceItem *>>("QList<IntegrationInvoiceItem*>");
    const QString constructor = QStringLiteral("Minfos::AsyncInvoiceRunner::AsyncInvoiceRunner");
    log(QStringLiteral("%1(pharmacyCode: %2, batchSize: %3)").arg(constructor, pharmacyCode).arg(size));
    // A batch of no order numbers has no range to search.
    if (m_batchSize < 1) {
        m_batchSize = 1;
        log(prefix(constructor) + QStringLiteral("batchSize %1 is below 1; batches of 1 are used").arg(size));
    }
}

AsyncInvoiceRunner::~AsyncInvoiceRunner()
{
    // Non-null only while a run is in progress; its records are still the runner's then, so they
    // are freed here.
    if (integrationInvoiceItemList) {
        qDeleteAll(*integrationInvoiceItemList);
        delete integrationInvoiceItemList;
    }
}

int AsyncInvoiceRunner::lineSearchLimit(int smallest, int largest)
{
    // Worked in 64 bits: range 100..105 asks for 6 × 1000 = 6000 lines, and a range whose product
    // would overflow int is capped at INT_MAX.
    const qint64 limit = (qint64(largest) - qint64(smallest) + 1) * linesPerOrderNumber;
    return int(std::min<qint64>(limit, INT_MAX));
}

IntegrationInvoiceLine AsyncInvoiceRunner::invoiceLine(const OrderLine &line, const ProductRecord &product)
{
    IntegrationInvoiceLine invoiceLine;
    invoiceLine.ProductTPP = product.tpp;
    invoiceLine.IncomingProductName = product.name;
    // A product with MNPN 0 or below is matched by its product number instead, so prodNo 42 gives
    // "ProductCode_42".
    invoiceLine.MatchName = product.mnpn > 0 ? QString::number(product.mnpn)
                                             : QStringLiteral("ProductCode_") + QString::number(product.prodNo);
    // In double precision: "0.1" packs of 10 are 1 unit, not 1.0000000149.
    invoiceLine.Quantity = line.quantity.toDouble() * product.packQuantity;
    invoiceLine.S8 = product.schedule == 8;
    return invoiceLine;
}

void AsyncInvoiceRunner::getInvoices(QDateTime from, QDateTime to, int callId)
{
    // Shared with every pending header callback, so the gathered state lives until the last page
    // has been handled, however the run ends.
    auto headers = std::make_shared<Headers>();
    headers->prefix = QStringLiteral("%1(%2, %3, callId %4)    ")
                          .arg(operationName, from.toString(Qt::TextDate), to.toString(Qt::TextDate))
                          .arg(callId);
    headers->callId = callId;
    headers->to = to.date();
    log(headers->prefix + QStringLiteral("START"));
    // When the window ends today, the search starts three days before from; to stays as given.
    if (to.date() == QDate::currentDate())
        from = from.addDays(-3);
    const QString logPrefix = headers->prefix;
    // Every finish passes through this direct connection, which logs COMPLETE under the window's
    // prefix and re-emits the public signal in the same call. It is connected anew on each call of
    // this method.
    connect(this, &AsyncInvoiceRunner::_getInvoicesComplete, this,
            [this, logPrefix](const QList<IntegrationInvoiceItem *> &records, bool ok) {
                log(logPrefix + QStringLiteral("COMPLETE"));
                emit getInvoicesComplete(records, ok);
            },
            Qt::DirectConnection);
    // Checked after the connection so that this early end still reaches getInvoicesComplete; it
    // counts as a success with no records.
    if (!from.isValid()) {
        log(logPrefix + QStringLiteral("FAILED: Invalid fromDate"));
        finish({}, true);
        return;
    }
    searchHeaders(headers, from.date());
}

void AsyncInvoiceRunner::searchHeaders(const std::shared_ptr<Headers> &headers, const QDate &from)
{
    const auto key = [this](const QDate &date) {
        // Header keys are ordered phcode, type, tdate, so the search spans from's date to the
        // window's end date for this pharmacy and order type.
        return ServiceProvider::legacyFields({{QStringLiteral("phcode"), pharmacyCode},
                                              {QStringLiteral("type"), m_orderType},
                                              {QStringLiteral("tdate"), date.toString(QStringLiteral("yyyy-MM-dd"))}});
    };
    // A fault ends the run through failRun; each page goes to onHeaderPage with the same Headers.
    runnerCall<Legacy::LegacyDataAccessService, Legacy::TNS__LegacyFindRecords, LegacyPage>(
        this, sp->createLegacyDataAccessService(), sp->serviceAccess(),
        ServiceProvider::legacyFindRecords(QStringLiteral("PORDER"), 3, key(from), key(headers->to), headerPageSize),
        &LegacyPage::hasResult,
        QStringLiteral("legacyFindRecords"), QStringLiteral("LegacyFindRecordsResult"),
        [this, headers](const LegacyPage &page) { onHeaderPage(headers, page); },
        [this, headers](const QString &method, const KDSoapMessage &fault) {
            failRun(headers->prefix, method + QStringLiteral(" Failed: ") + fault.faultAsString());
        });
}

void AsyncInvoiceRunner::onHeaderPage(const std::shared_ptr<Headers> &headers, const LegacyPage &result)
{
    const QString &logPrefix = headers->prefix;
    const int size = result.size();
    log(logPrefix + QStringLiteral("Found porder table, size: %1").arg(size));
    // An Error that comes with rows is logged and the rows are still used; only an Error with no
    // rows fails the run.
    if (!result.error().isEmpty()) {
        log(logPrefix + QStringLiteral("PORDER : Error: ") + result.error());
        if (size == 0) {
            failRun(logPrefix, QStringLiteral("PORDER : the search failed and found no rows"));
            return;
        }
    }
    // Counted before the field check, so even fieldless rows keep endHeaders from reporting no
    // orders.
    headers->rows += size;
    int newOrders = 0;
    QDate lastDate;
    const QList<int> rows = rowsOf(result);
    for (const int row : rows) {
        const Column column = columnsOf(result, row);
        const QString orderNo = column("order_no");
        const QString status = column("status");
        const QString tdate = column("tdate");
        const QDate date = QDate::fromString(tdate, tdateFormat);
        // Rows are taken in page order, so lastDate ends as the last parseable tdate; an
        // unparseable one keeps the previous value.
        if (date.isValid())
            lastDate = date;
        // Counted for every status, so a page holding only other statuses still shows progress for
        // the re-search decision.
        if (!orderNo.isEmpty() && !headers->seenOrders.contains(orderNo)) {
            headers->seenOrders.insert(orderNo);
            ++newOrders;
        }
        // Only P and Q orders, by exact upper-case status, go on to the line search.
        if (orderNo.isEmpty() || (status != QLatin1String("P") && status != QLatin1String("Q")))
            continue;
        bool number = false;
        // Base 10: "0042" gives 42, while "A12" fails and its order is left out.
        const int orderNumber = orderNo.toInt(&number, 10);
        // A line search is a range of numbers; this order cannot be in one.
        if (!number) {
            log(logPrefix + QStringLiteral("order_no \"%1\" is not a number; the order is left out").arg(orderNo));
            continue;
        }
        headers->kept.insert(orderNumber);
        // A later row of the same order overwrites the earlier one's texts.
        orderNoToInvoiceNumber.insert(orderNo, column("name").right(10));
        orderNoToSupcode.insert(orderNo, column("supcode"));
        orderNoToTdate.insert(orderNo, tdate);
    }

    // A full page may have left orders out: search again from its last date.
    if (size >= headerPageSize) {
        // A full page with nothing new would repeat the same search from the same date without
        // end, so the run goes on with what it has. For example, 1000 rows of one date whose
        // orders were all met before stop here.
        if (newOrders == 0 || !lastDate.isValid()) {
            log(logPrefix + QStringLiteral("PORDER : a full page brought no new order; orders dated %1 beyond these "
                                           "%2 may be missing")
                                .arg(lastDate.toString(QStringLiteral("yyyy-MM-dd")))
                                .arg(size));
        } else {
            log(logPrefix + QStringLiteral("PORDER : the search returned its maximum of %1 rows; searching again from "
                                           "tdate %2")
                                .arg(headerPageSize)
                                .arg(lastDate.toString(QStringLiteral("yyyy-MM-dd"))));
            // Starts at lastDate itself, not the day after, so orders of that date cut off by the
            // page limit are found; their rows already seen are not new.
            searchHeaders(headers, lastDate);
            return;
        }
    }
    endHeaders(headers);
}

void AsyncInvoiceRunner::endHeaders(const std::shared_ptr<Headers> &headers)
{
    const QString &logPrefix = headers->prefix;
    if (headers->rows == 0) {
        log(logPrefix + QStringLiteral("No orders found"));
        finish({}, true);
        return;
    }
    // Rows were found but none was a numeric P or Q order; this is also a success with no records.
    if (headers->kept.isEmpty()) {
        log(logPrefix + QStringLiteral("No P or Q orders found"));
        finish({}, true);
        return;
    }
    log(logPrefix + QStringLiteral("P or Q orders from porder table, size: %1").arg(headers->kept.size()));
    QList<int> orderNos = headers->kept.values();
    // Ascending, so each batch's first and last numbers bound its line search's range.
    std::sort(orderNos.begin(), orderNos.end());
    // A new list, owned by the runner until finish hands it over or failRun frees it.
    getInvoices(orderNos, new QList<IntegrationInvoiceItem *>(), headers->callId);
}

void AsyncInvoiceRunner::getInvoices(QList<int> orderNos, QList<IntegrationInvoiceItem *> *list, int callId)
{
    // Kept in the member so the destructor and failRun can free it if the run stops mid-way.
    integrationInvoiceItemList = list;
    const QString logPrefix = batchPrefix(orderNos.size(), list->size(), callId);
    log(logPrefix + QStringLiteral("START"));
    if (orderNos.isEmpty()) {
        // The pointers are copied out before the list itself is deleted, and the member is cleared
        // so nothing frees the records after they are handed over.
        const QList<IntegrationInvoiceItem *> records = *list;
        delete list;
        integrationInvoiceItemList = nullptr;
        log(logPrefix + QStringLiteral("COMPLETE"));
        finish(records, true);
        return;
    }
    // For example, order numbers 3, 7, 12, 40 with batch size 3 give this batch 3, 7, 12, with
    // range 3..12 and a limit of 10 × 1000 lines; 40 is left for the next step.
    const QList<int> batch = orderNos.mid(0, m_batchSize);
    const QList<int> rest = orderNos.mid(batch.size());
    const int smallest = batch.first();
    const int largest = batch.last();
    log(logPrefix + QStringLiteral("minOrderNo: %1, maxOrderNo: %2").arg(smallest).arg(largest));
    const auto key = [this](int orderNo) {
        return ServiceProvider::legacyFields({{QStringLiteral("phcode"), pharmacyCode},
                                              {QStringLiteral("type"), m_orderType},
                                              {QStringLiteral("order_no"), QString::number(orderNo)}});
    };
    const Legacy::TNS__LegacyFindRecords request = ServiceProvider::legacyFindRecords(
        QStringLiteral("PORDERD"), 1, key(smallest), key(largest), lineSearchLimit(smallest, largest));
    log(logPrefix + QStringLiteral("Filled in arguments for legacyDataAccessService_PORDERD->asyncLegacyFindRecords(arg);"));
    log(logPrefix + QStringLiteral("Calling legacyDataAccessService_PORDERD->asyncLegacyFindRecords(arg);"));
    // The range also takes in numbers outside the batch (4 to 6 and 8 to 11 above); this set lets
    // onLines drop their lines.
    const QSet<int> batchSet(batch.begin(), batch.end());
    runnerCall<Legacy::LegacyDataAccessService, Legacy::TNS__LegacyFindRecords, LegacyPage>(
        this, sp->createLegacyDataAccessService(), sp->serviceAccess(), request,
        &LegacyPage::hasResult,
        QStringLiteral("legacyFindRecords"), QStringLiteral("LegacyFindRecordsResult"),
        [this, logPrefix, batchSet, rest, callId](const LegacyPage &page) {
            onLines(logPrefix, batchSet, rest, callId, page);
        },
        [this, logPrefix](const QString &method, const KDSoapMessage &fault) {
            failRun(logPrefix, method + QStringLiteral(" Failed: ") + fault.faultAsString());
        });
}

void AsyncInvoiceRunner::onLines(const QString &logPrefix, const QSet<int> &batch, const QList<int> &rest, int callId,
                                 const LegacyPage &result)
{
    const int size = result.size();
    log(logPrefix + QStringLiteral("Found porderd table, size: %1").arg(size));
    // As for the headers, an Error with rows is logged and the rows are used.
    if (!result.error().isEmpty()) {
        log(logPrefix + QStringLiteral("PORDERD : Error: ") + result.error());
        if (size == 0) {
            failRun(logPrefix, QStringLiteral("PORDERD : the search failed and found no rows"));
            return;
        }
    }
    ProductStorage &products = *sp->productStorage();
    // Shared so the product-wait callback, which runs later, owns the grouped lines.
    auto orders = std::make_shared<QMap<QString, QList<OrderLine>>>();
    QList<int> missing;
    const QList<int> rows = rowsOf(result);
    for (const int row : rows) {
        const Column column = columnsOf(result, row);
        const QString orderNo = column("order_no");
        bool number = false;
        const int orderNumber = orderNo.toInt(&number, 10);
        // Orders inside the range that the header search did not keep.
        if (!number || !batch.contains(orderNumber))
            continue;
        // The invoice number is the one the header search stored for this order, or an empty text
        // if none was stored.
        const OrderLine line{orderNo, column("prod_no"), column("amount2"), orderNoToInvoiceNumber.value(orderNo)};
        (*orders)[orderNo].append(line);
        // A non-numeric product number converts to 0 and is looked up as 0.
        const int prodNo = line.prodNo.toInt();
        if (!products.isCached(prodNo))
            missing << prodNo;
    }
    // Each missing product is asked for once, in first-seen order.
    missing = distinctInOrder(missing);

    // The wait ends on this run's own load, never on another's.
    ProductLoadTicket *ticket = productWait(
        this,
        [this, logPrefix, orders, rest, callId] {
            log(logPrefix + QStringLiteral("sp.createProdNoToProductHash() completed successfully"));
            buildRecords(*orders);
            // The next batch reuses the member list that buildRecords has just appended to.
            getInvoices(rest, integrationInvoiceItemList, callId);
        },
        [this, logPrefix](const QString &method, const KDSoapMessage &fault) {
            failRun(logPrefix, method + QStringLiteral(" Failed: ") + fault.faultAsString());
        });
    log(logPrefix + QStringLiteral("Calling sp.createProdNoToProductHash with #prodnos %1").arg(missing.size()));
    sp->createProdNoToProductHash(missing, ticket);
}

void AsyncInvoiceRunner::buildRecords(const QMap<QString, QList<OrderLine>> &orders)
{
    ProductStorage &products = *sp->productStorage();
    SupplierStorage &suppliers = *sp->supplierStorage();
    // Orders in the map's text order ("100" before "99").
    for (auto order = orders.constBegin(); order != orders.constEnd(); ++order) {
        QList<IntegrationInvoiceLine> lines;
        for (const OrderLine &line : order.value()) {
            const int prodNo = line.prodNo.toInt();
            // Lines whose product is still not in storage after the load are dropped; an order
            // left with no lines still gets a record if its supplier is known.
            if (products.contains(prodNo))
                lines << invoiceLine(line, products.value(prodNo));
        }
        // Every map entry holds at least one line, since entries are made only by appending one.
        const OrderLine &first = order.value().first();
        const QString supcode = orderNoToSupcode.value(first.orderNo);
        // An order whose supplier code is not in the supplier storage gives no record.
        if (!suppliers.contains(supcode))
            continue;
        const SupplierRecord supplier = suppliers.value(supcode);
        // Joining the two street parts with a blank and trimming leaves no stray blank when the
        // second is empty. The date is the header's tdate read back in tdateFormat, and it is
        // invalid if that text does not parse.
        integrationInvoiceItemList->append(new IntegrationInvoiceItem(
            supplier.name, supplier.phone, QString(), supplier.name2, QString(), supplier.state, supplier.suburb,
            supplier.postcode, (supplier.street + QLatin1Char(' ') + supplier.street2).trimmed(), QString(), 0,
            QString(), first.invoiceNumber, QDateTime::fromString(orderNoToTdate.value(first.orderNo), tdateFormat),
            lines, QStringLiteral("minfos-") + first.orderNo));
    }
}

void AsyncInvoiceRunner::failRun(const QString &logPrefix, const QString &what)
{
    log(logPrefix + what);
    // Cleared after freeing so the destructor does not free the same records again.
    if (integrationInvoiceItemList) {
        qDeleteAll(*integrationInvoiceItemList);
        delete integrationInvoiceItemList;
        integrationInvoiceItemList = nullptr;
    }
    finish({}, false);
}

void AsyncInvoiceRunner::finish(const QList<IntegrationInvoiceItem *> &records, bool ok)
{
    // A second outcome is dropped, and any records it carries are freed so none leak.
    if (finished) {
        qDeleteAll(records);
        return;
    }
    // Set before the emit, since the receiver may delete the runner within the signal and nothing
    // after the emit may touch members.
    finished = true;
    emit _getInvoicesComplete(records, ok);
}

} // namespace Minfos
