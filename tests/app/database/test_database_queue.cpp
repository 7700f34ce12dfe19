/*
 * Drives Database's two queue calls, addIntegrationItem for scripts and addIntegrationInvoiceItem
 * for invoices, through dbAsyncCall against a local PgStandIn server, then checks both the
 * per-record result maps and the rows the server recorded. startQueue launches a call and returns
 * an Answer shared with the completion handler, and queue waits on the event loop until that
 * handler has filled it. initTestCase points one Database at the server once, and init resets the
 * server's versions and recorded rows before every test, so each test expects its first record
 * back as responseID 1. destroyedWhileABatchRuns deletes that Database, so it has to run last.
 */
#include "records/integrationinvoiceitem.h"
#include "records/integrationitem.h"
#include "database/database.h"
#include "log/logger.h"

#include "pgstandin.h"
#include "testenvironment.h"

#include <QJsonObject>
#include <QtTest>

#include <memory>
#include <thread>

// The two queue procedures against the PostgreSQL stand-in: what arrives
// there, field by field, and what comes back per record.
class TestDatabaseQueue : public QObject
{
    Q_OBJECT

    PgStandIn server;
    // Created in initTestCase; destroyedWhileABatchRuns takes it and deletes it, leaving this
    // null.
    Database *db = nullptr;

    // Filled only by the completion handler. done tells a finished call from a timeout, because ok
    // is false in both cases.
    struct Answer
    {
        QList<QVariantMap> results;
        bool ok = false;
        bool done = false;
    };

    // The Answer is shared with the handler so it outlives this frame; a caller may hold it and
    // poll done while the job still runs, as serverStoppedMidBatch does. db is passed both as the
    // context object for the handler and as the target of member.
    template <typename Item, typename Member>
    std::shared_ptr<Answer> startQueue(const QList<Item *> &items, Member member, bool ignoreRemoved)
    {
        auto answer = std::make_shared<Answer>();
        db->dbAsyncCall(db,
            [answer](QList<QVariantMap> results, bool ok) {
                answer->results = results;
                answer->ok = ok;
                answer->done = true;
            },
            member, items, ignoreRemoved);
        return answer;
    }

    // Spins the event loop for up to 120 s so the handler can be delivered. On timeout it only
    // warns and returns the unfinished copy with done and ok still false, so the caller's
    // QVERIFY(answer.ok) is what fails.
    template <typename Item, typename Member>
    Answer queue(const QList<Item *> &items, Member member, bool ignoreRemoved = false)
    {
        const auto answer = startQueue(items, member, ignoreRemoved);
        if (!QTest::qWaitFor([&] { return answer->done; }, 120000))
            qWarning("the queue call did not answer");
        return *answer;
    }

    // A script record built to test binding: a null QString for the patient email next to an empty
    // one for the phone, non-ASCII names, apostrophes, embedded double quotes, a timestamp with 42
    // ms and a fractional quantity of 2.5. The caller owns the returned object.
    static IntegrationItem *script(const QString &sourceId)
    {
        auto *item = new IntegrationItem(
            sourceId, QStringLiteral("Zoë"), QStringLiteral("Ní Bhriain"), QDate(1961, 2, 28),
            QStringLiteral("F"), QStringLiteral("12 O'Brien St"), QStringLiteral("Newtown"),
            QStringLiteral("2042"), QStringLiteral("NSW"), QString(), QStringLiteral(""),
            QStringLiteral("0400 000 001"), QStringLiteral("2123456701"), QStringLiteral("1"),
            QStringLiteral("Seán"), QStringLiteral("O'Brien"), QStringLiteral("M"),
            QStringLiteral("123456"), QStringLiteral("MED0001234567"),
            QStringLiteral("King St \"Family\" Clinic"), QStringLiteral("1 King St"),
            QStringLiteral("Newtown"), QStringLiteral("NSW"), QStringLiteral("2042"),
            QStringLiteral("02 9000 0000"), QStringLiteral("dr@example.invalid"),
            QStringLiteral("Ana"), QStringLiteral("Müller"), QStringLiteral("PHA0001234567"),
            QStringLiteral("F"), QDate(1985, 11, 3), QStringLiteral("ana@example.invalid"),
            QStringLiteral("02 9111 1111"), QStringLiteral("0411 111 111"),
            QStringLiteral("02 9222 2222"), 3,
            QDateTime(QDate(2024, 3, 1), QTime(8, 5, 9, 42)), QStringLiteral("PARACETAMOL 500MG"),
            QStringLiteral("10021K"), 2.5, QStringLiteral("S-778"));
        // Set after construction. The pbs item code is not among the row's keys in
        // scriptArrivesExactly, whose size check allows only the expected fields.
        item->setIncomingProductName(QStringLiteral("Panadol 500 mg | 20 tabs"));
        item->setIsOwing(true);
        item->setIsDeferred(false);
        item->setIsDeleted(false);
        item->setIsS8(true);
        item->setPbsItemCode(QStringLiteral("1234X"));
        return item;
    }

