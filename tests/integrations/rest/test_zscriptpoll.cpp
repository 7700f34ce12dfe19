#include "rest/zapi.h"

#include "records/integrationitem.h"
#include "log/logger.h"
#include "heldreplies.h"
#include "logcapture.h"
#include "testenvironment.h"
#include "zstandin.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QSignalSpy>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

// Registering ZStandIn::Failure as a metatype is what lets failedStep_data use it as a QTest data
// column.
Q_DECLARE_METATYPE(ZStandIn::Failure)

namespace {

// The three data paths, in the order a read asks them: scripts first, then patients and stock for
// the ids the scripts carry.
const QByteArray scriptPath = "/Api/Script/Query";
const QByteArray patientPath = "/Api/Client/DispenseInfo";
const QByteArray stockPath = "/Api/Stock/Query";

QByteArray json(const QJsonArray &array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Compact);
}

// Builds one script object whose scriptNo is "S" plus the id's text, so id 1 and id "1" both give
// "S1". An Undefined patient or drug leaves its key out entirely, which is how idsInFirstSeenOrder
// makes a script without a patient.
QJsonObject script(const QJsonValue &id, const QJsonValue &patient, const QJsonValue &drug)
{
    QJsonObject object{{"id", id}, {"scriptNo", QStringLiteral("S%1").arg(id.toVariant().toString())},
                       {"quantity", 2.5}, {"isReg24", true}, {"repeatNo", 1}, {"pbsCode", "1234X"},
                       {"active", true}, {"dispensedDate", "2024-03-05T10:00:00.5"}};
    // Undefined differs from null here: a null value would still insert the key.
    if (!patient.isUndefined())
        object.insert(QStringLiteral("patientID"), patient);
    if (!drug.isUndefined())
        object.insert(QStringLiteral("drugDispensedID"), drug);
    return object;
}

using Read = ZReadResult<IntegrationItem>;

} // namespace

// The prescription poll of Z Software against the loopback stand-in: the
// three requests, the join, and every way a step can fail, for the poll's
// asynchronous read and for the 60-day calculator's read on a pool worker.
class TestZScriptPoll : public QObject
{
    Q_OBJECT

private:
    // Shared by every case; init resets it against api so replies and failures set by one case do
    // not leak into the next.
    ZStandIn standIn;
    LogCapture log;
    QScopedPointer<ZApi> api;
    // The 4 ms of from show up in the query as "07:08:09.004", which query_data expects.
    const QDateTime from{QDate(2024, 3, 5), QTime(7, 8, 9, 4)};
    // A fixed window in the past, so reads over from..to take the
    // DispensedDateFrom/DispensedDateTo form, not the FromLastModified form.
    const QDateTime to{QDate(2024, 3, 6), QTime(18, 30)};

    // Sets the bodies of all three steps at once; the patients and stocks arrays are the raw
    // service answers that the join looks ids up in.
    void answerAll(const QJsonArray &scripts, const QJsonArray &patients, const QJsonArray &stocks)
    {
        standIn.answer(scriptPath, json(scripts));
        standIn.answer(patientPath, json(patients));
        standIn.answer(stockPath, json(stocks));
    }

    // The asynchronous read, waited for.
    void readAsync(Read &read, const QDateTime &start, const QDateTime &end)
    {
        // getScripts is started inside the lambda handed to waitForRead, with getScriptsComplete
        // and getScriptsFailed as the two signals that end the wait.
        waitForRead<IntegrationItem>(*api, [&] { api->getScripts(start, end, true); },
                                     &IntegrationApi::getScriptsComplete, &IntegrationApi::getScriptsFailed, read);
    }

    // The calculator's read on a pool worker, with a manager made there.
    void readOnWorker(Read &read, const QDateTime &start, const QDateTime &end)
    {
        // A raw pointer goes into the lambda because the QScopedPointer cannot be copied; api
        // outlives the worker because this method waits for the future before returning.
        ZApi *z = api.data();
        QFuture<QPair<bool, QList<IntegrationItem *>>> future = QtConcurrent::run(QThreadPool::globalInstance(), [z, start, end] {
            // The manager is created on the worker thread so that it belongs to the thread that
            // uses it; ZApi's own manager belongs to the test thread.
            QNetworkAccessManager manager;
            bool ok = false;
            QList<IntegrationItem *> items = z->getScriptsSync(start, end, &manager, &ok);
            return qMakePair(ok, items);
        });
        // A bound, not a timing, as for the reads on the object's thread.
        QVERIFY(QTest::qWaitFor([&] { return future.isFinished(); }, 60000));
        // The future is already finished here, so result() returns without blocking; ownership of
        // the parentless items passes to read.
        read.ok = future.result().first;
        read.items = future.result().second;
    }

