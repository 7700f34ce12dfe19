/*
 * Tests the buffer-file writer of IntegrationApi through FakeIntegration, following the order a
 * writer uses: resetBufferFile, then appends of objects, arrays or pages of array text, then
 * finishBufferFile or abandonBufferFile. The tests check the exact bytes on disk and that they
 * parse as one JSON array. They also check which signals announce the result: writeToFileComplete
 * with seven values, or writeToFileFailed and dataExtractionFailed with those seven values plus a
 * reason. Finishing without a reset, finishing twice, an append to a stale file, a failed write
 * and an abandoned file all have to end as failures. All tests share one temporary folder, so each
 * test either uses its own file names or clears the file first.
 */
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include "fakeintegration.h"
#include "filesizelimit.h"
#include "testenvironment.h"

namespace {

// Returns "<missing>" when the file cannot be opened, so an absent file never compares equal to
// empty content; failedFileIsReportedNotAnnounced uses the same text as its default.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QJsonObject object(const char *key, const QJsonValue &value)
{
    return QJsonObject{{QLatin1String(key), value}};
}

// The closing step of a writer that ends with an array: cover the leftover
// "]" and line break so that the finish writes "]" over the second blank.
void coverArrayTail(QFile &file)
{
    // Steps back one byte from the current position and writes two spaces, overwriting that byte
    // and adding one more.
    file.seek(file.pos() - 1);
    file.write("  ");
}

} // namespace

class TestBufferFile : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Qt Test runs every test on one instance of this object, so every test shares this one
    // temporary folder.
    QString path(const char *name) const { return dir.filePath(QLatin1String(name)); }

