/*
 * Drives the crash handler through whole crash reports in one process and checks what it leaves
 * behind: four local report files, the PUT requests a local HTTP server records, and the arguments
 * a shell script receives when the handler restarts the program. Each crash test first writes
 * settings through AppSettings and makes a dump file. It then builds a CrashHandler, calls
 * refreshSettings, and sets the restart program or limits it needs before writeCrashReport. init
 * empties the server's records and replies, the restart record and earlier reports, so every test
 * sees only its own crash. Pure helpers of CrashReportFiles are checked directly through data
 * rows.
 */
#include "crash/crashhandler.h"
#include "crash/crashreportfiles.h"
#include "crash/minidumphandler.h"
#include "log/logger.h"
#include "settings/appsettings.h"

#include "httpserver.h"
#include "testenvironment.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QtTest>

#include <memory>

namespace {

// The expected query of the default blob URL, with its leading '?'; every comparison uses mid(1)
// because QUrl and the recorded raw query both drop that character.
const QString accessSignature = QStringLiteral(
    "?si=Upload&sv=2019-12-12&sr=c&sig=Cs5ByV5bPe%4I5kEx3Vi2ZuKm%6O6DcQq8Ym9UoYw4Iy7Bd%9H");

} // namespace

// Registered so HttpReply can serve as a QTest data column, as uploadsHaveOneBound_data uses it.
Q_DECLARE_METATYPE(HttpReply)

// The report of one crash, written in-process: files, upload requests and
// the restart, against the loopback stand-in of the blob service.
class TestCrashReport : public QObject
{
    Q_OBJECT

private:
    // Records every request it receives and answers from the queued or default replies; its
    // baseUrl is written into the settings so uploads reach it.
    HttpServer server;
    // Created once with the test object as parent; its lines end up in the report's log.txt.
    Logger *logger = nullptr;
    // The shell script the handler runs as its restart program; it writes its arguments to
    // restartRecord.
    QString restartScript;
    QString restartRecord;

    // Clears all stored settings first, so no value from an earlier test leaks into this report.
    // The pharmacy name holds a colon and a slash to exercise name cleaning in the upload folder,
    // and several credential keys are set whose names and values must not reach settings.ini.
    void writeSettings(bool sendReports)
    {
        std::unique_ptr<QSettings> settings(AppSettings::open());
        settings->clear();
        settings->setValue(QStringLiteral("Integration/sendCrashReports"), sendReports);
        settings->setValue(QStringLiteral("Integration/crashReportServiceUrl"), server.baseUrl().toString());
        settings->setValue(QStringLiteral("pharmacyName"), QStringLiteral("Main St: Pharmacy/Annex"));
        settings->setValue(QStringLiteral("ip"), QStringLiteral("127.0.0.1"));
        settings->setValue(QStringLiteral("dbpwd"), QStringLiteral("0A1B2C"));
        settings->setValue(QStringLiteral("Integration/CorumLotsPassword"), QStringLiteral("hunter2"));
        settings->setValue(QStringLiteral("Integration/zApiAccessKey"), QStringLiteral("zkey"));
        settings->setValue(QStringLiteral("Integration/zAuthenticationToken"), QStringLiteral("ztoken"));
        settings->setValue(QStringLiteral("TavrinEXCloud/psswd"), QStringLiteral("cloudpw"));
        settings->setValue(QStringLiteral("TavrinEXCloud/user"), QStringLiteral("someone"));
        settings->setValue(QStringLiteral("Integration/CorumClearConnectAccessId"),
                           QStringLiteral("4B7E2A91-C3D5-4F08-9A6E-1D2C7B5F3E80"));
        // Flushed so the handler's own QSettings, opened separately, reads these values.
        settings->sync();
    }

    // Always the same path, truncated each time; the QFile closes as it leaves scope, so the
    // content is on disk before the handler reads it.
    QString makeDump(const QByteArray &content)
    {
        const QString path = TestEnvironment::home() + QStringLiteral("/tmp/crash.dmp");
        QFile file(path);
        file.open(QIODevice::WriteOnly | QIODevice::Truncate);
        file.write(content);
        return path;
    }