    // Lines are passed through so tests can vary them. One null and one empty string come back in
    // invoiceArrivesWithJoinedLines as a NULL SupplierMobilePhone and an empty Notes. The caller
    // owns the result.
    static IntegrationInvoiceItem *invoice(const QString &sourceId,
                                           const QList<IntegrationInvoiceLine> &lines)
    {
        return new IntegrationInvoiceItem(
            QStringLiteral("Wholesale Pty Ltd"), QStringLiteral("02 9333 3333"), QString(),
            QStringLiteral("orders@example.invalid"), QStringLiteral("Zoë Ní Bhriain"),
            QStringLiteral("NSW"), QStringLiteral("Sydney"), QStringLiteral("2000"),
            QStringLiteral("5 O'Connell St"), QStringLiteral("Level 2"), 4, QStringLiteral(""),
            QStringLiteral("INV-991"), QDateTime(QDate(2024, 5, 6), QTime(14, 30, 15, 250)), lines,
            sourceId);
    }

private slots:
    // The server must be running before the Database is given its port. Installing the Logger's
    // handler routes qWarning, including queue's timeout warning, through the Logger.
    void initTestCase()
    {
        QVERIFY2(server.start(), qPrintable(server.errorText()));
        new Logger(false, this);
        qInstallMessageHandler(Logger::loggerMessageHandler);
        db = new Database(this);
        db->updateConnectionSettings(QStringLiteral("127.0.0.1"), QString::number(server.port()));
    }

    void init()
    {
        // Reset for every test because refusedHandshakeSendsNothing changes the version; with
        // these values the handshake is expected to succeed and to record "1.13.20".
        server.setVersions(7, QStringLiteral("1.13.20"));
        server.clearRecords();
    }

