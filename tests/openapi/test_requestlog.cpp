/*
 * Runs each worker once against the loopback server with a fixed set of headers and captures the
 * debug lines it writes through Qt's message routing. The DvdClient run must list the address,
 * then every header with secret-bearing values replaced by ****, then a shortened body. The
 * query-key test checks the same masking in the logged address and in the error text of a failed
 * request. The CloudClient run must write nothing beyond its first line.
 */
#include "httpserver.h"
#include "logcapture.h"
#include "testenvironment.h"
#include "workertesting.h"

#include <QtTest>

// The Dora Varezore Duvu worker's request log, as it reaches the agent's
// log through the Qt message routing: credentials masked; the cloud worker
// writes none.
class TestRequestLog : public QObject
{
    Q_OBJECT

    HttpServer server;

    template <class Client>
    QStringList debugLinesOf(const QByteArray &body)
    {
        // The query in the address lets the logged URL be compared exactly as given.
        typename Client::Input input(server.url("/log?q=1").toString(), "POST");
        // Eight headers carry secrets under different spellings and letter cases; only X-Plain
        // must appear in clear.
        input.headers = {{"Authorization", "Bearer tok-123"},
                         {"Ocp-Apim-Subscription-Key", "sub-456"},
                         {"FredApiKey", "fred-789"},
                         {"Cookie", "session=abc"},
                         {"Proxy-Authorization", "Basic cHJveHk="},
                         {"X-Refresh-TOKEN", "refresh-1"},
                         {"x-client-secret", "secret-2"},
                         {"X-Password", "pw-3"},
                         {"X-Plain", "visible"}};
        input.request_body = body;
        LogCapture capture;
        // The empty callback ignores the result; only the log is checked.
        runWorker<Client>(input, [](auto &) {});
        return capture.linesAfter(QStringLiteral("Debug: "));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(server.start());
        // Any request without a reply of its own gets an empty JSON object.
        server.setDefaultReply(HttpReply::json("{}"));
    }

    void dvdWorkerLogsWithSecretsMasked()
    {
        // The logged Data line keeps only the body's first 20 characters, {"storeNumber":"1234,
        // followed by " ...".
        const QStringList lines = debugLinesOf<DvdClient>("{\"storeNumber\":\"12345678901234567890\"}");
        const QString masked = QStringLiteral("****");
        // The headers appear sorted by name, uppercase before lowercase, rather than in the order
        // they were set, with User-Agent before them and Content-Type and Accept-Encoding after.
        const QStringList expected{
            "got a request body",
            "\"URL : " + server.url("/log?q=1").toString() + "\"",
            "\"User-Agent : OpenAPI-Generator/1.0.0/cpp-qt\"",
            "\"Authorization : " + masked + "\"",
            "\"Cookie : " + masked + "\"",
            "\"FredApiKey : " + masked + "\"",
            "\"Ocp-Apim-Subscription-Key : " + masked + "\"",
            "\"Proxy-Authorization : " + masked + "\"",
            "\"X-Password : " + masked + "\"",
            "\"X-Plain : visible\"",
            "\"X-Refresh-TOKEN : " + masked + "\"",
            "\"x-client-secret : " + masked + "\"",
            "\"Content-Type : application/json\"",
            "\"Accept-Encoding : identity\"",
            "\"Data : {\\\"storeNumber\\\":\\\"1234 ...\"",
        };
        QCOMPARE(lines, expected);
        // abc covers the cookie's session value and cHJveHk the proxy credentials.
        for (const char *secret : {"tok-123", "sub-456", "fred-789", "abc", "cHJveHk", "refresh-1", "secret-2", "pw-3"})
            QVERIFY2(!lines.join('\n').contains(secret), secret);
    }

    // Keys sent in the query are masked in the logged address, and the
    // failed request's error text (which quotes it) carries them masked too.
    void dvdWorkerMasksQueryKeys()
    {
        DvdClient::Input input(server.url("/log?q=1&key=k-1&Access_Token=t-2").toString(), "GET");
        LogCapture capture;
        // A 500 reply makes the run fail so its error text can be checked; the replies are reset
        // afterwards, so later requests get the default again.
        server.setReply("GET", "/log", HttpReply::json("{}", 500));
        const QString errorText = runWorker<DvdClient>(input, [](auto &) {}).errorText;
        server.clearReplies();
        server.setDefaultReply(HttpReply::json("{}"));
        // Only key and Access_Token are masked; q keeps its value.
        const QString shown = server.url("/log?q=1&key=****&Access_Token=****").toString();
        QVERIFY2(capture.lines().contains("Debug: \"URL : " + shown + "\""), qPrintable(capture.text()));
        QVERIFY2(errorText.contains(shown), qPrintable(errorText));
        QVERIFY(!capture.text().contains("k-1") && !capture.text().contains("t-2"));
    }

    void cloudWorkerWritesNoRequestLog()
    {
        const QStringList lines = debugLinesOf<CloudClient>("{}");
        QCOMPARE(lines, QStringList{"got a request body"});
    }
};

TAVRIN_TEST_CORE_MAIN(TestRequestLog)
#include "test_requestlog.moc"