private slots:
    void writesTheExactBytes_data()
    {
        // o: object, a: array, e: empty array, c: cover the array's tail, x: close the file
        QTest::addColumn<QByteArray>("steps");
        QTest::addColumn<QByteArray>("expected");
        // Each expected value is the complete file content after the finish; with nothing appended
        // it is just "[]".
        QTest::newRow("nothing appended") << QByteArray("") << QByteArray("[]");
        QTest::newRow("one object") << QByteArray("o")
                                    << QByteArray("[{\n    \"id\": 1\n}\n]");
        // The first object follows "[" directly; each later one is preceded by a comma, and every
        // object ends with a line break.
        QTest::newRow("two objects")
            << QByteArray("oo") << QByteArray("[{\n    \"id\": 1\n}\n,{\n    \"id\": 2\n}\n]");
        QTest::newRow("array of two, closed")
            << QByteArray("ac")
            << QByteArray("[ \n    {\n        \"id\": 1\n    },\n    {\n        \"id\": 2\n    } ]\n");
        // An empty array adds no elements, so only the covered tail is left between the brackets.
        QTest::newRow("empty array, closed") << QByteArray("ec") << QByteArray("[  ]\n");
        QTest::newRow("object then array, closed")
            << QByteArray("oac")
            << QByteArray("[{\n    \"id\": 1\n}\n, \n    {\n        \"id\": 1\n    },\n"
                          "    {\n        \"id\": 2\n    } ]\n");
        QTest::newRow("array then object")
            << QByteArray("ao")
            << QByteArray("[ \n    {\n        \"id\": 1\n    },\n    {\n        \"id\": 2\n    },"
                          "{\n    \"id\": 1\n}\n]");
        // A file reopened after an object must still overwrite in place, not append.
        QTest::newRow("closed after an object")
            << QByteArray("oxac")
            << QByteArray("[{\n    \"id\": 1\n}\n, \n    {\n        \"id\": 1\n    },\n"
                          "    {\n        \"id\": 2\n    } ]\n");
    }
    void writesTheExactBytes()
    {
        QFETCH(QByteArray, steps);
        QFETCH(QByteArray, expected);
        // Every row uses a new FakeIntegration but the same file name, so each row relies on
        // resetBufferFile to start from nothing.
        FakeIntegration api;
        QFile file(path("fake_initialBufferScript.json"));
        QFile zip(path("fake_initialBufferScript.gzip"));
        QVERIFY(api.resetBufferFile(&file));
        const QJsonArray two{object("id", 1), object("id", 2)};
        // Counts objects so that "oo" writes ids 1 and 2, while every array step always writes ids
        // 1 and 2.
        int objects = 0;
        for (char step : steps) {
            switch (step) {
            case 'o': QVERIFY(api.appendJsonObjectToBufferFile(object("id", ++objects), &file)); break;
            case 'a': QVERIFY(api.appendJsonArrayToBufferFile(two, &file)); break;
            case 'e': QVERIFY(api.appendJsonArrayToBufferFile(QJsonArray(), &file)); break;
            case 'c': coverArrayTail(file); break;
            case 'x': file.close(); break;
            }
        }
        // The finish must close the file, which is checked before its bytes are read.
        QVERIFY(api.finishBufferFile("script", QDateTime(), false, &file, &zip, "t"));
        QVERIFY(!file.isOpen());
        QCOMPARE(readAll(file.fileName()), expected);

        // The expected bytes of each row must themselves parse as a JSON array, so no row can
        // expect broken JSON.
        QJsonParseError error;
        const QJsonDocument parsed = QJsonDocument::fromJson(expected, &error);
        QCOMPARE(error.error, QJsonParseError::NoError);
        QVERIFY(parsed.isArray());
    }

    // A page of array text is copied as its bytes, without its outer
    // brackets; what is not an array fails the file instead of breaking it.
    void appendsPagesOfArrayText_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("appended");
        QTest::addColumn<QByteArray>("file"); // after one page and the finish
        QTest::newRow("[]") << QByteArray("[]") << true << QByteArray("[]");
        // White space left between the brackets is dropped, so this page still finishes as "[]".
        QTest::newRow("[ ]") << QByteArray("[ \n]") << true << QByteArray("[]");
        QTest::newRow("one object") << QByteArray("[{\"id\":1}]") << true << QByteArray("[{\"id\":1}]");
        QTest::newRow("two objects and a line feed")
            << QByteArray("[{\"id\":1},{\"id\":2}]\n") << true << QByteArray("[{\"id\":1},{\"id\":2}]");
        // White space outside the brackets is dropped, while the "]" inside the string value is
        // kept, so the page is not cut at the first "]" it contains.
        QTest::newRow("white space around") << QByteArray(" \r\n[ {\"a\":\"]\"} ]\t") << true
                                           << QByteArray("[ {\"a\":\"]\"} ]");
        QTest::newRow("an object") << QByteArray("{}") << false << QByteArray();
        QTest::newRow("an HTML page") << QByteArray("<html><body>Service Unavailable</body></html>") << false << QByteArray();
        QTest::newRow("empty") << QByteArray("") << false << QByteArray();
        QTest::newRow("a lone bracket") << QByteArray("]") << false << QByteArray();
    }
    void appendsPagesOfArrayText()
    {
        QFETCH(QByteArray, page);
        QFETCH(bool, appended);
        QFETCH(QByteArray, file);
        FakeIntegration api;
        QFile buffer(path("fake_initialBufferOrders.json"));
        QFile zip(path("fake_initialBufferOrders.gzip"));
        QSignalSpy complete(&api, &IntegrationApi::writeToFileComplete);
        QSignalSpy failed(&api, &IntegrationApi::writeToFileFailed);
        QVERIFY(api.resetBufferFile(&buffer));
        // When the append fails, the finish is expected to fail as well, so a refused page fails
        // the whole file.
        QCOMPARE(api.appendJsonArrayTextToBufferFile(page, &buffer), appended);
        QCOMPARE(api.finishBufferFile(QStringLiteral("orders"), QDateTime(), false, &buffer, &zip, QString()), appended);
        QCOMPARE(complete.count(), appended ? 1 : 0);
        QCOMPARE(failed.count(), appended ? 0 : 1);
        if (appended)
            QCOMPARE(readAll(buffer.fileName()), file);
        else
            QCOMPARE(failed.first().at(7).toString(), QStringLiteral("Invalid page"));
    }

    void pagesJoinIntoOneArray()
    {
        FakeIntegration api;
        QFile buffer(path("fake_initialBufferReceipts.json"));
        QFile zip(path("fake_initialBufferReceipts.gzip"));
        QVERIFY(api.resetBufferFile(&buffer));
        // The three pages include an empty one; the result must still be a single array of three
        // objects with no stray comma.
        for (const QByteArray &page : {QByteArray("[{\"w\":1},{\"w\":1}]"), QByteArray("[]"), QByteArray("[{\"w\":3}]\n")})
            QVERIFY(api.appendJsonArrayTextToBufferFile(page, &buffer));
        QVERIFY(api.finishBufferFile(QStringLiteral("receipts"), QDateTime(), false, &buffer, &zip, QString()));
        const QJsonDocument document = QJsonDocument::fromJson(readAll(buffer.fileName()));
        QCOMPARE(document.array(), (QJsonArray{object("w", 1), object("w", 1), object("w", 3)}));
        // Empty brackets with white space around them count as empty; "[1]" and the empty string
        // do not.
        QVERIFY(IntegrationApi::isEmptyJsonArrayText(" [ ]\n"));
        QVERIFY(!IntegrationApi::isEmptyJsonArrayText("[1]"));
        QVERIFY(!IntegrationApi::isEmptyJsonArrayText(""));
    }

    void nestedAndNonAsciiObjectsKeepTheirContent()
    {
        FakeIntegration api;
        QFile file(path("fake_initialBufferPatient.json"));
        QFile zip(path("fake_initialBufferPatient.gzip"));
        // Non-ASCII text, an empty string and a nested object, each of which must come back
        // unchanged.
        const QJsonObject patient{{"NAME", QStringLiteral("Zoë Ōtsuka 李")},
                                  {"EMPTY", ""},
                                  {"ADDRESS", QJsonObject{{"CITY", "Wagga Wagga"}}}};
        QVERIFY(api.resetBufferFile(&file));
        QVERIFY(api.appendJsonObjectToBufferFile(patient, &file));
        QVERIFY(api.appendJsonArrayToBufferFile(QJsonArray{patient, patient}, &file));
        coverArrayTail(file);
        QVERIFY(api.finishBufferFile("patient", QDateTime(), true, &file, &zip, "t"));

        const QByteArray bytes = readAll(file.fileName());
        // The file must not start with a UTF-8 byte order mark.
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        // The nested object is indented by four spaces and its contents by eight.
        QVERIFY(bytes.contains("    \"ADDRESS\": {\n        \"CITY\": \"Wagga Wagga\"\n    },\n"));
        const QJsonArray parsed = QJsonDocument::fromJson(bytes).array();
        // One object plus the two array elements gives 3 entries, each equal to the input.
        QCOMPARE(parsed.size(), 3);
        for (const QJsonValue &value : parsed)
            QCOMPARE(value.toObject(), patient);
    }

    void resetStartsFromAnEmptyFile()
    {
        FakeIntegration api;
        QFile file(path("fake_initialBufferLeftover.json"));
        QFile zip(path("fake_initialBufferLeftover.gzip"));
        {
            // Leaves a half-written file, as an interrupted run would; the inner scope closes it
            // before the reset.
            QFile old(file.fileName());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("[{\n    \"old\": true\n}\n,{\n    \"half");
        }
        QTest::ignoreMessage(QtDebugMsg, "IntegrationApi::resetBufferFile  : Removed buffer file");
        QVERIFY(api.resetBufferFile(&file));
        QVERIFY(api.appendJsonObjectToBufferFile(object("new", true), &file));
        QVERIFY(api.finishBufferFile("script", QDateTime(), false, &file, &zip, "t"));
        // Only the new object remains, so none of the old bytes survive the reset.
        QCOMPARE(readAll(file.fileName()), QByteArray("[{\n    \"new\": true\n}\n]"));
    }

    void completeFileIsAnnouncedWithItsSevenValues()
    {
        FakeIntegration api;
        QFile file(path("fake_initialBufferStats.json"));
        QFile zip(path("fake_initialBufferStats.gzip"));
        QSignalSpy complete(&api, &IntegrationApi::writeToFileComplete);
        QSignalSpy failed(&api, &IntegrationApi::writeToFileFailed);
        const QDateTime stamp(QDate(2025, 6, 30), QTime(23, 59, 59, 999));
        QVERIFY(api.resetBufferFile(&file));
        QVERIFY(api.finishBufferFile("stats", stamp, true, &file, &zip, "tok"));
        QCOMPARE(failed.count(), 0);
        QCOMPARE(complete.count(), 1);
        // The seven values, in order: buffer path, zip path, stamp, flag, kind, the integration's
        // dispensingName ("fake" from FakeIntegration), and the last string passed to the finish.
        const QVariantList expected{file.fileName(), zip.fileName(), stamp, true,
                                    QStringLiteral("stats"), QStringLiteral("fake"),
                                    QStringLiteral("tok")};
        QCOMPARE(complete.first(), expected);
    }

    // A file that could not be written whole must never reach compression
    // and upload as if it were a complete extraction.
    void failedFileIsReportedNotAnnounced_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("reset cannot open") << "unopenable";
        QTest::newRow("finish without reset (stale file)") << "stale";
        QTest::newRow("finished twice") << "twice";
        QTest::newRow("write fails") << "full";
        QTest::newRow("abandoned by the writer") << "abandoned";
    }
    void failedFileIsReportedNotAnnounced()
    {
        QFETCH(QString, how);
        FakeIntegration api;
        // The parent folder does not exist, so the reset cannot open the file.
        QFile file(how == "unopenable" ? path("missing-folder/fake_initialBufferScript.json")
                                       : path("fake_initialBufferFailed.json"));
        QFile zip(path("fake_initialBufferFailed.gzip"));
        // Every row uses the same file name in the shared folder, so removing it keeps one row's
        // file from leaking into the next.
        file.remove();
        QSignalSpy complete(&api, &IntegrationApi::writeToFileComplete);
        QSignalSpy failed(&api, &IntegrationApi::writeToFileFailed);
        QSignalSpy extractionFailed(&api, &IntegrationApi::dataExtractionFailed);
        QByteArray leftBehind = "<missing>";

        if (how == "unopenable") {
            QTest::ignoreMessage(QtDebugMsg,
                                 qPrintable("Error opening buffer file \"" + file.fileName() + "\""));
            // After a failed reset, appends to the same file fail too.
            QVERIFY(!api.resetBufferFile(&file));
            QVERIFY(!api.appendJsonObjectToBufferFile(object("id", 1), &file));
        } else if (how == "stale") {
            // Writes a file that this api never reset, so the append must refuse it and leave its
            // bytes as they are.
            QFile old(file.fileName());
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("[{\"id\": 0},");
            old.close();
            leftBehind = "[{\"id\": 0},";
            QVERIFY(!api.appendJsonObjectToBufferFile(object("id", 1), &file));
        } else if (how == "twice") {
            // The first finish succeeds and is counted; the spy is then cleared so that only the
            // second finish, which must fail, is checked below.
            QVERIFY(api.resetBufferFile(&file));
            QVERIFY(api.finishBufferFile("script", QDateTime(), false, &file, &zip, "t"));
            QCOMPARE(complete.count(), 1);
            complete.clear();
            leftBehind = "[]";
        } else if (how == "full") {
            QVERIFY(api.resetBufferFile(&file));
            // With this limit of 64 * 1024 = 65536 bytes in scope, 200 rows of more than 1000
            // bytes each cannot all be written, so the loop must stop on a failed append.
            FileSizeLimit limit(64 * 1024);
            const QJsonObject row{{"TEXT", QString(1000, QLatin1Char('x'))}};
            bool ok = true;
            for (int i = 0; i < 200 && ok; ++i)
                ok = api.appendJsonObjectToBufferFile(row, &file);
            QVERIFY(!ok);
            // Once a write has failed, every later append keeps failing.
            QVERIFY(!api.appendJsonObjectToBufferFile(row, &file)); // stays failed
            QVERIFY(!api.finishBufferFile("script", QDateTime(), false, &file, &zip, "t"));
        } else if (how == "abandoned") {
            QVERIFY(api.resetBufferFile(&file));
            QVERIFY(api.appendJsonObjectToBufferFile(object("id", 1), &file));
            // Abandons the file with a reason, which becomes the failure text checked at the end.
            api.abandonBufferFile("script", QDateTime(), false, &file, &zip, "t", "query failed");
        }
        // The full and abandoned cases have already ended their file; every other case gets a
        // finish that must fail.
        if (how != "full" && how != "abandoned")
            QVERIFY(!api.finishBufferFile("script", QDateTime(), false, &file, &zip, "t"));

        // Each case ends in exactly one failure, reported on both failure signals, and never in a
        // completion.
        QCOMPARE(complete.count(), 0);
        QCOMPARE(failed.count(), 1);
        QCOMPARE(extractionFailed.count(), 1);
        // The finish call carries a null stamp and a false flag, and the failure repeats them in
        // the same seven positions as a completion.
        QCOMPARE(failed.first().mid(0, 7), (QVariantList{file.fileName(), zip.fileName(),
                                                         QDateTime(), false, "script", "fake",
                                                         "t"}));
        QVERIFY(!failed.first().at(7).toString().isEmpty());
        QCOMPARE(extractionFailed.first(), failed.first());
        QVERIFY(!file.isOpen());
        // A stale file and a file that was already finished keep their bytes unchanged.
        if (how == "stale" || how == "twice")
            QCOMPARE(readAll(file.fileName()), leftBehind); // not touched
        if (how == "abandoned")
            QCOMPARE(failed.first().at(7).toString(), QStringLiteral("query failed"));
    }

    void aFileCanBeWrittenAgainAfterAFailure()
    {
        FakeIntegration api;
        QFile file(path("fake_initialBufferAgain.json"));
        QFile zip(path("fake_initialBufferAgain.gzip"));
        // A finish before any reset fails, but it does not stop a later reset and finish of the
        // same file from succeeding.
        QVERIFY(!api.finishBufferFile("script", QDateTime(), false, &file, &zip, "t"));
        QVERIFY(api.resetBufferFile(&file));
        QVERIFY(api.finishBufferFile("script", QDateTime(), false, &file, &zip, "t"));
        QCOMPARE(readAll(file.fileName()), QByteArray("[]"));
    }

    // Two kinds of one integration may be written at once on pool threads.
    void twoFilesWrittenAtOnceBothComplete()
    {
        FakeIntegration api;
        QSignalSpy complete(&api, &IntegrationApi::writeToFileComplete);
        // ok starts as the result of the reset, and every append runs before ok is checked, so one
        // failure fails the kind without skipping later appends.
        const auto write = [&](const char *kind) {
            QFile file(path(kind) + ".json");
            QFile zip(path(kind) + ".gzip");
            bool ok = api.resetBufferFile(&file);
            for (int i = 0; i < 2000; ++i)
                ok = api.appendJsonObjectToBufferFile(object("id", i), &file) && ok;
            return api.finishBufferFile(kind, QDateTime(), false, &file, &zip, "t") && ok;
        };
        // One api object writes two kinds on pool threads at the same time, each to its own pair
        // of files.
        QFuture<bool> patients = QtConcurrent::run([&] { return write("patient"); });
        QFuture<bool> scripts = QtConcurrent::run([&] { return write("script"); });
        // result() waits for each thread to end before its outcome is checked.
        QVERIFY(patients.result());
        QVERIFY(scripts.result());
        QCOMPARE(complete.count(), 2);
        for (const char *kind : {"patient", "script"})
            QCOMPARE(QJsonDocument::fromJson(readAll(path(kind) + ".json")).array().size(), 2000);
    }
};

TAVRIN_TEST_CORE_MAIN(TestBufferFile)
#include "test_bufferfile.moc"