    // Every one of the queue's inputs arrives as it was, NULLs, empty texts,
    // dates, non-ASCII names and quotes included.
    void scriptArrivesExactly()
    {
        // ignoreRemoved is passed as true here so that the expected row can show it bound as true
        // rather than as the default.
        std::unique_ptr<IntegrationItem> item(script(QStringLiteral("CLR-0001")));
        const Answer answer = queue(QList<IntegrationItem *>{item.get()}, &Database::addIntegrationItem, true);
        QVERIFY(answer.ok);
        QCOMPARE(answer.results.size(), 1);
        QCOMPARE(answer.results[0].value(QStringLiteral("responseMessage")).toString(),
                 QStringLiteral("Script added to queue"));
        QCOMPARE(answer.results[0].value(QStringLiteral("responseID")).toInt(), 1);
        QVERIFY(Database::wasQueued(answer.results[0]));

        const QJsonArray rows = server.recordedScripts();
        QCOMPARE(rows.size(), 1);
        // seq is the server's arrival count. DispensedDate pins the script format: QTime(8, 5, 9,
        // 42) becomes "08:05:09:042", with a colon and three digits before the milliseconds.
        const QJsonObject expected{
            {QStringLiteral("seq"), 1},
            {QStringLiteral("IntegrationQueueSourceID"), QStringLiteral("CLR-0001")},
            {QStringLiteral("PatientFirstName"), QStringLiteral("Zoë")},
            {QStringLiteral("PatientLastName"), QStringLiteral("Ní Bhriain")},
            {QStringLiteral("PatientDateOfBirth"), QStringLiteral("1961-02-28")},
            {QStringLiteral("PatientSex"), QStringLiteral("F")},
            {QStringLiteral("PatientAddress"), QStringLiteral("12 O'Brien St")},
            {QStringLiteral("PatientCity"), QStringLiteral("Newtown")},
            {QStringLiteral("PatientPostCode"), QStringLiteral("2042")},
            {QStringLiteral("PatientState"), QStringLiteral("NSW")},
            {QStringLiteral("PatientEmail"), QJsonValue::Null},
            {QStringLiteral("PatientPhoneNumber"), QStringLiteral("")},
            {QStringLiteral("PatientMobileNumber"), QStringLiteral("0400 000 001")},
            {QStringLiteral("PatientMedicareNumber"), QStringLiteral("2123456701")},
            {QStringLiteral("PatientMedicareCardPosition"), QStringLiteral("1")},
            {QStringLiteral("DoctorFirstName"), QStringLiteral("Seán")},
            {QStringLiteral("DoctorLastName"), QStringLiteral("O'Brien")},
            {QStringLiteral("DoctorSex"), QStringLiteral("M")},
            {QStringLiteral("DoctorPrescriberNumber"), QStringLiteral("123456")},
            {QStringLiteral("DoctorAhpra"), QStringLiteral("MED0001234567")},
            {QStringLiteral("DoctorClinicName"), QStringLiteral("King St \"Family\" Clinic")},
            {QStringLiteral("DoctorAddress"), QStringLiteral("1 King St")},
            {QStringLiteral("DoctorCity"), QStringLiteral("Newtown")},
            {QStringLiteral("DoctorState"), QStringLiteral("NSW")},
            {QStringLiteral("DoctorPostCode"), QStringLiteral("2042")},
            {QStringLiteral("DoctorWorkPhone"), QStringLiteral("02 9000 0000")},
            {QStringLiteral("DoctorEmail"), QStringLiteral("dr@example.invalid")},
            {QStringLiteral("PharmacistFirstName"), QStringLiteral("Ana")},
            {QStringLiteral("PharmacistLastName"), QStringLiteral("Müller")},
            {QStringLiteral("PharmacistAhpra"), QStringLiteral("PHA0001234567")},
            {QStringLiteral("PharmacistSex"), QStringLiteral("F")},
            {QStringLiteral("PharmacistDateOfBirth"), QStringLiteral("1985-11-03")},
            {QStringLiteral("PharmacistEmail"), QStringLiteral("ana@example.invalid")},
            {QStringLiteral("PharmacistHomePhoneNumber"), QStringLiteral("02 9111 1111")},
            {QStringLiteral("PharmacistMobileNumber"), QStringLiteral("0411 111 111")},
            {QStringLiteral("PharmacistWorkPhoneNumber"), QStringLiteral("02 9222 2222")},
            {QStringLiteral("PharmacistRole"), 3},
            {QStringLiteral("DispensedDate"), QStringLiteral("2024-03-01 08:05:09:042")},
            {QStringLiteral("IncomingProductName"), QStringLiteral("Panadol 500 mg | 20 tabs")},
            {QStringLiteral("MatchName"), QStringLiteral("PARACETAMOL 500MG")},
            {QStringLiteral("DrugTPP"), QStringLiteral("10021K")},
            {QStringLiteral("Quantity"), 2.5},
            {QStringLiteral("ScriptNumber"), QStringLiteral("S-778")},
            {QStringLiteral("IsOwing"), true},
            {QStringLiteral("IsDeferred"), false},
            {QStringLiteral("IsDeleted"), false},
            {QStringLiteral("IsS8"), true},
            {QStringLiteral("IgnoreRemoved"), true}};
        const QJsonObject row = rows[0].toObject();
        // Compares key by key so that a failure names the field and prints what arrived. The value
        // is wrapped in an array because QJsonDocument only serialises arrays and objects.
        for (auto it = expected.begin(); it != expected.end(); ++it)
            QVERIFY2(row.value(it.key()) == it.value(),
                     qPrintable(it.key() + QStringLiteral(": ")
                                + QString::fromUtf8(QJsonDocument(QJsonArray{row.value(it.key())})
                                                        .toJson(QJsonDocument::Compact))));
        // Together with the loop, equal sizes mean the row holds exactly these keys and no others.
        QCOMPARE(row.size(), expected.size());
        // One handshake for the whole batch, carrying the version set in init.
        QCOMPARE(server.recordedHandshakes(), QStringList{QStringLiteral("1.13.20")});
    }

