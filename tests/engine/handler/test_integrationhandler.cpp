/*
 * Tests IntegrationHandler against a PostgreSQL server from PgStandIn reached through Database
 * over ODBC, a partner view kept by the corum fixture, and a NetworkManager peer server that
 * RawPeer clients reach on loopback. initTestCase starts both servers once, installs the logger's
 * message handler so LogCapture sees every line, and builds db and peers. init wipes the settings
 * file, clears the recorded rows and resets the database versions so the handshake passes. Each
 * test stores its settings before makeHandler(), because the handler reads them when it is built.
 * Polls are then driven through the timer slot, direct update calls or peer messages, and checked
 * through queued rows, last update times, log lines and peer replies.
 */
#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"
#include "database/database.h"
#include "handler/integrationhandler.h"
#include "log/logger.h"
#include "network/networkmanager.h"
#include "partnerlist.h"
#include "odbc/corumclearapi.h"
#include "settings/appsettings.h"

#include "corumclearfixture.h"
#include "peertestkit.h"
#include "pgstandin.h"
#include "slowlinkproxy.h"
#include "handlerfixture.h"
#include "logcapture.h"
#include "testenvironment.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTcpServer>
#include <QJsonObject>
#include <QQmlContext>
#include <QQmlEngine>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>

#include <memory>

namespace {

// Prescription poll requests over windows of their own: the peer link joins
// a request to an identical one still waiting.
QByteArray distinctPollRequests(int count)
{
    // Each request's end time is now minus i seconds in text form, so requests built in one call
    // differ by at least a second. The peer link therefore cannot join them, and every one counts
    // against the cap on open peer polls.
    QByteArray requests;
    for (int i = 0; i < count; ++i)
        requests += Cbor::message(14, "|" + QDateTime::currentDateTime().addSecs(-i).toString(Qt::TextDate).toUtf8() + "|false");
    return requests;
}

void store(const QString &key, const QVariant &value)
{
    // QSettings writes the value when it goes out of scope, so the file holds the value before the
    // next handler is built.
    QSettings settings(TestEnvironment::settingsFilePath(), QSettings::IniFormat);
    settings.setValue(key, value);
}

IntegrationItem *script(const QString &sourceId, const QDateTime &dispensed)
{
    // Only the source id, the dispensed time and a few fixed values are filled. The handler takes
    // the item and frees it once its batch is done, as destroyedWhileABatchIsInTheDatabase shows.
    return new IntegrationItem(sourceId, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                               {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
                               {}, {}, 2, dispensed, QStringLiteral("Match"), QStringLiteral("TPP"),
                               1.0, sourceId);
}

IntegrationInvoiceItem *invoice(const QString &sourceId, const QDateTime &received)
{
    // The two lines, quantity 12 with false and 0.5 with true, are the ones
    // invoicesCollectOnlyNewOnes expects in its log.
    return new IntegrationInvoiceItem({}, {}, {}, {}, {}, {}, {}, {}, {}, {}, 1, {}, QStringLiteral("INV-") + sourceId,
                                      received,
                                      {{QStringLiteral("T1"), QStringLiteral("Item one"), QStringLiteral("M1"), 12.0, false},
                                       {QStringLiteral("T2"), QStringLiteral("Item two"), QStringLiteral("M2"), 0.5, true}},
                                      sourceId);
}

// Rows of the partner's view are stored in UTC; the windows are local.
QDateTime utc(int day, int hour, int minute = 0)
{
    // Always March 2026; callers turn the result into local time before storing it, because the
    // handler's windows compare local times.
    return QDateTime(QDate(2026, 3, day), QTime(hour, minute), Qt::UTC);
}

} // namespace

// The handler against the PostgreSQL stand-in of the local database and
// Corum Clear's view in a cluster of its own, both through real ODBC.
class TestIntegrationHandler : public QObject
{
    Q_OBJECT

    CorumClearFixture corum;
    // PostgreSQL server for the local database; its recorded rows show what the handler queued.
    PgStandIn local;
    // Created in initTestCase with the test object as parent and kept for every test; tests change
    // its port and versions to fail or delay the handshake.
    Database *db = nullptr;
    // Listens on loopback without discovery, so only the RawPeer links a test opens are counted.
    NetworkManager *peers = nullptr;
    std::unique_ptr<LogCapture> log;
    // Reset in cleanup, so each test starts with a fresh handler that reads its settings anew.
    std::unique_ptr<IntegrationHandler> handler;

    bool logged(const QString &text) const
    {
        // A substring match over every captured line, so a partial log line is enough to match.
        return log->contains(text);
    }

    IntegrationHandler *makeHandler(bool corumEnabled = true)
    {
        // Must come before construction, because the handler reads whether the partner is enabled
        // when it is built.
        store(QStringLiteral("Integration/CorumClearEnabled"), corumEnabled);
        handler = std::make_unique<IntegrationHandler>(nullptr, nullptr, Partners::list());
        // Twenty seconds, so answers from the ODBC driver do not time out under load unless a test
        // shortens it.
        handler->setAnswerTimeout(20000);
        // Waits for the start-up connection tests; if one never answers, the test only warns and
        // goes on, and later checks show the effect.
        if (!startTestsAnswered(*handler))
            qWarning("a partner's connection test of the start never answered");
        return handler.get();
    }

    CorumClearApi *corumApi() const
    {
        // qobject_cast gives null when the key is missing or the object is of another type.
        return qobject_cast<CorumClearApi *>(handler->integrations().value(QStringLiteral("corumclear")).data());
    }

    QStringList queuedSourceIds()
    {
        // Source ids in the order the local server recorded them, so tests can check the queue's
        // order.
        return PgStandIn::column(local.recordedScripts(), "IntegrationQueueSourceID");
    }

    // A peer on loopback, greeted and counted by the peer network.
    std::unique_ptr<RawPeer> greetedPeer(const QByteArray &name)
    {
        auto peer = std::make_unique<RawPeer>();
        // Null on a failed connect, which callers catch with QVERIFY.
        if (!peer->connectTo(peers->serverPort()))
            return nullptr;
        peer->write(Cbor::greeting(name));
        // Waits for the count to be exactly 1, so any link left from an earlier test makes this
        // fail after 5 s.
        if (!QTest::qWaitFor([this] { return peers->connectionsCount() == 1; }, 5000))
            return nullptr;
        return peer;
    }

    // Runs one timer poll and waits for its round to end.
    bool timerPoll(bool *complete = nullptr)
    {
        // The spy exists before the slot runs, because a round can end inside the call. That is
        // why isEmpty is checked before wait.
        QSignalSpy finished(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptionsSlot();
        if (finished.isEmpty() && !finished.wait(30000))
            return false;
        if (complete)
            *complete = finished.first().at(0).toBool();
        return true;
    }

private slots:
    void initTestCase()
    {
        // errorText() explains why a server would not start, so a missing driver or port clash
        // shows in the failure.
        QVERIFY2(corum.start(), qPrintable(corum.errorText()));
        QVERIFY2(local.start(), qPrintable(local.errorText()));
        log = std::make_unique<LogCapture>();
        // Routes qDebug and qWarning through the logger, so LogCapture sees the lines the tests
        // look for.
        qInstallMessageHandler(Logger::loggerMessageHandler);
        CorumClearApi::setClientDirectoryForTesting(corum.clientDirectory());
        // A 3000 ms limit keeps a held or broken partner utility from stalling each test for long.
        CorumClearApi::setUtilityTimeoutForTesting(3000);
        db = new Database(this);
        {
            // A peer network without discovery: peers connect on loopback.
            std::unique_ptr<QSettings> settings(AppSettings::open());
            settings->setValue(QStringLiteral("Integration/tavrinIntegrationNetworkingActive"), false);
        }
        peers = new NetworkManager(nullptr, this);
    }

    void init()
    {
        // Removing the file gives every test default settings; values a test needs are stored
        // again before makeHandler().
        QFile::remove(TestEnvironment::settingsFilePath());
        log->clear();
        // These versions pass the handshake; tests that set "9.9.9" make it fail.
        local.setVersions(7, QStringLiteral("1.13.20"));
        local.clearRecords();
        // Points db at this test process's PostgreSQL port, which also undoes any port a test
        // changed.
        db->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(local.port()));
        QVERIFY(db->checkVersion());
        QVERIFY(corum.clearRows());
        // Resets the partner utility's output in case a test changed it.
        corum.setUtilityOutput(corum.defaultOutput());
    }

