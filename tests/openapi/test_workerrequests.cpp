/*
 * Sends requests through both clients' workers to a loopback HttpServer and checks what arrives
 * there: the verb, the path with its query, the body after gunzipping, and chosen headers. send()
 * builds a client Input from table values, clears the server's recorded requests, runs the worker
 * with its compression flags and returns the first request received. Each row of the request table
 * is added twice, once per client, so one expectation covers both workers. Other slots test
 * multipart bodies, Content-Disposition parameters, constructor and setter defaults, and the
 * timeout timer. initTestCase must run first, because it starts the server that every slot sends
 * to.
 */
#include "httpserver.h"
#include "testenvironment.h"
#include "workertesting.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>


// How requests leave both clients' workers: layouts, bodies, headers, verbs
// and multipart bodies, as the loopback server receives them.
class TestWorkerRequests : public QObject
{
    Q_OBJECT

    HttpServer server;
    QTemporaryDir folder;

    // Sentinel for an expected header value: requestTable checks that a header given this value
    // was not sent at all.
    static const inline QByteArray absent = "<absent>";

    template <class Client>
    HttpRequest send(const QString &method, int layout, const QVariantMap &vars, const QVariantMap &headers,
                     const QByteArray &body, bool compressRequest, bool compressResponse, const QString &pathAndQuery,
                     QString *sentUrl = nullptr)
    {
        // The method string is passed on as given, case included; the lower-case "get" row depends
        // on this.
        typename Client::Input input(server.url(pathAndQuery).toString(), method);
        // The table stores the layout as a plain int, so one column serves both clients' enums; it
        // is cast to this client's enum here.
        input.var_layout = OpenApi::HttpRequestVarLayout(layout);
        // QVariantMap iterates in sorted key order, so vars reach the worker sorted, whatever
        // order the row listed them in.
        for (auto it = vars.cbegin(); it != vars.cend(); ++it)
            input.vars.insert(it.key(), it.value().toString());
        for (auto it = headers.cbegin(); it != headers.cend(); ++it)
            input.headers.insert(it.key(), it.value().toString());
        input.request_body = body;
        // Clearing first makes value(0) below this request and not one left from an earlier row.
        server.clearRequests();
        // The compression flags are set in the configure callback, which runWorker calls before
        // execute.
        const Outcome outcome = runWorker<Client>(input, [&](typename Client::Worker &worker) {
            worker.setRequestCompressionEnabled(compressRequest);
            worker.setResponseCompressionEnabled(compressResponse);
        });
        // Read after the run, so the caller sees any URL the worker wrote back into the input.
        if (sentUrl)
            *sentUrl = input.url_str;
        // If no request arrived, value(0) gives a default HttpRequest, so the comparisons fail
        // instead of reading out of range.
        return server.requests().value(0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        QVERIFY(folder.isValid());
        // Any path without its own reply still gets a JSON answer, so the workers do not wait for
        // a timeout.
        server.setDefaultReply(HttpReply::json("{}"));
    }

    void requestTable_data()
    {
        QTest::addColumn<QString>("client");
        QTest::addColumn<QString>("method");
        QTest::addColumn<int>("layout");
        QTest::addColumn<QVariantMap>("vars");
        QTest::addColumn<QVariantMap>("headers");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("compressRequest");
        QTest::addColumn<bool>("compressResponse");
        QTest::addColumn<QString>("pathAndQuery");
        QTest::addColumn<QByteArray>("sentMethod");
        QTest::addColumn<QByteArray>("sentTarget");
        QTest::addColumn<QByteArray>("sentBody");       // after inflating a gzip body
        QTest::addColumn<QVariantMap>("sentHeaders");   // value "<absent>": not sent

        // JSON body shared by the body rows; rows with a body expect it back unchanged, with gzip
        // undone where it was applied.
        const QByteArray json = "{\"name\":\"x\",\"n\":1}";
        // Listed b first, but QVariantMap sorts a before b; the space in "x y" checks
        // percent-encoding as %20.
        const QVariantMap ab{{"b", "2"}, {"a", "x y"}};
        // Each call adds two rows, prefixed "dvd: " and "cloud: ", with identical expectations.
        const auto row = [&](const char *name, const QString &method, int layout, const QVariantMap &vars,
                             const QVariantMap &headers, const QByteArray &body, bool compressRequest,
                             bool compressResponse, const QString &path, const QByteArray &sentMethod,
                             const QByteArray &sentTarget, const QByteArray &sentBody, const QVariantMap &sentHeaders) {
            for (const char *client : {"dvd", "cloud"})
                QTest::addRow("%s: %s", client, name) << QString(client) << method << layout << vars << headers << body
                                                      << compressRequest << compressResponse << path << sentMethod
                                                      << sentTarget << sentBody << sentHeaders;
        };
        using namespace OpenApi;
        // GET with NOT_SET puts the vars into the query: a=x y and b=2 become "a=x%20y&b=2". No
        // Content-Type is sent, and with response compression off the request asks for identity
        // encoding.
        row("GET vars into the query in key order", "GET", NOT_SET, ab, {}, {}, false, false, "/r", "GET",
            "/r?a=x%20y&b=2", "", {{"Content-Type", absent}, {"Accept-Encoding", "identity"},
                                  {"User-Agent", "OpenAPI-Generator/1.0.0/cpp-qt"}});
        row("ADDRESS vars after an existing query", "GET", ADDRESS, {{"a", "1"}}, {}, {}, false, false, "/r?z=1",
            "GET", "/r?z=1?a=1", "", {});
        // HEAD handles vars as GET does and puts them into the query.
        row("HEAD resolves to ADDRESS", "HEAD", NOT_SET, {{"a", "1"}}, {}, {}, false, false, "/r", "HEAD",
            "/r?a=1", "", {{"Content-Type", absent}});
        // Reserved bytes are escaped in both key and value, and non-ASCII text becomes its UTF-8
        // bytes. The expected target leaves '~' as it is but escapes '*'.
        row("percent-encoding of every reserved byte", "GET", NOT_SET, {{"k&=", QString::fromUtf8("\xC3\xA4+/ ~*")}},
            {}, {}, false, false, "/r", "GET", "/r?k%26%3D=%C3%A4%2B%2F%20~%2A", "", {});
        // Verbs are matched case-sensitively: "get" is not GET, so its vars go into the body as a
        // form, under the verb as given.
        row("lower-case get is a form custom request", "get", NOT_SET, {{"a", "1"}}, {}, {}, false, false, "/r",
            "get", "/r", "a=1", {{"Content-Type", "application/x-www-form-urlencoded"}});
        // An empty form POST still declares its type and sends Content-Length 0.
        row("POST form without vars or body", "POST", URL_ENCODED, {}, {}, {}, false, false, "/r", "POST", "/r", "",
            {{"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Length", "0"}});
        // Request compression is on, yet form vars go out without Content-Encoding.
        row("POST form vars", "POST", NOT_SET, ab, {}, {}, true, false, "/r", "POST", "/r", "a=x%20y&b=2",
            {{"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Encoding", absent}});
        row("POST JSON body", "POST", NOT_SET, {}, {}, json, false, false, "/r", "POST", "/r", json,
            {{"Content-Type", "application/json"}, {"Content-Encoding", absent}});
        // Only a raw body is gzipped; sentBody is compared after inflating, and requestTable also
        // checks the gzip leading bytes.
        row("POST JSON body gzipped", "POST", NOT_SET, {}, {}, json, true, false, "/r", "POST", "/r", json,
            {{"Content-Type", "application/json"}, {"Content-Encoding", "gzip"}});
        // A Content-Type given in the input headers replaces the JSON default.
        row("POST body with its own Content-Type", "POST", NOT_SET, {}, {{"Content-Type", "application/octet-stream"}},
            "raw", false, false, "/r", "POST", "/r", "raw", {{"Content-Type", "application/octet-stream"}});
        // With a raw body the URL_ENCODED vars are not sent, and the body stays uncompressed
        // despite the flag.
        row("form vars replaced by a raw body, never gzipped", "POST", URL_ENCODED, ab, {}, json, true, false, "/r",
            "POST", "/r", json, {{"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Encoding", absent}});
        // The worker sets no type; Qt's POST then sends its own default.
        row("ADDRESS vars with a body", "POST", ADDRESS, ab, {}, json, true, false, "/r", "POST", "/r?a=x%20y&b=2",
            json, {{"Content-Type", "application/x-www-form-urlencoded"}, {"Content-Encoding", absent}});
        // The input's User-Agent is kept, but its Accept-Encoding gives way to gzip when response
        // compression is on.
        row("input User-Agent and Accept-Encoding", "GET", NOT_SET, {},
            {{"User-Agent", "mine"}, {"Accept-Encoding", "br"}}, {}, false, true, "/r", "GET", "/r", "",
            {{"User-Agent", "mine"}, {"Accept-Encoding", "gzip"}});
        // The lengths 10 and 5 keep the NUL inside each QString; only the text before it, "X-Cut:
        // ab", reaches the server.
        row("header texts cut at NUL", "GET", NOT_SET, {}, {{QString::fromLatin1("X-Cut\0tail", 10), QString::fromLatin1("ab\0cd", 5)}}, {},
            false, false, "/r", "GET", "/r", "", {{"X-Cut", "ab"}});
        row("PUT with body", "PUT", NOT_SET, {}, {}, json, false, false, "/r", "PUT", "/r", json,
            {{"Content-Type", "application/json"}});
        row("DELETE", "DELETE", NOT_SET, {}, {}, {}, false, false, "/r", "DELETE", "/r", "", {});
        row("custom verb with body", "PATCH", NOT_SET, {}, {}, json, false, false, "/r", "PATCH", "/r", json,
            {{"Content-Type", "application/json"}});
        // A verb the worker does not name, with no body, still gets the form Content-Type.
        row("unknown verb with empty body", "PURGE", NOT_SET, {}, {}, {}, false, false, "/r", "PURGE", "/r", "",
            {{"Content-Type", "application/x-www-form-urlencoded"}});
    }

    void requestTable()
    {
        QFETCH(QString, client);
        QFETCH(QString, method);
        QFETCH(int, layout);
        QFETCH(QVariantMap, vars);
        QFETCH(QVariantMap, headers);
        QFETCH(QByteArray, body);
        QFETCH(bool, compressRequest);
        QFETCH(bool, compressResponse);
        QFETCH(QString, pathAndQuery);
        QFETCH(QByteArray, sentMethod);
        QFETCH(QByteArray, sentTarget);
        QFETCH(QByteArray, sentBody);
        QFETCH(QVariantMap, sentHeaders);

        // The "*" method makes this reply answer every verb the table uses on /r.
        server.setReply("*", "/r", HttpReply::json("{}"));
        // Each branch instantiates send with its own client type.
        const HttpRequest sent = client == "dvd"
            ? send<DvdClient>(method, layout, vars, headers, body, compressRequest, compressResponse, pathAndQuery)
            : send<CloudClient>(method, layout, vars, headers, body, compressRequest, compressResponse, pathAndQuery);
        QCOMPARE(sent.method, sentMethod);
        // A '?' is added only when a query arrived, so rows that expect plain "/r" match a request
        // sent without any query.
        QCOMPARE(sent.rawQuery.isEmpty() ? sent.path : sent.path + '?' + sent.rawQuery, sentTarget);
        QCOMPARE(sent.decodedBody(), sentBody);
        // When gzip is declared, the raw body must begin with the gzip header bytes, not just
        // inflate.
        if (sent.header("Content-Encoding") == "gzip")
            QCOMPARE(sent.body.left(3), QByteArray("\x1f\x8b\x08"));
        // Only headers named in the row are checked; any other header the worker sends is ignored.
        for (auto it = sentHeaders.cbegin(); it != sentHeaders.cend(); ++it) {
            const QByteArray name = it.key().toUtf8();
            if (it.value().toByteArray() == absent)
                QVERIFY2(!sent.hasHeader(name), name);
            else
                QCOMPARE(sent.header(name), it.value().toByteArray());
        }
    }

    // The worker writes its resolved layout and URL back into the caller's input. A GET with vars
    // and NOT_SET comes back as ADDRESS, and url_str gains "?a=1".
    void layoutAndAddressWrittenBack()
    {
        DoraVarezoreDuvu::HttpRequestInput input(server.url("/r").toString(), "GET");
        input.vars.insert("a", "1");
        runWorker<DvdClient>(input, [](auto &) {});
        QCOMPARE(input.var_layout, DoraVarezoreDuvu::ADDRESS);
        QCOMPARE(input.url_str, server.url("/r?a=1").toString());
        // A default input is a GET with NOT_SET.
        TavrinEXCloud::HttpRequestInput defaults;
        QCOMPARE(defaults.http_method, QStringLiteral("GET"));
        QCOMPARE(defaults.var_layout, TavrinEXCloud::NOT_SET);
    }

    void multipartBody_data()
    {
        QTest::addColumn<QString>("client");
        QTest::newRow("dvd") << "dvd";
        QTest::newRow("cloud") << "cloud";
    }

    // The body compared byte for byte, boundary taken from the Content-Type.
    void multipartBody()
    {
        QFETCH(QString, client);
        // One folder per client, so the two rows do not share files.
        const QString dir = folder.filePath("multipart-" + client);
        QVERIFY(QDir().mkpath(dir + "/a-folder"));
        // The explicit length 8 keeps the leading NUL; the bytes also contain CRLF and "--",
        // checking that file content is copied unchanged into the body.
        const QByteArray binary("\x00\x01\xff\r\n--x", 8);
        QFile report(dir + "/report.bin");
        QVERIFY(report.open(QIODevice::WriteOnly));
        report.write(binary);
        report.close();
        QFile plain(dir + "/plain.txt");
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("text");
        plain.close();

        server.setReply("POST", "/upload", HttpReply::json("{}"));
        server.clearRequests();
        QStringList renamed;
        // Generic lambda, so both clients' input and file types use one setup. The file element is
        // reused between appends, and reset at 202 so later entries carry no MIME type or request
        // name.
        const auto build = [&](auto &input, auto file) {
            input.vars.insert("note", QString::fromUtf8("caf\xC3\xA9"));
            input.vars.insert("a\"b", "1");
            file.variable_name = "report";
            file.local_filename = dir + "/report.bin";
            file.request_filename = "r\xC3\xA9port.bin";
            file.mime_type = "application/octet-stream";
            input.files.append(file);
            file = {};
            // The missing file, the folder and the entry with an empty variable name are all added
            // but left out of the expected body.
            file.variable_name = "missing";
            file.local_filename = dir + "/nothing-here";
            input.files.append(file);
            file.variable_name = "folder";
            file.local_filename = dir + "/a-folder";
            input.files.append(file);
            file.variable_name = "";
            file.local_filename = dir + "/plain.txt";
            input.files.append(file);
            // This entry has no request_filename; after the run the worker has filled it in from
            // the local name, and 228 checks that.
            file.variable_name = "plain";
            input.files.append(file);
        };
        if (client == "dvd") {
            DoraVarezoreDuvu::HttpRequestInput input(server.url("/upload").toString(), "POST");
            // The dvd input starts URL_ENCODED and comes back MULTIPART once files are present.
            input.var_layout = DoraVarezoreDuvu::URL_ENCODED;
            build(input, DoraVarezoreDuvu::HttpRequestInputFileElement());
            runWorker<DvdClient>(input, [](auto &) {});
            QCOMPARE(input.var_layout, DoraVarezoreDuvu::MULTIPART);
            renamed << input.files.at(4).request_filename;
        } else {
            TavrinEXCloud::HttpRequestInput input(server.url("/upload").toString(), "POST");
            build(input, TavrinEXCloud::HttpRequestInputFileElement());
            runWorker<CloudClient>(input, [](auto &) {});
            renamed << input.files.at(4).request_filename;
        }
        QCOMPARE(renamed, QStringList{"plain.txt"});

        const HttpRequest sent = server.requests().value(0);
        const QByteArray contentType = sent.header("Content-Type");
        QVERIFY(contentType.startsWith("multipart/form-data; boundary="));
        const QByteArray boundary = boundaryOf(contentType);
        // The boundary must be the fixed prefix followed only by digits.
        QVERIFY2(QRegularExpression("^__-----------------------\\d+$").match(QString(boundary)).hasMatch(), boundary);
        // Vars come first in key order ('"' sorts before 'n'), then the files in the order they
        // were added. The quote in a name is escaped, and the plain file has no Content-Type
        // because its MIME type is empty. The closing boundary ends the body with no CRLF after
        // it.
        const QByteArray expected =
            "--" + boundary + "\r\n"
            "Content-Disposition: form-data; name=\"a\\\"b\"\r\n"
            "Content-Type: text/plain\r\n\r\n"
            "1\r\n"
            "--" + boundary + "\r\n"
            "Content-Disposition: form-data; name=\"note\"\r\n"
            "Content-Type: text/plain\r\n\r\n"
            "caf\xC3\xA9\r\n"
            "--" + boundary + "\r\n"
            "Content-Disposition: form-data; name=\"report\"; filename=\"rport.bin\"; filename*=utf-8''r%C3%A9port%2Ebin\r\n"
            "Content-Type: application/octet-stream\r\n"
            "Content-Transfer-Encoding: binary\r\n\r\n"
            + binary + "\r\n"
            "--" + boundary + "\r\n"
            "Content-Disposition: form-data; name=\"plain\"; filename=\"plain.txt\"\r\n"
            "Content-Transfer-Encoding: binary\r\n\r\n"
            "text\r\n"
            "--" + boundary + "--";
        QCOMPARE(sent.body, expected);
    }

    // When the only file cannot be read, the body consists of just the closing boundary.
    void multipartWithOnlyMissingFile()
    {
        TavrinEXCloud::HttpRequestInput input(server.url("/upload").toString(), "POST");
        TavrinEXCloud::HttpRequestInputFileElement file;
        file.variable_name = "gone";
        file.local_filename = folder.filePath("gone.bin");
        input.files.append(file);
        server.clearRequests();
        runWorker<CloudClient>(input, [](auto &) {});
        const HttpRequest sent = server.requests().value(0);
        QCOMPARE(sent.body, "--" + boundaryOf(sent.header("Content-Type")) + "--");
    }

    void contentDispositionParam_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("expected");
        // Rows cover the encoding rule: the quoted filename drops '/' and non-ASCII characters,
        // and filename* escapes everything outside its set, '.' and space included. The plain and
        // quote rows get no filename*; the empty name does.
        QTest::newRow("plain") << "report.pdf" << "filename=\"report.pdf\"";
        QTest::newRow("quote") << "a\"b" << "filename=\"a\\\"b\"";
        QTest::newRow("empty") << "" << "filename=\"\"; filename*=utf-8''";
        QTest::newRow("slash") << "dir/x.txt" << "filename=\"dirx.txt\"; filename*=utf-8''dir%2Fx%2Etxt";
        QTest::newRow("non-ASCII") << QString::fromUtf8("Gr\xC3\xBC\xC3\x9F" "e 1.txt")
                                   << "filename=\"Gre 1.txt\"; filename*=utf-8''Gr%C3%BC%C3%9Fe%201%2Etxt";
    }

