/*
 * Exercises TavrinEXApi's upload of the local database's analytics against a scripted SQL driver
 * that answers each statement by its exact text and records every call with its bound values. Each
 * test starts from init's answers (handshake outputs, one stats row, two product rows, empty
 * drug-register windows), runs one upload through the upload() helper, and checks the three
 * announced files, their JSON and the windows the drug register was read in. Other tests check how
 * failed jobs abandon only their own file, time-outs counted per job, and the connection test with
 * its flags.
 */
#include "database/database.h"
#include "exporter/tavrinexapi.h"
#include "log/logger.h"

#include "logcapture.h"
#include "scriptedsqldriver.h"
#include "testenvironment.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QtTest>

#include <memory>

namespace {

// The driver matches answers and records calls by these exact texts, so each one must match the
// statement the exporter runs.
const QString handshakeText = QStringLiteral(
    "{CALL AuthorizeIntegration(:IntegrationVersion,:DatabaseVersion,:DatabaseIntegrationVersion)}");
const QString statsText = QStringLiteral("{CALL [Integration.GetStats]}");
const QString productsText = QStringLiteral("{CALL [Integration.GetProducts]}");
const QString drugRegisterText = QStringLiteral("{CALL [Integration.GetDrugRegisterEntries](:fromDate, :toDate)}");

// One result set with a string Code column and an int Qty column, filled with the given rows.
ScriptedSql::Answer rows(const QList<QVariantList> &values)
{
    ScriptedSql::Answer answer;
    answer.sets.append({{QStringLiteral("Code"), QStringLiteral("Qty")}, {QVariant::String, QVariant::Int}, values});
    return answer;
}

// An answer whose execution fails, which turns the job running that statement into a failed file.
ScriptedSql::Answer failedJob()
{
    ScriptedSql::Answer answer;
    answer.execFails = true;
    return answer;
}

// Every upload request ends in three files: the statistics, the product
// list and the drug register, each announced once.
constexpr int filesPerUpload = 3;

using Window = QPair<QDateTime, QDateTime>;

// Midnight on the given day, matching the window bounds the exporter binds.
QDateTime at(int year, int month, int day)
{
    return QDateTime(QDate(year, month, day), QTime(0, 0));
}

// One file's announcement; complete is false when it came through dataExtractionFailed.
struct Announced
{
    QString fileType;
    QString fileName;
    QDateTime dateTime;
    bool initial = false;
    bool complete = false;
};

} // namespace

// Lets QFETCH and addColumn carry a list of windows as test data.
Q_DECLARE_METATYPE(QList<Window>)

// The exporter of the local database's own analytics: its three files, the
// drug register read window by window, and failed database jobs that
// abandon their file. A scripted SQL driver stands in for the SQL Server
// procedures, which no server here runs.
class TestTavrinEXApi : public QObject
{
    Q_OBJECT

    Database *database = nullptr;
    // The capture lives for the whole test case and is cleared in init, so each test sees only its
    // own log lines.
    std::unique_ptr<LogCapture> log;

    // Runs one upload and collects its announcements, one per file (the
    // handler counts on the exporter's number to know its request has ended).
    QList<Announced> upload(TavrinEXApi &exporter, const QDateTime &from, const QDateTime &to, bool initial)
    {
        // The lambdas capture this local list by reference, so the disconnect below must run
        // before returning or a late announcement would write to a destroyed list.
        QList<Announced> announced;
        connect(&exporter, &IntegrationApi::dataExtractionComplete, this,
                [&](QString file, QString, QDateTime when, bool isInitial, QString type, QString name, QString) {
                    QCOMPARE(name, QString("tavrinex"));
                    announced << Announced{type, file, when, isInitial, true};
                });
        connect(&exporter, &IntegrationApi::dataExtractionFailed, this,
                [&](QString file, QString, QDateTime when, bool isInitial, QString type, QString, QString, QString) {
                    announced << Announced{type, file, when, isInitial, false};
                });
        exporter.upload(from, to, initial, QStringLiteral("secret-upload-token"));
        // On a time-out the helper only warns and returns what arrived; the callers' size checks
        // then fail.
        if (!QTest::qWaitFor([&] { return announced.size() == filesPerUpload; }, 30000))
            qWarning("not every file was announced");
        // The short pause catches any announcement beyond the expected three before disconnecting,
        // so a duplicate shows up in the returned size.
        QTest::qWait(50);
        disconnect(&exporter, nullptr, this, nullptr);
        return announced;
    }