    // Polls for up to 200 × 25 ms = 5 s. The script writes a .part file and renames it, so once
    // the record exists it is complete. The extra 50 ms wait is only a margin. Returns an empty
    // list if no record appeared.
    QStringList waitForRestart()
    {
        QFile record(restartRecord);
        for (int i = 0; i < 200 && !record.exists(); ++i)
            QTest::qWait(25);
        QTest::qWait(50);
        if (!record.open(QIODevice::ReadOnly))
            return {};
        QStringList arguments = QString::fromUtf8(record.readAll()).split(QLatin1Char('\n'));
        // printf ends every argument with a newline, so the split leaves one empty trailing entry;
        // two arguments give three parts.
        arguments.removeLast();
        return arguments;
    }

    // Matches every report written under version 1.13.20, whatever its time or pharmacy, so
    // reportFile can expect exactly one match per suffix.
    static void removeReports()
    {
        QDir folder(Logger::logFolder());
        const QStringList reports = folder.entryList({QStringLiteral("*_v1.13.20_*")}, QDir::Files);
        for (const QString &name : reports)
            folder.remove(name);
    }

    // Local report files are the report name (ending in '_') followed by the suffix; returns an
    // empty string when zero or several files match.
    static QString reportFile(const QString &suffix)
    {
        const QStringList found = QDir(Logger::logFolder()).entryList({QStringLiteral("*_v1.13.20_") + suffix}, QDir::Files);
        return found.size() == 1 ? Logger::logFolder() + QLatin1Char('/') + found.first() : QString();
    }

private slots:
    void initTestCase()
    {
        // Every upload test depends on the server listening; a failed start stops the whole run
        // here.
        QVERIFY(server.start());
        logger = new Logger(false, this);
        restartRecord = TestEnvironment::home() + QStringLiteral("/tmp/restart-arguments.txt");
        restartScript = TestEnvironment::home() + QStringLiteral("/tmp/restart.sh");
        QFile script(restartScript);
        QVERIFY(script.open(QIODevice::WriteOnly));
        // The script prints each argument on its own line into a .part file and then moves it into
        // place, so waitForRestart never reads a half-written record.
        script.write("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + restartRecord.toUtf8() + ".part'\nmv '"
                     + restartRecord.toUtf8() + ".part' '" + restartRecord.toUtf8() + "'\n");
        script.close();
        script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        // Fixed at 42 so state.json's dbVersion can be compared exactly.
        CrashHandler::setDatabaseVersionProvider([] { return 42; });
    }

    void init()
    {
        server.clearRequests();
        server.clearReplies();
        // 201 is the created status the handler must see as a successful upload; tests that need
        // failures replace it.
        server.setDefaultReply(HttpReply::text("", 201));
        // Removing the record stops waitForRestart from reading a previous test's restart.
        QFile::remove(restartRecord);
        removeReports();
    }

    void reportName_data()
    {
        QTest::addColumn<QString>("pharmacy");
        QTest::addColumn<QString>("expected");
        // The rows show the cleaning: spaces, slashes, backslashes, dots, query characters and
        // non-ASCII letters are dropped, and ": " becomes a single '-'. For example, "Main St:
        // Pharmacy/Annex" gives "MainSt-PharmacyAnnex". An empty name leaves two adjacent
        // underscores.
        QTest::newRow("spaces") << "Main St Pharmacy" << "2024-02-01T09-03-05_MainStPharmacy_v1.13.20_";
        QTest::newRow("colon") << "Main: St" << "2024-02-01T09-03-05_Main-St_v1.13.20_";
        QTest::newRow("path") << "../../etc/x\\y" << "2024-02-01T09-03-05_etcxy_v1.13.20_";
        QTest::newRow("query") << "A?b=1&c#d%2F" << "2024-02-01T09-03-05_Ab1cd2F_v1.13.20_";
        QTest::newRow("accents") << "Caf\u00e9 R\u00fcdiger's" << "2024-02-01T09-03-05_CafRdigers_v1.13.20_";
        QTest::newRow("empty") << "" << "2024-02-01T09-03-05__v1.13.20_";
    }

    void reportName()
    {
        QFETCH(QString, pharmacy);
        QFETCH(QString, expected);
        const QDateTime crash(QDate(2024, 2, 1), QTime(9, 3, 5));
        QCOMPARE(CrashReportFiles::reportName(crash, pharmacy, QStringLiteral("1.13.20")), expected);
    }