    // Lets the data-driven cases run the same checks through either read path.
    void read(Read &read, bool onWorker, const QDateTime &start, const QDateTime &end)
    {
        if (onWorker)
            readOnWorker(read, start, end);
        else
            readAsync(read, start, end);
    }

private slots:
    void initTestCase()
    {
        // Routes Qt's messages through Logger's handler, which the log assertions in the cases
        // depend on.
        qInstallMessageHandler(Logger::loggerMessageHandler);
        QVERIFY(standIn.start());
        api.reset(new ZApi);
        QVERIFY(loginToStandIn(*api, standIn));
    }

    void init()
    {
        QVERIFY(useRequestTimeout(*api, standIn));
        standIn.reset(*api);
        log.clear();
    }

    // A window ending today asks only for changes since its start; any earlier end sends both
    // dispensed-date bounds, each formatted to milliseconds.
    void query_data()
    {
        QTest::addColumn<QDateTime>("end");
        QTest::addColumn<QString>("rawQuery");
        const QString start = QStringLiteral("2024-03-05T07:08:09.004");
        const QDateTime now = QDateTime::currentDateTime();
        // Uses the current moment itself as the end, so the read sees a window ending today.
        QTest::newRow("ends today") << now << "FromLastModified=" + start;
        QTest::newRow("ends yesterday") << now.addDays(-1)
                                        << "DispensedDateFrom=" + start + "&DispensedDateTo="
                                               + now.addDays(-1).toString(QStringLiteral("yyyy-MM-ddThh:mm:ss.zzz"));
    }

    void query()
    {
        QFETCH(QDateTime, end);
        QFETCH(QString, rawQuery);
        standIn.answer(scriptPath, "[]");
        Read result;
        readAsync(result, from, end);
        QVERIFY(result.ok);
        // value(0) yields a default request when none arrived, so a missing request fails the
        // comparison instead of crashing.
        QCOMPARE(QString::fromLatin1(standIn.requestsTo(scriptPath).value(0).rawQuery), rawQuery);
    }

    void threeScriptsOfTwoPatientsAndOneDrug_data()
    {
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("poll") << false;
        QTest::newRow("calculator on a worker") << true;
    }

    // Patient 12 is answered with the id "12" as a string, which still has to match the scripts'
    // numeric 12.
    void threeScriptsOfTwoPatientsAndOneDrug()
    {
        QFETCH(bool, onWorker);
        // Three scripts name patients 11, 12, 11 and drug 7 three times; the expected queries
        // below show each id is sent once: ClientIDs 11,12 and StockID 7.
        answerAll({script(1, 11, 7), script(2, 12, 7), script(3, 11, 7)},
                  {QJsonObject{{"id", 11}, {"firstName", "Ann"}}, QJsonObject{{"id", "12"}, {"firstName", "Bo"}}},
                  {QJsonObject{{"id", 7}, {"name", "Paracetamol"}}});
        Read result;
        read(result, onWorker, from, to);
        QVERIFY(result.ok);
        QCOMPARE(standIn.dataPaths(), QStringList({scriptPath, patientPath, stockPath}));
        QCOMPARE(ZStandIn::values(standIn.requestsTo(patientPath).value(0), "ClientIDs"), QStringList({"11", "12"}));
        QCOMPARE(ZStandIn::values(standIn.requestsTo(stockPath).value(0), "StockID"), QStringList({"7"}));
        // Only the three data families are checked for the bearer token and accept header; other
        // requests, such as the log-in, are skipped.
        for (const HttpRequest &request : standIn.server().requests()) {
            if (!request.path.startsWith("/Api/Script") && !request.path.startsWith("/Api/Client")
                && !request.path.startsWith("/Api/Stock"))
                continue;
            QCOMPARE(request.header("Authorization"), QByteArray("Bearer ") + ZStandIn::token);
            QCOMPARE(request.header("accept"), QByteArray("application/json"));
        }
        QCOMPARE(result.items.size(), 3);
        QStringList ids, names, drugs;
        for (IntegrationItem *item : qAsConst(result.items)) {
            // Items come back without a QObject parent, so the caller owns them.
            QCOMPARE(item->parent(), nullptr);
            ids << item->integrationQueueSourceID();
            names << item->patientFirstName();
            drugs << item->matchName();
        }
        // Each source id is "zID-" followed by the script's id.
        QCOMPARE(ids, QStringList({"zID-1", "zID-2", "zID-3"}));
        QCOMPARE(names, QStringList({"Ann", "Bo", "Ann"}));
        QCOMPARE(drugs, QStringList({"Paracetamol", "Paracetamol", "Paracetamol"}));
        // The two variants differ in the quantity and the PBS code only.
        QCOMPARE(result.items.first()->quantity(), onWorker ? 3.0 : 5.0);
        QCOMPARE(result.items.first()->pbsItemCode(), onWorker ? QStringLiteral("1234X") : QString());
        // The log prefix names the method that ran and the window, so each variant looks for its
        // own block of lines.
        const QString prefix = ZApi::logPrefix(onWorker ? QStringLiteral("ZApi::getScriptsSync")
                                                        : QStringLiteral("ZApi::getScripts"), from, to);
        QCOMPARE(log.linesAfter(prefix), QStringList({"    START", "    Found 3 script(s)", "    COMPLETE"}));
    }

