/*
 * Drives ZApi's extraction coroutines on a global-pool worker that owns its own
 * QNetworkAccessManager, against the local ZStandIn HTTP server. It then checks four things: what
 * reached the server, the dataExtractionComplete and dataExtractionFailed arguments recorded by
 * two QSignalSpy objects, the buffer files under the writable app-data location, and the captured
 * log lines. The Kind table lets data-driven tests run the five dated record kinds through one
 * body of checks. One ZApi is logged in once in initTestCase and shared by every test; before each
 * test, init restores the request timeout, resets the server against that ZApi and empties the
 * spies and the log capture.
 */
#include "rest/zapi.h"

#include "log/logger.h"
#include "logcapture.h"
#include "testenvironment.h"
#include "zstandin.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <functional>

// Registers ZStandIn::Failure with the meta-type system so addColumn and QFETCH accept it as a
// column type.
Q_DECLARE_METATYPE(ZStandIn::Failure)

namespace {

using Extraction = std::function<void(ZApi *, QNetworkAccessManager *)>;

// A dated kind of office record as the service and the log know it.
struct Kind
{
    // Name carried in argument 4 of both signals; it is also the data-row tag and the key that
    // kind() searches by.
    const char *fileType;
    // Operation name handed to ZApi::logPrefix to rebuild the prefix that the kind's log lines
    // carry.
    const char *operation;
    // Server path that the kind's windows are requested from.
    const char *path;
    // Query keys holding each window's start and end, read back by windowsSentTo and written into
    // the expected "Sending query" lines.
    const char *fromKey;
    const char *toKey;
    // Whether logLines expects a "    START" line before the first request.
    bool logsStart;
    const char *responseCode;   // level of "Response Code:", or null
    const char *errorLine;      // level and text before the error's name; "%P" is the prefix
    const char *emptyLine;      // level and text of an empty page, or null
    // The kind's ZApi coroutine, called through ->* with from, to, the initial flag, the worker's
    // manager and the token.
    QCoro::Task<> (ZApi::*run)(QDateTime, QDateTime, bool, QNetworkAccessManager *, QString);
};

// Built once on first use as a function-local static. Its order is the order rows are generated
// in, and, with nursingHome after orderstocks, the order in which officeRecordsOfEveryKind expects
// the announcements.
const QList<Kind> &kinds()
{
    static const QList<Kind> all = {
        {"orders", "ZApi::extractOrdersDataCo", "/Api/Order/Query", "TransmittedDateFrom", "TransmittedDateTo", false,
         "Debug: ", "Debug: %P : Order API Error:", "Debug: %P : Order API returned empty", &ZApi::extractOrdersDataCo},
        {"orderstocks", "ZApi::extractOrderStocksDataCo", "/Api/Order/Stocks", "TransmittedDateFrom", "TransmittedDateTo",
         false, nullptr, "Info: Order Stock Error:", nullptr, &ZApi::extractOrderStocksDataCo},
        {"receiptitems", "ZApi::extractReceiptItemsDataCo", "/Api/Receipt/ReceiptItems", "ReceiptDateFrom",
         "ReceiptDateTo", true, "Info: ", "Warning: %P : Receipt Items API Error:",
         "Debug: %P : Receipt Items API returned empty", &ZApi::extractReceiptItemsDataCo},
        {"receipts", "ZApi::extractReceiptsDataCo", "/Api/Receipt/Query", "ReceiptDateFrom", "ReceiptDateTo", false,
         "Debug: ", "Info: %P : Receipts API Error:", nullptr, &ZApi::extractReceiptsDataCo},
        {"claimscripts", "ZApi::extractClaimScriptsDataCo", "/Api/Claim/GetScripts", "DispensedDateFrom",
         "DispensedDateTo", false, "Debug: ", "Debug: %P : Claim Scripts API Error:",
         "Debug: %P : Claim Scripts API returned empty", &ZApi::extractClaimScriptsDataCo},
    };
    return all;
}

// Linear search by file type; a name that matches no entry returns the first entry, orders,
// instead of failing.
const Kind &kind(const QString &fileType)
{
    for (const Kind &k : kinds()) {
        if (fileType == QLatin1String(k.fileType))
            return k;
    }
    return kinds().first();
}

// Compact JSON array of count objects, each tagged with tag and its index. QJsonObject sorts its
// keys, so page("r", 2) gives [{"n":0,"page":"r"},{"n":1,"page":"r"}], and a count of 0 gives [].
QByteArray page(const QString &tag, int count)
{
    QJsonArray array;
    for (int i = 0; i < count; ++i)
        array.append(QJsonObject{{"page", tag}, {"n", i}});
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Returns a one-string marker array when the file cannot be opened or parsed, so a QCOMPARE shows
// the cause instead of matching an empty array. A file holding a JSON object parses but yields an
// empty array.
QJsonArray parsed(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<unreadable>")};
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
    return error.error == QJsonParseError::NoError ? document.array() : QJsonArray{QStringLiteral("<not JSON>")};
}

// Concatenates the elements of each page in order. "[]" adds nothing, and the parser accepts
// trailing whitespace such as "\r\n", so the result is the array a buffer file should hold after
// the same pages.
QJsonArray joined(const QList<QByteArray> &pages)
{
    QJsonArray all;
    for (const QByteArray &one : pages) {
        for (const QJsonValue &element : QJsonDocument::fromJson(one).array())
            all.append(element);
    }
    return all;
}

// Path of the buffer file the extraction writes and announces. kind is the capitalised buffer
// name, not the fileType, so "Receipts" gives <app data>/z_initialBufferReceipts.json.
QString bufferName(const char *kind)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/z_initialBuffer")
        + QLatin1String(kind) + QStringLiteral(".json");
}

} // namespace