    void cleanup()
    {
        // The captured log goes to stderr only when a test failed, so a failure shows the
        // handler's trace.
        if (QTest::currentTestFailed())
            fprintf(stderr, "%s", qPrintable(log->text()));
        // Dropping the handler here closes its timers and links before the next test's init.
        handler.reset();
    }

    void buildsTheRegistryAndPublishesIt()
    {
        QQmlEngine engine;
        // Stored before construction; it does not show in the timer below, because with no peer
        // the handler keeps its hour.
        store(QStringLiteral("Integration/prescriptionPollDelayMillisec"), 70000);
        IntegrationHandler h(nullptr, &engine, Partners::list());
        // instance() returns the handler just built, which QML and the partners reach through it.
        QCOMPARE(IntegrationHandler::instance(), &h);
        // Every partner of the list, made and published under its line's
        // name (test_partnerlist shows it line by line), and the exporter of
        // the local database's own analytics.
        QCOMPARE(h.integrations().size(), Partners::list().size() + 1);
        QCOMPARE(engine.rootContext()->contextProperty(QStringLiteral("TavrinEXApi")).value<QObject *>(),
                 h.integrations().value(QStringLiteral("tavrinex")).data());
        QCOMPARE(engine.rootContext()->contextProperty(QStringLiteral("CorumClearApi")).value<QObject *>(),
                 h.integrations().value(QStringLiteral("corumclear")).data());
        QCOMPARE(engine.rootContext()->contextProperty(QStringLiteral("Logger")).value<QObject *>(),
                 Logger::instance());
        // With no peer, 3600000 ms (one hour) for prescriptions and 3660000 ms (61 minutes) for
        // invoices.
        QCOMPARE(h.findChild<QTimer *>(QStringLiteral("prescriptionPollTimer"))->interval(), 3600000);
        QCOMPARE(h.findChild<QTimer *>(QStringLiteral("invoicePollTimer"))->interval(), 3660000);
    }

    void intervalsFollowThePeerCount_data()
    {
        // Zero peers gives the hour defaults; any positive count gives the stored 70000 and
        // 600000.
        QTest::addColumn<int>("peers");
        QTest::addColumn<int>("prescriptionInterval");
        QTest::addColumn<int>("invoiceInterval");
        QTest::newRow("no peer") << 0 << 3600000 << 3660000;
        QTest::newRow("one peer") << 1 << 70000 << 600000;
        QTest::newRow("three peers") << 3 << 70000 << 600000;
    }

    void intervalsFollowThePeerCount()
    {
        QFETCH(int, peers);
        QFETCH(int, prescriptionInterval);
        QFETCH(int, invoiceInterval);
        store(QStringLiteral("Integration/prescriptionPollDelayMillisec"), 70000);
        store(QStringLiteral("Integration/invoicePollDelayMillisec"), 600000);
        makeHandler(false);
        // Going through 1 first means the 0 row shows a drop back to the defaults, not just the
        // starting state.
        handler->updatePollingTimersSlot(1);
        handler->updatePollingTimersSlot(peers);
        auto *prescriptions = handler->findChild<QTimer *>(QStringLiteral("prescriptionPollTimer"));
        auto *invoices = handler->findChild<QTimer *>(QStringLiteral("invoicePollTimer"));
        QCOMPARE(prescriptions->interval(), prescriptionInterval);
        QCOMPARE(invoices->interval(), invoiceInterval);
        // Changing the interval keeps both timers running.
        QVERIFY(prescriptions->isActive() && invoices->isActive());
        // A finished round must not reset the interval the peer count chose.
        QVERIFY(timerPoll());
        QCOMPARE(prescriptions->interval(), prescriptionInterval);
    }

    void asksOnlyUsableIntegrations_data()
    {
        // enabled is the stored switch, activeBefore the partner's state before the poll, and
        // prescriptionsEnabled whether it wants this kind; tested and asked are the log lines
        // expected.
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<bool>("activeBefore");
        QTest::addColumn<bool>("prescriptionsEnabled");
        QTest::addColumn<bool>("tested");
        QTest::addColumn<bool>("asked");
        QTest::newRow("disabled") << false << false << true << false << false;
        QTest::newRow("enabled, inactive: tested, then asked") << true << false << true << true << true;
        QTest::newRow("active: asked without a test") << true << true << true << false << true;
        QTest::newRow("prescriptions off: tested, never asked") << true << false << false << true << false;
    }