    // Ids go in the order first seen, the same on every run; a script
    // without a patient sends an empty id and gets empty patient fields.
    void idsInFirstSeenOrder()
    {
        // Patient ids arrive as 30, 4, 200, 4 and none; stock ids as b, a, b, c, a. Neither
        // numeric nor text sorting gives 30, 4, 200, so the expected order can only be the order
        // of first sight, with duplicates dropped.
        answerAll({script(1, "30", "b"), script(2, "4", "a"), script(3, "200", "b"), script(4, "4", "c"),
                   script(5, QJsonValue::Undefined, "a")},
                  {QJsonObject{{"id", "4"}, {"firstName", "First"}}, QJsonObject{{"id", 4}, {"firstName", "Later"}}},
                  {});
        Read result;
        readAsync(result, from, to);
        QVERIFY(result.ok);
        QCOMPARE(ZStandIn::values(standIn.requestsTo(patientPath).value(0), "ClientIDs"),
                 QStringList({"30", "4", "200", ""}));
        QCOMPARE(ZStandIn::values(standIn.requestsTo(stockPath).value(0), "StockID"), QStringList({"b", "a", "c"}));
        QCOMPARE(result.items.at(1)->patientFirstName(), QStringLiteral("Later")); // the later object wins
        QCOMPARE(result.items.at(4)->patientFirstName(), QString());
    }

    // Ids from the service travel as they are and add no query items.
    void idsAreEncoded()
    {
        // One script whose ids hold reserved query characters; the empty patient and stock answers
        // still let the read succeed.
        answerAll({script(1, "a&StockID=9", "x y+%41")}, {}, {});
        Read result;
        readAsync(result, from, to);
        QVERIFY(result.ok);
        // The & and = are percent-encoded, so the patient id stays one ClientIDs value and adds no
        // StockID item.
        QCOMPARE(standIn.requestsTo(patientPath).value(0).rawQuery, QByteArray("ClientIDs=a%26StockID%3D9"));
        // The space and + are encoded, and the literal % becomes %25, so the id is sent as it is
        // and not read as an escape.
        QCOMPARE(standIn.requestsTo(stockPath).value(0).rawQuery, QByteArray("StockID=x%20y%2B%2541"));
    }

    void noScriptsIsAnEmptyAnswer_data()
    {
        QTest::addColumn<bool>("onWorker");
        QTest::newRow("poll") << false;
        QTest::newRow("calculator on a worker") << true;
    }

    // An empty script answer ends the read after the first step: no patient or stock request is
    // made, and the integration stays active.
    void noScriptsIsAnEmptyAnswer()
    {
        QFETCH(bool, onWorker);
        standIn.answer(scriptPath, "[]");
        Read result;
        read(result, onWorker, from, to);
        QVERIFY(result.ok);
        QVERIFY(result.items.isEmpty());
        QCOMPARE(standIn.dataPaths(), QStringList({scriptPath}));
        QVERIFY(log.lines().last().endsWith(QLatin1String("    COMPLETE")));
        // Exactly one "Found 0" line is expected.
        QVERIFY(log.lines().filter(QStringLiteral("    Found 0 script(s)")).size() == 1);
        QVERIFY(api->isActive());
    }