    void secretKeys_data()
    {
        QTest::addColumn<QString>("key");
        QTest::addColumn<bool>("secret");
        // Keys count as secret by words such as password, key, token, signature, user, id or iv;
        // paths, URLs, names and dates stay readable.
        QTest::newRow("dbpwd") << "dbpwd" << true;
        QTest::newRow("partner password") << "Integration/CorumClearPassword" << true;
        QTest::newRow("cloud psswd") << "TavrinEXCloud/psswd" << true;
        QTest::newRow("cloud key") << "TavrinEXCloud/key" << true;
        QTest::newRow("api key") << "Integration/FredNxtOfficeApiKey" << true;
        QTest::newRow("access key") << "Integration/zApiAccessKey" << true;
        QTest::newRow("token") << "Integration/zAuthenticationToken" << true;
        QTest::newRow("bearer") << "Integration/CompoundDirectApiBearerToken" << true;
        QTest::newRow("signature") << "Integration/crashReportAccessSignature" << true;
        // A login's user name and an access id are credentials as much as its password.
        QTest::newRow("cloud user") << "TavrinEXCloud/user" << true;
        QTest::newRow("database login") << "uid" << true;
        QTest::newRow("service user") << "Integration/minfosServiceUser" << true;
        QTest::newRow("user name") << "Integration/PosWorksHallUsername" << true;
        QTest::newRow("access id") << "Integration/CorumClearConnectAccessId" << true;
        QTest::newRow("cipher iv") << "Integration/cipherIv" << true;
        QTest::newRow("path") << "Integration/fredApiPath" << false;
        QTest::newRow("address") << "Integration/minfosUrlString" << false;
        QTest::newRow("database name") << "dbName" << false;
        QTest::newRow("pharmacy") << "pharmacyName" << false;
        QTest::newRow("epoch") << "Integration/epochDate" << false;
    }

    void secretKeys()
    {
        QFETCH(QString, key);
        QFETCH(bool, secret);
        QCOMPARE(CrashReportFiles::isSecretKey(key), secret);
    }

    void defaultBlobUrl()
    {
        std::unique_ptr<QSettings> settings(AppSettings::open());
        // Cleared and synced so refreshSettings falls back to the built-in account and signature.
        settings->clear();
        settings->sync();
        CrashHandler handler;
        handler.refreshSettings();
        const QUrl url = handler.blobUrl(QStringLiteral("N/dump.dmp"));
        QCOMPARE(url.scheme(), QStringLiteral("https"));
        QCOMPARE(url.host(), QStringLiteral("tavrincrashreports.blob.core.windows.net"));
        QCOMPARE(url.path(), QStringLiteral("/tavrin-integration-reports/N/dump.dmp"));
        // A "%" that starts no escape is itself escaped on the wire; decoded,
        // the query is the access signature unchanged.
        QCOMPARE(QUrl::fromPercentEncoding(url.query(QUrl::FullyEncoded).toLatin1()), accessSignature.mid(1));

        // Written after the first refresh, so the next check shows the handler still using the
        // values it read earlier.
        settings->setValue(QStringLiteral("Integration/crashReportAccountName"), QStringLiteral("otheraccount"));
        settings->setValue(QStringLiteral("Integration/crashReportAccessSignature"), QStringLiteral("?sv=1&sig=abc"));
        settings->sync();
        // Taken when they change, never read at crash time.
        QCOMPARE(handler.blobUrl(QStringLiteral("N/log.txt")).host(), QStringLiteral("tavrincrashreports.blob.core.windows.net"));
        handler.refreshSettings();
        const QUrl configured = handler.blobUrl(QStringLiteral("N/log.txt"));
        // A configured signature replaces the default query whole; the container path stays the
        // same.
        QCOMPARE(configured.toString(), QStringLiteral("https://otheraccount.blob.core.windows.net/tavrin-integration-reports/N/log.txt?sv=1&sig=abc"));
    }

