#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QPair>
#include <QSslCertificate>
#include <QSslKey>
#include <QString>
#include <QUrl>
#include <QUrlQuery>

class QThread;
class HttpServerWorker;
class StandInGate;

using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

// One request as the server received it.
struct HttpRequest
{
    QByteArray method;      // "GET", "PUT", ...
    QByteArray path;        // as sent, still percent-encoded, without the query
    QByteArray rawQuery;    // as sent, still percent-encoded, without the "?"
    HttpHeaders headers;    // in the order sent, names as sent
    QByteArray body;        // as sent (chunked bodies already joined)

    // First header of that name, compared without regard to case; empty when absent.
    QByteArray header(const QByteArray &name) const;
    bool hasHeader(const QByteArray &name) const;
    QUrlQuery query() const { return QUrlQuery(QString::fromLatin1(rawQuery)); }
    // The body inflated when the client sent it with "Content-Encoding: gzip".
    QByteArray decodedBody() const;
};

// What the server answers on one route.
struct HttpReply
{
    int status = 200;
    QByteArray contentType = "text/plain; charset=utf-8";   // empty: no Content-Type header
    // Further headers, sent as scripted (names keep their case, duplicates
    // stay). A scripted Content-Type or Content-Encoding, in any case,
    // replaces the server's own.
    HttpHeaders headers;
    QByteArray body;
    int delayMs = 0;        // wait this long before answering
    bool silent = false;    // read the request and never answer
    bool gzip = false;      // send the body gzip-compressed with "Content-Encoding: gzip"
    // A body without end, as a hostile server sends it: body first, then
    // pieces of pieceBytes (spaces, or fill repeated) every pieceIntervalMs
    // (0: as fast as the client takes them) until the client goes. Chunked,
    // unless announcedLength says a Content-Length (which it never keeps to).
    // Without endless, a pieceIntervalMs above 0 sends the body itself at
    // that pace, pieceBytes at a time, with its true Content-Length: a
    // large answer over a slow line.
    bool endless = false;
    int pieceBytes = 64 * 1024;
    int pieceIntervalMs = 0;
    QByteArray fill = {};
    qint64 announcedLength = -1;
    // The status line's reason phrase; empty: the status's usual one. Last,
    // so that the fields above keep their places for a braced reply.
    QByteArray reason = {};

    static HttpReply json(const QByteArray &body, int status = 200);
    static HttpReply text(const QByteArray &body, int status = 200);
    // An endless JSON reply: prefix, then blanks at 250 MB/s, twice what a
    // gigabit link brings. (A loopback flood any faster can outrun the
    // client's own thread: Qt 5.15 gives a request with a body no back
    // pressure, and gathers what comes unseen until that thread catches up.)
    static HttpReply flood(const QByteArray &prefix = "{\"scripts\":[");
    // An endless JSON reply at bytesPerPiece every intervalMs: never silent
    // long enough for a time-out of silence.
    static HttpReply trickle(int intervalMs, const QByteArray &prefix = "{\"scripts\":[", int bytesPerPiece = 1);
    // reply with its body sent at a steady bytesPerSecond, in a piece every
    // intervalMs.
    static HttpReply steady(HttpReply reply, int bytesPerSecond, int intervalMs = 50);
};

// A loopback HTTP/1.1 server for tests, standing in for a partner or cloud
// service. It runs on a thread of its own, so a client that blocks the test's
// thread (a synchronous call, a nested event loop) is still answered.
// Routes are matched on method and path (query excluded); an unscripted
// request gets 404. Every request is recorded, answered or not.
class HttpServer : public QObject
{
    Q_OBJECT
public:
    explicit HttpServer(QObject *parent = nullptr);
    ~HttpServer() override;

    // Listens on 127.0.0.1 on a free port.
    bool start();
    // The same over TLS with this certificate and key; clients must trust
    // the certificate (see TestCertificate).
    bool startTls(const QSslCertificate &certificate, const QSslKey &key);
    quint16 port() const { return m_port; }
    // "http://127.0.0.1:<port>", or "https://..." in TLS mode
    QUrl baseUrl() const;
    QUrl url(const QString &pathAndQuery) const;

    // Answers every request to method + path with reply. method "*" matches any.
    void setReply(const QByteArray &method, const QByteArray &path, const HttpReply &reply);
    // Answers successive requests with successive replies; the last one repeats.
    void setReplies(const QByteArray &method, const QByteArray &path, const QList<HttpReply> &replies);
    // The answer to requests that match no route (404 unless set); a list is
    // used like setReplies.
    void setDefaultReply(const HttpReply &reply);
    void setDefaultReplies(const QList<HttpReply> &replies);
    void clearReplies();

    QList<HttpRequest> requests() const;
    int requestCount() const;
    void clearRequests();
    // Runs the caller's event loop until count requests have arrived or timeoutMs passed.
    bool waitForRequests(int count, int timeoutMs = 30000) const;
    // The most requests that were received and not yet answered (nor their
    // connection gone) at one moment since the last clearRequests.
    int mostOpenAtOnce() const;

    // Every reply then passes gate (not owned; null: none) before it goes
    // out, so that a test can hold or slow the whole service.
    void setGate(StandInGate *gate);
    // Connections made from now on are read at most bytesPerPiece every
    // intervalMs, as a slow line brings an upload (0: as fast as it comes).
    void setReadPace(int bytesPerPiece, int intervalMs);

    // Used by the server thread.
    StandInGate *gate() const;
    QPair<int, int> readPace() const;   // bytes per piece, interval in ms
    HttpReply takeReply(const HttpRequest &request);
    void record(const HttpRequest &request);
    void closed(int requests);

private:
    struct Route
    {
        QList<HttpReply> replies;
        int next = 0;
    };

    mutable QMutex mutex;
    QHash<QByteArray, Route> routes;   // key: method + ' ' + path
    Route defaultRoute;
    QList<HttpRequest> recorded;
    int open = 0;
    int mostOpen = 0;
    StandInGate *m_gate = nullptr;
    int readPieceBytes = 0;
    int readIntervalMs = 0;
    QThread *thread = nullptr;
    HttpServerWorker *worker = nullptr;
    quint16 m_port = 0;
    bool tls = false;
};
