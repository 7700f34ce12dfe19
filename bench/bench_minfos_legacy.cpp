// Legacy-table replies through the generated client, as the provider and
// the invoice runner read them: a page of 5,000 PRODUCT7 rows (six
// columns) and 1,000 five-column PORDER rows from the stand-in's fixture
// pharmacy, each column looked up by name. Beside it the same exchange
// made with a plain QNetworkAccessManager POST of the same envelope and one
// QXmlStreamReader pass that collects each row's (Name, Value) pairs.
// Each run is a child process of its own (time and peak memory); the
// stand-in is another process.
#include "minfosbench.h"

#include "minfos/trimmedcolumnvalue.h"
#include "minfoslegacyfields.h"
#include "minfospharmacy.h"
#include "testenvironment.h"

#include <QDate>
#include <QXmlStreamReader>

using namespace MinfosBench;

namespace {

// Each page's row count must equal its maximum count, so these numbers are both the fixture size
// and the expected reply size.
constexpr int productRows = 5000;
constexpr int orderRows = 1000;
constexpr int rounds = 10;

// Every row must yield exactly these columns: both readers check each row against the list's size.
const QStringList productColumns = {"prod_no", "mnpn", "name", "pack", "schedule", "barcode"};
const QStringList orderColumns = {"phcode", "type", "tdate", "order_no", "status"};

void serveTables(MinfosStandIn &standIn)
{
    standIn.editPharmacy([](MinfosPharmacy &pharmacy) {
        MinfosBench::addProductRows(pharmacy, productRows);
        // Dates fall on 2026-03-01 plus i % 28 days, that is March 1 to 28, all inside the PORDER
        // page's key range.
        for (int i = 1; i <= orderRows; ++i) {
            pharmacy.tables[QStringLiteral("PORDER")] << MinfosPharmacy::LegacyRow{
                {"phcode", "001"},
                {"type", "O"},
                {"tdate", MinfosPharmacy::renderDate(QDate(2026, 3, 1).addDays(i % 28))},
                {"order_no", QString::number(i)},
                {"status", i % 2 ? "P" : "Q"}};
        }
    });
}

// One search: table, key number, begin and end key fields, and the row limit, which both readers
// also require as the exact row count. columns names the values each row must carry.
struct Page
{
    QString table;
    int keyNumber;
    QList<QPair<QString, QString>> begin;
    QList<QPair<QString, QString>> end;
    int maximumCount;
    const QStringList *columns;
};

// prod_no 1 to 999999 covers every fixture product, so the limit of 5000 is the row count.
const Page productPage{"PRODUCT7", 1, {{"prod_no", "1"}}, {{"prod_no", "999999"}}, productRows, &productColumns};
const Page orderPage{"PORDER",
                     3,
                     {{"phcode", "001"}, {"type", "O"}, {"tdate", "2026-03-01"}},
                     {{"phcode", "001"}, {"type", "O"}, {"tdate", "2026-03-31"}},
                     orderRows,
                     &orderColumns};

Legacy::Q1__ArrayOfField fieldsOf(const QList<QPair<QString, QString>> &values)
{
    return legacyFieldsOf<Legacy::Q1__ArrayOfField, Legacy::Q1__Field>(values);
}

// Builds the request both paths send. The plain path replays the envelope that the generated
// client produced for this same request.
Legacy::TNS__LegacyFindRecords requestOf(const Page &page)
{
    Legacy::Q1__FindRecordsRequest request;
    request.setTable(page.table);
    request.setKeyNumber(page.keyNumber);
    request.setBeginKeyFields(fieldsOf(page.begin));
    request.setEndKeyFields(fieldsOf(page.end));
    request.setMaximumCount(page.maximumCount);
    Legacy::TNS__LegacyFindRecords wrapper;
    wrapper.setFindRequest(request);
    return wrapper;
}

// Ours: the generated client, each column of each row by name.
bool generatedRounds(const QString &baseUrl, const Page &page)
{
    Legacy::LegacyDataAccessService service;
    configure(service, baseUrl, QStringLiteral("Legacy"));
    const Legacy::TNS__LegacyFindRecords request = requestOf(page);
    int complete = 0;
    bool failed = false;
    QEventLoop loop;
    QObject::connect(&service, &Legacy::LegacyDataAccessService::legacyFindRecordsDone, &loop,
                     [&](const Legacy::TNS__LegacyFindRecordsResponse &response) {
                         const QList<QSharedPointer<Legacy::Q1__Record>> records =
                             response.legacyFindRecordsResult().records().record();
                         int filled = 0;
                         for (const QSharedPointer<Legacy::Q1__Record> &record : records) {
                             for (const QString &column : *page.columns)
                                 filled += Minfos::trimmedColumnValue(*record, column).value().isEmpty() ? 0 : 1;
                         }
                         complete += filled == records.size() * page.columns->size()
                                             && records.size() == page.maximumCount
                                         ? 1
                                         : 0;
                         loop.quit();
                     });
    // A SOAP error ends the current wait and stops further rounds.
    QObject::connect(&service, &Legacy::LegacyDataAccessService::soapError, &loop, [&] {
        failed = true;
        loop.quit();
    });
    // Rounds run one at a time: each request is awaited before the next is sent.
    for (int round = 0; round < rounds && !failed; ++round) {
        service.asyncLegacyFindRecords(request);
        loop.exec();
    }
    return !failed && complete == rounds;
}

// The reference: one stream-reader pass collecting the rows' fields.
bool readRows(const QByteArray &reply, const Page &page)
{
    QList<QList<QPair<QString, QString>>> rows;
    QXmlStreamReader xml(reply);
    QString name;
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        if (xml.name() == QLatin1String("Record"))
            rows.append(QList<QPair<QString, QString>>());
        else if (xml.name() == QLatin1String("Name"))
            name = xml.readElementText();
        else if (xml.name() == QLatin1String("Value") && !rows.isEmpty())
            rows.last().append({name, xml.readElementText().trimmed()});
    }
    // A parse error or a row count other than maximumCount fails the round, as does any row whose
    // field count differs from the column list.
    if (xml.hasError() || rows.size() != page.maximumCount)
        return false;
    for (const auto &row : rows) {
        if (row.size() != page.columns->size())
            return false;
    }
    return true;
}