// The analytics extractions of Z Software on a pool worker with their own
// network manager, against the loopback stand-in: the date windows, the
// raw pages joined into one array per kind, and the kinds that fail.
class TestZExtraction : public QObject
{
    Q_OBJECT

private:
    // Local HTTP server that answers the extraction requests and records every request it
    // receives.
    ZStandIn standIn;
    // Receives lines through Logger::loggerMessageHandler, which initTestCase installs.
    LogCapture log;
    // The one ZApi every test shares; a raw pointer to it is handed to the worker.
    QScopedPointer<ZApi> api;
    // Records dataExtractionComplete. As the tests read the arguments: 0 is the buffer file, 2 the
    // end date, 3 the initial flag, 4 the file type, 5 "z" and 6 the token.
    QScopedPointer<QSignalSpy> complete;
    // Records dataExtractionFailed; argument 4 is the file type and 7 the reason text.
    QScopedPointer<QSignalSpy> failed;
    // Passed to every extraction and expected back as argument 6 of dataExtractionComplete.
    const QString token = QStringLiteral("upload-token");

    // Runs the extraction on a worker of the global pool with a manager made
    // there, and lets the signals it posted arrive.
    void runOnWorker(const Extraction &extraction)
    {
        ZApi *z = api.data();
        // The manager is made inside the worker, so it belongs to that thread and is destroyed
        // when the extraction returns. The callers' lambdas capture their locals by reference,
        // which holds only because this helper waits for the future before returning.
        QFuture<void> done = QtConcurrent::run(QThreadPool::globalInstance(), [z, extraction] {
            QNetworkAccessManager manager;
            extraction(z, &manager);
        });
        // Spins the event loop until the future finishes, for up to 60 s. A QVERIFY here returns
        // only from this helper, so after a time-out the calling test still goes on to its own
        // checks.
        QVERIFY(QTest::qWaitFor([&] { return done.isFinished(); }, 60000));
        QTest::qWait(50);
    }

    // File types of the announcements so far, in emission order.
    QStringList announced() const
    {
        QStringList types;
        for (const QList<QVariant> &signal : qAsConst(*complete))
            types << signal.at(4).toString();
        return types;
    }

    QStringList failedTypes() const
    {
        QStringList types;
        for (const QList<QVariant> &signal : qAsConst(*failed))
            types << signal.at(4).toString();
        return types;
    }