    void contentDispositionParam()
    {
        QFETCH(QString, input);
        QFETCH(QString, expected);
        // Static on each worker, so no request is needed; both clients must give the same text.
        QCOMPARE(DvdClient::Worker::contentDispositionParam("filename", input), expected);
        QCOMPARE(CloudClient::Worker::contentDispositionParam("filename", input), expected);
    }

    void constructionAndSetters()
    {
        QNetworkAccessManager shared;
        // A manager passed in is used as it is, while a worker built without one creates its own
        // and parents it to itself.
        DoraVarezoreDuvu::DoraVarezoreDuvuHttpRequestWorker given(nullptr, &shared);
        QCOMPARE(given.manager, &shared);
        TavrinEXCloud::TVXC_HttpRequestWorker own;
        QVERIFY(own.manager && own.manager->parent() == &own);
        // The response code is -1 until a response has been read.
        QCOMPARE(own.getHttpResponseCode(), -1);
        // No attachment is saved unless the caller names a folder.
        QCOMPARE(own.workingDirectory, QString());
        QVERIFY(own.timeOutTimer.isSingleShot());
        QCOMPARE(own.timeOutTimer.parent(), &own);
        own.setWorkingDirectory(folder.path());
        QCOMPARE(own.workingDirectory, folder.path());
        // An empty path is ignored, and the earlier folder stays.
        own.setWorkingDirectory(QString());
        QCOMPARE(own.workingDirectory, folder.path());
        // The reply limit defaults to 256 MiB, and 0 is ignored in the same way.
        QCOMPARE(own.replyLimit(), qint64(256) * 1024 * 1024);
        own.setReplyLimit(0);
        QCOMPARE(own.replyLimit(), qint64(256) * 1024 * 1024);
        own.setReplyLimit(4096);
        QCOMPARE(own.replyLimit(), qint64(4096));
        // The worker pointer types must be registered so they can travel through queued signals
        // and QVariant.
        QVERIFY(QMetaType::type("DoraVarezoreDuvu::DoraVarezoreDuvuHttpRequestWorker*") != QMetaType::UnknownType);
        QVERIFY(QMetaType::type("TavrinEXCloud::TVXC_HttpRequestWorker*") != QMetaType::UnknownType);
    }

    void timerStartsOnlyAboveZero_data()
    {
        QTest::addColumn<int>("timeOut");
        QTest::addColumn<bool>("started");
        QTest::newRow("0") << 0 << false;
        QTest::newRow("30000") << 30000 << true;
    }

    // The silent reply keeps the request pending, so the timer's state can be read right after
    // execute. A timeout of 0 still sets the interval, but the timer does not start.
    void timerStartsOnlyAboveZero()
    {
        QFETCH(int, timeOut);
        QFETCH(bool, started);
        HttpReply silent;
        silent.silent = true;
        server.setReply("GET", "/quiet", silent);
        TavrinEXCloud::TVXC_HttpRequestWorker worker;
        worker.setTimeOut(timeOut);
        TavrinEXCloud::HttpRequestInput input(server.url("/quiet").toString(), "GET");
        worker.execute(&input);
        QCOMPARE(worker.timeOutTimer.isActive(), started);
        QCOMPARE(worker.timeOutTimer.interval(), timeOut);
    }
};

// Provides main for this test class through the project's own macro.
TAVRIN_TEST_CORE_MAIN(TestWorkerRequests)
#include "test_workerrequests.moc"
