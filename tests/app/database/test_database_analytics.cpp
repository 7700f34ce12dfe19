/*
 * Tests the database's analytics reads and queue counts without a server: a scripted driver is
 * installed under the ODBC driver's name, each test scripts answers keyed by the exact statement
 * text, runs a call through the async or sync path, then checks the result, the ok flag, the
 * captured log and the statement texts the driver recorded. One Database is built in initTestCase
 * and shared by every test. init clears the recorded calls and the log, then scripts a handshake
 * that accepts version 1.13.20, so each read passes the version check first unless a test replaces
 * that answer.
 */
#include "database/database.h"
#include "log/logger.h"

#include "logcapture.h"
#include "scriptedsqldriver.h"
#include "testenvironment.h"

#include <QtTest>

#include <memory>

// The analytics procedures and the queue counts. Their statement texts are
// SQL Server's own (bracketed names, a two-statement batch), which no server
// here runs: a scripted driver stands in for the ODBC plug-in, answers each
// exact text and records what was bound.
class TestDatabaseAnalytics : public QObject
{
    Q_OBJECT

    Database *db = nullptr;
    // Holds the lines that Logger::loggerMessageHandler emits; the failure tests search it for
    // exact log lines.
    std::unique_ptr<LogCapture> log;

    // The driver matches on the full text, so this must equal byte for byte what Database
    // prepares, named placeholders included.
    const QString handshakeText = QStringLiteral(
        "{CALL AuthorizeIntegration(:IntegrationVersion,:DatabaseVersion,:DatabaseIntegrationVersion)}");
    const QString statsText = QStringLiteral("{CALL [Integration.GetStats]}");
    const QString productsText = QStringLiteral("{CALL [Integration.GetProducts]}");
    const QString drugRegisterText =
        QStringLiteral("{CALL [Integration.GetDrugRegisterEntries](:fromDate, :toDate)}");
    const QString countsText = QStringLiteral(
        "SELECT COUNT(*) FROM tblIntegrationQueue SELECT COUNT(*) FROM tblIntegrationInvoiceQueue");

    void answerHandshake(const QString &expected)
    {
        ScriptedSql::Answer a;
        // The expected version comes back padded with three NUL characters, as a fixed-width
        // output parameter can; the tests that expect success show the padding does not stop
        // 1.13.20 from being accepted.
        a.outputs = {{QStringLiteral(":DatabaseVersion"), 7},
                     {QStringLiteral(":DatabaseIntegrationVersion"), expected + QString(3, QChar(0))}};
        ScriptedSql::setAnswer(handshakeText, a);
    }

    // One result set: columns, types and each row's values are parallel lists, one entry per
    // column.
    static ScriptedSql::Answer rowsAnswer(const QStringList &columns, const QList<QVariant::Type> &types,
                                          const QList<QVariantList> &rows)
    {
        ScriptedSql::Answer a;
        a.sets.append({columns, types, rows});
        return a;
    }

    template <typename R, typename Member, typename... A>
    QPair<R, bool> runAsync(Member member, A... args)
    {
        // Shared pointers keep the result alive if the callback fires after a timed-out wait
        // returns; until it fires the pair is value-initialised, so ok reads false.
        auto out = std::make_shared<QPair<R, bool>>();
        auto done = std::make_shared<bool>(false);
        db->dbAsyncCall(db,
            [out, done](R r, bool ok) {
                *out = {r, ok};
                *done = true;
            },
            member, args...);
        // qWaitFor spins the event loop, which lets dbAsyncCall's answer reach the callback on
        // this thread.
        if (!QTest::qWaitFor([&] { return *done; }, 30000))
            qWarning("no answer");
        return *out;
    }

    bool logged(const QString &text) const
    {
        return log->contains(text);
    }

    // Texts in the order the driver received them, used to prove which statements ran and that
    // nothing else did.
    QStringList calledTexts() const
    {
        QStringList texts;
        const QList<ScriptedSql::Call> calls = ScriptedSql::calls();
        for (const ScriptedSql::Call &c : calls)
            texts << c.text;
        return texts;
    }

private slots:
    void initTestCase()
    {
        ScriptedSql::install(QStringLiteral("QODBC3"));
        log = std::make_unique<LogCapture>();
        qInstallMessageHandler(Logger::loggerMessageHandler);
        // Created after the driver is installed and the message handler is set, so its connections
        // use the scripted driver and its log lines are captured.
        db = new Database(this);
        // The address only needs to be non-empty; no server is contacted.
        db->updateConnectionSettings(QStringLiteral("10.1.1.1"), QStringLiteral("1433"));
    }

