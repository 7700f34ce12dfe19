// POS Works Standalone's invoice poll over a folder of invoice files.
// 1. 20,000 files of which 10 lie in the window, beside two references: a
//    plain QDir listing of the same folder that also takes each entry's
//    modification date (the least a date test costs where, as here, a
//    listing carries no dates; a Windows listing carries them), and the
//    bare listing.
// 2. 1,000 invoices all in the window, beside the reference: a plain
//    QXmlStreamReader pass over the same files' bytes.
// Fred Dispense answers from a table, so the figures are the folder's and
// the reader's. Each figure is the thread's CPU time (the kernel's share
// included), the best of nine runs: on a busy machine wall time measures
// the neighbours.
#include "benchprocess.h"

#include "rest/posworksstandalone.h"

#include "tablefred.h"
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <QXmlStreamReader>

#include <algorithm>
#include <ctime>
#include <functional>

namespace {

constexpr int runs = 9;

QByteArray invoice(int n)
{
    QByteArray lines;
    for (int i = 0; i < 20; ++i)
        lines += "<LineItem><DrugId>93" + QByteArray::number(100000 + i) + "</DrugId><DrugName>Product "
            + QByteArray::number(i) + "</DrugName><Quantity>" + QByteArray::number(1 + i % 5) + "</Quantity></LineItem>";
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PurchaseInvoice><OrderDate>2024-03-06</OrderDate>"
           "<OrderNumber>INV-" + QByteArray::number(n) + "</OrderNumber><Supplier><Name>Wholesaler</Name>"
           "<Address>1 High St,Sydney,NSW,2000</Address><Phone>0290000000</Phone>"
           "<EmailAddress>orders@example.test</EmailAddress></Supplier><LineItems>" + lines
        + "</LineItems></PurchaseInvoice>\n";
}

bool fill(const QString &folder, int count, int inWindow, const QDateTime &recent, const QDateTime &old)
{
    if (!QDir().mkpath(folder))
        return false;
    for (int n = 0; n < count; ++n) {
        QFile file(folder + QStringLiteral("/%1.xml").arg(n, 6, 10, QLatin1Char('0')));
        if (!file.open(QIODevice::WriteOnly) || file.write(invoice(n)) < 0 || !file.flush())
            return false;
        // The files in the window are spread over the folder's order.
        const bool recentFile = n % (count / inWindow) == 0;
        if (!file.setFileTime(recentFile ? recent : old, QFileDevice::FileModificationTime))
            return false;
    }
    return true;
}

double threadSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

// cleanup runs after the clock stops: handing the records on and freeing
// them is the receiver's work, and the stand-in's record of what it was
// asked is no part of the poll.
double best(const std::function<int()> &work, int expected, const std::function<void()> &cleanup = {})
{
    double fastest = -1;
    for (int i = 0; i < runs; ++i) {
        const double start = threadSeconds();
        const int found = work();
        const double seconds = threadSeconds() - start;
        if (cleanup)
            cleanup();
        if (found != expected)
            return -1;
        if (fastest < 0 || seconds < fastest)
            fastest = seconds;
    }
    return fastest;
}

struct OurScan
{
    TableFred fred;
    QList<IntegrationInvoiceItem *> items;

    int operator()(const QString &folder, const QDateTime &from, const QDateTime &to)
    {
        const ReadResult<IntegrationInvoiceItem> read = PosWorksStandalone::readInvoiceFolder(folder, from, to, &fred);
        items = read.items;
        return read.failed ? -1 : read.items.size();
    }

    void clear()
    {
        qDeleteAll(items);
        items.clear();
        fred.asked.clear();
    }
};

int plainListing(const QString &folder)
{
    return QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase).size();
}

int plainDatedListing(const QString &folder, const QDateTime &from, const QDateTime &to)
{
    int inWindow = 0;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo &entry : entries) {
        const QDate modified = entry.lastModified().date();
        if (modified >= from.date() && modified <= to.date())
            ++inWindow;
    }
    return inWindow;
}

int plainReaderPass(const QString &folder)
{
    int documents = 0;
    const QFileInfoList entries = QDir(folder).entryInfoList(QDir::Files, QDir::Name);
    for (const QFileInfo &entry : entries) {
        QFile file(entry.filePath());
        if (!file.open(QIODevice::ReadOnly))
            return -1;
        QXmlStreamReader xml(file.readAll());
        while (!xml.atEnd())
            xml.readNext();
        if (!xml.hasError())
            ++documents;
    }
    return documents;
}

} // namespace

int main(int argc, char **argv)
{
    TestEnvironment::prepare();
    QCoreApplication app(argc, argv);
    TestEnvironment::setAgentIdentity();
    // A barcode Fred does not know writes a debug line; not what is measured.
    QLoggingCategory::setFilterRules(QStringLiteral("default.debug=false"));

    const QDateTime to = QDateTime::currentDateTime();
    const QDateTime from = to.addDays(-2);
    const QDateTime old = to.addDays(-30);
    OurScan ours;
    TableFred &fred = ours.fred;
    for (int i = 0; i < 20; i += 2) {
        const QString code = QStringLiteral("CODE%1").arg(i);
        fred.codes.insert(QStringLiteral("93%1").arg(100000 + i), code);
        fred.packs.insert(code, 10 * (i + 1));
        fred.tpps.insert(code, QStringLiteral("10000%1").arg(i));
        fred.schedules.insert(code, i % 4 ? QStringLiteral("4") : QStringLiteral("8"));
    }

    QTemporaryDir dir;
    const QString manyOld = dir.filePath(QStringLiteral("many"));
    const QString allNew = dir.filePath(QStringLiteral("recent"));
    if (!dir.isValid() || !fill(manyOld, 20000, 10, to, old) || !fill(allNew, 1000, 1000, to, old))
        return 2;

    const auto clear = [&] { ours.clear(); };
    const double scan = best([&] { return ours(manyOld, from, to); }, 10, clear);
    const double datedListing = best([&] { return plainDatedListing(manyOld, from, to); }, 10);
    const double listing = best([&] { return plainListing(manyOld); }, 20000);
    const double read = best([&] { return ours(allNew, from, to); }, 1000, clear);
    const double pass = best([&] { return plainReaderPass(allNew); }, 1000);

    std::printf("POS Works Standalone invoice folder, CPU time, best of %d runs\n", runs);
    std::printf("  %-52s %8.4f s\n", "poll of 20,000 files, 10 in the window", scan);
    std::printf("  %-52s %8.4f s\n", "plain QDir listing with each entry's date", datedListing);
    printRatio("time, poll / plain listing with dates", scan, datedListing);
    std::printf("  %-52s %8.4f s\n", "plain QDir listing of the same folder, no dates", listing);
    printRatio("time, poll / plain listing without dates", scan, listing);
    std::printf("  %-52s %8.4f s\n", "poll of 1,000 invoices in the window (20 lines each)", read);
    std::printf("  %-52s %8.4f s\n", "plain QXmlStreamReader pass over the same files", pass);
    printRatio("time, poll / plain reader pass", read, pass);
    return scan > 0 && datedListing > 0 && listing > 0 && read > 0 && pass > 0 ? 0 : 1;
}