    // Returns the first announcement of that type, or a default one (not complete, empty name)
    // when none arrived.
    static Announced of(const QList<Announced> &announced, const QString &type)
    {
        for (const Announced &a : announced) {
            if (a.fileType == type)
                return a;
        }
        return {};
    }

    // A file that cannot be opened or does not parse gives a null document.
    static QJsonDocument fileJson(const QString &path)
    {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QJsonParseError error{};
        const QJsonDocument document = QJsonDocument::fromJson(file.readAll(), &error);
        return error.error == QJsonParseError::NoError ? document : QJsonDocument();
    }

    // The bounds of each drug-register call in the order the driver recorded them.
    static QList<Window> drugRegisterWindows()
    {
        QList<Window> windows;
        for (const ScriptedSql::Call &call : ScriptedSql::calls()) {
            if (call.text == drugRegisterText)
                windows << Window{call.bound.value(":fromDate").toDateTime(), call.bound.value(":toDate").toDateTime()};
        }
        return windows;
    }

private slots:
    void initTestCase()
    {
        // The driver is installed under the QODBC3 name before the Database is created, so its
        // connection goes through the scripted answers.
        ScriptedSql::install(QStringLiteral("QODBC3"));
        log = std::make_unique<LogCapture>();
        qInstallMessageHandler(Logger::loggerMessageHandler);
        database = new Database(this);
        database->updateConnectionSettings(QStringLiteral("10.1.1.1"), QStringLiteral("1433"));
    }

    // Runs before each test: clearing drops earlier calls, answers and the open-fails switch, then
    // the default answers are set again.
    void init()
    {
        ScriptedSql::clear();
        ScriptedSql::Answer handshake;
        // The handshake hands back the database's integration version as the app's own version.
        handshake.outputs = {{QStringLiteral(":DatabaseVersion"), 7},
                             {QStringLiteral(":DatabaseIntegrationVersion"), QStringLiteral(TAVRIN_APP_VERSION)}};
        ScriptedSql::setAnswer(handshakeText, handshake);
        ScriptedSql::Answer stats;
        // The non-ASCII name checks that text reaches the JSON file intact.
        stats.sets.append({{QStringLiteral("Scripts"), QStringLiteral("Name")}, {QVariant::Int, QVariant::String},
                           {{12, QStringLiteral("Zoë")}}});
        ScriptedSql::setAnswer(statsText, stats);
        ScriptedSql::setAnswer(productsText, rows({{QStringLiteral("P1"), 1}, {QStringLiteral("P2"), 2}}));
        ScriptedSql::setAnswer(drugRegisterText, rows({}));
        log->clear();
    }