    void init()
    {
        // Resets between tests so calls() and the log hold only this test's traffic; the handshake
        // answer is restored because some tests replace it.
        ScriptedSql::clear();
        log->clear();
        answerHandshake(QStringLiteral("1.13.20"));
    }

    void statsTakeTheFirstRowOnly()
    {
        ScriptedSql::setAnswer(statsText,
                               rowsAnswer({QStringLiteral("Scripts"), QStringLiteral("Name"), QStringLiteral("Active"),
                                           QStringLiteral("Ratio")},
                                          {QVariant::Int, QVariant::String, QVariant::Bool, QVariant::Double},
                                          {{12, QStringLiteral("Zoë"), true, 0.25},
                                           {99, QStringLiteral("second"), false, 1.0}}));
        // Two rows are scripted, but only the first becomes the object: 12, "Zoë", true and 0.25,
        // each kept as its JSON type.
        const auto [stats, ok] = runAsync<QJsonObject>(&Database::extractStats);
        QVERIFY(ok);
        QCOMPARE(stats, (QJsonObject{{QStringLiteral("Scripts"), 12},
                                     {QStringLiteral("Name"), QStringLiteral("Zoë")},
                                     {QStringLiteral("Active"), true},
                                     {QStringLiteral("Ratio"), 0.25}}));
        // The handshake runs before the procedure on the same connection.
        QCOMPARE(calledTexts(), (QStringList{handshakeText, statsText}));
    }

    void productsConvertDates()
    {
        // Local time; in the pinned zone 10:00 minus 11 hours gives 23:00 on the previous day in
        // UTC.
        const QDateTime sydneySummer(QDate(2024, 1, 31), QTime(10, 0));
        ScriptedSql::setAnswer(productsText,
                               rowsAnswer({QStringLiteral("ProductID"), QStringLiteral("Updated")},
                                          {QVariant::Int, QVariant::DateTime},
                                          {{1, sydneySummer}, {2, QVariant(QVariant::DateTime)}}));
        const auto [products, ok] = runAsync<QJsonArray>(&Database::extractProducts);
        QVERIFY(ok);
        QCOMPARE(products.size(), 2);
        // Local time in the pinned zone (UTC+11 in January) read as UTC.
        QCOMPARE(products[0].toObject().value(QStringLiteral("Updated")).toString(),
                 QStringLiteral("2024-01-30T23:00:00.000Z"));
        // A null date keeps its key with a JSON null rather than being dropped.
        QVERIFY(products[1].toObject().contains(QStringLiteral("Updated")));
        QVERIFY(products[1].toObject().value(QStringLiteral("Updated")).isNull());
        QCOMPARE(products[1].toObject().value(QStringLiteral("ProductID")).toInt(), 2);
    }

    void drugRegisterBindsThePeriodAsGiven()
    {
        ScriptedSql::setAnswer(drugRegisterText,
                               rowsAnswer({QStringLiteral("Entry")}, {QVariant::String},
                                          {{QStringLiteral("a")}, {QStringLiteral("b")}}));
        // The period is reversed (from is after to) and mixes a UTC time with a local one: the
        // bound values keep that order, UTC gains a "Z", local has none, and the 5 ms survive.
        const QDateTime from(QDate(2024, 6, 1), QTime(0, 0), Qt::UTC);
        const QDateTime to(QDate(2024, 5, 1), QTime(12, 30, 0, 5));
        const auto [entries, ok] = runAsync<QJsonArray>(&Database::extractDrugRegisterEntries, from, to);
        QVERIFY(ok);
        QCOMPARE(entries.size(), 2);
        const ScriptedSql::Call call = ScriptedSql::calls().last();
        QCOMPARE(call.text, drugRegisterText);
        QCOMPARE(call.bound.value(QStringLiteral(":fromDate")).toString(),
                 QStringLiteral("2024-06-01T00:00:00.000Z"));
        QCOMPARE(call.bound.value(QStringLiteral(":toDate")).toString(),
                 QStringLiteral("2024-05-01T12:30:00.005"));
    }