    // An empty patient answer is not a failure: the stock step still runs and the item keeps an
    // empty first name but gets its drug name.
    void noPatientsStillAsksForStock()
    {
        answerAll({script(1, 11, 7)}, {}, {QJsonObject{{"id", 7}, {"name", "Drug"}}});
        Read result;
        readAsync(result, from, to);
        QVERIFY(result.ok);
        QCOMPARE(standIn.dataPaths(), QStringList({scriptPath, patientPath, stockPath}));
        QCOMPARE(result.items.size(), 1);
        QVERIFY(result.items.first()->patientFirstName().isEmpty());
        QCOMPARE(result.items.first()->matchName(), QStringLiteral("Drug"));
    }

    // 2 read paths × 3 steps × 5 failures gives 30 rows. A row's debug line joins the step's word
    // and the error name; poll step 2 with ServerError expects "Debug: Patient Error:
    // InternalServerError".
    void failedStep_data()
    {
        QTest::addColumn<bool>("onWorker");
        QTest::addColumn<int>("step");
        QTest::addColumn<ZStandIn::Failure>("failure");
        QTest::addColumn<QString>("debugLine");
        const QStringList words = {"Script Error: ", "Patient Error: ", "Stock Error: "};
        const QList<QPair<ZStandIn::Failure, QString>> failures = {
            {ZStandIn::Failure::Unauthorized, "AuthenticationRequiredError"},
            {ZStandIn::Failure::ServerError, "InternalServerError"},
            {ZStandIn::Failure::ClosedPort, "ConnectionRefusedError"},
            {ZStandIn::Failure::TimeOut, "OperationCanceledError"},
            {ZStandIn::Failure::NotArray, "not a JSON array"}};
        for (bool onWorker : {false, true}) {
            for (int step = 1; step <= 3; ++step) {
                for (const auto &failure : failures) {
                    const QString name = QStringLiteral("%1 step %2 %3")
                                             .arg(onWorker ? "calculator" : "poll")
                                             .arg(step)
                                             .arg(ZStandIn::failureName(failure.first));
                    QTest::newRow(qPrintable(name)) << onWorker << step << failure.first
                                                    << "Debug: " + words.at(step - 1) + failure.second;
                }
            }
        }
    }

    void failedStep()
    {
        QFETCH(bool, onWorker);
        QFETCH(int, step);
        QFETCH(ZStandIn::Failure, failure);
        QFETCH(QString, debugLine);
        const QList<QByteArray> paths = {scriptPath, patientPath, stockPath};
        // A time-out row lowers the request timeout so the held request is cancelled quickly. The
        // log is cleared again so later counts start after the change.
        if (failure == ZStandIn::Failure::TimeOut) {
            QVERIFY(useRequestTimeout(*api, standIn, shortTimeoutMs));
            log.clear();
        }
        answerAll({script(1, 11, 7)}, {QJsonObject{{"id", 11}}}, {QJsonObject{{"id", 7}}});
        // Marks only the failing step's path; the earlier steps still get their normal answers
        // from answerAll.
        standIn.fail(paths.at(step - 1), failure);
        // A closed port is set up through refuseAtStep, which is handed the paths, the step and
        // the body that step 2 needs.
        if (failure == ZStandIn::Failure::ClosedPort)
            standIn.refuseAtStep(*api, paths, step, step == 2 ? json({script(1, 11, 7)}) : QByteArray("[]"));
        Read result;
        read(result, onWorker, from, to);
        QVERIFY(!result.ok);
        QVERIFY(result.items.isEmpty());
        // Only the asynchronous read reports a reason, and it must name the failing path; the
        // worker read gives back only ok.
        if (!onWorker)
            QVERIFY2(result.reason.contains(QString::fromLatin1(paths.at(step - 1))), qPrintable(result.reason));
        QCOMPARE(standIn.dataPaths().size(), failure == ZStandIn::Failure::ClosedPort ? step - 1 : step);
        // Deactivation may follow the failure report, hence the retrying check.
        QTRY_VERIFY(!api->isActive());
        QCOMPARE(log.lines().count(QStringLiteral("Z Software integration deactivated")), 1);
        QVERIFY2(log.lines().contains(debugLine), qPrintable(log.lines().join(QLatin1Char('\n'))));
        // A failed read never logs COMPLETE.
        QVERIFY(log.lines().filter(QStringLiteral("    COMPLETE")).isEmpty());
        QTest::qWait(100); // nothing follows
        // Still the same count after the wait, so no later step ran after the failure.
        QCOMPARE(standIn.dataPaths().size(), failure == ZStandIn::Failure::ClosedPort ? step - 1 : step);
    }

