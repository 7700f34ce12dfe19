// The invoice import of Rire VEZ Erudad: the window's order lines, grouped
// by order and completed from the drug and vendor look-ups.
#include "frednxtofficeapi.h"
#include "frednxtofficeorder.h"

#include "core/restreply.h"

#include <QPointer>

namespace {

// Logs the import's last line however it ends.
class CompleteLine
{
public:
    // Built only once the order request has an outcome, so a read whose object was destroyed
    // before then logs START without COMPLETE.
    explicit CompleteLine(QString tag)
        : tag(std::move(tag))
    {
    }
    // Runs on every co_return after the order reply and at the normal end, so each answered read
    // logs exactly one COMPLETE line, after its last warning.
    ~CompleteLine() { qInfo().noquote() << tag << QStringLiteral("    COMPLETE"); }
    // Not copyable, so one read can never log COMPLETE twice.
    CompleteLine(const CompleteLine &) = delete;
    CompleteLine &operator=(const CompleteLine &) = delete;

private:
    QString tag;
};

} // namespace

// The task is dropped here; callers learn the outcome only through getInvoicesComplete or
// getInvoicesFailed.
void FredNxtOfficeApi::getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    // Runs to its first request here and on by itself; nothing awaits it.
    getInvoicesCo(from, to, ignoreRemoved);
}

// QMap orders the groups by id text, not by array order. Example: order numbers 20 and 3 give
// "fredNxtOffice-20" before "fredNxtOffice-3".
QMap<QString, QJsonArray> FredNxtOfficeApi::groupBySourceId(const QJsonArray &array)
{
    QMap<QString, QJsonArray> groups;
    for (const QJsonValue &element : array) {
        // A non-object element becomes an empty object with id "fredNxtOffice-||", so all of them
        // share one group, which Order::read then skips.
        const QJsonObject object = element.toObject();
        groups[FredNxtOfficeOrder::sourceIdOf(object)].append(object);
    }
    return groups;
}

// items is null when the read fails before any invoice was made.
void FredNxtOfficeApi::failRead(QList<IntegrationInvoiceItem *> *items, const QDateTime &from, const QDateTime &to,
                                bool ignoreRemoved, const QString &reason)
{
    // Orders already completed are not delivered: the window is read again whole.
    if (items) {
        qDeleteAll(*items);
        items->clear();
    }
    // The window and flag go back unchanged so the same range can be asked for again.
    emit getInvoicesFailed(from, to, ignoreRemoved, reason);
}

QCoro::Task<> FredNxtOfficeApi::getInvoicesCo(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    const QString tag = QStringLiteral("%1(%2, %3)")
                            .arg(QStringLiteral("FredNxtOfficeApi::getInvoicesCo"), from.toString(Qt::TextDate),
                                 to.toString(Qt::TextDate));
    info(tag + QStringLiteral("     START"));
    // Watches for destruction while suspended; after each co_await, members may be used only while
    // it is still set.
    const QPointer<FredNxtOfficeApi> alive(this);
    // Only the dates are sent: a window from 10:30 covers its whole first day.
    auto waiting = outcomeOf(sendOrdersRequest(from.date(), to.date()));
    const std::optional<RestReply> answer = co_await waiting;
    // The object is gone: neither signal is emitted.
    if (!answer)
        co_return;
    const CompleteLine complete(tag);
    const RestReply &orders = *answer;

    if (!orders.ok()) {
        // Only a failed order list deactivates the integration; a failed look-up below just fails
        // the read.
        setActive(false);
        warn(tag + QStringLiteral(" Order Error: QNetworkReply::") + orders.errorName());
        failRead(nullptr, from, to, ignoreRemoved, QStringLiteral("the order request failed: ") + orders.reason());
        co_return;
    }
    const std::optional<QJsonArray> lines = RestReply::jsonArray(orders.body);
    if (!lines) {
        setActive(false);
        warn(tag + QStringLiteral(" Order Error: Invalid JSON format"));
        failRead(nullptr, from, to, ignoreRemoved, QStringLiteral("the order list is not a JSON array"));
        co_return;
    }
    const QMap<QString, QJsonArray> groups = groupBySourceId(*lines);
    info(tag + QStringLiteral("     Found ") + QString::number(groups.size()) + QStringLiteral(" Order(s)"));

    // Owns every invoice made so far: deleted on each failure path, handed over by the final
    // signal.
    QList<IntegrationInvoiceItem *> items;
    // Orders are completed one at a time: each order's look-ups finish before the next order's are
    // sent.
    for (auto group = groups.cbegin(); group != groups.cend(); ++group) {
        const FredNxtOfficeOrder::Order order = FredNxtOfficeOrder::Order::read(group.value());
        auto drugsTask = getDrugsByBarcodes(order.barcodes.values());
        const Lookup<QHash<QString, QJsonObject>> drugs = co_await drugsTask;
        if (!alive) {
            qDeleteAll(items);
            co_return;
        }
        if (!drugs.ok()) {
            warn(tag + QStringLiteral(" Lookup Error: ") + drugs.failure);
            failRead(&items, from, to, ignoreRemoved, drugs.failure);
            co_return;
        }
        const QList<IntegrationInvoiceLine> productLines = order.productLines(drugs.value);
        // An order with no known drug is dropped before its supplier is asked for, costing no
        // vendor request.
        if (productLines.isEmpty())
            continue;
        auto vendorTask = getVendorByCode(order.supplierCode);
        const Lookup<QJsonObject> vendor = co_await vendorTask;
        if (!alive) {
            qDeleteAll(items);
            co_return;
        }
        if (!vendor.ok()) {
            warn(tag + QStringLiteral(" Lookup Error: ") + vendor.failure);
            failRead(&items, from, to, ignoreRemoved, vendor.failure);
            co_return;
        }
        // A supplier the partner does not have (a 404, an empty answer or an unusable code) drops
        // the order.
        if (vendor.value.isEmpty())
            continue;
        // Known by its supplier's invoice alone (FredNxtOfficeOrder::sourceIdOf).
        if (order.orderNumber.isEmpty())
            warn(tag + QStringLiteral(" Order without a number (supplier \"%1\", invoice \"%2\"): queued as %3")
                           .arg(order.supplierCode, QStringList(order.invoiceNumbers.values()).join(QStringLiteral(", ")),
                                order.sourceId));
        items.append(order.invoice(productLines, vendor.value));
    }
    // Reached only when every order was completed or dropped; a window with no orders, or with all
    // of them dropped, emits an empty list.
    emit getInvoicesComplete(items, ignoreRemoved);
}