    void uploadsFourFilesAndRestarts()
    {
        writeSettings(true);
        logger->write(QStringLiteral("a line before the crash"));
        const QByteArray dumpContent("Tavrin Integration crash dump\nsignal: 11 SIGSEGV\n");
        QFile dump(makeDump(dumpContent));

        CrashHandler handler;
        handler.refreshSettings();
        handler.setRestartProgram(restartScript);
        handler.setApplicationState(Qt::ApplicationActive);
        // true here means all four uploads succeeded.
        QVERIFY(handler.writeCrashReport(dump));

        const QList<HttpRequest> requests = server.requests();
        QCOMPARE(requests.size(), 4);
        const QRegularExpression folderPattern(QStringLiteral(
            "^/tavrin-integration-reports/\\d{4}-\\d\\d-\\d\\dT\\d\\d-\\d\\d-\\d\\d_MainSt-PharmacyAnnex_v1\\.13\\.20/"));
        const QStringList files{QStringLiteral("dump.dmp"), QStringLiteral("state.json"), QStringLiteral("log.txt"),
                                QStringLiteral("settings.ini")};
        // The order is fixed: dump, state, log, settings. Each is a block-blob PUT carrying the
        // same signature, and its body must equal the local file byte for byte.
        for (int i = 0; i < 4; ++i) {
            const HttpRequest &request = requests.at(i);
            QCOMPARE(request.method, QByteArray("PUT"));
            const QString path = QString::fromLatin1(request.path);
            QVERIFY2(folderPattern.match(path).hasMatch(), qPrintable(path));
            QVERIFY(path.endsWith(QLatin1Char('/') + files.at(i)));
            QCOMPARE(QUrl::fromPercentEncoding(request.rawQuery), accessSignature.mid(1));
            QCOMPARE(request.header("x-ms-version"), QByteArray("2019-02-02"));
            QCOMPARE(request.header("x-ms-blob-type"), QByteArray("BlockBlob"));
            QCOMPARE(request.header("Content-Length").toInt(), request.body.size());
            QCOMPARE(request.body, [&] {
                QFile local(reportFile(files.at(i)));
                local.open(QIODevice::ReadOnly);
                return local.readAll();
            }());
        }

        QCOMPARE(requests.at(0).body, dumpContent);
        // The handler deletes the original dump once it has been copied into the report.
        QVERIFY(!QFile::exists(dump.fileName()));

        const QJsonObject state = QJsonDocument::fromJson(requests.at(1).body).object();
        QCOMPARE(state.value(QStringLiteral("appVersion")).toString(), QStringLiteral("1.13.20"));
        QCOMPARE(state.value(QStringLiteral("dbVersion")).toInt(), 42);
        // The start time travels as Qt::TextDate text, the same form used for the restart
        // argument.
        QCOMPARE(state.value(QStringLiteral("appStartDateTime")).toString(), handler.startTime().toString(Qt::TextDate));
        QVERIFY(QDateTime::fromString(state.value(QStringLiteral("crashDateTime")).toString(), Qt::TextDate).isValid());

        QVERIFY(requests.at(2).body.contains("a line before the crash"));

        const QByteArray settingsBody = requests.at(3).body;
        QVERIFY(settingsBody.contains("pharmacyName="));
        QVERIFY(settingsBody.contains("ip=127.0.0.1"));
        // Key names such as "dbpwd" and "Password" are checked too, so secret entries must be
        // dropped whole, not just blanked; "4B7E2A91" is the start of the access id.
        for (const char *secret : {"0A1B2C", "hunter2", "zkey", "ztoken", "cloudpw", "dbpwd", "Password", "psswd",
                                   "someone", "4B7E2A91"})
            QVERIFY2(!settingsBody.contains(secret), secret);

        // ApplicationActive adds no "-minimized", so exactly two arguments are expected.
        QCOMPARE(waitForRestart(),
                 (QStringList{QStringLiteral("-restartFromCrash"), handler.startTime().toString(Qt::TextDate)}));
    }

    void failedUploadEndsTheChain_data()
    {
        QTest::addColumn<int>("failAt");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<QByteArray>("lastFile");
        QTest::newRow("dump refused") << 0 << false << QByteArray("dump.dmp");
        QTest::newRow("state refused") << 1 << false << QByteArray("state.json");
        // A silent reply never answers; the 500 ms upload timeout set below is what ends that
        // upload.
        QTest::newRow("log never answered") << 2 << true << QByteArray("log.txt");
        QTest::newRow("settings refused") << 3 << false << QByteArray("settings.ini");
    }