    // Every string is default-constructed, both dates are invalid and the numbers are zero.
    // Invalid dates are expected as empty text rather than NULL, while null strings arrive as
    // NULL. IncomingProductName is never set, so it is NULL as well, and ignoreRemoved takes
    // queue's default of false.
    void unsetValuesBindAsTheRecordHoldsThem()
    {
        std::unique_ptr<IntegrationItem> item(new IntegrationItem(
            QStringLiteral("CLR-0002"), {}, {}, QDate(), {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {},
            {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, {}, QDate(), {}, {}, {}, {}, 0,
            QDateTime(), {}, {}, 0.0, {}));
        const Answer answer = queue(QList<IntegrationItem *>{item.get()}, &Database::addIntegrationItem);
        QVERIFY(answer.ok);
        const QJsonObject row = server.recordedScripts().at(0).toObject();
        QCOMPARE(row.value(QStringLiteral("PatientDateOfBirth")), QJsonValue(QStringLiteral("")));
        QCOMPARE(row.value(QStringLiteral("DispensedDate")), QJsonValue(QStringLiteral("")));
        QCOMPARE(row.value(QStringLiteral("IncomingProductName")), QJsonValue(QJsonValue::Null));
        QCOMPARE(row.value(QStringLiteral("PatientFirstName")), QJsonValue(QJsonValue::Null));
        QCOMPARE(row.value(QStringLiteral("IsS8")), QJsonValue(false));
        QCOMPARE(row.value(QStringLiteral("IgnoreRemoved")), QJsonValue(false));
    }

    // One failing record does not stop the batch nor look queued.
    void failedRecordIsReportedInPlace()
    {
        // a, c and d share source id A1. The source id RAISE makes the server fail b's call on its
        // own.
        std::unique_ptr<IntegrationItem> a(script(QStringLiteral("A1")));
        std::unique_ptr<IntegrationItem> b(script(QStringLiteral("RAISE")));
        std::unique_ptr<IntegrationItem> c(script(QStringLiteral("A1")));
        c->setIsDeleted(true);
        std::unique_ptr<IntegrationItem> d(script(QStringLiteral("A1")));
        const Answer answer = queue(QList<IntegrationItem *>{a.get(), b.get(), c.get(), d.get()},
                                    &Database::addIntegrationItem);
        // ok stays true even though one record failed; the failure is reported only in results[1],
        // at b's position.
        QVERIFY(answer.ok);
        QCOMPARE(answer.results.size(), 4);
        QCOMPARE(answer.results[0].value(QStringLiteral("responseID")).toInt(), 1);
        QCOMPARE(answer.results[1].value(QStringLiteral("responseID")).toInt(), 0);
        QVERIFY(answer.results[1].value(QStringLiteral("responseMessage")).toString()
                    .contains(QLatin1String("stand-in refused script RAISE")));
        QVERIFY(!Database::wasQueued(answer.results[1]));
        // Refused by the procedure, with every value that was bound for it.
        QVERIFY(Database::wasRefused(answer.results[1]));
        // A refused result carries, under Database::fieldsKey, a map with one entry per parameter
        // in PgStandIn::scriptParams(), holding the values bound for that record and none of the
        // response keys.
        const QVariantMap fields = answer.results[1].value(QString::fromLatin1(Database::fieldsKey)).toMap();
        QCOMPARE(fields.size(), PgStandIn::scriptParams().size());
        QCOMPARE(fields.value(QStringLiteral("IntegrationQueueSourceID")).toString(), QStringLiteral("RAISE"));
        QCOMPARE(fields.value(QStringLiteral("PatientFirstName")).toString(), QStringLiteral("Zoë"));
        QCOMPARE(fields.value(QStringLiteral("DispensedDate")).toString(), QStringLiteral("2024-03-01 08:05:09:042"));
        QVERIFY(!fields.contains(QStringLiteral("responseID")) && !fields.contains(QStringLiteral("responseMessage")));
        for (int i : {0, 2, 3})
            QVERIFY(!Database::wasRefused(answer.results[i]));
        // The later A1 records come back as ID 3 for c, which is marked deleted, and ID 2 for d,
        // reported as an update. Only b is missing from the three recorded rows.
        QCOMPARE(answer.results[2].value(QStringLiteral("responseID")).toInt(), 3);
        QCOMPARE(answer.results[3].value(QStringLiteral("responseID")).toInt(), 2);
        QCOMPARE(answer.results[3].value(QStringLiteral("responseMessage")).toString(),
                 QStringLiteral("Script updated in queue"));
        for (int i : {0, 2, 3})
            QVERIFY(Database::wasQueued(answer.results[i]));
        QCOMPARE(server.recordedScripts().size(), 3);
    }

    // Even with no records the call connects and performs one handshake. It reports ok with an
    // empty list, not a failure.
    void emptyBatchStillShakesHands()
    {
        const Answer answer = queue(QList<IntegrationItem *>{}, &Database::addIntegrationItem);
        QVERIFY(answer.ok);
        QVERIFY(answer.results.isEmpty());
        QCOMPARE(server.recordedHandshakes().size(), 1);
    }

    void refusedHandshakeSendsNothing()
    {
        // A version the client is expected to reject. The call fails before any record is sent,
        // and the Database ends up not authorized.
        server.setVersions(7, QStringLiteral("1.14.0"));
        std::unique_ptr<IntegrationItem> item(script(QStringLiteral("B1")));
        const Answer answer = queue(QList<IntegrationItem *>{item.get()}, &Database::addIntegrationItem);
        QVERIFY(!answer.ok);
        QVERIFY(answer.results.isEmpty());
        QVERIFY(server.recordedScripts().isEmpty());
        QVERIFY(!db->dbAuthorized());
    }

    // The three lines test the joining. Each column becomes one text with '|' between lines, and a
    // '|' inside a name becomes '¦' so that it cannot split the list. Quantities get ten decimals,
    // so 12 becomes "12.0000000000", and the S8 flags become 0 or 1.
    void invoiceArrivesWithJoinedLines()
    {
        const QList<IntegrationInvoiceLine> lines{
            {QStringLiteral("10021K"), QStringLiteral("Panadol 500mg"), QStringLiteral("PARACETAMOL"), 1.0, false},
            {QStringLiteral("20042Q"), QStringLiteral("Endone | 5mg"), QStringLiteral("OXYCODONE"), 2.5, true},
            {QStringLiteral("30063Z"), QStringLiteral("Zoë's cream"), QStringLiteral("EMOLLIENT"), 12, false}};
        std::unique_ptr<IntegrationInvoiceItem> item(invoice(QStringLiteral("INV-1"), lines));
        const Answer answer = queue(QList<IntegrationInvoiceItem *>{item.get()},
                                    &Database::addIntegrationInvoiceItem, true);
        QVERIFY(answer.ok);
        QCOMPARE(answer.results.size(), 1);
        QCOMPARE(answer.results[0].value(QStringLiteral("responseID")).toInt(), 1);
        QCOMPARE(answer.results[0].value(QStringLiteral("responseMessage")).toString(),
                 QStringLiteral("Invoice added to queue"));

        const QJsonObject row = server.recordedInvoices().at(0).toObject();
        QCOMPARE(row.value(QStringLiteral("ProductTPPs")).toString(), QStringLiteral("10021K|20042Q|30063Z"));
        QCOMPARE(row.value(QStringLiteral("IncomingProductNames")).toString(),
                 QStringLiteral("Panadol 500mg|Endone ¦ 5mg|Zoë's cream"));
        QCOMPARE(row.value(QStringLiteral("MatchNames")).toString(),
                 QStringLiteral("PARACETAMOL|OXYCODONE|EMOLLIENT"));
        QCOMPARE(row.value(QStringLiteral("Quantities")).toString(),
                 QStringLiteral("1.0000000000|2.5000000000|12.0000000000"));
        QCOMPARE(row.value(QStringLiteral("S8")).toString(), QStringLiteral("0|1|0"));
        QCOMPARE(row.value(QStringLiteral("InvoiceSourceID")).toString(), QStringLiteral("INV-1"));
        QCOMPARE(row.value(QStringLiteral("InvoiceNumber")).toString(), QStringLiteral("INV-991"));
        // The invoice date uses ISO form with trailing zeros dropped from the fraction: 250 ms
        // comes out as ".25".
        QCOMPARE(row.value(QStringLiteral("DateReceived")).toString(),
                 QStringLiteral("2024-05-06T14:30:15.25"));
        QCOMPARE(row.value(QStringLiteral("TransferType")).toInt(), 4);
        QCOMPARE(row.value(QStringLiteral("Notes")), QJsonValue(QStringLiteral("")));
        QCOMPARE(row.value(QStringLiteral("SupplierMobilePhone")), QJsonValue(QJsonValue::Null));
        QCOMPARE(row.value(QStringLiteral("SupplierContactName")).toString(), QStringLiteral("Zoë Ní Bhriain"));
        QCOMPARE(row.value(QStringLiteral("SupplierAddress")).toString(), QStringLiteral("5 O'Connell St"));
        QCOMPARE(row.value(QStringLiteral("IgnoreRemoved")), QJsonValue(true));
    }

    // With no lines, every joined column is bound as empty text and not as NULL.
    void invoiceWithoutLinesBindsEmptyTexts()
    {
        std::unique_ptr<IntegrationInvoiceItem> item(invoice(QStringLiteral("INV-2"), {}));
        const Answer answer = queue(QList<IntegrationInvoiceItem *>{item.get()},
                                    &Database::addIntegrationInvoiceItem);
        QVERIFY(answer.ok);
        const QJsonObject row = server.recordedInvoices().at(0).toObject();
        for (const char *key : {"ProductTPPs", "IncomingProductNames", "MatchNames", "Quantities", "S8"})
            QCOMPARE(row.value(QLatin1String(key)), QJsonValue(QStringLiteral("")));
    }

    // The server going away mid-batch: what was sent before is queued, the
    // rest comes back failed, never as queued.
    void serverStoppedMidBatch()
    {
        // The third record, PAUSE, makes the server report pauseSeen. This lets the test stop it
        // after M1 and M2 have been stored.
        std::vector<std::unique_ptr<IntegrationItem>> owned;
        QList<IntegrationItem *> batch;
        for (const QString &id : {QStringLiteral("M1"), QStringLiteral("M2"), QStringLiteral("PAUSE"),
                                  QStringLiteral("M4"), QStringLiteral("M5")}) {
            owned.emplace_back(script(id));
            batch << owned.back().get();
        }
        // Uses startQueue and not queue because the test must stop the server while the job is
        // still running.
        const auto answer = startQueue(batch, &Database::addIntegrationItem, false);
        QTRY_VERIFY_WITH_TIMEOUT(server.pauseSeen(), 60000);
        QVERIFY(server.stopServer());
        QTRY_VERIFY_WITH_TIMEOUT(answer->done, 120000);
        // Restarted so that the following tests have a server again.
        QVERIFY(server.startServer());

        QCOMPARE(answer->results.size(), 5);
        QVERIFY(Database::wasQueued(answer->results[0]));
        QVERIFY(Database::wasQueued(answer->results[1]));
        for (int i = 2; i < 5; ++i) {
            QVERIFY2(!Database::wasQueued(answer->results[i]), qPrintable(QString::number(i)));
            // Cut off, not refused: the record says nothing about itself.
            QVERIFY2(!Database::wasRefused(answer->results[i]), qPrintable(QString::number(i)));
            QCOMPARE(answer->results[i].value(QStringLiteral("responseID")).toInt(), 0);
            QVERIFY(!answer->results[i].value(QStringLiteral("responseMessage")).toString().isEmpty());
        }
        // Only the two records sent before the stop were recorded.
        QCOMPARE(server.recordedScripts().size(), 2);
    }

    void connectionFailureIsNotAnEmptySuccess()
    {
        // Port 1 is expected to refuse connections. The real port is restored before any check, so
        // a failing QVERIFY, which returns early, cannot leave later tests pointed at port 1.
        db->setPort(QStringLiteral("1"));
        std::unique_ptr<IntegrationItem> item(script(QStringLiteral("C1")));
        const Answer answer = queue(QList<IntegrationItem *>{item.get()}, &Database::addIntegrationItem);
        db->setPort(QString::number(server.port()));
        QVERIFY(!answer.ok);
        QVERIFY(answer.results.isEmpty());
    }

    // Destroying the database while a batch runs: it waits for the record in
    // hand, sends no more, and calls no handler; what the handler held is
    // released once the job is over. The record in hand is held at a gate in
    // the server until stopping has begun. Last: the database goes for good.
    void destroyedWhileABatchRuns()
    {
        // std::exchange leaves the member null, so nothing in the test object touches the pointer
        // after it is deleted.
        Database *doomed = std::exchange(db, nullptr);
        constexpr int gateAt = 40;
        std::vector<std::unique_ptr<IntegrationItem>> owned;
        QList<IntegrationItem *> batch;
        // 3000 records so the batch is still far from finished while the record at index 40, the
        // 41st, is held at the gate.
        for (int i = 0; i < 3000; ++i) {
            owned.emplace_back(script(i == gateAt ? QStringLiteral("GATE") : QStringLiteral("D%1").arg(i)));
            batch << owned.back().get();
        }
        // A stack QObject used as the handler's context; the handler takes only the results.
        QObject context;
        bool called = false;
        // Captured by value to count the handler's copies. A use_count of 2 means the local plus
        // the copy held by the running job.
        auto held = std::make_shared<int>(0);
        doomed->dbAsyncCall(&context, [&called, held](QList<QVariantMap>) { called = true; },
                            &Database::addIntegrationItem, batch, false);
        QTRY_VERIFY_WITH_TIMEOUT(server.gateReached(), 60000);
        QCOMPARE(held.use_count(), 2);
        // The destructor waits for the job, so the gate is opened from aside.
        std::atomic<bool> gateOpened{false};
        // The polling runs on another thread because delete blocks this one until the job ends.
        // The gate opens only after isStopping turns true, so stopping is known to have begun
        // first.
        std::thread opener([&] {
            while (!doomed->isStopping())
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            gateOpened = server.openGate();
        });
        delete doomed;
        opener.join();
        QVERIFY(gateOpened);
        // The job has ended and the handler, never called, is gone with what it held.
        QCOMPARE(held.use_count(), 1);
        // gateAt + 1 = 41: the 40 records before the gate plus the gated one, and none after it.
        QCOMPARE(server.recordedScripts().size(), gateAt + 1);
        // Pending events are processed so that a handler delivered through the event queue would
        // have run before called is checked. The second count confirms that nothing more was sent
        // meanwhile.
        QCoreApplication::processEvents();
        QVERIFY(!called);
        QCOMPARE(server.recordedScripts().size(), gateAt + 1);
    }
};

TAVRIN_TEST_MAIN(TestDatabaseQueue)
#include "test_database_queue.moc"