// The last reply's size is written to a file because this runs in a child process, and the parent
// reads the figure back from that file.
bool plainRounds(const QString &baseUrl, const QByteArray &body, const Page &page, const QString &replySizeFile)
{
    QNetworkAccessManager manager;
    bool ok = true;
    qint64 replySize = 0;
    for (int round = 0; round < rounds && ok; ++round) {
        const QByteArray reply =
            plainPost(manager, baseUrl, QStringLiteral("Legacy"), QStringLiteral("LegacyFindRecords"), body, &ok);
        replySize = reply.size();
        ok = ok && readRows(reply, page);
    }
    QFile file(replySizeFile);
    // The size file is written only when every round succeeded.
    return ok && file.open(QIODevice::WriteOnly) && file.write(QByteArray::number(replySize)) > 0;
}

bool measurePage(const QString &baseUrl, const Page &page, const QString &home)
{
    // Records the envelope the generated client sends for this page, one file per table, so the
    // plain POST sends identical bytes.
    const QByteArray body = captureRequest(home + QStringLiteral("/%1.xml").arg(page.table), [&](const QString &url) {
        Legacy::LegacyDataAccessService service;
        configure(service, url, QStringLiteral("Legacy"));
        service.legacyFindRecords(requestOf(page));
    });
    // Without a captured body there is nothing to replay, so the page is not measured.
    if (body.isEmpty()) {
        std::fprintf(stderr, "cannot capture the generated client's request\n");
        return false;
    }
    const QString replySizeFile = home + QStringLiteral("/%1.size").arg(page.table);
    // The plain and generated runs each get a child of their own, so their peak memory figures are
    // separate.
    const Measurement plain = measureInChild([&] { return plainRounds(baseUrl, body, page, replySizeFile); });
    const Measurement ours = measureInChild([&] { return generatedRounds(baseUrl, page); });
    std::printf("%d rounds of LegacyFindRecords on %s: %d rows of %lld columns, reply %.2f MB\n", rounds,
                qPrintable(page.table), page.maximumCount, static_cast<long long>(page.columns->size()),
                readFile(replySizeFile).toLongLong() / 1e6);
    printRow("plain POST + QXmlStreamReader pass", plain);
    printRow("generated client, columns by name", ours);
    printRatio("time, generated / plain", ours.seconds, plain.seconds);
    printRatio("peak memory, generated / plain", double(ours.peakKiB), double(plain.peakKiB));
    return plain.ok && ours.ok;
}

} // namespace

int main(int argc, char *argv[])
{
    TestEnvironment::prepare();
    QString baseUrl;
    const pid_t server = startStandInProcess(argc, argv, serveTables, &baseUrl);
    if (server <= 0) {
        std::fprintf(stderr, "cannot start the Minfos stand-in\n");
        return 1;
    }
    QCoreApplication app(argc, argv);
    // Both pages are measured even if the first fails; the exit status reflects both.
    const bool products = measurePage(baseUrl, productPage, TestEnvironment::home());
    const bool orders = measurePage(baseUrl, orderPage, TestEnvironment::home());
    stopStandInProcess(server);
    return products && orders ? 0 : 1;
}