    void failedUploadEndsTheChain()
    {
        QFETCH(int, failAt);
        QFETCH(bool, silent);
        QFETCH(QByteArray, lastFile);
        writeSettings(true);
        QFile dump(makeDump("dump"));

        HttpReply failure = HttpReply::text("<Error><Code>AuthenticationFailed</Code></Error>", 403);
        failure.contentType = "application/xml";
        failure.silent = silent;
        QList<HttpReply> replies;
        // failAt successes come before the failure. For failAt = 2: state and dump succeed, the
        // log fails, and exactly 3 requests arrive, none for settings.
        for (int i = 0; i < failAt; ++i)
            replies << HttpReply::text("", 201);
        replies << failure;
        server.setDefaultReplies(replies);

        CrashHandler handler;
        handler.refreshSettings();
        handler.setRestartProgram(restartScript);
        handler.setUploadTimeout(500);
        QVERIFY(!handler.writeCrashReport(dump));
        QCOMPARE(server.requestCount(), failAt + 1);
        QVERIFY(server.requests().last().path.endsWith("/" + lastFile));
        // Local files are written before any upload, so a refused upload still leaves all four on
        // disk.
        for (const char *suffix : {"dump.dmp", "state.json", "log.txt", "settings.ini"})
            QVERIFY2(!reportFile(QLatin1String(suffix)).isEmpty(), suffix);
        QCOMPARE(waitForRestart().value(0), QStringLiteral("-restartFromCrash"));
    }

    // The uploads together have one bound: a service that trickles, or
    // answers each file slowly enough that the four take longer than the
    // bound, ends the chain there. The new copy is started all the same.
    void uploadsHaveOneBound_data()
    {
        QTest::addColumn<HttpReply>("reply");
        QTest::addColumn<int>("limitMs");
        HttpReply trickle = HttpReply::trickle(1000, "", 1);
        // Announces a far larger body than the reply delivers, so the answer never completes
        // within the 2000 ms bound.
        trickle.announcedLength = 1000000;
        trickle.status = 201;
        QTest::newRow("a trickle") << trickle << 2000;
        // Each answer alone is well inside the bound; the four are not.
        HttpReply slow = HttpReply::text("", 201);
        slow.delayMs = 1500;
        // At 1500 ms each, two answers take 3000 ms and a third would end at 4500 ms, past the
        // 4000 ms bound, so fewer than four requests are expected.
        QTest::newRow("slow answers adding up") << slow << 4000;
    }

