#pragma once

#include "productstorage.h"
#include "records/integrationinvoiceitem.h"
#include "soap/minfossoap.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QObject>
#include <QSet>
#include <QString>

#include <memory>

class KDSoapMessage;

namespace Minfos {

class LegacyPage;
class ServiceProvider;

// One line of a purchase order between the line search and the records:
// the trimmed texts of a PORDERD row and its order's invoice number.
struct OrderLine
{
    QString orderNo;
    QString prodNo;
    QString quantity;        // "amount2", packs
    QString invoiceNumber;
};

// One read of the purchase orders in a window, turned into invoice records:
// a PORDER search for the headers with status P or Q (searched again from
// the last date while a page comes back full), then per batch of order
// numbers a PORDERD search for their lines, a load of the products not
// cached, and one record per order whose supplier is known.
//
// A run ends with exactly one getInvoicesComplete: all records and true, or
// no records and false after a fault, a reply without its result or a
// search that reports an Error and no rows (the records made so far are
// deleted); an invalid from and a window without P or Q orders give no
// records and true. The receiver owns the records and may delete the runner
// from within the signal.
//
// Threads: the runner works in the thread that made it (the main thread),
// which must run an event loop; the supplier storage's blocking fetches
// run there. Destroying it mid-run drops its pending calls and frees its
// records. The provider is not owned.
class AsyncInvoiceRunner : public QObject
{
    Q_OBJECT
public:
    // Headers one search returns at most.
    static constexpr int headerPageSize = 1000;
    // Lines asked for per order number of a batch's range.
    static constexpr qint64 linesPerOrderNumber = 1000;

    AsyncInvoiceRunner(ServiceProvider *sp, bool ignoreRemoved, QString pharmacyCode, int batchSize);
    ~AsyncInvoiceRunner() override;

    // Starts the run over from..to; called once per runner.
    void getInvoices(QDateTime from, QDateTime to, int callId);
    // One batch step (the runner's own): the lines of the first batchSize
    // order numbers, then the rest; with none the run ends.
    void getInvoices(QList<int> orderNos, QList<IntegrationInvoiceItem *> *integrationInvoiceItemList, int callId);

    int batchSize() const { return m_batchSize; }
    QString orderType() const { return m_orderType; }

    // The line search's MaximumCount for the range smallest..largest: 1000
    // per order number, at most INT_MAX.
    static int lineSearchLimit(int smallest, int largest);
    // The product line of an order line and its product.
    static IntegrationInvoiceLine invoiceLine(const OrderLine &line, const ProductRecord &product);

signals:
    void getInvoicesComplete(QList<IntegrationInvoiceItem *> invoices, bool ok);
    void _getInvoicesComplete(QList<IntegrationInvoiceItem *> invoices, bool ok);

private:
    struct Headers;

    void searchHeaders(const std::shared_ptr<Headers> &headers, const QDate &from);
    void onHeaderPage(const std::shared_ptr<Headers> &headers, const LegacyPage &result);
    void endHeaders(const std::shared_ptr<Headers> &headers);
    void onLines(const QString &logPrefix, const QSet<int> &batch, const QList<int> &rest, int callId,
                 const LegacyPage &result);
    void buildRecords(const QMap<QString, QList<OrderLine>> &orders);
    // Ends the run after a failure, logged as prefix + what; the records go.
    void failRun(const QString &logPrefix, const QString &what);
    void finish(const QList<IntegrationInvoiceItem *> &records, bool ok);

    ServiceProvider *sp;
    bool ignoreRemoved;
    QString pharmacyCode;
    QString m_orderType = QStringLiteral("O");
    int m_batchSize;
    QMap<QString, QString> orderNoToInvoiceNumber;
    QMap<QString, QString> orderNoToSupcode;
    QMap<QString, QString> orderNoToTdate;
    // The run's records until they are handed over or deleted.
    QList<IntegrationInvoiceItem *> *integrationInvoiceItemList = nullptr;
    bool finished = false;
};

} // namespace Minfos