    // Dates of each request to path, as "from/to".
    QStringList windowsSentTo(const QByteArray &path, const char *fromKey, const char *toKey) const
    {
        // A request with ReceiptDateFrom=A&ReceiptDateTo=B gives "A/B"; a key repeated in one
        // query would show its values comma-joined.
        QStringList windows;
        for (const HttpRequest &request : standIn.requestsTo(path))
            windows << ZStandIn::values(request, QLatin1String(fromKey)).join(QLatin1Char(',')) + QLatin1Char('/')
                           + ZStandIn::values(request, QLatin1String(toKey)).join(QLatin1Char(','));
        return windows;
    }

private slots:
    // The spies are created after the login, so nothing the login emits is counted.
    void initTestCase()
    {
        qInstallMessageHandler(Logger::loggerMessageHandler);
        QVERIFY(standIn.start());
        api.reset(new ZApi);
        QVERIFY(loginToStandIn(*api, standIn));
        complete.reset(new QSignalSpy(api.data(), &IntegrationApi::dataExtractionComplete));
        failed.reset(new QSignalSpy(api.data(), &IntegrationApi::dataExtractionFailed));
    }

    // The log is cleared last, so the test sees no lines written while the timeout is set and the
    // server is reset.
    void init()
    {
        QVERIFY(useRequestTimeout(*api, standIn));
        standIn.reset(*api);
        complete->clear();
        failed->clear();
        log.clear();
    }