    void uploadsHaveOneBound()
    {
        QFETCH(HttpReply, reply);
        QFETCH(int, limitMs);
        writeSettings(true);
        server.setDefaultReply(reply);
        QFile dump(makeDump("dump"));

        CrashHandler handler;
        handler.refreshSettings();
        handler.setRestartProgram(restartScript);
        handler.setUploadLimit(limitMs);
        QElapsedTimer elapsed;
        elapsed.start();
        QVERIFY(!handler.writeCrashReport(dump));
        // The 20 s margin only guards against a hang; it does not measure the bound tightly.
        QVERIFY2(elapsed.elapsed() < limitMs + 20000, qPrintable(QString::number(elapsed.elapsed())));
        QVERIFY(server.requestCount() < 4);
        QFile log(reportFile(QStringLiteral("log.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The give-up reason is added to the local log copy after the uploads stop.
        QVERIFY(log.readAll().contains("Crash report: Debug: uploads given up: not done within "));
        QCOMPARE(waitForRestart().value(0), QStringLiteral("-restartFromCrash"));
    }

    // A copy that crashed within 10 s of its start is not started again,
    // even when its report took so long that the new copy would run: it
    // would crash again at once, and again.
    void earlyCrashNotRestartedLate_data()
    {
        QTest::addColumn<int>("startedSecondsAgo");
        QTest::addColumn<int>("crashedSecondsAgo");
        QTest::addColumn<bool>("restarted");
        // Times are seconds before now. Row 1 crashed 2 s after start and is reported at once. Row
        // 2 crashed 8 s after start, but 12 s have passed since then. Row 3 crashed 59 s after
        // start.
        QTest::newRow("early crash, reported at once") << 3 << 1 << true;
        QTest::newRow("early crash, reported after 10 s") << 12 << 4 << false;
        QTest::newRow("late crash, reported at once") << 60 << 1 << true;
    }

    void earlyCrashNotRestartedLate()
    {
        QFETCH(int, startedSecondsAgo);
        QFETCH(int, crashedSecondsAgo);
        QFETCH(bool, restarted);
        writeSettings(false);
        const QDateTime now = QDateTime::currentDateTime();
        HandedOverCrash crash;
        crash.dumpPath = makeDump("dump");
        crash.startTime = now.addSecs(-startedSecondsAgo);
        crash.crashTime = now.addSecs(-crashedSecondsAgo);
        crash.applicationState = Qt::ApplicationActive;
        QFile dump(crash.dumpPath);
        // Built from a handed-over crash, so its start and crash times come from the struct and
        // not from this process.
        CrashHandler handler(crash);
        handler.refreshSettings();
        handler.setRestartProgram(restartScript);
        handler.writeCrashReport(dump);

        QFile log(reportFile(QStringLiteral("log.txt")));
        QVERIFY(log.open(QIODevice::ReadOnly));
        // The local log records why no restart happened; when restarted is true, that line must be
        // absent.
        QCOMPARE(!log.readAll().contains("not restarted: the agent crashed within 10 s of its start"), restarted);
        if (restarted)
            QCOMPARE(waitForRestart(), (QStringList{QStringLiteral("-restartFromCrash"), crash.startTime.toString(Qt::TextDate)}));
        else
            QVERIFY(!QFile::exists(restartRecord));
    }

    void uploadsOffWritesFilesAndRestarts()
    {
        writeSettings(false);
        QFile dump(makeDump("dump"));
        CrashHandler handler;
        handler.refreshSettings();
        handler.setRestartProgram(restartScript);
        handler.setApplicationState(Qt::ApplicationInactive);
        // With uploads off, writeCrashReport reports false even though every file and the restart
        // still happen.
        QVERIFY(!handler.writeCrashReport(dump));
        // Gives any stray upload time to reach the server before the count is checked.
        QTest::qWait(100);
        QCOMPARE(server.requestCount(), 0);
        for (const char *suffix : {"dump.dmp", "state.json", "log.txt", "settings.ini"}) {
            QVERIFY2(!reportFile(QLatin1String(suffix)).isEmpty(), suffix);
            // The user's alone (0600): the settings copy still holds addresses and names.
            QCOMPARE(int(QFileInfo(reportFile(QLatin1String(suffix))).permissions() & 0x7077), 0x6000);
        }
        // ApplicationInactive adds "-minimized" after the start time.
        QCOMPARE(waitForRestart(), (QStringList{QStringLiteral("-restartFromCrash"),
                                                handler.startTime().toString(Qt::TextDate),
                                                QStringLiteral("-minimized")}));
    }

    void restartArguments_data()
    {
        QTest::addColumn<Qt::ApplicationState>("state");
        QTest::addColumn<bool>("minimized");
        QTest::newRow("active") << Qt::ApplicationActive << false;
        // Only the inactive state asks for a minimized restart; hidden and suspended states start
        // the program normally.
        QTest::newRow("inactive") << Qt::ApplicationInactive << true;
        QTest::newRow("hidden") << Qt::ApplicationHidden << false;
        QTest::newRow("suspended") << Qt::ApplicationSuspended << false;
    }

    void restartArguments()
    {
        QFETCH(Qt::ApplicationState, state);
        QFETCH(bool, minimized);
        CrashHandler handler;
        handler.refreshSettings();
        handler.setApplicationState(state);
        const QStringList arguments = handler.restartArguments();
        QCOMPARE(arguments.value(0), QStringLiteral("-restartFromCrash"));
        // TextDate has no milliseconds, so the start time is compared with its milliseconds
        // removed; 09:03:05.250 must parse back as 09:03:05.000.
        QCOMPARE(QDateTime::fromString(arguments.value(1), Qt::TextDate), handler.startTime().addMSecs(-handler.startTime().time().msec()));
        QCOMPARE(arguments.contains(QStringLiteral("-minimized")), minimized);
    }
};

TAVRIN_TEST_CORE_MAIN(TestCrashReport)
#include "test_crashreport.moc"
