/*
 * Drives the DvdClient and CloudClient workers against a local test HTTP server, over plain HTTP
 * and over TLS; for TLS, initTestCase creates and trusts a certificate. Each test registers a
 * canned HttpReply on a route, runs one request through runWorker and checks the resulting
 * Outcome: error code, body, status, headers and saved files. Most data tables add every row once
 * per client through addForBothClients, so the two clients must behave alike. The cases cover
 * content encodings and broken bodies, caps on inflated and plain reply size, where and how
 * attachments are written, time-outs, refused connections and destroying a worker mid-request.
 */
#include "httpserver.h"
#include "openapi/core/gzipcodec.h"
#include "testcertificate.h"
#include "testenvironment.h"
#include "workertesting.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSslSocket>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QtTest>

// How both clients' workers take replies: types and encodings, attachments,
// status codes and the time-out, over plain HTTP and over TLS.
class TestWorkerReplies : public QObject
{
    Q_OBJECT

    HttpServer plain;
    // Started over TLS in initTestCase with the created certificate; server(tls) chooses between
    // it and plain.
    HttpServer secure;
    // Holds the certificate files and the files of savedFileNeverReplacesOne; QTemporaryDir
    // deletes it along with the test object.
    QTemporaryDir folder;
    TestCertificate certificate;

    HttpServer &server(bool tls) { return tls ? secure : plain; }

    // Builds a GET for the route on the given server. Before the request runs, it sets the
    // time-out (0 for most callers), the working folder and acceptance of compressed replies.
    // lingerMs goes to runWorker unchanged, and only timeOut sets it.
    template <class Client>
    Outcome get(HttpServer &on, const QString &path, int timeOutMs = 0, const QString &workingDirectory = {},
                int lingerMs = 0)
    {
        typename Client::Input input(on.url(path).toString(), "GET");
        return runWorker<Client>(
            input,
            [&](typename Client::Worker &worker) {
                worker.setTimeOut(timeOutMs);
                worker.setWorkingDirectory(workingDirectory);
                worker.setResponseCompressionEnabled(true);
            },
            10000, lingerMs);
    }

    // Selects the client by the row's string: "dvd" picks DvdClient and any other value picks
    // CloudClient.
    Outcome get(const QString &client, HttpServer &on, const QString &path, int timeOutMs = 0,
                const QString &workingDirectory = {}, int lingerMs = 0)
    {
        return client == "dvd" ? get<DvdClient>(on, path, timeOutMs, workingDirectory, lingerMs)
                               : get<CloudClient>(on, path, timeOutMs, workingDirectory, lingerMs);
    }

    // Turns the table's header text into pairs by splitting each line at its first colon. The
    // value starts two characters after the colon, which drops one space: "Content-Encoding: gzip"
    // gives name Content-Encoding and value gzip. Lines with no colon, or starting with one, are
    // skipped, so an empty string yields no headers.
    static HttpHeaders headerList(const QByteArray &lines)
    {
        HttpHeaders headers;
        for (const QByteArray &line : lines.split('\n')) {
            const int colon = line.indexOf(':');
            if (colon > 0)
                headers.append({line.left(colon), line.mid(colon + 2)});
        }
        return headers;
    }

    // Filled by getFile's slot with the first file the finished worker reports; both fields stay
    // empty when no file was saved.
    struct FileSeen
    {
        QString localFile;
        QString mimeType;
    };

    // GET /file with the working folder asked for (none when empty).
    template <class Client>
    Outcome getFile(const QString &work, FileSeen &seen)
    {
        typename Client::Input input(plain.url("/file").toString(), "GET");
        return runWorker<Client>(input, [&](typename Client::Worker &worker) {
            worker.setWorkingDirectory(work);
            // The slot is connected before the request runs, so the first file entry is read from
            // the worker at the moment it signals completion.
            QObject::connect(&worker, &Client::Worker::on_execution_finished, [&](auto *w) {
                if (!w->files.isEmpty()) {
                    seen.localFile = w->files.first().local_filename;
                    seen.mimeType = w->files.first().mime_type;
                }
            });
        });
    }

    // GET /big with the reply limit given and gzip accepted.
    template <class Client>
    Outcome getLimited(qint64 limit)
    {
        typename Client::Input input(plain.url("/big").toString(), "GET");
        return runWorker<Client>(input, [&](typename Client::Worker &worker) {
            worker.setReplyLimit(limit);
            worker.setResponseCompressionEnabled(true);
        });
    }