    // An invalid start is rejected on both paths before any request; the asynchronous read's
    // reason and its log block are checked.
    void invalidFromSendsNothing()
    {
        Read result;
        readAsync(result, QDateTime(), to);
        QVERIFY(!result.ok);
        QCOMPARE(result.reason, QStringLiteral("Invalid fromDate"));
        Read sync;
        readOnWorker(sync, QDateTime(), to);
        QVERIFY(!sync.ok);
        QCOMPARE(standIn.dataPaths().size(), 0);
        QCOMPARE(log.linesAfter(ZApi::logPrefix(QStringLiteral("ZApi::getScripts"), QDateTime(), to)),
                 QStringList({"    START", "    FAILED: Invalid fromDate"}));
    }

    // A calculator's read holds the lock for its whole run; the GUI
    // thread's poll gives up after a second instead of waiting behind it:
    // it has failed while the calculator's answer is still held back.
    void pollDoesNotWaitBehindTheCalculator()
    {
        // Set directly on the server so that HeldReplies can hold the reply back.
        standIn.server().setReply("GET", scriptPath, HttpReply::json("[]"));
        HeldReplies held(standIn.server());
        ZApi *z = api.data();
        const QDateTime start = from;
        const QDateTime end = to;
        QFuture<bool> calculator = QtConcurrent::run(QThreadPool::globalInstance(), [z, start, end] {
            QNetworkAccessManager manager;
            bool ok = false;
            z->getScriptsSync(start, end, &manager, &ok);
            return ok;
        });
        // Waiting for the calculator's request means the worker already holds the lock when the
        // poll starts.
        QVERIFY(standIn.server().waitForRequests(1));
        Read result;
        readAsync(result, from, to);
        QVERIFY(!result.ok);
        // The poll has already failed and the calculator has not finished, so the poll did not
        // wait for the lock to be released.
        QVERIFY(!calculator.isFinished());
        QVERIFY(log.lines().contains(ZApi::logPrefix(QStringLiteral("ZApi::getScripts"), from, to)
                                     + QStringLiteral("    TIMED OUT")));
        held.release();
        QVERIFY(QTest::qWaitFor([&] { return calculator.isFinished(); }, 60000));
        // Once released, the held read still completes successfully.
        QVERIFY(calculator.result());
    }

    // A null manager on the object's own thread makes getScriptsSync use the object's manager. The
    // items have no parent, so the test deletes them.
    void calculatorOnTheObjectsThreadUsesItsManager()
    {
        answerAll({script(1, 11, 7)}, {}, {});
        bool ok = false;
        const QList<IntegrationItem *> items = api->getScriptsSync(from, to, nullptr, &ok);
        QVERIFY(ok);
        QCOMPARE(items.size(), 1);
        qDeleteAll(items);
    }

    // 20000 scripts, each with 400 characters of notes, give a body over 10 MB. Patient ids i %
    // 500 give exactly 500 distinct ClientIDs values; drug ids are i % 90.
    void tenMegabytesOfScripts()
    {
        QJsonArray scripts;
        const QString padding(400, QLatin1Char('x'));
        for (int i = 0; i < 20000; ++i) {
            QJsonObject one = script(i, i % 500, i % 90);
            one.insert(QStringLiteral("notes"), padding);
            scripts.append(one);
        }
        const QByteArray body = json(scripts);
        QVERIFY(body.size() > 10 * 1000 * 1000);
        standIn.answer(scriptPath, body);
        standIn.answer(patientPath, "[]");
        standIn.answer(stockPath, "[]");
        Read result;
        readAsync(result, from, to);
        QVERIFY(result.ok);
        QCOMPARE(result.items.size(), 20000);
        QCOMPARE(ZStandIn::values(standIn.requestsTo(patientPath).value(0), "ClientIDs").size(), 500);
    }
};

TAVRIN_TEST_CORE_MAIN(TestZScriptPoll)
#include "test_zscriptpoll.moc"