    // Windows are seven days long and sent as dates only. Nineteen days from midnight give windows
    // of 7, 7 and 5 days. With a start at 10:00 and an end at 09:00 nineteen days later, the same
    // three date windows are sent. A span of exactly 7 days is one window; an end at or before the
    // start sends nothing.
    void officeWindows_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QStringList>("windows");
        const auto at = [](int month, int day, int hour) { return QDateTime(QDate(2024, month, day), QTime(hour, 0)); };
        QTest::newRow("1 to 20 March") << at(3, 1, 0) << at(3, 20, 0)
                                       << QStringList({"2024-03-01/2024-03-08", "2024-03-08/2024-03-15",
                                                       "2024-03-15/2024-03-20"});
        QTest::newRow("10:00 to 09:00, 19 days later") << at(1, 1, 10) << at(1, 20, 9)
                                                       << QStringList({"2024-01-01/2024-01-08", "2024-01-08/2024-01-15",
                                                                       "2024-01-15/2024-01-20"});
        QTest::newRow("exactly 7 days") << at(3, 4, 0) << at(3, 11, 0) << QStringList({"2024-03-04/2024-03-11"});
        QTest::newRow("to before from") << at(3, 11, 0) << at(3, 4, 0) << QStringList();
        QTest::newRow("to at from") << at(3, 4, 0) << at(3, 4, 0) << QStringList();
    }

    void officeWindows()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QStringList, windows);
        // One body is registered for the path, so every window gets the same one-element page. The
        // buffer ends with one element per window, and none for the rows that send nothing.
        standIn.answer("/Api/Receipt/Query", page(QStringLiteral("r"), 1));
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) {
            z->extractReceiptsDataCo(from, to, true, manager, token);
        });
        QCOMPARE(windowsSentTo("/Api/Receipt/Query", "ReceiptDateFrom", "ReceiptDateTo"), windows);
        // Even the rows that send no request announce a receipts file, with argument 2 equal to
        // to.
        QCOMPARE(announced(), QStringList({"receipts"}));
        QCOMPARE(complete->first().at(0).toString(), bufferName("Receipts"));
        QCOMPARE(complete->first().at(2).toDateTime(), to);
        QCOMPARE(complete->first().at(3).toBool(), true);
        QCOMPARE(complete->first().at(5).toString(), QStringLiteral("z"));
        QCOMPARE(complete->first().at(6).toString(), token);
        // Elements are not de-duplicated: one per window.
        QCOMPARE(parsed(bufferName("Receipts")).size(), windows.size());
    }

    // Rows are built from the current time. A window ending now that started three days back is
    // queried by FromLastModified. An initial run sends one Dispensed query for the whole span.
    // Otherwise the span goes out in 7-day Dispensed windows; for example, eight days ending now
    // give now-8 to now-1 and now-1 to now.
    void scriptModes_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<bool>("initial");
        QTest::addColumn<QStringList>("queries");
        QTest::addColumn<QString>("mode");
        const QDateTime now = QDateTime::currentDateTime();
        const QString format = QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz");
        const QDateTime recent = now.addDays(-3);
        QTest::newRow("modified") << recent << now << false
                                  << QStringList({"FromLastModified=" + recent.toString(format)}) << "true";
        // The initial row expects the same mode text, "true", as the modified row, although it
        // sends Dispensed keys.
        QTest::newRow("initial") << recent << now << true
                                 << QStringList({"DispensedDateFrom=" + recent.toString(format) + "&DispensedDateTo="
                                                 + now.toString(format)})
                                 << "true";
        const QDateTime start(QDate(2024, 3, 1), QTime(0, 0));
        const QDateTime end(QDate(2024, 3, 9), QTime(12, 0));
        QTest::newRow("dispensed") << start << end << false
                                   << QStringList({"DispensedDateFrom=2024-03-01T00:00:00.000&DispensedDateTo=2024-03-08T00:00:00.000",
                                                   "DispensedDateFrom=2024-03-08T00:00:00.000&DispensedDateTo=2024-03-09T12:00:00.000"})
                                   << "false";
        QTest::newRow("ends today, 8 days") << now.addDays(-8) << now << false
                                            << QStringList({"DispensedDateFrom=" + now.addDays(-8).toString(format)
                                                                + "&DispensedDateTo=" + now.addDays(-1).toString(format),
                                                            "DispensedDateFrom=" + now.addDays(-1).toString(format)
                                                                + "&DispensedDateTo=" + now.toString(format)})
                                            << "false";
    }

    void scriptModes()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(bool, initial);
        QFETCH(QStringList, queries);
        QFETCH(QString, mode);
        // Two bodies for the path: the first holds one element, the second two. One query leaves
        // one element in the buffer and two queries leave three, as checked at the end.
        standIn.answer("/Api/Script/Query", QList<QByteArray>{page(QStringLiteral("1"), 1), page(QStringLiteral("2"), 2)});
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) {
            z->extractScriptData(from, to, initial, manager, token);
        });
        QStringList sent;
        for (const HttpRequest &request : standIn.requestsTo("/Api/Script/Query"))
            sent << QString::fromLatin1(request.rawQuery);
        QCOMPARE(sent, queries);
        const QString prefix = ZApi::logPrefix(QStringLiteral("ZApi::extractScriptData"), from, to);
        // mode is the text after "Using LastModified: " in the START line.
        QVERIFY(log.lines().contains(QStringLiteral("Info: ") + prefix + QStringLiteral("    START : Using LastModified: ") + mode));
        QCOMPARE(announced(), QStringList({"script"}));
        QCOMPARE(parsed(bufferName("Script")).size(), queries.size() == 1 ? 1 : 3);
    }

    // Only a window that ends today and is not initial sends FromLastModified; an initial run or
    // an earlier end sends no query string.
    void patientQuery_data()
    {
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<bool>("initial");
        QTest::addColumn<bool>("modifiedOnly");
        QTest::newRow("to today") << QDateTime::currentDateTime() << false << true;
        QTest::newRow("to today, initial") << QDateTime::currentDateTime() << true << false;
        QTest::newRow("to an earlier date") << QDateTime::currentDateTime().addDays(-2) << false << false;
    }

    void patientQuery()
    {
        QFETCH(QDateTime, to);
        QFETCH(bool, initial);
        QFETCH(bool, modifiedOnly);
        // The 4 ms show up as ".004", which checks that milliseconds are zero-padded to three
        // digits.
        const QDateTime from(QDate(2024, 3, 5), QTime(7, 8, 9, 4));
        // The body ends in a line feed, which the buffer file is expected to drop.
        const QByteArray body = page(QStringLiteral("p"), 3) + "\n";
        standIn.answer("/Api/Client/DispenseInfo", body);
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) {
            z->extractPatientData(from, to, initial, manager, token);
        });
        QCOMPARE(standIn.requestsTo("/Api/Client/DispenseInfo").value(0).rawQuery,
                 modifiedOnly ? QByteArray("FromLastModified=2024-03-05T07:08:09.004") : QByteArray());
        QCOMPARE(announced(), QStringList({"patient"}));
        // The finished file is the body as sent, its line feed aside.
        QFile file(bufferName("Patient"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body.trimmed());
        // Only START and COMPLETE follow the operation name, whatever the row.
        QCOMPARE(log.linesAfter(QStringLiteral("ZApi::extractPatientData")), QStringList({"    START", "    COMPLETE"}));
    }

    // Every kind, in order, each file one array of its pages in window order.
    void officeRecordsOfEveryKind()
    {
        // Nineteen days give three windows. Each kind's windows get, in turn, two elements, an
        // empty page, and one element followed by CRLF, so each buffer should hold three elements.
        const QDateTime from(QDate(2024, 3, 1), QTime(0, 0));
        const QDateTime to(QDate(2024, 3, 20), QTime(0, 0));
        QHash<QString, QList<QByteArray>> pages;
        for (const Kind &k : kinds()) {
            const QString name = QLatin1String(k.fileType);
            pages[name] = {page(name + "1", 2), "[]", page(name + "3", 1) + "\r\n"};
            standIn.answer(k.path, pages[name]);
        }
        // The nursing homes come in one request with no query string, as checked below.
        const QByteArray homes = page(QStringLiteral("home"), 4);
        standIn.answer("/Api/NursingHome/Query", homes);
        // extractPosData runs every kind and the nursing homes, in the order the announcements are
        // compared in.
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) { z->extractPosData(from, to, false, manager, token); });
        QCOMPARE(announced(), QStringList({"orders", "orderstocks", "nursingHome", "receiptitems", "receipts", "claimscripts"}));
        QVERIFY(failed->isEmpty());
        // Each kind's buffer file is read from its own announcement, found by its file type.
        for (const Kind &k : kinds())
            QCOMPARE(parsed(complete->at(announced().indexOf(QLatin1String(k.fileType))).at(0).toString()),
                     joined(pages.value(QLatin1String(k.fileType))));
        QCOMPARE(parsed(bufferName("NursingHome")), joined({homes}));
        QCOMPARE(standIn.requestsTo("/Api/NursingHome/Query").value(0).rawQuery, QByteArray());
        const QStringList infoLines = log.lines().filter(QRegularExpression(QStringLiteral("^Info: Extracting Z Office")));
        QCOMPARE(infoLines, QStringList({"Info: Extracting Z Office Orders", "Info: Extracting Z Office Order Stocks",
                                         "Info: Extracting Z Office Nursing Homes", "Info: Extracting Z Office Reciept Items",
                                         "Info: Extracting Z Office Reciepts", "Info: Extracting Z Office Claim Scripts"}));
        // The nursing homes are a list as of now.
        const QDateTime homesAt = complete->at(2).at(2).toDateTime();
        // The nursing-home announcement, at index 2, carries the current time as its end date
        // rather than to.
        QVERIFY(qAbs(homesAt.secsTo(QDateTime::currentDateTime())) < 60);
    }

    // The lines each kind writes, and at which level, for a window with
    // records and one without.
    void logLines_data()
    {
        // One row per kind, tagged with its file type.
        QTest::addColumn<QString>("fileType");
        for (const Kind &k : kinds())
            QTest::newRow(k.fileType) << QString::fromLatin1(k.fileType);
    }

    void logLines()
    {
        QFETCH(QString, fileType);
        const Kind &k = kind(fileType);
        const QDateTime from(QDate(2024, 3, 1), QTime(0, 0));
        // Nine days give a first window of 7 days, ending at second, and a second window of 2
        // days.
        const QDateTime to(QDate(2024, 3, 10), QTime(0, 0));
        const QDateTime second(QDate(2024, 3, 8), QTime(0, 0));
        // The first window gets one record and the second an empty array, so one run covers both
        // the found path and the empty path.
        standIn.answer(k.path, {page(fileType, 1), "[]"});
        // Calls the kind's coroutine through the member pointer in its table entry.
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) { (z->*k.run)(from, to, false, manager, token); });
        const QString prefix = ZApi::logPrefix(QLatin1String(k.operation), from, to);
        const QString url = standIn.url() + QLatin1String(k.path);
        QStringList expected;
        if (k.logsStart)
            expected << prefix + "    START";
        // Adds the expected "Sending query" line and, for kinds that log one, the response-code
        // line at that kind's level.
        const auto request = [&](const char *fromDate, const char *toDate) {
            expected << QStringLiteral("Info: Sending query to: %1?%2=%3&%4=%5")
                            .arg(url, QLatin1String(k.fromKey), QLatin1String(fromDate), QLatin1String(k.toKey),
                                 QLatin1String(toDate));
            if (k.responseCode)
                expected << QLatin1String(k.responseCode) + QStringLiteral("Response Code: 200");
        };
        request("2024-03-01", "2024-03-08");
        // The first window logs its bounds in Qt::TextDate, followed by a COMPLETE line, before
        // the second request goes out.
        expected << "Info: " + prefix + " Found  Page " + from.toString(Qt::TextDate) + " for until "
                        + second.toString(Qt::TextDate)
                 << "Info: " + prefix + "    COMPLETE";
        request("2024-03-08", "2024-03-10");
        // The empty-page line is expected only for kinds that log one.
        if (k.emptyLine)
            expected << QString::fromLatin1(k.emptyLine).replace(QLatin1String("%P"), prefix);
        QStringList written;
        // Only lines carrying the prefix, a query or a response code are compared, so other lines
        // the extraction writes do not count.
        for (const QString &line : log.lines()) {
            if (line.contains(prefix) || line.contains(QLatin1String("Sending query")) || line.contains(QLatin1String("Response Code")))
                written << line;
        }
        QCOMPARE(written, expected);
        QCOMPARE(announced(), QStringList({fileType}));
    }

    // A request that fails in window 3 of 5 fails its kind alone: the kinds
    // after it still run, and the integration is deactivated once.
    void failedWindow_data()
    {
        // Rows are a 500 for each kind, plus a 401 on orders and a time-out on receipts. errorName
        // is the QNetworkReply error name that the reason and the log are expected to contain.
        QTest::addColumn<QString>("fileType");
        QTest::addColumn<ZStandIn::Failure>("failure");
        QTest::addColumn<QString>("errorName");
        for (const Kind &k : kinds()) {
            QTest::newRow(qPrintable(QStringLiteral("%1 500").arg(k.fileType)))
                << QString::fromLatin1(k.fileType) << ZStandIn::Failure::ServerError << "InternalServerError";
        }
        QTest::newRow("orders 401") << "orders" << ZStandIn::Failure::Unauthorized << "AuthenticationRequiredError";
        QTest::newRow("receipts time-out") << "receipts" << ZStandIn::Failure::TimeOut << "OperationCanceledError";
    }

    void failedWindow()
    {
        QFETCH(QString, fileType);
        QFETCH(ZStandIn::Failure, failure);
        QFETCH(QString, errorName);
        // Thirty-one days give four 7-day windows and one 3-day window.
        const QDateTime from(QDate(2024, 1, 1), QTime(0, 0));
        const QDateTime to(QDate(2024, 2, 1), QTime(0, 0)); // five windows
        // The time-out row shortens the request timeout, and the log is cleared again to drop the
        // lines that change wrote.
        if (failure == ZStandIn::Failure::TimeOut) {
            QVERIFY(useRequestTimeout(*api, standIn, shortTimeoutMs));
            log.clear();
        }
        // Every kind and the nursing homes get a one-element page, so only the broken kind can
        // fail.
        for (const Kind &k : kinds())
            standIn.answer(k.path, page(QLatin1String(k.fileType), 1));
        standIn.answer("/Api/NursingHome/Query", page(QStringLiteral("home"), 1));
        const Kind &broken = kind(fileType);
        // The third reply is a 401 or a 500. For the time-out row it is marked silent, and that
        // row expects OperationCanceledError.
        HttpReply third = HttpReply::json("{}", failure == ZStandIn::Failure::Unauthorized ? 401 : 500);
        third.silent = failure == ZStandIn::Failure::TimeOut;
        // The fourth reply is never asked for, because the broken kind stops at its third window.
        standIn.server().setReplies("GET", broken.path,
                                    {HttpReply::json(page("1", 1)), HttpReply::json(page("2", 1)), third,
                                     HttpReply::json(page("4", 1))});
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) { z->extractPosData(from, to, false, manager, token); });
        QCOMPARE(standIn.requestsTo(broken.path).size(), 3);
        QCOMPARE(failedTypes(), QStringList({fileType}));
        QVERIFY2(failed->first().at(7).toString().contains(errorName), qPrintable(failed->first().at(7).toString()));
        // The other four kinds and the nursing homes still announce.
        QCOMPARE(announced().size(), 5);
        QVERIFY(!announced().contains(fileType));
        // Polled, since the deactivation can land after the worker has finished.
        QTRY_VERIFY(!api->isActive());
        QCOMPARE(log.lines().count(QStringLiteral("Z Software integration deactivated")), 1);
        const QString prefix = ZApi::logPrefix(QLatin1String(broken.operation), from, to);
        QVERIFY2(log.lines().contains(QString::fromLatin1(broken.errorLine).replace(QLatin1String("%P"), prefix)
                                      + QLatin1Char(' ') + errorName),
                 qPrintable(log.text()));
        // The kinds after it ran in full.
        for (const Kind &k : kinds()) {
            // Every other kind sent all five of its windows.
            if (QLatin1String(k.fileType) != fileType)
                QCOMPARE(standIn.requestsTo(k.path).size(), 5);
        }
    }

    // The script extraction stops at the 500 in its third window, announces no file for the two
    // pages read before it, and leaves the api inactive.
    void failedScriptWindow()
    {
        const QDateTime from(QDate(2024, 1, 1), QTime(0, 0));
        const QDateTime to(QDate(2024, 2, 1), QTime(0, 0));
        standIn.server().setReplies("GET", "/Api/Script/Query",
                                    {HttpReply::json(page("1", 1)), HttpReply::json(page("2", 1)),
                                     HttpReply::json("{}", 500)});
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) { z->extractScriptData(from, to, false, manager, token); });
        QCOMPARE(standIn.requestsTo("/Api/Script/Query").size(), 3);
        QCOMPARE(failedTypes(), QStringList({"script"}));
        QVERIFY(announced().isEmpty());
        QVERIFY(log.lines().contains(QStringLiteral("Info: Script Error: InternalServerError")));
        QTRY_VERIFY(!api->isActive());
    }

    void failedPatientRequest_data()
    {
        QTest::addColumn<ZStandIn::Failure>("failure");
        QTest::newRow("500") << ZStandIn::Failure::ServerError;
        QTest::newRow("closed port") << ZStandIn::Failure::ClosedPort;
        QTest::newRow("time-out") << ZStandIn::Failure::TimeOut;
    }

    // The failure is set on the patient path; for the closed-port row, the api's URL is also
    // pointed at ZStandIn::closedUrl.
    void failedPatientRequest()
    {
        QFETCH(ZStandIn::Failure, failure);
        if (failure == ZStandIn::Failure::TimeOut) {
            QVERIFY(useRequestTimeout(*api, standIn, shortTimeoutMs));
            log.clear();
        }
        standIn.fail("/Api/Client/DispenseInfo", failure);
        if (failure == ZStandIn::Failure::ClosedPort)
            api->setUrlString(ZStandIn::closedUrl());
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) {
            z->extractPatientData(QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime::currentDateTime(), true, manager, token);
        });
        QCOMPARE(failedTypes(), QStringList({"patient"}));
        QVERIFY(announced().isEmpty());
        // Checked against the whole text because the error name after this prefix differs by row.
        QVERIFY(log.text().contains(QStringLiteral("Debug: Patient api Error: ")));
        QTRY_VERIFY(!api->isActive());
    }

    // Nothing to send is no file to announce, and no failure either.
    void emptyListsAnnounceNothing()
    {
        // "[ ]", with a space, counts as empty just as "[]" does.
        standIn.answer("/Api/Client/DispenseInfo", "[ ]");
        standIn.answer("/Api/NursingHome/Query", "[]");
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) {
            // With null dates and initial set, the patient extraction is expected neither to fail
            // nor to announce.
            z->extractPatientData(QDateTime(), QDateTime(), true, manager, token);
            z->extractNursingHomeDataCo(true, manager, token);
        });
        QVERIFY(announced().isEmpty());
        QVERIFY(failed->isEmpty());
        QVERIFY(log.lines().contains(QStringLiteral("Debug: Patient Api returned empty")));
        QVERIFY(log.lines().contains(QStringLiteral("Debug: ZApi::extractNursingHomeDataCo : Nursing Home API returned empty")));
        // An empty answer leaves the integration active.
        QVERIFY(api->isActive());
    }

    // Bodies that parse to no array: a JSON object, HTML, and nothing at all.
    void pagesThatAreNoArrays_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::newRow("an object") << QByteArray("{\"error\":\"none\"}");
        QTest::newRow("an HTML page") << QByteArray("<html><body>Maintenance</body></html>");
        QTest::newRow("empty") << QByteArray();
    }

    void pagesThatAreNoArrays()
    {
        QFETCH(QByteArray, body);
        const QDateTime from(QDate(2024, 3, 1), QTime(0, 0));
        const QDateTime to(QDate(2024, 3, 20), QTime(0, 0));
        // The first window gets a valid page and the second the bad body. Only two of the three
        // windows are requested, the failure reason is "Invalid page", and a FAILED line is logged
        // under the orders prefix.
        standIn.server().setReplies("GET", "/Api/Order/Query",
                                    {HttpReply::json(page("1", 1)), HttpReply::text(body)});
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) { z->extractOrdersDataCo(from, to, false, manager, token); });
        QCOMPARE(failedTypes(), QStringList({"orders"}));
        QCOMPARE(failed->first().at(7).toString(), QStringLiteral("Invalid page"));
        QCOMPARE(standIn.requestsTo("/Api/Order/Query").size(), 2);
        QVERIFY(log.lines().contains(ZApi::logPrefix(QStringLiteral("ZApi::extractOrdersDataCo"), from, to)
                                     + QStringLiteral("    FAILED: the page was not appended")));
    }

    // A null fromDate fails both kinds with "Invalid fromDate", in call order, before any data
    // request reaches the server.
    void invalidFromFailsTheKind()
    {
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) {
            z->extractClaimScriptsDataCo(QDateTime(), QDateTime::currentDateTime(), false, manager, token);
            z->extractScriptData(QDateTime(), QDateTime::currentDateTime(), false, manager, token);
        });
        QCOMPARE(failedTypes(), QStringList({"claimscripts", "script"}));
        QCOMPARE(failed->first().at(7).toString(), QStringLiteral("Invalid fromDate"));
        QVERIFY(standIn.dataPaths().isEmpty());
    }

    void bufferThatCannotBeOpened()
    {
        QFile::remove(bufferName("Receipts"));
        // A folder at the buffer path makes the file impossible to open for writing.
        QVERIFY(QDir().mkpath(bufferName("Receipts"))); // a folder where the file should be
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) {
            z->extractReceiptsDataCo(QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 3, 2), QTime(0, 0)),
                                     false, manager, token);
        });
        // Removed before the checks, so a failing check cannot leave the folder behind for later
        // tests.
        QVERIFY(QDir().rmdir(bufferName("Receipts")));
        QCOMPARE(failedTypes(), QStringList({"receipts"}));
        QVERIFY(announced().isEmpty());
        // No data request is sent, which shows the buffer is opened before the first window is
        // requested.
        QVERIFY(standIn.dataPaths().isEmpty());
    }

    void fiftyMegabytePage()
    {
        // 240000 objects with a 200-character tag are over 200 bytes each, so more than 50 MB in
        // all, as the next line checks.
        const QByteArray big = page(QString(200, QLatin1Char('x')), 240000);
        QVERIFY(big.size() > 50 * 1000 * 1000);
        standIn.answer("/Api/Order/Stocks", big);
        runOnWorker([&](ZApi *z, QNetworkAccessManager *manager) {
            // One day is one window, so the whole body comes in one reply.
            z->extractOrderStocksDataCo(QDateTime(QDate(2024, 3, 1), QTime(0, 0)), QDateTime(QDate(2024, 3, 2), QTime(0, 0)),
                                        false, manager, token);
        });
        QCOMPARE(announced(), QStringList({"orderstocks"}));
        // The file matches the body's size byte for byte and parses back to all 240000 elements.
        QCOMPARE(QFileInfo(bufferName("OrderStocks")).size(), qint64(big.size()));
        QCOMPARE(parsed(bufferName("OrderStocks")).size(), 240000);
    }
};

TAVRIN_TEST_CORE_MAIN(TestZExtraction)
#include "test_zextraction.moc"
