/*
 * Runs one invoice poll as a chain of three requests, each started from the callback of the step
 * before. A shared Poll carries the state between steps. The first answer gives the lines and
 * their distinct stock ids. The second gives the orders, which take those lines before the third
 * request asks for the stocks. Each callback holds the Poll's shared pointer, so start returns at
 * once and the state lives until the last answer. A step with nothing to follow ends the poll
 * early as a success with no records.
 */
#include "zinvoicepoll.h"

#include "zapi.h"
#include "zinvoicemapping.h"
#include "zjsonvalues.h"

#include "log/log.h"

#include "records/integrationinvoiceitem.h"

#include <QDebug>

#include <memory>

namespace ZInvoicePoll {

namespace {

using namespace ZInvoiceMapping;

// State one poll carries from request to request, alive as long as some pending callback holds it.
struct Poll
{
    ZApi *api = nullptr;
    QString tag;
    // Reached from complete or from send's failure branch; every step either ends in one of these
    // or sends the next request.
    std::function<void(Outcome)> done;
    QList<ZOrderStock> lines;
    // Gathered from the first answer but used only when the third request is built.
    ZJson::DistinctTexts stockIds;
    QList<ZOrder> orders;
};
using PollPtr = std::shared_ptr<Poll>;

void send(const PollPtr &poll, const char *path, const QUrlQuery &query,
          void (*next)(const PollPtr &, const QJsonArray &))
{
    // The lambda copies the shared pointer, which keeps the Poll alive until this answer arrives.
    poll->api->requestArray(QLatin1String(path), query, nullptr, [poll, next](const ZArrayReply &answer) {
        if (!answer.ok()) {
            // The integration is deactivated before done runs, so it is already off when the
            // caller hears of the failure.
            poll->api->deactivate();
            qDebug().noquote() << answer.errorName;
            poll->done(Outcome{{}, false, answer.reason});
            return;
        }
        next(poll, *answer.array);
    });
}

void complete(const PollPtr &poll, QList<IntegrationInvoiceItem *> items)
{
    log(poll->tag + QStringLiteral("    COMPLETE"));
    poll->done(Outcome{items, true, QString()});
}

void onStocks(const PollPtr &poll, const QJsonArray &stocks)
{
    QHash<QString, ZEthicalStock> byId;
    byId.reserve(stocks.size());
    for (const QJsonValue &element : stocks) {
        const QJsonObject object = element.toObject();
        byId.insert(ZJson::text(object.value(QLatin1String("id"))), ZEthicalStock::fromJson(object));
    }
    // The orders already carry their lines from onOrders, so only the stock lookup is left before
    // the records are made.
    complete(poll, invoices(poll->orders, byId));
}

void onOrders(const PollPtr &poll, const QJsonArray &orders)
{
    // No orders means nothing to invoice, so the stock request is skipped.
    if (orders.isEmpty()) {
        complete(poll, {});
        return;
    }
    poll->orders.reserve(orders.size());
    for (const QJsonValue &element : orders)
        poll->orders.append(ZOrder::fromJson(element.toObject()));
    attachLines(poll->orders, poll->lines);
    // The lines now live in the orders; clearing drops the poll's copy while the stock request is
    // pending.
    poll->lines.clear();
    QUrlQuery stockIds;
    // StockID is repeated once per distinct id, in first-seen order.
    for (const QString &id : poll->stockIds.texts())
        RestQuery::addValue(stockIds, QStringLiteral("StockID"), id);
    send(poll, "/Api/Stock/Ethical", stockIds, &onStocks);
}

void onOrderStocks(const PollPtr &poll, const QJsonArray &lines)
{
    ZJson::DistinctTexts orderIds;
    poll->lines.reserve(lines.size());
    for (const QJsonValue &element : lines) {
        const ZOrderStock line = ZOrderStock::fromJson(element.toObject());
        // Counting distinct order ids means that three lines of one order log as 1.
        orderIds.add(line.orderId);
        poll->stockIds.add(line.id);
        poll->lines.append(line);
    }
    log(poll->tag + QStringLiteral("    Found ") + QString::number(orderIds.texts().size())
              + QStringLiteral(" orders(s)"));
    // A window with no lines ends the poll as a success with nothing to record.
    if (orderIds.texts().isEmpty()) {
        complete(poll, {});
        return;
    }
    QUrlQuery query;
    for (const QString &id : orderIds.texts())
        RestQuery::addValue(query, QStringLiteral("OrderIds"), id);
    send(poll, "/Api/Order/Query", query, &onOrders);
}

} // namespace

QVersionNumber receivedLastModifiedSince()
{
    return QVersionNumber(1, 0, 194);
}

QUrlQuery windowQuery(const QDateTime &from, const QDateTime &to, const QVersionNumber &apiVersion,
                      QString *usingLine)
{
    QUrlQuery query;
    usingLine->clear();
    // Only a window ending on today's local date asks for changes since from; any other window
    // bounds the received date at both ends.
    if (to.date() == QDate::currentDate()) {
        // A reported version at or past receivedLastModifiedSince selects
        // FromReceivedLastModified; any earlier version selects FromLastModified.
        const bool byReceivedChange = apiVersion >= receivedLastModifiedSince();
        const QString key = byReceivedChange ? QStringLiteral("FromReceivedLastModified")
                                             : QStringLiteral("FromLastModified");
        *usingLine = QStringLiteral("    Using ") + key;
        query.addQueryItem(key, ZApi::queryDateTime(from));
        query.addQueryItem(QStringLiteral("Received"), QStringLiteral("true"));
    } else {
        query.addQueryItem(QStringLiteral("ReceivedDateFrom"), ZApi::queryDateTime(from));
        query.addQueryItem(QStringLiteral("ReceivedDateTo"), ZApi::queryDateTime(to));
    }
    return query;
}

void start(ZApi *api, const QString &tag, const QUrlQuery &query, std::function<void(Outcome)> done)
{
    // Owned only by shared pointers; once the last pending callback finishes, the Poll is freed.
    auto poll = std::make_shared<Poll>();
    poll->api = api;
    poll->tag = tag;
    poll->done = std::move(done);
    send(poll, "/Api/Order/Stocks", query, &onOrderStocks);
}

} // namespace ZInvoicePoll