    void asksOnlyUsableIntegrations()
    {
        QFETCH(bool, enabled);
        QFETCH(bool, activeBefore);
        QFETCH(bool, prescriptionsEnabled);
        QFETCH(bool, tested);
        QFETCH(bool, asked);
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("1"), utc(4, 1))}));
        makeHandler(enabled);
        CorumClearApi *api = corumApi();
        // Set after construction, so the start-up test's result does not override the row's state.
        api->setActive(activeBefore);
        api->setPrescriptionsEnabled(prescriptionsEnabled);
        // Cleared so that only lines from this poll are matched.
        log->clear();
        QVERIFY(timerPoll());
        // A partner that does not want the kind is tested, but not waited for.
        QTRY_VERIFY(!api->isTestingConnection());
        QCOMPARE(logged(QStringLiteral("Fetching Corum Clear details")), tested);
        QCOMPARE(logged(QStringLiteral("CorumClearApi::getScripts(")), asked);
    }

    void endToEndEveryFieldReachesTheQueue()
    {
        // Row 4711 dispensed at 01:30 UTC on 4 March, inside a window that starts at 01:00.
        QVariantHash row = CorumClearFixture::sampleRow(QStringLiteral("4711"), utc(4, 1, 30));
        row.insert(QStringLiteral("MedicareLineNum"), QStringLiteral("3"));
        row.insert(QStringLiteral("Deferred"), true);
        QVERIFY(corum.addRows({row}));
        store(QStringLiteral("Integration/prescriptionLastUpdate"), utc(4, 1).toLocalTime());
        makeHandler();
        // Taken before the poll, so the new last update can be checked to fall between it and now.
        const QDateTime before = QDateTime::currentDateTime();
        bool complete = false;
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);

        const QJsonArray rows = local.recordedScripts();
        QCOMPARE(rows.size(), 1);
        const QJsonObject r = rows.first().toObject();
        const QVariantHash expected{
            {"IntegrationQueueSourceID", "corum-clear-4711"}, {"PatientFirstName", "Ada"},
            {"PatientLastName", "Lovelace"}, {"PatientDateOfBirth", "1961-12-10"}, {"PatientSex", "F"},
            {"PatientAddress", "1 George St"}, {"PatientCity", "Sydney"}, {"PatientPostCode", "2000"},
            {"PatientState", "NSW"}, {"PatientEmail", "ada@example.org"}, {"PatientPhoneNumber", ""},
            {"PatientMobileNumber", "0412345678"}, {"PatientMedicareNumber", "2123456701"},
            {"PatientMedicareCardPosition", "3"}, {"DoctorFirstName", "John"}, {"DoctorLastName", "Snow"},
            {"DoctorSex", "M"}, {"DoctorPrescriberNumber", "123456"}, {"DoctorAhpra", ""},
            {"DoctorClinicName", ""}, {"DoctorAddress", "2 Clinic Rd"}, {"DoctorCity", "Parramatta"},
            {"DoctorState", "NSW"}, {"DoctorPostCode", "2150"}, {"DoctorWorkPhone", "0287654321"},
            {"DoctorEmail", "dr@example.org"}, {"PharmacistFirstName", "Grace"},
            {"PharmacistLastName", "Hopper"}, {"PharmacistAhpra", "PHA0001234567"}, {"PharmacistSex", ""},
            {"PharmacistDateOfBirth", "1980-01-02"}, {"PharmacistEmail", "grace@example.org"},
            {"PharmacistHomePhoneNumber", ""}, {"PharmacistMobileNumber", "0400111222"},
            {"PharmacistWorkPhoneNumber", ""}, {"PharmacistRole", 2},
            {"DispensedDate", "2026-03-04 01:30:00:000"}, {"IncomingProductName", "Oxycodone 5 mg tablet"},
            {"MatchName", "Oxycodone 5 mg tablet"}, {"DrugTPP", "TPP-42"}, {"Quantity", 20},
            {"ScriptNumber", "4711"}, {"IsOwing", false}, {"IsDeferred", true}, {"IsDeleted", false},
            {"IsS8", true}, {"IgnoreRemoved", false}};
        // Every column except seq must be expected and must hold the expected value; the message
        // names the column and its value.
        for (const QString &name : r.keys()) {
            if (name == QLatin1String("seq"))
                continue;
            QVERIFY2(expected.contains(name), qPrintable(name));
            QVERIFY2(r.value(name).toVariant() == expected.value(name),
                     qPrintable(name + QStringLiteral(": ") + r.value(name).toVariant().toString()));
        }
        // Together with the loop, the counts show that no expected column is missing, since seq is
        // the one extra key.
        QCOMPARE(r.keys().size(), expected.size() + 1);

        // The window's end becomes the next window's start.
        const QDateTime last = handler->prescriptionLastUpdate();
        // The window's end is the time of the poll, which becomes the next window's start.
        QVERIFY(last >= before && last <= QDateTime::currentDateTime());
        QVERIFY(logged(QStringLiteral("IntegrationHandler::updatePrescriptions(prescriptions size 1)    START")));
        QVERIFY(logged(QStringLiteral("(prescriptions size 1)            Script added to queue: sourceID: corum-clear-4711")));
        QVERIFY(logged(QStringLiteral("IntegrationHandler::updatePrescriptions(prescriptions size 1)    COMPLETE")));
    }

    void epochFilterDropsEarlierDays()
    {
        // The epoch is 10:00 on 1 March 2024.
        store(QStringLiteral("Integration/epochDate"), QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
        makeHandler(false);
        QSignalSpy finished(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        // The same-day item at 08:00, before the epoch's time of day, is kept, so the filter
        // compares days. The day before and an item with no date are dropped.
        handler->updatePrescriptions({script(QStringLiteral("keep-same-day"), QDateTime(QDate(2024, 3, 1), QTime(8, 0))),
                                      script(QStringLiteral("drop-day-before"), QDateTime(QDate(2024, 2, 29), QTime(23, 59))),
                                      script(QStringLiteral("drop-no-date"), QDateTime()),
                                      script(QStringLiteral("keep-later"), QDateTime(QDate(2025, 1, 1), QTime(0, 0)))},
                                     false);
        // updatePrescriptions finishes after it returns, so the test waits for its COMPLETE line.
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("(prescriptions size 4)    COMPLETE")), 20000);
        // The kept items stay in the order they were passed.
        QCOMPARE(queuedSourceIds(), (QStringList{"keep-same-day", "keep-later"}));
        QVERIFY(logged(QStringLiteral("IntegrationHandler::updatePrescriptions        Before Epoch Date: sourceID: drop-day-before")));
        QVERIFY(logged(QStringLiteral("Before Epoch Date: sourceID: drop-no-date")));
        QVERIFY(logged(QStringLiteral("(prescriptions size 4)    START")));
    }

    void noEpochQueuesEverything()
    {
        makeHandler(false);
        // With no epoch stored, even a 1999 item is queued.
        handler->updatePrescriptions({script(QStringLiteral("old"), QDateTime(QDate(1999, 1, 1), QTime(0, 0)))}, false);
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("(prescriptions size 1)    COMPLETE")), 20000);
        QCOMPARE(queuedSourceIds(), QStringList{"old"});
    }

    void aFailedReadKeepsTheWindowForTheNextPoll()
    {
        // Row 10 sits inside the stored window starting at 01:00 UTC.
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("10"), utc(4, 1, 10))}));
        const QDateTime start = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
        makeHandler();
        // The broken view makes the read fail, so the round reports incomplete and the stored
        // start stays.
        QVERIFY(corum.breakView(true));
        bool complete = true;
        QVERIFY(timerPoll(&complete));
        QVERIFY(!complete);
        QCOMPARE(handler->prescriptionLastUpdate(), start);
        QVERIFY(queuedSourceIds().isEmpty());
        QVERIFY(logged(QStringLiteral("corumclear could not read the window")));

        // Once repaired, the same window is read again and row 10 is queued, so nothing was lost.
        QVERIFY(corum.breakView(false));
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);
        QCOMPARE(queuedSourceIds(), QStringList{"corum-clear-10"});
        QVERIFY(handler->prescriptionLastUpdate() > start);
    }

    void anIntegrationThatNeverAnswersKeepsTheWindow()
    {
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("20"), utc(4, 1, 10))}));
        const QDateTime start = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
        makeHandler();
        // Reads are held so the partner does not answer. The guard releases them even when a check
        // fails, so later tests are not left blocked.
        QVERIFY(corum.holdReads());
        auto release = qScopeGuard([this] { corum.releaseReads(); });
        // 500 ms makes the round give up quickly.
        handler->setAnswerTimeout(500);
        bool complete = true;
        QVERIFY(timerPoll(&complete));
        QVERIFY(!complete);
        QCOMPARE(handler->prescriptionLastUpdate(), start);
        QVERIFY(logged(QStringLiteral("no answer in time from corumclear")));
        // The time-out freed the read's place: the next poll reads again at
        // once instead of waiting behind the read that does not answer.
        QVERIFY(timerPoll(&complete));
        QVERIFY(!complete);
        // (It finds the connection still taken by the first read.)
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral(" TIMED OUT")), 20000);
        // Only one read reached the partner: the time-out did not start a second query alongside
        // the held one.
        QCOMPARE(log->lines().filter(QStringLiteral("CorumClearApi::getScripts(")).filter(QStringLiteral("START")).size(), 1);
        // A late answer is still queued, and moves nothing.
        QVERIFY(corum.releaseReads());
        QTRY_COMPARE_WITH_TIMEOUT(queuedSourceIds(), QStringList{"corum-clear-20"}, 20000);
        QCOMPARE(handler->prescriptionLastUpdate(), start);
        QCOMPARE(handler->partnerLastUpdate(IntegrationHandler::PollKind::Prescriptions, QStringLiteral("corumclear")), start);
        // With the normal time-out, a full round completes and only then moves the window.
        handler->setAnswerTimeout(20000);
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);
        QVERIFY(handler->prescriptionLastUpdate() > start);
    }

    // A partner switched on but inactive is tested by the poll off the
    // window's thread (here its test is held in the partner's view): the
    // round waits for that answer, within its answer time-out and no longer,
    // and asks the partner only if it answered active. One switched off
    // while its test runs is given up at once. Either way its window stays,
    // and the next poll, the test answered, reads it.
    void aRoundWaitsForTheConnectionTestWithinItsTimeOut_data()
    {
        QTest::addColumn<bool>("switchedOff");
        // In the first row the round ends by its 1000 ms time-out; in the second the time-out is
        // 600 s, so only switching the partner off can end it.
        QTest::newRow("the test does not answer in time") << false;
        QTest::newRow("switched off while its test runs") << true;
    }

    void aRoundWaitsForTheConnectionTestWithinItsTimeOut()
    {
        QFETCH(bool, switchedOff);
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("30"), utc(4, 1, 10))}));
        const QDateTime start = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
        makeHandler();
        CorumClearApi *api = corumApi();
        // Inactive makes the poll run a connection test first; holding reads keeps that test
        // waiting in the view.
        api->setActive(false);
        QVERIFY(corum.holdReads());
        auto release = qScopeGuard([this] { corum.releaseReads(); });
        handler->setAnswerTimeout(switchedOff ? 600000 : 1000);
        QSignalSpy finished(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        bool testingAtTheEnd = false;
        // Records whether the test was still running when the round ended.
        connect(handler.get(), &IntegrationHandler::prescriptionPollFinished, this,
                [&] { testingAtTheEnd = api->isTestingConnection(); });
        log->clear();
        handler->pollPrescriptionsSlot();
        QTRY_VERIFY_WITH_TIMEOUT(corum.readHeld(), 20000);
        QVERIFY(api->isTestingConnection());
        if (switchedOff) {
            // With a 600 s time-out the round cannot have ended yet; switching off must end it.
            QVERIFY(finished.isEmpty());
            api->setEnabled(false);
        }
        QVERIFY(!finished.isEmpty() || finished.wait(30000));
        // The round reports incomplete in both rows.
        QCOMPARE(finished.first().at(0).toBool(), false);
        // The round did not wait for the test to answer.
        QVERIFY(testingAtTheEnd);
        QCOMPARE(logged(QStringLiteral("no answer in time from corumclear")), !switchedOff);
        // The partner was never asked for scripts, because its test never reported it active.
        QVERIFY(!logged(QStringLiteral("CorumClearApi::getScripts(")));
        QCOMPARE(handler->partnerLastUpdate(IntegrationHandler::PollKind::Prescriptions, QStringLiteral("corumclear")),
                 start);

        // After release the test answers. The partner ends active only in the row where it stayed
        // switched on.
        QVERIFY(corum.releaseReads());
        QTRY_VERIFY_WITH_TIMEOUT(!api->isTestingConnection(), 20000);
        QCOMPARE(api->isActive(), !switchedOff);
        // Switched back on so the next poll can read its window.
        if (switchedOff)
            api->setEnabled(true);
        bool complete = false;
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);
        // The next round reads the kept window and queues row 30.
        QCOMPARE(queuedSourceIds(), QStringList{"corum-clear-30"});
    }

    void aSecondPollWaitsForTheReadStillRunning()
    {
        // Row 90 falls in the timer's window from 4 March 01:00; row 91, at 5:00 on 2 March, falls
        // only in the peer's window of 2 to 3 March.
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("90"), utc(4, 1, 10)),
                               CorumClearFixture::sampleRow(QStringLiteral("91"), utc(2, 5))}));
        const QDateTime start = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
        makeHandler();
        QVERIFY(corum.holdReads());
        auto release = qScopeGuard([this] { corum.releaseReads(); });
        QSignalSpy finished(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptionsSlot();
        QTRY_VERIFY_WITH_TIMEOUT(corum.readHeld(), 20000);
        // A peer's window while the timer's read is still running: it is
        // asked once that read has answered, never beside it (where it would
        // fail on the connection's lock within a second).
        handler->pollPrescriptions(utc(2, 0).toLocalTime(), utc(3, 0).toLocalTime(), false);
        // No round ends while the read is held, not even the peer's.
        QVERIFY(!finished.wait(1500));
        QVERIFY(corum.releaseReads());
        // After release both rounds end, complete, with no time-out logged.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 30000);
        QVERIFY(finished.at(0).at(0).toBool() && finished.at(1).at(0).toBool());
        QVERIFY(!logged(QStringLiteral("TIMED OUT")));
        QStringList ids = queuedSourceIds();
        // Sorted, because the two rounds may record in either order.
        ids.sort();
        QCOMPARE(ids, (QStringList{"corum-clear-90", "corum-clear-91"}));
        QVERIFY(handler->prescriptionLastUpdate() > start);
    }

    void aPeerWindowLeavesTheLastUpdateTime()
    {
        // The row at 05:00 on 2 March lies before the stored start, so only the peer's window can
        // find it.
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("30"), utc(2, 5))}));
        const QDateTime start = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
        makeHandler();
        QSignalSpy finished(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptions(utc(2, 0).toLocalTime(), utc(3, 0).toLocalTime(), false);
        QVERIFY(finished.wait(30000));
        QVERIFY(finished.first().at(0).toBool());
        QCOMPARE(queuedSourceIds(), QStringList{"corum-clear-30"});
        // A peer's window queues the row but leaves the stored last update as it was.
        QCOMPARE(handler->prescriptionLastUpdate(), start);
    }

    void recordsWithoutADatabaseAnswerAreNotQueuedAndKeepTheWindow()
    {
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("40"), utc(4, 1, 10)),
                               CorumClearFixture::sampleRow(QStringLiteral("41"), utc(4, 1, 20))}));
        const QDateTime start = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
        makeHandler();
        // Still authorised here, but the queue call's own handshake now fails
        // and the database answers with no result at all.
        local.setVersions(7, QStringLiteral("9.9.9"));
        bool complete = true;
        QVERIFY(timerPoll(&complete));
        QVERIFY(!complete);
        QCOMPARE(handler->prescriptionLastUpdate(), start);
        // Each record is logged as not queued, and the round still logs COMPLETE, but the window
        // stays for the next poll.
        QVERIFY(logged(QStringLiteral("(prescriptions size 2)            Not queued, no answer from the database: sourceID: corum-clear-40")));
        QVERIFY(logged(QStringLiteral("Not queued, no answer from the database: sourceID: corum-clear-41")));
        QVERIFY(logged(QStringLiteral("(prescriptions size 2)    COMPLETE")));

        // The versions are restored and db checks again, so the next poll's queue calls succeed
        // and both rows arrive.
        local.setVersions(7, QStringLiteral("1.13.20"));
        QVERIFY(db->checkVersion());
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);
        QCOMPARE(queuedSourceIds(), (QStringList{"corum-clear-40", "corum-clear-41"}));
    }

    void aRecordTheDatabaseRefusedKeepsTheWindow()
    {
        makeHandler(false);
        // Read after construction, so the check below shows that this batch alone did not move it.
        const QDateTime start = handler->prescriptionLastUpdate();
        QSignalSpy finished(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        // The local server refuses the record with source id RAISE, as the logged refusal shows.
        // The other record is still queued, but one refusal keeps the window.
        handler->updatePrescriptions({script(QStringLiteral("RAISE"), QDateTime::currentDateTime()),
                                      script(QStringLiteral("fine"), QDateTime::currentDateTime())},
                                     false);
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("(prescriptions size 2)    COMPLETE")), 20000);
        QVERIFY(logged(QStringLiteral("stand-in refused script")));
        QCOMPARE(queuedSourceIds(), QStringList{"fine"});
        QCOMPARE(handler->prescriptionLastUpdate(), start);
    }

    void aDatabaseStoppedMidPollDeliversEverythingAfterItIsBack()
    {
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("50"), utc(4, 1, 10)),
                               CorumClearFixture::sampleRow(QStringLiteral("51"), utc(4, 1, 11))}));
        const QDateTime start = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
        makeHandler();
        // Authorised first, so the poll starts believing the database is there.
        QVERIFY(db->dbAuthorized());
        // The server stops during the poll, so the queue calls fail and the window stays.
        QVERIFY(local.stopServer());
        bool complete = true;
        QVERIFY(timerPoll(&complete));
        QVERIFY(!complete);
        QCOMPARE(handler->prescriptionLastUpdate(), start);

        QVERIFY(local.startServer());
        // Until a handshake says otherwise the next poll goes ahead as well.
        QTRY_VERIFY_WITH_TIMEOUT(db->checkVersion(), 20000);
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);
        // Both rows from the kept window arrive after the restart.
        QCOMPARE(queuedSourceIds(), (QStringList{"corum-clear-50", "corum-clear-51"}));
        QVERIFY(handler->prescriptionLastUpdate() > start);
    }

    void aFailedHandshakeSkipsThePoll()
    {
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("60"), utc(4, 1, 10))}));
        const QDateTime start = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
        makeHandler();
        // A failed handshake before the poll means the round never starts: no finished signal and
        // no read.
        local.setVersions(7, QStringLiteral("9.9.9"));
        QVERIFY(!db->checkVersion());
        log->clear();
        QSignalSpy finished(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptionsSlot();
        // A 500 ms wait shows the round does not begin, because polling is skipped instead of
        // failing.
        QVERIFY(!finished.wait(500));
        QVERIFY(!logged(QStringLiteral("CorumClearApi::getScripts(")));
        QCOMPARE(handler->prescriptionLastUpdate(), start);
    }

    void peersHearWhatWasQueuedAndTheQueueCounts()
    {
        makeHandler(false);
        const auto peerLink = greetedPeer("till-1");
        QVERIFY(peerLink);
        RawPeer &peer = *peerLink;

        // Two new records: the peer hears type 37 listing them as new, then type 34 with two
        // integers.
        handler->updatePrescriptions({script(QStringLiteral("S1"), QDateTime::currentDateTime()),
                                      script(QStringLiteral("S2"), QDateTime::currentDateTime())},
                                     false);
        QTRY_COMPARE_WITH_TIMEOUT(peer.messages().size(), 2, 20000);
        // S3 is marked deleted, so it goes in the deleted list. S1 was queued before, so it is
        // modified. RAISE is refused and appears nowhere.
        IntegrationItem *removed = script(QStringLiteral("S3"), QDateTime::currentDateTime());
        removed->setIsDeleted(true);
        handler->updatePrescriptions({script(QStringLiteral("S1"), QDateTime::currentDateTime()), removed,
                                      script(QStringLiteral("RAISE"), QDateTime::currentDateTime())},
                                     false);
        QTRY_COMPARE_WITH_TIMEOUT(peer.messages().size(), 4, 20000);
        const auto messages = peer.messages();
        // The JSON lists keys in alphabetical order: deleted, modified, new.
        QCOMPARE(messages.at(0), qMakePair(37, QStringLiteral("{\"deleted\":[],\"modified\":[],\"new\":[\"S1\",\"S2\"]}")));
        QCOMPARE(messages.at(1).first, 34);
        // Two optionally negative integers joined by a bar.
        QVERIFY2(QRegularExpression(QStringLiteral("^-?\\d+\\|-?\\d+$")).match(messages.at(1).second).hasMatch(),
                 qPrintable(messages.at(1).second));
        QCOMPARE(messages.at(2), qMakePair(37, QStringLiteral("{\"deleted\":[\"S3\"],\"modified\":[\"S1\"],\"new\":[]}")));
        QCOMPARE(messages.at(3).first, 34);
    }

    void noQueueCountsWhileTheDatabaseIsNotAuthorised()
    {
        makeHandler(false);
        const auto peerLink = greetedPeer("till-2");
        QVERIFY(peerLink);
        RawPeer &peer = *peerLink;
        // With the database not authorised the queue cannot answer, so the peer hears an empty
        // change list and no type 34 message.
        local.setVersions(7, QStringLiteral("9.9.9"));
        QVERIFY(!db->checkVersion());
        handler->updatePrescriptions({script(QStringLiteral("S9"), QDateTime::currentDateTime())}, false);
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("(prescriptions size 1)    COMPLETE")), 20000);
        QTRY_COMPARE(peer.messages().size(), 1);
        // The 300 ms pause shows that no type 34 message follows.
        QTest::qWait(300);
        QCOMPARE(peer.messages(),
                 (QList<QPair<int, QString>>{{37, QStringLiteral("{\"deleted\":[],\"modified\":[],\"new\":[]}")}}));
    }

    void aPeerArrivingSetsTheConfiguredIntervals()
    {
        store(QStringLiteral("Integration/prescriptionPollDelayMillisec"), 70000);
        makeHandler(false);
        auto *timer = handler->findChild<QTimer *>(QStringLiteral("prescriptionPollTimer"));
        // With no peer, the hour interval holds despite the stored 70000.
        QCOMPARE(timer->interval(), 3600000);
        {
            RawPeer peer;
            QVERIFY(peer.connectTo(peers->serverPort()));
            peer.write(Cbor::greeting("till-3"));
            // The greeting brings the count to 1, which applies the stored interval.
            QTRY_COMPARE(timer->interval(), 70000);
        }
        // The peer is destroyed at the end of the scope; the hour interval returns once its drop
        // is noticed, within 10 s.
        QTRY_COMPARE_WITH_TIMEOUT(timer->interval(), 3600000, 10000);
    }

    void corumClearAnswersItsStatusQuestion_data()
    {
        QTest::addColumn<bool>("authorised");
        QTest::addColumn<QString>("answer");
        // A type 17 question is answered "true" only when the partner is active and the database
        // authorised.
        QTest::newRow("active and authorised") << true << "true";
        QTest::newRow("active, database not authorised") << false << "false";
    }

    void corumClearAnswersItsStatusQuestion()
    {
        QFETCH(bool, authorised);
        QFETCH(QString, answer);
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("70"), utc(4, 1))}));
        makeHandler(true);
        // Active after the start-up test, because the view holds a row to read.
        QVERIFY(corumApi()->isActive());
        if (!authorised) {
            local.setVersions(7, QStringLiteral("9.9.9"));
            QVERIFY(!db->checkVersion());
        }
        const auto peerLink = greetedPeer("till-4");
        QVERIFY(peerLink);
        RawPeer &peer = *peerLink;
        // Type 16 with text gets no reply here; only the type 17 answer arrives.
        peer.write(Cbor::message(17, "") + Cbor::message(16, "anything"));
        QTRY_COMPARE(peer.messages().size(), 1);
        // The pause shows that no second reply follows.
        QTest::qWait(200);
        QCOMPARE(peer.messages(), (QList<QPair<int, QString>>{{17, answer}}));
    }

    void invoicesCollectOnlyNewOnes()
    {
        // Epoch 10:00 on 1 March 2024; OLD, from the day before, is dropped.
        store(QStringLiteral("Integration/epochDate"), QDateTime(QDate(2024, 3, 1), QTime(10, 0)));
        makeHandler(false);
        const auto peerLink = greetedPeer("till-5");
        QVERIFY(peerLink);
        handler->updateInvoices({invoice(QStringLiteral("I1"), QDateTime::currentDateTime()),
                                 invoice(QStringLiteral("I1"), QDateTime::currentDateTime()),
                                 invoice(QStringLiteral("OLD"), QDateTime(QDate(2024, 2, 29), QTime(12, 0)))},
                                false);
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("IntegrationHandler::updateInvoices(invoices size 3)    COMPLETE")), 20000);
        // Both I1 copies reach the database, while the peer's change list below names I1 once, as
        // new.
        QCOMPARE(local.recordedInvoices().size(), 2);
        QTRY_VERIFY(!peerLink->messages().isEmpty());
        QCOMPARE(peerLink->messages().first(),
                 qMakePair(37, QStringLiteral("{\"deleted\":[],\"modified\":[],\"new\":[\"I1\"]}")));
        const QString header = QStringLiteral("IntegrationHandler::updateInvoices(invoices size 3)    ");
        QVERIFY(logged(header + QStringLiteral("        Before Epoch Date: sourceID: OLD, invoiceNumber: INV-OLD")));
        QVERIFY(logged(header + QStringLiteral("        Invoice added to queue, sourceID: I1, invoiceNumber: INV-I1")));
        // Quantity 12.0 is logged as 12 and 0.5 as 0.5, with each line's S8 flag.
        QVERIFY(logged(header + QStringLiteral("            name: Item one, tpp: T1, matchName: M1, S8: false, quantity: 12")));
        QVERIFY(logged(header + QStringLiteral("            name: Item two, tpp: T2, matchName: M2, S8: true, quantity: 0.5")));
    }

    void anEmptyReadQueuesNothingButCompletesTheWindow()
    {
        // Row 80 on 1 March lies before the window, so the read returns nothing.
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("80"), utc(1, 1))}));
        const QDateTime start = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
        makeHandler();
        const auto peerLink = greetedPeer("till-6");
        QVERIFY(peerLink);
        bool complete = false;
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);
        // The partner is asked, but with nothing read, updatePrescriptions never runs.
        QVERIFY(logged(QStringLiteral("CorumClearApi::getScripts(")));
        QVERIFY(!logged(QStringLiteral("updatePrescriptions")));
        // An empty read is still a complete answer, so the window moves on.
        QVERIFY(handler->prescriptionLastUpdate() > start);
        QTest::qWait(200);
        // With nothing queued the peer hears nothing.
        QVERIFY(peerLink->messages().isEmpty());
    }

    void theInvoicePollMovesOnlyItsOwnLastUpdate()
    {
        const QDateTime start = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
        // Both times are stored, so the check can show that only the invoice time moves.
        store(QStringLiteral("Integration/invoiceLastUpdate"), start);
        makeHandler(false);
        QSignalSpy finished(handler.get(), &IntegrationHandler::invoicePollFinished);
        handler->pollInvoicesSlot();
        QTRY_COMPARE(finished.size(), 1);
        QVERIFY(finished.first().at(0).toBool());
        QVERIFY(handler->invoiceLastUpdate() > start);
        QCOMPARE(handler->prescriptionLastUpdate(), start);
        // With no peer, the invoice interval stays at 61 minutes after the round.
        QCOMPARE(handler->findChild<QTimer *>(QStringLiteral("invoicePollTimer"))->interval(), 3660000);
    }

    void destructionTakesTheIntegrationsAlong()
    {
        makeHandler(false);
        // QPointer turns null when the partner object is deleted.
        QPointer<IntegrationApi> api = handler->integrations().value(QStringLiteral("corumclear"));
        QVERIFY(api);
        handler.reset();
        // Destroying the handler deletes its integrations.
        QVERIFY(!api);
        const auto peerLink = greetedPeer("till-7");
        QVERIFY(peerLink);
        // A type 16 question gets no reply once the handler is gone, so nothing still listens for
        // peer messages.
        peerLink->write(Cbor::message(16, ""));
        QTest::qWait(300);
        QVERIFY(peerLink->messages().isEmpty());
    }

    // What a peer's poll request asks for: the window Corum Clear is asked
    // for (its log line), the removed-records flag the queue receives, and
    // the stored last update time, which a peer's window never moves.
    void aPeerPollRequestAsksForItsWindow_data()
    {
        QTest::addColumn<QByteArray>("request");
        // An invalid expected start means the stored last update; an invalid end means the time of
        // the request.
        QTest::addColumn<QDateTime>("from");   // invalid: the stored last update time
        QTest::addColumn<QDateTime>("to");     // invalid: now
        // ignoreRemoved is the IgnoreRemoved value the queued row must hold; queued says whether
        // the row at 01:30 on 4 March lands in the window.
        QTest::addColumn<bool>("ignoreRemoved");
        QTest::addColumn<bool>("queued");
        const QDateTime invalid;
        const QDateTime at11(QDate(2026, 3, 4), QTime(11, 0));
        const QDateTime at13(QDate(2026, 3, 4), QTime(13, 0));
        // An end in 2024 lies before the row, so nothing is queued even though the round
        // completes.
        QTest::newRow("no start, an end before the last update") << QByteArray("|Mon Mar 4 00:00:00 2024|false")
            << invalid << QDateTime(QDate(2024, 3, 4), QTime(0, 0)) << false << false;
        QTest::newRow("no start, an end after the record") << QByteArray("|Wed Mar 4 12:45:00 2026|false")
            << invalid << QDateTime(QDate(2026, 3, 4), QTime(12, 45)) << false << true;
        QTest::newRow("no dates, true") << QByteArray("||true") << invalid << invalid << true << true;
        // Only the exact lowercase text true sets the flag; TRUE and 1 count as false.
        QTest::newRow("TRUE counts as false") << QByteArray("||TRUE") << invalid << invalid << false << true;
        QTest::newRow("1 counts as false") << QByteArray("||1") << invalid << invalid << false << true;
        QTest::newRow("both dates") << QByteArray("Wed Mar 4 11:00:00 2026|Wed Mar 4 13:00:00 2026|true")
            << at11 << at13 << true << true;
        // Dates that cannot be parsed are treated as missing, so the stored start and now are
        // used.
        QTest::newRow("unparsable dates") << QByteArray("yesterday|Mar 4 2026|true") << invalid << invalid << true << true;
        QTest::newRow("a fourth field is not read") << QByteArray("||true|false") << invalid << invalid << true << true;
        QTest::newRow("two fields") << QByteArray("Wed Mar 4 11:00:00 2026|Wed Mar 4 13:00:00 2026")
            << at11 << at13 << false << true;
        // A missing flag field counts as false, and a missing end means now.
        QTest::newRow("one field") << QByteArray("Wed Mar 4 11:00:00 2026") << at11 << invalid << false << true;
        QTest::newRow("empty text") << QByteArray() << invalid << invalid << false << true;
        // With no separator the text is read as a start date; it does not parse, so the request
        // gets defaults, including a false flag.
        QTest::newRow("no separator") << QByteArray("true") << invalid << invalid << false << true;
    }

    void aPeerPollRequestAsksForItsWindow()
    {
        QFETCH(QByteArray, request);
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, to);
        QFETCH(bool, ignoreRemoved);
        QFETCH(bool, queued);
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("1"), utc(4, 1, 30))}));
        // The stored start is 01:00 UTC on 4 March, which puts the row at 01:30 inside a window
        // that runs to now.
        const QDateTime stored = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), stored);
        store(QStringLiteral("Integration/invoiceLastUpdate"), stored);
        // A 60000 ms buffer moves every window's start back one minute.
        store(QStringLiteral("Integration/prescriptionBufferMillisec"), 60000);
        makeHandler();
        const auto peerLink = greetedPeer("till-8");
        QVERIFY(peerLink);
        QSignalSpy prescriptionPolls(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        QSignalSpy invoicePolls(handler.get(), &IntegrationHandler::invoicePollFinished);
        log->clear();
        // One second of slack on each side of the request allows for the round trip before the
        // window's end is stamped.
        const QDateTime before = QDateTime::currentDateTime().addMSecs(-1000);
        peerLink->write(Cbor::message(14, request));
        QVERIFY(prescriptionPolls.wait(30000));
        const QDateTime after = QDateTime::currentDateTime().addMSecs(1000);
        QVERIFY(prescriptionPolls.first().at(0).toBool());

        // Captures the two bounds the partner was asked for from its log line, in Qt's text date
        // form.
        const QRegularExpression window(QStringLiteral("CorumClearApi::getScripts\\(([^,]*), ([^)]*)\\)"));
        QRegularExpressionMatch match;
        for (const QString &line : log->lines()) {
            match = window.match(line);
            if (match.hasMatch())
                break;
        }
        QVERIFY(match.hasMatch());
        const QDateTime askedFrom = QDateTime::fromString(match.captured(1), Qt::TextDate);
        const QDateTime askedTo = QDateTime::fromString(match.captured(2), Qt::TextDate);
        // The buffer moves every window's start back, a peer's as well.
        QCOMPARE(askedFrom, (from.isValid() ? from : stored).addMSecs(-60000));
        if (to.isValid())
            QCOMPARE(askedTo, to);
        else
            QVERIFY2(askedTo >= before && askedTo <= after, qPrintable(match.captured(2)));

        const QJsonArray rows = local.recordedScripts();
        QCOMPARE(rows.size(), queued ? 1 : 0);
        if (queued)
            QCOMPARE(rows.first().toObject().value(QStringLiteral("IgnoreRemoved")).toBool(), ignoreRemoved);
        // A peer's request never moves either stored time, and it starts no invoice round.
        QCOMPARE(handler->prescriptionLastUpdate(), stored);
        QCOMPARE(handler->invoiceLastUpdate(), stored);
        QVERIFY(invoicePolls.isEmpty());
    }

    void aPeerInvoicePollMovesNeitherLastUpdateTime()
    {
        const QDateTime stored = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), stored);
        store(QStringLiteral("Integration/invoiceLastUpdate"), stored);
        makeHandler(false);
        const auto peerLink = greetedPeer("till-9");
        QVERIFY(peerLink);
        QSignalSpy prescriptionPolls(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        QSignalSpy invoicePolls(handler.get(), &IntegrationHandler::invoicePollFinished);
        // Type 15 starts an invoice round only, and it moves neither last update time.
        peerLink->write(Cbor::message(15, "||false"));
        QVERIFY(invoicePolls.wait(30000));
        QVERIFY(invoicePolls.first().at(0).toBool());
        QCOMPARE(handler->invoiceLastUpdate(), stored);
        QCOMPARE(handler->prescriptionLastUpdate(), stored);
        QVERIFY(prescriptionPolls.isEmpty());
    }

    void aFloodOfPeerPollsIsCapped()
    {
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("1"), utc(4, 1, 30))}));
        makeHandler();
        // Active, so every poll in the flood reaches the partner and waits on the held read.
        QVERIFY(corumApi()->isActive());
        const auto peerLink = greetedPeer("till-12");
        QVERIFY(peerLink);
        // The first poll's read is held, so every poll the peer asks for stays open.
        QVERIFY(corum.holdReads());
        auto release = qScopeGuard([this] { corum.releaseReads(); });
        QSignalSpy finished(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        // Five more than the cap, so at least one request must be dropped.
        const QByteArray flood = distinctPollRequests(IntegrationHandler::maxOpenPeerPolls + 5);
        peerLink->write(flood);
        const QString dropped = QStringLiteral("peer polls still running; further requests are dropped");
        // The drop is logged once, while the polls it caps are still open.
        QTRY_VERIFY_WITH_TIMEOUT(logged(dropped), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(corum.readHeld(), 20000);
        QVERIFY(finished.isEmpty());
        QVERIFY(corum.releaseReads());
        // After release exactly the capped number of rounds ends; the 500 ms pause shows no
        // dropped request runs later.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), IntegrationHandler::maxOpenPeerPolls, 30000);
        QTest::qWait(500);
        QCOMPARE(finished.size(), IntegrationHandler::maxOpenPeerPolls);
        QCOMPARE(int(log->lines().filter(dropped).size()), 1);
        // Once they have ended, a peer is heard again.
        peerLink->write(Cbor::message(14, "||false"));
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), IntegrationHandler::maxOpenPeerPolls + 1, 20000);
    }

    void theStatusAnswer_data()
    {
        QTest::addColumn<QString>("database");
        QTest::addColumn<int>("active");
        QTest::addColumn<QString>("answer");
        // With no address the first reason wins even with one partner active; with old versions
        // the out-of-date reason wins even with two.
        QTest::newRow("no database address") << "no address" << 1 << "false|Database IP Address not set.";
        QTest::newRow("agent out of date, two active") << "out of date" << 2
            << "false|Tavrin Integration is out of date, please update to the newest version.";
        QTest::newRow("authorised, none active") << "authorised" << 0
            << "false|Tavrin Integration cannot connect to any integration partners.";
        QTest::newRow("authorised, one active") << "authorised" << 1 << "true|Tavrin Integration is active";
        QTest::newRow("authorised, two active") << "authorised" << 2 << "true|Tavrin Integration is active";
    }

    void theStatusAnswer()
    {
        QFETCH(QString, database);
        QFETCH(int, active);
        QFETCH(QString, answer);
        makeHandler(false);
        if (database == QLatin1String("no address")) {
            // An empty address makes the handshake fail for that reason rather than for the
            // versions.
            db->updateConnectionSettings(QString(), QString::number(local.port()));
            QVERIFY(!db->checkVersion());
        } else if (database == QLatin1String("out of date")) {
            local.setVersions(7, QStringLiteral("9.9.9"));
            QVERIFY(!db->checkVersion());
        }
        const QStringList keys = handler->integrations().keys();
        for (int i = 0; i < active; ++i) {
            // Switches on the last entries of the keys list, one for each active partner the row
            // counts.
            IntegrationApi *integration = handler->integrations().value(keys.at(keys.size() - 1 - i));
            integration->setEnabled(true);
            integration->setActive(true);
        }
        const auto peerLink = greetedPeer("till-10");
        QVERIFY(peerLink);
        // Type 35 is answered with type 36: a true or false flag, a bar, then the reason.
        peerLink->write(Cbor::message(35, "status?"));
        QTRY_COMPARE(peerLink->messages().size(), 1);
        QTest::qWait(300);
        QCOMPARE(peerLink->messages(), (QList<QPair<int, QString>>{{36, answer}}));
    }

    // A status told while a partner's connection test of the start still
    // runs (held in its view) says none is active; once the test has
    // answered, the peers hear the status again, unasked.
    void thePeersHearTheStatusOnceTheStartsTestsAnswered()
    {
        // The row gives the partner something to read, so its start-up test is held in the view.
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("1"), utc(4, 1))}));
        store(QStringLiteral("Integration/CorumClearEnabled"), true);
        QVERIFY(corum.holdReads());
        auto release = qScopeGuard([this] { corum.releaseReads(); });
        // Built directly, not through makeHandler, so nothing waits for the start-up test to
        // answer.
        handler = std::make_unique<IntegrationHandler>(nullptr, nullptr, Partners::list());
        QTRY_VERIFY_WITH_TIMEOUT(corum.readHeld(), 20000);
        const auto peerLink = greetedPeer("till-12");
        QVERIFY(peerLink);
        // Asked while the test runs, the status counts no partner as active.
        peerLink->write(Cbor::message(35, "status?"));
        QTRY_COMPARE(peerLink->messages().size(), 1);
        QVERIFY(corumApi()->isTestingConnection());
        QVERIFY(corum.releaseReads());
        // Once the test answers, a second type 36 message arrives without being asked for.
        QTRY_COMPARE_WITH_TIMEOUT(peerLink->messages().size(), 2, 20000);
        QCOMPARE(peerLink->messages(),
                 (QList<QPair<int, QString>>{
                     {36, QStringLiteral("false|Tavrin Integration cannot connect to any integration partners.")},
                     {36, QStringLiteral("true|Tavrin Integration is active")}}));
    }

    // The integrations' own questions reach the handler as well; it leaves
    // them to their owners and polls nothing.
    void otherTypesAreLeftToTheirOwners()
    {
        makeHandler(false);
        const auto peerLink = greetedPeer("till-11");
        QVERIFY(peerLink);
        QSignalSpy prescriptionPolls(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        QSignalSpy invoicePolls(handler.get(), &IntegrationHandler::invoicePollFinished);
        QByteArray questions;
        // Types 16 to 44 except 35. Only the twelve odd types listed get a "false" reply; the rest
        // get none.
        for (int type = 16; type <= 44; ++type) {
            if (type != 35)
                questions += Cbor::message(type, "||true");
        }
        peerLink->write(questions);
        QTRY_COMPARE(peerLink->messages().size(), 12);
        QTest::qWait(300);
        QCOMPARE(peerLink->messages(),
                 (QList<QPair<int, QString>>{{17, "false"}, {19, "false"}, {21, "false"}, {23, "false"},
                                             {25, "false"}, {27, "false"}, {29, "false"}, {31, "false"},
                                             {33, "false"}, {40, "false"}, {42, "false"}, {44, "false"}}));
        // None of these types starts a round of either kind.
        QVERIFY(prescriptionPolls.isEmpty() && invoicePolls.isEmpty());
    }

    // A count that keeps the interval leaves the running timers alone; a
    // peer that comes and goes does not put the next poll off.
    void aCountKeepingTheIntervalDoesNotRestartTheTimers()
    {
        // Links of earlier tests are gone first: their drops change the count.
        QTRY_COMPARE_WITH_TIMEOUT(peers->connectionsCount(), 0, 15000);
        store(QStringLiteral("Integration/prescriptionPollDelayMillisec"), 70000);
        store(QStringLiteral("Integration/invoicePollDelayMillisec"), 600000);
        makeHandler(false);
        auto *prescriptions = handler->findChild<QTimer *>(QStringLiteral("prescriptionPollTimer"));
        auto *invoices = handler->findChild<QTimer *>(QStringLiteral("invoicePollTimer"));
        // Coarse timers may move their end by a few seconds either way;
        // precise ones let the remaining time tell a restart.
        prescriptions->setTimerType(Qt::PreciseTimer);
        invoices->setTimerType(Qt::PreciseTimer);
        auto first = greetedPeer("till-13");
        QVERIFY(first);
        QCOMPARE(prescriptions->interval(), 70000);
        QCOMPARE(invoices->interval(), 600000);
        // The 600 ms wait lets the first countdown fall far enough that a restart would show as
        // more time left.
        QTest::qWait(600);
        {
            RawPeer second;
            QVERIFY(second.connectTo(peers->serverPort()));
            second.write(Cbor::greeting("till-14"));
            QTRY_COMPARE(peers->connectionsCount(), 2);
        }
        QTRY_COMPARE(peers->connectionsCount(), 1);
        // With 500 ms or more gone, at most 69500 ms remain, so the timer was not restarted when
        // the second peer came and went.
        QVERIFY2(prescriptions->remainingTime() <= 70000 - 500, qPrintable(QString::number(prescriptions->remainingTime())));
        QVERIFY2(invoices->remainingTime() <= 600000 - 500, qPrintable(QString::number(invoices->remainingTime())));
        QElapsedTimer sinceLastPeerLeft;
        sinceLastPeerLeft.start();
        first.reset();
        QTRY_COMPARE(peers->connectionsCount(), 0);
        // The last peer's departure brings back the hour intervals with both timers running.
        QCOMPARE(prescriptions->interval(), 3600000);
        QCOMPARE(invoices->interval(), 3660000);
        QVERIFY(prescriptions->isActive() && invoices->isActive());
        // Started anew with the hour once the last peer had left.
        QVERIFY(prescriptions->remainingTime() >= 3600000 - sinceLastPeerLeft.elapsed() - 5);
    }

    // A stored last update time that cannot be read no longer stops polling:
    // it is read as absent, at start and when the file is edited while the
    // agent runs.
    void anUnreadableLastUpdateTimeDoesNotStopPolling_data()
    {
        QTest::addColumn<QString>("stored");
        // Text, an impossible date and a date far in the future are each read as a missing last
        // update.
        QTest::newRow("garbage text") << "not a time";
        QTest::newRow("impossible date") << "2026-02-30T25:61:00";
        QTest::newRow("in the future") << "2063-01-01T00:00:00";
    }

    void anUnreadableLastUpdateTimeDoesNotStopPolling()
    {
        QFETCH(QString, stored);
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("1"), utc(4, 1))}));
        store(QStringLiteral("Integration/prescriptionLastUpdate"), stored);
        makeHandler();
        QVERIFY(corumApi()->isActive());
        const QString warning = QStringLiteral("\"Integration/prescriptionLastUpdate\" \"") + stored;
        // One warning at construction, naming the key and its text.
        QCOMPARE(log->lines().filter(warning).size(), 1);
        // Each round must complete and set a new last update at least as late as its start.
        for (int poll = 0; poll < 2; ++poll) {
            const QDateTime before = QDateTime::currentDateTime();
            bool complete = false;
            QVERIFY(timerPoll(&complete));
            QVERIFY(complete);
            QVERIFY(handler->prescriptionLastUpdate() >= before);
            // Edited again while the agent runs: one warning at its next use.
            store(QStringLiteral("Integration/prescriptionLastUpdate"), stored);
        }
        // Two warnings: one at start and one at the second poll, which rereads the value re-stored
        // after the first. The value re-stored after the second poll is never read.
        QCOMPARE(log->lines().filter(warning).size(), 2);
    }

    // The poll road's handshake waits as long as background work may: a
    // database that needs longer to log in than the window's cap (shortened
    // here from 5 s to 2 s) is polled, not skipped.
    void aSlowLoginStillPolls()
    {
        QVERIFY(corum.addRows({CorumClearFixture::sampleRow(QStringLiteral("55"), utc(4, 1, 10))}));
        store(QStringLiteral("Integration/prescriptionLastUpdate"), utc(4, 1).toLocalTime());
        makeHandler();
        // The window's sync login cap drops to 2 s; the guard restores the real cap even if a
        // check fails.
        Database::setSyncLoginTimeoutForTesting(2);
        auto restore = qScopeGuard([] { Database::setSyncLoginTimeoutForTesting(Database::syncLoginTimeoutSeconds); });
        SlowLinkProxy slow;
        // The proxy delays the link by 3500 ms, more than the 2 s cap, so the window's own check
        // gives up.
        QVERIFY(slow.start(quint16(local.port()), 3500));
        db->setPort(QString::number(slow.port()));
        // The window's own check gives up at its cap.
        QVERIFY(!db->checkVersion());
        QSignalSpy finished(handler.get(), &IntegrationHandler::prescriptionPollFinished);
        handler->pollPrescriptionsSlot();
        // Once the poll's handshake is through, the poll's other logins
        // need not wait as well.
        QTRY_VERIFY_WITH_TIMEOUT(db->dbAuthorized(), 30000);
        slow.setHoldMs(0);
        QVERIFY(!finished.isEmpty() || finished.wait(30000));
        QVERIFY(finished.first().at(0).toBool());
        // The slow login still ends in a complete round that queues row 55.
        QCOMPARE(queuedSourceIds(), QStringList{"corum-clear-55"});
    }

    // Fifty poll requests while the database cannot be reached: one login
    // attempt, off the window's thread, which keeps answering other peers.
    void aFloodOfPollRequestsWhileTheDatabaseIsDown()
    {
        makeHandler(false);
        // No failure of an earlier test may stand in for this one's handshake.
        Database::setFailedHandshakeRetry(0);
        bool fresh = false;
        db->checkVersionInBackground(this, [&fresh](bool ok) { fresh = ok; });
        QTRY_VERIFY_WITH_TIMEOUT(fresh, 20000);
        // The default retry time returns, so failures during the flood are reused within it.
        Database::setFailedHandshakeRetry(Database::defaultFailedHandshakeRetryMs);
        // The driver's shortest login time-out.
        Database::setLoginTimeout(2);
        // A server that listens but never answers makes every login wait for its time-out.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        db->setPort(QString::number(silent.serverPort()));

        // The stall of the window's own check against the same server.
        QElapsedTimer clock;
        clock.start();
        QVERIFY(!db->checkVersion());
        // The time the window's thread spends in its own blocking check, printed below for
        // comparison.
        const qint64 windowCheckStallMs = clock.elapsed();

        const auto asking = greetedPeer("till-flood");
        QVERIFY(asking);
        RawPeer watching;
        QVERIFY(watching.connectTo(peers->serverPort()));
        watching.write(Cbor::greeting("till-watching"));
        QTRY_COMPARE(peers->connectionsCount(), 2);
        log->clear();

        // The longest time the window's thread did not get to its events.
        qint64 longestStallMs = 0;
        QElapsedTimer sinceTick;
        sinceTick.start();
        QTimer ticker;
        connect(&ticker, &QTimer::timeout, this, [&] {
            longestStallMs = std::max(longestStallMs, sinceTick.restart());
        });
        ticker.start(5);

        const QByteArray flood = distinctPollRequests(50);
        asking->write(flood);
        // The flood is larger than the cap, so the drop is logged.
        QTRY_VERIFY(logged(QStringLiteral("peer polls still running; further requests are dropped")));
        // Answered while the handshake is still out.
        watching.write(Cbor::message(35, "status?"));
        QTRY_VERIFY_WITH_TIMEOUT(!watching.messages().isEmpty(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(logged(QStringLiteral("\"Database::dbAsyncCall\" \"db_async\" \"Error:\"")), 20000);
        // The failed background login leaves the database's message starting with the open error.
        QVERIFY(db->dbAuthorizationMessage().startsWith(QStringLiteral("Database failed to open, error: ")));
        // More requests within the retry time use the failure that stands.
        asking->write(flood);
        QTest::qWait(500);
        ticker.stop();
        Database::setLoginTimeout(15);

        const QString attempt = QStringLiteral("Database::dbAsyncCall Attempting connection...");
        // Exactly one connection attempt for both floods; none ran on the window's thread.
        QCOMPARE(log->lines().filter(attempt).size(), 1);
        QVERIFY(log->lines().filter(QStringLiteral("Database::syncCall")).isEmpty());
        QVERIFY(!logged(QStringLiteral("CorumClearApi::getScripts(")));
        // Both links stay up through the floods.
        QCOMPARE(peers->connectionsCount(), 2);
        // A measurement for the record, not a condition of the test.
        std::fprintf(stderr, "longest stall of the window's thread under 2 x 50 poll requests: %lld ms "
                             "(the window's own check against the same server: %lld ms)\n",
                     longestStallMs, windowCheckStallMs);
    }

    // The handler may go while the database still queues its batch: the
    // completion is not run and the records are freed once the job is over.
    // The database holds the batch's middle record until the handler is gone.
    void destroyedWhileABatchIsInTheDatabase()
    {
        makeHandler(false);
        const QList<IntegrationItem *> batch{script(QStringLiteral("G0"), QDateTime::currentDateTime()),
                                             script(QStringLiteral("GATE"), QDateTime::currentDateTime()),
                                             script(QStringLiteral("G2"), QDateTime::currentDateTime())};
        QPointer<IntegrationItem> first = batch.first();
        handler->updatePrescriptions(batch, false);
        QTRY_VERIFY_WITH_TIMEOUT(local.gateReached(), 20000);
        handler.reset();
        // The first item still exists while the job runs, even though the handler that received it
        // is gone.
        QVERIFY(first);
        QVERIFY(local.openGate());
        // Once the job finishes, the items are freed, and QPointer turns null.
        QTRY_VERIFY_WITH_TIMEOUT(!first, 20000);
        // The whole batch is still queued, but the COMPLETE line never appears because the handler
        // is gone.
        QCOMPARE(queuedSourceIds(), (QStringList{"G0", "GATE", "G2"}));
        QVERIFY(!logged(QStringLiteral("(prescriptions size 3)    COMPLETE")));
    }

    void aPollWithNothingToAskStillMovesOn()
    {
        const QDateTime start = utc(4, 1).toLocalTime();
        store(QStringLiteral("Integration/prescriptionLastUpdate"), start);
        // No partner is enabled, so the round has nothing to ask.
        makeHandler(false);
        bool complete = false;
        QVERIFY(timerPoll(&complete));
        QVERIFY(complete);
        // A round with nothing to ask still completes and moves the window on.
        QVERIFY(handler->prescriptionLastUpdate() > start);
        // No read started (Minfos's start at loading logs its own two lines).
        for (const QString &line : log->lines())
            QVERIFY2(!line.contains(QLatin1String("START")) || line.startsWith(QLatin1String("MinfosApi::start")),
                     qPrintable(line));
    }
};

TAVRIN_TEST_MAIN(TestIntegrationHandler)
#include "test_integrationhandler.moc"
