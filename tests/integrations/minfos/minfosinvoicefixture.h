#pragma once

#include "minfospharmacy.h"
#include "records/integrationinvoiceitem.h"

#include <QDateTime>
#include <QList>
#include <QStringList>

namespace Minfos {
class ServiceProvider;
}

// The invoice runner's fixture pharmacy: purchase order headers (PORDER),
// their lines (PORDERD), suppliers and products, and the outcome of a run.
namespace MinfosInvoiceFixture {

struct Line
{
    QString orderNo;
    QString prodNo;
    QString amount2 = QStringLiteral("1");
};

// A PORDER row of pharmacy 001; name empty: "PO-" + orderNo.
void addHeader(MinfosPharmacy &pharmacy, const QString &orderNo, const QString &status = QStringLiteral("P"),
               const QString &tdate = QStringLiteral("5/03/2026"), const QString &supcode = QStringLiteral("SIG"),
               const QString &name = QString());
void addLine(MinfosPharmacy &pharmacy, const Line &line);
// The suppliers SIG (full address) and API (no street2), products 1..9
// (pack 1), 20 (mnpn 0, schedule 8, pack 6) and 30 (pack 10), as the
// records' expectations name them.
void addSuppliersAndProducts(MinfosPharmacy &pharmacy);
// count orders from firstOrder on, one line each of product 1, headers
// spread over consecutive days from firstDay, perDay a day.
void addOrders(MinfosPharmacy &pharmacy, int firstOrder, int count, const QDate &firstDay, int perDay);

// One run's outcome; owns the records.
struct InvoiceRun
{
    QList<IntegrationInvoiceItem *> records;
    bool ok = false;
    int completions = 0;

    InvoiceRun() = default;
    InvoiceRun(const InvoiceRun &) = delete;
    InvoiceRun &operator=(const InvoiceRun &) = delete;
    ~InvoiceRun() { qDeleteAll(records); }

    QStringList sourceIds() const;
    const IntegrationInvoiceItem *record(const QString &sourceId) const;
};

// Runs an invoice runner over from..to until its completion; the runner is
// deleted from within its completion.
void runInvoices(Minfos::ServiceProvider &provider, const QDateTime &from, const QDateTime &to, int batchSize,
                 InvoiceRun &run, int callId = 0, int timeoutMs = 120000);

} // namespace MinfosInvoiceFixture