    // Windows run a month at a time, each starting where the last ended, and the final one is cut
    // to end the day after to. A start on the 31st clamps to the 29th in a leap February, and the
    // later windows keep the 29th because each month is added to the previous end, not to the
    // start.
    void windows_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("to");
        QTest::addColumn<QList<Window>>("expected");
        QTest::newRow("1 Jan to 31 Mar: three windows, the last to 1 Apr")
            << at(2024, 1, 1) << at(2024, 3, 31)
            << QList<Window>{{at(2024, 1, 1), at(2024, 2, 1)}, {at(2024, 2, 1), at(2024, 3, 1)},
                             {at(2024, 3, 1), at(2024, 4, 1)}};
        QTest::newRow("from = to: one day") << at(2024, 6, 5) << at(2024, 6, 5)
                                            << QList<Window>{{at(2024, 6, 5), at(2024, 6, 6)}};
        QTest::newRow("from 31 Jan: the last of February, then the 29th")
            << at(2024, 1, 31) << at(2024, 5, 15)
            << QList<Window>{{at(2024, 1, 31), at(2024, 2, 29)}, {at(2024, 2, 29), at(2024, 3, 29)},
                             {at(2024, 3, 29), at(2024, 4, 29)}, {at(2024, 4, 29), at(2024, 5, 16)}};
    }

    // The drug-register file is stamped with to, keeps the initial flag passed to upload, and is
    // named for the initial buffer.
    void windows()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(QList<Window>, expected);
        TavrinEXApi exporter;
        const QList<Announced> announced = upload(exporter, from, to, true);
        QCOMPARE(announced.size(), filesPerUpload);
        QCOMPARE(drugRegisterWindows(), expected);
        const Announced register_ = of(announced, "drugregister");
        QVERIFY(register_.complete);
        QCOMPARE(register_.dateTime, to);
        QCOMPARE(register_.initial, true);
        QVERIFY(register_.fileName.endsWith("/tavrinex_initialBufferDrugRegister.json"));
        // No window had entries: an empty array.
        QCOMPARE(fileJson(register_.fileName).array(), QJsonArray());
    }

    // Stats and product list are announced as not initial even for an initial upload, both stamped
    // with to.
    void theThreeFiles()
    {
        TavrinEXApi exporter;
        const QList<Announced> announced = upload(exporter, at(2024, 1, 1), at(2024, 1, 2), true);
        const Announced stats = of(announced, "stats");
        const Announced products = of(announced, "productlist");
        QVERIFY(stats.complete && products.complete);
        QVERIFY(!stats.initial && !products.initial);   // always not initial
        QCOMPARE(stats.dateTime, at(2024, 1, 2));
        QVERIFY(stats.fileName.endsWith("/tavrinex_initialBufferStats.json"));
        QVERIFY(products.fileName.endsWith("/tavrinex_initialBufferProductList.json"));
        QCOMPARE(fileJson(stats.fileName).array(),
                 (QJsonArray{QJsonObject{{"Scripts", 12}, {"Name", QString("Zoë")}}}));
        QCOMPARE(fileJson(products.fileName).array(),
                 (QJsonArray{QJsonObject{{"Code", "P1"}, {"Qty", 1}}, QJsonObject{{"Code", "P2"}, {"Qty", 2}}}));
        // The token never stands in the log in the clear.
        QVERIFY(log->contains("Recieved request to upload: From-"));
        QVERIFY(!log->contains("secret-upload-token"));
        QVERIFY(log->contains("(19 characters, ending ...oken)"));
    }

    void onlyTheMiddleWindowFilled()
    {
        // Answers are used one per window in order, so only the second window's rows reach the
        // file.
        ScriptedSql::setAnswers(drugRegisterText,
                                {rows({}), rows({{QStringLiteral("D1"), 5}, {QStringLiteral("D2"), 6}}), rows({})});
        TavrinEXApi exporter;
        const Announced register_ = of(upload(exporter, at(2024, 1, 1), at(2024, 3, 31), false), "drugregister");
        QVERIFY(register_.complete);
        QCOMPARE(fileJson(register_.fileName).array(),
                 (QJsonArray{QJsonObject{{"Code", "D1"}, {"Qty", 5}}, QJsonObject{{"Code", "D2"}, {"Qty", 6}}}));
    }

    // Each row names the job made to fail and the sorted file types that must then be announced as
    // failed; a connection that cannot open fails all three.
    void failedJobsAbandonTheirFiles_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<QStringList>("failed");
        QTest::newRow("statistics") << "stats" << QStringList{"stats"};
        QTest::newRow("products") << "products" << QStringList{"productlist"};
        QTest::newRow("second drug register window") << "register" << QStringList{"drugregister"};
        QTest::newRow("no connection") << "open" << QStringList{"drugregister", "productlist", "stats"};
    }

    // Whatever fails, each upload still announces three files, so the helper's count stays a
    // reliable end of the request.
    void failedJobsAbandonTheirFiles()
    {
        QFETCH(QString, failing);
        QFETCH(QStringList, failed);
        if (failing == "stats")
            ScriptedSql::setAnswer(statsText, failedJob());
        else if (failing == "products")
            ScriptedSql::setAnswer(productsText, failedJob());
        else if (failing == "register")
            ScriptedSql::setAnswers(drugRegisterText, {rows({{QStringLiteral("D1"), 1}}), failedJob(), rows({})});
        else
            ScriptedSql::setOpenFails(true);
        TavrinEXApi exporter;
        const QList<Announced> announced = upload(exporter, at(2024, 1, 1), at(2024, 3, 31), true);
        QCOMPARE(announced.size(), filesPerUpload);
        QStringList notComplete;
        for (const Announced &a : announced) {
            if (!a.complete)
                notComplete << a.fileType;
        }
        notComplete.sort();
        QCOMPARE(notComplete, failed);
        // With the second window failed, the third window is never asked for.
        if (failing == "register")
            QCOMPARE(drugRegisterWindows().size(), 2);   // nothing asked after the failed window
    }

    // The three jobs wait their turn on the database's one thread. Each is
    // answered just inside the time-out counted from its own start, so the
    // later ones well past it counted from the request: every file is
    // complete.
    void eachJobIsTimedFromItsStart()
    {
        // Each held job waits 2 s against a 3 s time-out: inside the limit from its own start, yet
        // the third ends about 6 s after the request.
        const int timeoutMs = 3000;
        const int heldMs = 2000;
        TavrinEXApi::setDatabaseAnswerTimeoutForTesting(timeoutMs);
        // The guard restores the default time-out even when a check fails.
        const auto restore = qScopeGuard(
            [] { TavrinEXApi::setDatabaseAnswerTimeoutForTesting(TavrinEXApi::defaultDatabaseAnswerTimeoutMs); });
        const QStringList jobs{statsText, productsText, drugRegisterText};
        for (const QString &text : jobs) {
            ScriptedSql::Answer held = rows({{QStringLiteral("P1"), 1}});
            held.held = true;
            ScriptedSql::setAnswer(text, held);
        }
        // A failed check must not leave a statement held: the database waits
        // for its running job when it goes.
        const auto letGo = qScopeGuard([] { ScriptedSql::clear(); });
        // Counts how many times a statement has run, from the driver's recorded calls.
        const auto ran = [](const QString &text) {
            int count = 0;
            for (const ScriptedSql::Call &call : ScriptedSql::calls())
                count += call.text == text;
            return count;
        };

        TavrinEXApi exporter;
        QList<Announced> announced;
        connect(&exporter, &IntegrationApi::dataExtractionComplete, this,
                [&](QString, QString, QDateTime, bool, QString type) { announced << Announced{type, {}, {}, false, true}; });
        connect(&exporter, &IntegrationApi::dataExtractionFailed, this,
                [&](QString, QString, QDateTime, bool, QString type) { announced << Announced{type, {}, {}, false, false}; });
        exporter.upload(at(2024, 6, 5), at(2024, 6, 5), false, QStringLiteral("secret-upload-token"));
        // For each job: wait until its statement is held, hold it, check that only the earlier
        // jobs have announced, then release it.
        for (const QString &text : jobs) {
            // Its statement is held: the job has begun.
            QVERIFY2(QTest::qWaitFor([&] { return ran(text) == 1; }, 20000), qPrintable(text));
            QTest::qWait(heldMs);
            QVERIFY2(announced.size() == jobs.indexOf(text), qPrintable(log->text()));
            ScriptedSql::release();
        }
        QVERIFY(QTest::qWaitFor([&] { return announced.size() == filesPerUpload; }, 20000));
        for (const Announced &file : qAsConst(announced))
            QVERIFY2(file.complete, qPrintable(file.fileType + QLatin1Char('\n') + log->text()));
        QVERIFY(!log->contains("did not answer"));
    }

    // refreshActive while disabled returns false and emits errorChanged once.
    void connectionTestAndFlags()
    {
        TavrinEXApi exporter;
        QSignalSpy errorChanged(&exporter, &TavrinEXApi::errorChanged);
        QSignalSpy activeChanged(&exporter, &IntegrationApi::activeChanged);
        // Switched off, a passing test leaves it inactive.
        QVERIFY(!exporter.refreshActive());
        QCOMPARE(errorChanged.count(), 1);
        errorChanged.clear();
        activeChanged.clear();
        exporter.setEnabled(true);
        // Once enabled, a passing test makes the exporter active with no error; the later
        // setActive(true) brings activeChanged to 2, while the activation line is logged once in
        // all.
        QVERIFY(exporter.refreshActive());
        QVERIFY(exporter.isActive());
        QVERIFY(exporter.error().isEmpty());
        exporter.setActive(true);
        QCOMPARE(log->lines().filter("Tavrin EX api activated").size(), 1);
        QCOMPARE(activeChanged.count(), 2);

        // With the connection failing, testConnection returns false, stores the authorization
        // error and emits errorChanged a second time.
        ScriptedSql::setOpenFails(true);
        QVERIFY(!exporter.testConnection());
        QCOMPARE(exporter.error(), QString("Unable to authorize the connection"));
        QCOMPARE(errorChanged.count(), 2);

        exporter.setEnabled(false);
        QSignalSpy enabledChanged(&exporter, &IntegrationApi::enabledChanged);
        // Unlike the fake's setters, a repeated disable notifies nothing.
        exporter.setEnabled(false);   // already disabled: nothing
        QCOMPARE(enabledChanged.count(), 0);
        exporter.setEnabled(true);
        exporter.setActive(true);
        activeChanged.clear();
        // Disabling while active notifies enabledChanged and, once, activeChanged, and clears
        // active.
        exporter.setEnabled(false);
        QCOMPARE(enabledChanged.count(), 2);
        QCOMPARE(activeChanged.count(), 1);
        QVERIFY(!exporter.isActive());
        QCOMPARE(exporter.dispensingName(), QString("tavrinex"));
    }
};

TAVRIN_TEST_CORE_MAIN(TestTavrinEXApi)
#include "test_tavrinexapi.moc"
