#pragma once

#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>

class IntegrationInvoiceItem;

// Z Software's received purchase orders as our invoice records: one record
// per order, one line per received stock line of that order.
namespace ZInvoiceMapping {

// One received stock line ("/Api/Order/Stocks").
struct ZOrderStock
{
    QString orderId;
    // 64 bits: a number past an int would read as 0 and join other orders.
    qint64 orderNo = 0;
    QString invoiceNo;
    double receivedQty = 0.0;
    QString name;
    QString id;
    QString scheduleCode;

    static ZOrderStock fromJson(const QJsonObject &element);
};

// One purchase order ("/Api/Order/Query") with the lines of its number.
struct ZOrder
{
    qint64 orderNo = 0;
    QDateTime date;
    QJsonObject orderSupplier;
    QList<ZOrderStock> lines;

    // The received date when there is one at or after 1970, else the
    // order's last change.
    static ZOrder fromJson(const QJsonObject &element);
};

// What an order line needs of its stock ("/Api/Stock/Ethical").
struct ZEthicalStock
{
    QString tppId;
    int quantity = 0;

    static ZEthicalStock fromJson(const QJsonObject &element);
};

// Gives every order the lines that carry its number, in line order, in one
// pass over the lines. Two orders with one number both get them all; a line
// whose number no order has joins none.
void attachLines(QList<ZOrder> &orders, const QList<ZOrderStock> &lines);

// A line's quantity: received packs times the stock's pack quantity when
// that is at least 1.
double lineQuantity(const ZOrderStock &line, const ZEthicalStock *stock);

// New records without a parent, in order order; the caller owns them.
// Invoice numbers are listed in the order first seen, so an order keeps its
// source id from one run to the next.
QList<IntegrationInvoiceItem *> invoices(const QList<ZOrder> &orders,
                                         const QHash<QString, ZEthicalStock> &stocks);

} // namespace ZInvoiceMapping