    // A read that failed says so; its empty result is not "no data".
    void failuresAreReported_data()
    {
        QTest::addColumn<bool>("prepareFails");
        QTest::addColumn<QString>("line");
        // A prepare failure and an execute failure log different lines; only the execute line
        // carries the QSqlError text.
        QTest::newRow("prepare") << true
                                 << QStringLiteral("\"Database::extractStats\" \" Failed to prepare query:Integration.GetStats\"");
        QTest::newRow("execute") << false
                                 << QStringLiteral("\"Database::extractStats\" \"Failed to execute query: Integration.GetStats\" QSqlError(");
    }
    void failuresAreReported()
    {
        QFETCH(bool, prepareFails);
        QFETCH(QString, line);
        ScriptedSql::Answer a = rowsAnswer({QStringLiteral("x")}, {QVariant::Int}, {{1}});
        a.prepareFails = prepareFails;
        // Exactly one failure is scripted per row, so each row exercises one path.
        a.execFails = !prepareFails;
        ScriptedSql::setAnswer(statsText, a);
        const auto [stats, ok] = runAsync<QJsonObject>(&Database::extractStats);
        QVERIFY(!ok);
        QVERIFY(stats.isEmpty());
        QVERIFY2(logged(line), qPrintable(log->text()));
    }

    void refusedHandshakeQueriesNothing()
    {
        // The database expects 2.0.0 while the agent is 1.13.20, so the check refuses and products
        // is never queried.
        answerHandshake(QStringLiteral("2.0.0"));
        ScriptedSql::setAnswer(productsText, rowsAnswer({QStringLiteral("x")}, {QVariant::Int}, {{1}}));
        const auto [products, ok] = runAsync<QJsonArray>(&Database::extractProducts);
        QVERIFY(!ok);
        QVERIFY(products.isEmpty());
        QCOMPARE(calledTexts(), QStringList{handshakeText});
    }

    void handshakeThatCannotBePrepared()
    {
        ScriptedSql::Answer a;
        a.prepareFails = true;
        ScriptedSql::setAnswer(handshakeText, a);
        // Called directly: an unpreparable handshake yields this message and leaves the agent
        // unauthorised.
        QVERIFY(!db->checkVersion());
        QCOMPARE(db->dbAuthorizationMessage(),
                 QStringLiteral("AuthorizeIntegration query could not be prepared"));
        QVERIFY(!db->dbAuthorized());
    }

    void unreachableServer()
    {
        // With the connection failing to open, no statement reaches the driver, not even the
        // handshake.
        ScriptedSql::setOpenFails(true);
        const auto [products, ok] = runAsync<QJsonArray>(&Database::extractProducts);
        QVERIFY(!ok);
        QVERIFY(products.isEmpty());
        QVERIFY(calledTexts().isEmpty());
    }

    void queueCounts_data()
    {
        QTest::addColumn<QList<int>>("sets"); // counts per result set; empty: execution fails
        QTest::addColumn<bool>("openFails");
        QTest::addColumn<int>("scripts");
        QTest::addColumn<int>("invoices");
        QTest::addColumn<bool>("ok");
        QTest::newRow("both") << QList<int>{12, 0} << false << 12 << 0 << true;
        QTest::newRow("empty queues") << QList<int>{0, 0} << false << 0 << 0 << true;
        QTest::newRow("batch fails") << QList<int>{} << false << -1 << -1 << false;
        // Only one set arrives: the first count (5) is kept, the missing second reads -1, and ok
        // is false.
        QTest::newRow("second set missing") << QList<int>{5} << false << 5 << -1 << false;
        QTest::newRow("unreachable") << QList<int>{3, 4} << true << -1 << -1 << false;
    }
    void queueCounts()
    {
        QFETCH(QList<int>, sets);
        QFETCH(bool, openFails);
        QFETCH(int, scripts);
        QFETCH(int, invoices);
        QFETCH(bool, ok);
        ScriptedSql::Answer a;
        // An empty list means the batch fails to execute; otherwise each count becomes one
        // single-column Int result set, in order.
        a.execFails = sets.isEmpty();
        for (int count : sets)
            a.sets.append({{QString()}, {QVariant::Int}, {{count}}});
        ScriptedSql::setAnswer(countsText, a);
        ScriptedSql::setOpenFails(openFails);
        // Starts as the opposite of the expected flag, so the comparison proves syncCall wrote it.
        bool callOk = !ok;
        QCOMPARE(db->syncCall(&Database::getQueueCounts, &callOk), qMakePair(scripts, invoices));
        QCOMPARE(callOk, ok);
        // The counts run no handshake.
        QCOMPARE(calledTexts(), openFails ? QStringList{} : QStringList{countsText});
    }
};

TAVRIN_TEST_MAIN(TestDatabaseAnalytics)
#include "test_database_analytics.moc"