    // Adds one row per client, named "dvd: name" and "cloud: name", with the client string as the
    // first column. rest must then append the other columns in the order the test declared them.
    static void addForBothClients(const char *name, std::function<void(QTestData &)> rest)
    {
        for (const char *client : {"dvd", "cloud"})
            rest(QTest::addRow("%s: %s", client, name) << QString(client));
    }

private slots:
    void initTestCase()
    {
        // The temporary folder must exist before the certificate files are written into it. The
        // certificate must be trusted in this process before the TLS server starts and clients
        // connect to it.
        QVERIFY(folder.isValid());
        QVERIFY(plain.start());
        QVERIFY(QSslSocket::supportsSsl());
        QVERIFY2(certificate.create(folder.path()), qPrintable(certificate.error()));
        certificate.trustInProcess();
        QVERIFY(secure.startTls(certificate.certificate(), certificate.key()));
    }

    void replyTable_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType");   // empty: none sent
        QTest::addColumn<QByteArray>("headers");       // "Name: value" lines, sent as written
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("gzip");                 // the server gzips the body
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<int>("error");
        QTest::addColumn<int>("httpCode");

        const QByteArray json = "{\"a\":[1,2,3],\"t\":\"" + QByteArray("x").repeated(9000) + "\"}";
        // The same JSON compressed both ways lets rows send pre-encoded bodies under a hand-set
        // Content-Encoding, which reply.gzip would not allow.
        const QByteArray zipped = OpenApi::Gzip::compress(json, 7, OpenApi::Gzip::Gzip);
        const QByteArray zlib = OpenApi::Gzip::compress(json, 7, OpenApi::Gzip::Zlib);
        // Names for the two error codes most rows expect; every undecoded row also expects an
        // empty response.
        const int ok = QNetworkReply::NoError, undecoded = QNetworkReply::UnknownContentError;
        const auto row = [&](const char *name, bool tls, int status, const QByteArray &type, const QByteArray &headers,
                             const QByteArray &body, bool gzip, const QByteArray &response, int error) {
            addForBothClients(name, [&](QTestData &data) {
                // status is appended twice, once as the code the server sends and once as
                // httpCode, so every row expects the worker to report the status it was served.
                data << tls << status << type << headers << body << gzip << response << error << status;
            });
        };
        row("json with charset", false, 200, "application/json; charset=utf-8", "", json, false, json, ok);
        row("json over TLS", true, 200, "application/json", "", json, false, json, ok);
        row("gzip", false, 200, "application/json", "", json, true, json, ok);
        row("gzip over TLS", true, 200, "application/json", "", json, true, json, ok);
        // These rows pass pre-compressed bytes with Content-Encoding written by hand, which tests
        // the upper-case spelling, lists and deflate framed as zlib.
        row("GZIP upper case", false, 200, "application/json", "Content-Encoding: GZIP", zipped, false, json, ok);
        row("gzip, br", false, 200, "application/json", "Content-Encoding: gzip, br", zipped, false, json, ok);
        row("deflate with zlib body", false, 200, "application/json", "Content-Encoding: deflate", zlib, false, json, ok);
        row("identity", false, 200, "application/json", "Content-Encoding: identity", json, false, json, ok);
        // br alone, br listed before gzip, and an encoding of only semicolons all give
        // UnknownContentError with no body, while "gzip, br" above decodes.
        row("br alone (changed)", false, 200, "application/json", "Content-Encoding: br", zipped, false, "", undecoded);
        row("br, gzip (changed)", false, 200, "application/json", "Content-Encoding: br, gzip", zipped, false, "", undecoded);
        row("only semicolons as encoding (changed)", false, 200, "application/json", "Content-Encoding: ;;", json, false,
            "", undecoded);
        // Bodies marked gzip must fail to decode when they are cut to 4 bytes, cut in half, not
        // gzip at all, or a valid 10-byte header followed by filler.
        row("4-byte gzip body (changed)", false, 200, "application/json", "Content-Encoding: gzip", zipped.left(4),
            false, "", undecoded);
        row("truncated gzip (changed)", false, 200, "application/json", "Content-Encoding: gzip",
            zipped.left(zipped.size() / 2), false, "", undecoded);
        row("garbage as gzip", false, 200, "application/json", "Content-Encoding: gzip", "this is not gzip at all",
            false, "", undecoded);
        row("gzip header with corrupt data", false, 200, "application/json", "Content-Encoding: gzip",
            zipped.left(10) + QByteArray(200, 'z'), false, "", undecoded);
        // Header names are matched regardless of case, and in the mixed-case row the body still
        // decodes as gzip.
        row("lower-case content-type", false, 200, "", "content-type: application/json", json, false, json, ok);
        row("type and encoding in mixed case", false, 200, "", "CONTENT-TYPE: text/plain\ncontent-ENCODING: gzip",
            zipped, false, json, ok);
        // With two Content-Type headers the body still comes back; only the body is checked, not
        // which type was taken.
        row("duplicated Content-Type", false, 200, "", "Content-Type: text/plain\nContent-Type: application/json",
            json, false, json, ok);
        row("only semicolons as type", false, 200, ";;", "", json, false, json, ok);
        // A multipart reply, and a reply with neither type nor disposition, both finish without
        // error but give an empty response.
        row("multipart reply", false, 200, "multipart/form-data; boundary=x", "", "--x--", false, "", ok);
        row("no type, no disposition", false, 200, "", "", json, false, "", ok);
        row("empty 204", false, 204, "", "", "", false, "", ok);
        // The empty 204 body is not treated as a broken gzip stream even when marked gzip.
        row("empty 204 marked gzip", false, 204, "", "Content-Encoding: gzip", "", false, "", ok);
        // Error statuses keep their body and map to the matching QNetworkReply error: 404 to
        // ContentNotFoundError and 500 to InternalServerError.
        row("404 with JSON body", false, 404, "application/json", "", "{\"error\":\"none\"}", false,
            "{\"error\":\"none\"}", QNetworkReply::ContentNotFoundError);
        row("500 with gzip body over TLS", true, 500, "application/json", "", json, true, json,
            QNetworkReply::InternalServerError);
        // When decoding also fails on a 500, the status error is reported instead of
        // UnknownContentError, and the body is dropped.
        row("500 with corrupt gzip keeps its error", false, 500, "application/json", "Content-Encoding: gzip", "nope!",
            false, "", QNetworkReply::InternalServerError);
    }

    void replyTable()
    {
        QFETCH(QString, client);
        QFETCH(bool, tls);
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, headers);
        QFETCH(QByteArray, body);
        QFETCH(bool, gzip);
        QFETCH(QByteArray, response);
        QFETCH(int, error);
        QFETCH(int, httpCode);

        HttpReply reply;
        reply.status = status;
        reply.contentType = contentType;
        reply.headers = headerList(headers);
        reply.body = body;
        reply.gzip = gzip;
        // Each row replaces the route, so all rows can share /reply.
        server(tls).setReply("GET", "/reply", reply);
        // No time-out and no working folder are set here, so attachments play no part.
        const Outcome outcome = get(client, server(tls), "/reply");
        // Exactly one finish signal per request, whatever the outcome.
        QCOMPARE(outcome.signalCount, 1);
        QCOMPARE(int(outcome.error), error);
        QCOMPARE(outcome.response, response);
        QCOMPARE(outcome.status, httpCode);
        if (error == QNetworkReply::UnknownContentError)
            QVERIFY2(outcome.errorText.startsWith("Reply body not decoded: "), qPrintable(outcome.errorText));
    }

    // 300 MiB of zeros in a 300 KiB body: refused at the cap, not inflated whole.
    void gzipBombIsRefused()
    {
        const QByteArray bomb = OpenApi::Gzip::compress(QByteArray(300 * 1024 * 1024, '\0'), 9, OpenApi::Gzip::Gzip);
        // The body is already compressed, so the header is set by hand rather than through
        // reply.gzip, which would have the server compress it again.
        HttpReply reply = HttpReply::json(bomb);
        reply.headers = {{"Content-Encoding", "gzip"}};
        plain.setReply("GET", "/bomb", reply);
        const Outcome outcome = get<CloudClient>(plain, "/bomb");
        QCOMPARE(outcome.error, QNetworkReply::UnknownContentError);
        QVERIFY(outcome.response.isEmpty());
        // The error text must quote maxInflatedBytes, which shows inflation stopped at that cap.
        QVERIFY2(outcome.errorText.contains(QString::number(OpenApi::Gzip::maxInflatedBytes)), qPrintable(outcome.errorText));
    }

    void replyHeadersAreKept()
    {
        HttpReply reply = HttpReply::json("{}", 201);
        reply.headers = {{"X-Request-Id", "7"}, {"x-lower", "v"}};
        plain.setReply("GET", "/headers", reply);
        const Outcome outcome = get<DvdClient>(plain, "/headers");
        // Header names come back in the case they were sent, and the Content-Type set by
        // HttpReply::json is among them.
        QCOMPARE(outcome.headers.value("X-Request-Id"), QStringLiteral("7"));
        QCOMPARE(outcome.headers.value("x-lower"), QStringLiteral("v"));
        QCOMPARE(outcome.headers.value("Content-Type"), QStringLiteral("application/json"));
        // 201 shows that the actual status is reported rather than a fixed 200.
        QCOMPARE(outcome.status, 201);
    }

    void attachments_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QByteArray>("disposition");
        QTest::addColumn<QByteArray>("contentType");
        QTest::addColumn<QString>("announced");   // the name in files; "{uuid}": a braced UUID; empty: not saved
        QTest::addColumn<QString>("extension");   // of the file the worker names
        QTest::addColumn<QString>("mimeType");

        const auto row = [](const char *name, const QByteArray &disposition, const QByteArray &type,
                            const QString &announced, const QString &extension, const QString &mime) {
            addForBothClients(name, [&](QTestData &data) { data << disposition << type << announced << extension << mime; });
        };
        row("plain name", "attachment; filename=report.csv", "text/csv; charset=utf-8", "report.csv", ".csv", "text/csv");
        // inline is not treated as an attachment: the body comes back as the response and nothing
        // is saved.
        row("inline is read as any reply", "inline; filename=x", "text/plain", "", "", "");
        row("no filename piece", "attachment", "text/plain", "{uuid}", "", "text/plain");
        row("quoted name", "attachment; filename=\"quoted.txt\"", "text/plain", "quoted.txt", ".txt", "text/plain");
        // For a name that is only a leading dot and a word, the whole name, .bashrc here, becomes
        // the saved file's extension.
        row("hidden name", "attachment; filename=.bashrc", "text/plain", ".bashrc", ".bashrc", "text/plain");
        row("parent path", "attachment; filename=../../libtavrin-payload.so", "text/plain", "libtavrin-payload.so",
            ".so", "text/plain");
        row("backslash path", "attachment; filename=..\\..\\evil.txt", "text/plain", "evil.txt", ".txt", "text/plain");
        // /etc/passwd becomes passwd, and with no dot the saved file gets no extension.
        row("absolute path", "attachment; filename=/etc/passwd", "text/plain", "passwd", "", "text/plain");
        // Quotes and surrounding blanks are stripped before the path is cut, so " ../x/y.txt "
        // gives y.txt.
        row("quoted path", "attachment; filename=\" ../x/y.txt \"", "text/plain", "y.txt", ".txt", "text/plain");
        // An empty name, .., a blank or a name with a control character is not used; files then
        // holds a braced UUID instead.
        row("no value", "attachment; filename=", "text/plain", "{uuid}", "", "text/plain");
        row("dot-dot", "attachment; filename=..", "text/plain", "{uuid}", "", "text/plain");
        row("blank in quotes", "attachment; filename=\" \"", "text/plain", "{uuid}", "", "text/plain");
        row("control character", "attachment; filename=a\x01" "b.txt", "text/plain", "{uuid}", "", "text/plain");
        // a.t x is announced as sent, but its suffix, which contains a blank, is not put on the
        // saved file.
        row("odd extension", "attachment; filename=a.t x", "text/plain", "a.t x", "", "text/plain");
        row("double semicolon", "attachment;;filename=a.txt", "text/plain", "a.txt", ".txt", "text/plain");
        // With an unusable or missing Content-Type, the reported mime type is empty while the file
        // is still saved.
        row("only semicolons as type", "attachment; filename=a.txt", ";;", "a.txt", ".txt", "");
        row("no type", "attachment; filename=a.txt", "", "a.txt", ".txt", "");
    }

    // Asked for a folder within the application's data folder, the worker
    // saves an attachment there alone, user-only, under a name of its own;
    // files maps the name the server announced to it.
    void attachments()
    {
        QFETCH(QString, client);
        QFETCH(QByteArray, disposition);
        QFETCH(QByteArray, contentType);
        QFETCH(QString, announced);
        QFETCH(QString, extension);
        QFETCH(QString, mimeType);

        // The test creates AppDataLocation and nests its own temporary folder inside it; outer and
        // everything in it are removed when the test ends.
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QVERIFY(QDir().mkpath(dataFolder));
        QTemporaryDir outer(dataFolder + QStringLiteral("/attachments-XXXXXX"));
        // work/inner does not exist yet, so the worker must create it; its permissions are checked
        // at the end.
        const QString work = outer.filePath("work/inner");
        const QByteArray body = "col1,col2\n1,2\n";
        HttpReply reply;
        reply.contentType = contentType;
        reply.headers = {{"Content-Disposition", disposition}};
        reply.body = body;
        plain.setReply("GET", "/file", reply);

        FileSeen seen;
        const Outcome outcome = client == "dvd" ? getFile<DvdClient>(work, seen) : getFile<CloudClient>(work, seen);
        QCOMPARE(outcome.signalCount, 1);
        QCOMPARE(outcome.error, QNetworkReply::NoError);
        // Hidden entries are listed too, so a saved file with a leading dot would be counted.
        const QStringList inFolder = QDir(work).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        if (announced.isEmpty()) {
            QCOMPARE(outcome.response, body);
            QVERIFY(inFolder.isEmpty());
            QVERIFY(outcome.files.isEmpty());
            return;
        }
        // A saved attachment leaves the response empty; its content is only in the file.
        QVERIFY(outcome.response.isEmpty());
        QCOMPARE(outcome.files.size(), 1);
        if (announced == "{uuid}")
            QVERIFY2(QRegularExpression("^\\{[0-9a-f-]{36}\\}$").match(outcome.files.first()).hasMatch(),
                     qPrintable(outcome.files.first()));
        else
            QCOMPARE(outcome.files.first(), announced);
        QCOMPARE(inFolder.size(), 1);
        // The saved file's own name is 36 lowercase hex digits and dashes followed by the table's
        // extension, never the announced name.
        QVERIFY2(QRegularExpression("^[0-9a-f-]{36}" + QRegularExpression::escape(extension) + "$")
                     .match(inFolder.first()).hasMatch(), qPrintable(inFolder.first()));
        // localFile is built on the canonical form of the working folder, so links in the
        // temporary path are resolved.
        QCOMPARE(seen.localFile, QDir(work).canonicalPath() + QLatin1Char('/') + inFolder.first());
        QCOMPARE(seen.mimeType, mimeType);
        QFile file(seen.localFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), body);
        // Owner bits only: 0600 for the file, 0700 for the folders made.
        QCOMPARE(int(file.permissions() & 0x7077), 0x6000);
        QCOMPARE(int(QFileInfo(work).permissions() & 0x7077), 0x7000);
    }

    // Nowhere to save: no folder asked for, or one outside the application's
    // data folder (a link inside it that leads out counts as outside).
    void attachmentsNotSaved_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("asked");
        QTest::addColumn<bool>("fails");
        addForBothClients("no folder asked: read as any reply", [](QTestData &d) { d << QString() << false; });
        addForBothClients("a folder outside", [](QTestData &d) { d << QStringLiteral("outside") << true; });
        addForBothClients("a link out of the data folder", [](QTestData &d) { d << QStringLiteral("link") << true; });
        addForBothClients("a relative path up", [](QTestData &d) { d << QStringLiteral("../..") << true; });
    }

    void attachmentsNotSaved()
    {
        QFETCH(QString, client);
        QFETCH(QString, asked);
        QFETCH(bool, fails);
        const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        // A fresh folder outside the data folder; every row checks that it stays empty.
        QTemporaryDir outside;
        QString work = asked;
        if (asked == "outside") {
            work = outside.path();
        } else if (asked == "link") {
            work = dataFolder + QStringLiteral("/leads-out");
            // Removes a link left by an earlier run, because QFile::link fails when the name is
            // already taken.
            QFile::remove(work);
            QVERIFY(QDir().mkpath(dataFolder));
            QVERIFY(QFile::link(outside.path(), work));
        }
        const QByteArray body = "{\"a\":1}";
        HttpReply reply = HttpReply::json(body);
        // The announced name .bashrc makes a misplaced write easy to spot in the current folder or
        // the outside one.
        reply.headers = {{"Content-Disposition", "attachment; filename=.bashrc"}};
        plain.setReply("GET", "/file", reply);
        FileSeen seen;
        const Outcome outcome = client == "dvd" ? getFile<DvdClient>(work, seen) : getFile<CloudClient>(work, seen);
        QCOMPARE(outcome.signalCount, 1);
        QVERIFY(outcome.files.isEmpty());
        // Neither the process's current folder nor the outside folder may gain a file, whether the
        // request failed or not.
        QVERIFY(!QFileInfo::exists(QDir::current().filePath(".bashrc")));
        QCOMPARE(QDir(outside.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden), QStringList());
        if (!fails) {
            QCOMPARE(outcome.error, QNetworkReply::NoError);
            QCOMPARE(outcome.response, body);
            return;
        }
        QCOMPARE(outcome.error, QNetworkReply::UnknownContentError);
        QVERIFY2(outcome.errorText.startsWith("Reply attachment \".bashrc\" not saved: "), qPrintable(outcome.errorText));
        QVERIFY(outcome.response.isEmpty());
        if (asked == "link")
            QFile::remove(work);
    }

    // A file that exists, or a link planted where the file would go, is
    // never written over or through.
    void savedFileNeverReplacesOne()
    {
        const QString target = folder.filePath("target.txt");
        const QString existing = folder.filePath("existing.txt");
        const QString planted = folder.filePath("planted.txt");
        for (const QString &path : {target, existing, planted})
            QFile::remove(path);
        QFile file(existing);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("kept") == 4);
        file.close();
        // planted is a link to target, which does not exist, so a write through it would create
        // target.
        QVERIFY(QFile::link(target, planted));
        CloudClient::File element;
        // saveToFile must return false for a path already taken, whether by a regular file or by a
        // dangling link.
        QVERIFY(!element.saveToFile(QString(), existing, "x", "text/plain", "new"));
        QVERIFY(!element.saveToFile(QString(), planted, "x", "text/plain", "new"));
        // A still-missing target and an existing file that still reads kept show that neither call
        // wrote anything.
        QVERIFY(!QFileInfo::exists(target));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("kept"));
    }

    // A body past the worker's limit fails the request, whether it arrives
    // without end, is announced, or inflates past it; one at the limit passes.
    void replyLimit_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("body");
        QTest::addColumn<bool>("fails");
        for (const char *body : {"endless", "announced", "inflates past", "at the limit", "inflates to the limit"}) {
            // Rows whose name contains "the limit" pass; endless, announced and inflates past must
            // fail.
            const bool fails = !QByteArray(body).contains("the limit");
            addForBothClients(body, [&](QTestData &d) { d << QString::fromLatin1(body) << fails; });
        }
    }

    void replyLimit()
    {
        QFETCH(QString, client);
        QFETCH(QString, body);
        QFETCH(bool, fails);
        // 262144 bytes, the figure the error text must quote.
        constexpr qint64 limit = 256 * 1024;
        HttpReply reply;
        if (body == "endless") {
            reply = HttpReply::flood("{");
        } else if (body == "announced") {
            reply = HttpReply::flood("{");
            // Beyond the endless body, this row announces a length of 2^40 bytes, far over the
            // limit.
            reply.announcedLength = qint64(1) << 40;
        } else {
            // The quotes add 2 bytes: "past" rows hold limit x's, giving 262146 bytes, two over,
            // while the other rows hold limit - 2, exactly 262144.
            const QByteArray json = "\"" + QByteArray(body.contains("past") ? limit : limit - 2, 'x') + "\"";
            reply = HttpReply::json(json);
            // The inflating rows are sent gzipped, so only their inflated size crosses or meets
            // the limit.
            reply.gzip = body.startsWith("inflates");
        }
        plain.setReply("GET", "/big", reply);
        const Outcome outcome = client == "dvd" ? getLimited<DvdClient>(limit) : getLimited<CloudClient>(limit);
        QCOMPARE(outcome.signalCount, 1);
        if (!fails) {
            QCOMPARE(outcome.error, QNetworkReply::NoError);
            // A body of exactly the limit passes whole.
            QCOMPARE(outcome.response.size(), int(limit));
            return;
        }
        QCOMPARE(outcome.error, QNetworkReply::UnknownContentError);
        QVERIFY(outcome.response.isEmpty());
        QVERIFY2(outcome.errorText.contains("262144 bytes"), qPrintable(outcome.errorText));
    }

    void timeOut_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<bool>("tls");
        QTest::addColumn<bool>("lateReply");
        for (const bool tls : {false, true}) {
            for (const bool late : {false, true}) {
                // Two flags give four names per client: silent, late reply, silent over TLS and
                // late reply over TLS.
                const QByteArray name = QByteArray(late ? "late reply" : "silent") + (tls ? " over TLS" : "");
                addForBothClients(name.constData(), [&](QTestData &data) { data << tls << late; });
            }
        }
    }

    // 1000 ms on a route that answers late or never: one signal, and none
    // when the abandoned reply would have finished.
    void timeOut()
    {
        QFETCH(QString, client);
        QFETCH(bool, tls);
        QFETCH(bool, lateReply);
        HttpReply reply = HttpReply::json("{\"late\":true}");
        // The reply is due 500 ms after the 1000 ms time-out, and silent rows never answer.
        reply.delayMs = 1500;
        reply.silent = !lateReply;
        server(tls).setReply("GET", "/slow", reply);
        QElapsedTimer clock;
        clock.start();
        // The linger of 1500 ms lasts until the late reply lands, so a signalCount of 1 shows that
        // reply raised nothing.
        const Outcome outcome = get(client, server(tls), "/slow", 1000, {}, 1500);
        QCOMPARE(outcome.signalCount, 1);
        QCOMPARE(outcome.error, QNetworkReply::TimeoutError);
        QCOMPARE(outcome.errorText, QStringLiteral("Timed out waiting for response"));
        QVERIFY(outcome.response.isEmpty());
        // -1 shows that no HTTP status is reported for a timed-out request.
        QCOMPARE(outcome.status, -1);
        // 900 rather than 1000 leaves slack for timer precision while still showing the time-out
        // did not fire early.
        QVERIFY(clock.elapsed() >= 900);
    }

    void timeOutRemovedBySettingZero()
    {
        HttpReply reply = HttpReply::json("{}");
        reply.delayMs = 400;
        plain.setReply("GET", "/slowish", reply);
        CloudClient::Input input(plain.url("/slowish").toString(), "GET");
        const Outcome outcome = runWorker<CloudClient>(input, [](auto &worker) {
            // Setting 0 after 100 must cancel the shorter time-out; otherwise the 400 ms delay
            // would end in TimeoutError.
            worker.setTimeOut(100);
            worker.setTimeOut(0);
        });
        QCOMPARE(outcome.error, QNetworkReply::NoError);
        QCOMPARE(outcome.response, QByteArray("{}"));
    }

    void refusedConnectionIsAnError()
    {
        QTcpServer closed;
        // Listening and then closing yields a local port that very likely has no listener, so the
        // connection is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        DvdClient::Input input(QString("http://127.0.0.1:%1/x").arg(port), "GET");
        const Outcome outcome = runWorker<DvdClient>(input, [](auto &) {});
        QCOMPARE(outcome.signalCount, 1);
        QCOMPARE(outcome.error, QNetworkReply::ConnectionRefusedError);
        // No HTTP exchange happened, so the status stays -1.
        QCOMPARE(outcome.status, -1);
    }

    void workerDestroyedWithReplyOutstanding()
    {
        HttpReply reply = HttpReply::json("{}");
        reply.silent = true;
        plain.setReply("GET", "/never", reply);
        int signalCount = 0;
        {
            // The worker lives only in this block and is destroyed while its request waits on a
            // route that never answers.
            TavrinEXCloud::TVXC_HttpRequestWorker worker;
            worker.setTimeOut(200);
            QObject::connect(&worker, &TavrinEXCloud::TVXC_HttpRequestWorker::on_execution_finished,
                             [&signalCount] { ++signalCount; });
            TavrinEXCloud::HttpRequestInput input(plain.url("/never").toString(), "GET");
            worker.execute(&input);
        }
        // Waiting past the 200 ms time-out shows that nothing is emitted after destruction,
        // neither by the timer nor by the reply.
        QTest::qWait(400);
        QCOMPARE(signalCount, 0);
    }
};

TAVRIN_TEST_CORE_MAIN(TestWorkerReplies)
#include "test_workerreplies.moc"
