/*
 * A loopback HTTP/1.1 test server split across two threads. HttpServer lives with the test and
 * keeps routes, recorded requests, counters, gate and read pace under one mutex. HttpServerWorker
 * runs on its own thread and owns the listening socket and every connection. Bytes read per
 * connection collect in a buffer that takeRequest parses. Each parsed request is recorded, given a
 * reply by takeReply, and passed through the gate and any delay. answer then writes it in one of
 * three ways: queued through pump, paced by PacedBody, or endless through EndlessBody. start or
 * startTls must run before requests can arrive; the destructor shuts the worker down
 * synchronously.
 */
#include "httpserver.h"
#include "standingate.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QPointer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>

#include <zlib.h>

#ifdef Q_OS_LINUX
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#endif

#include <algorithm>

namespace {

QByteArray routeKey(const QByteArray &method, const QByteArray &path)
{
    return method + ' ' + path;
}

// windowBits 15 + 16: gzip wrapper; + 32 on inflate: gzip or zlib, detected.
QByteArray gzipCompress(const QByteArray &data)
{
    z_stream stream = {};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return {};
    // deflateBound is the worst-case compressed size, so the single Z_FINISH call below can finish
    // the whole stream in one pass.
    QByteArray out(int(deflateBound(&stream, uLong(data.size()))), Qt::Uninitialized);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    // total_out is the real compressed length; the buffer is cut from the bound down to it.
    out.resize(int(stream.total_out));
    deflateEnd(&stream);
    return out;
}

QByteArray gzipInflate(const QByteArray &data)
{
    z_stream stream = {};
    if (inflateInit2(&stream, 15 + 32) != Z_OK)
        return {};
    QByteArray out;
    char buffer[16384];
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
    stream.avail_in = uInt(data.size());
    int result = Z_OK;
    // Each pass drains at most 16 KiB of output; the loop stops on Z_STREAM_END, on an error, or
    // on Z_BUF_ERROR once the input is used up without the stream ending.
    while (result == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(buffer);
        stream.avail_out = sizeof buffer;
        result = inflate(&stream, Z_NO_FLUSH);
        out.append(buffer, int(sizeof buffer - stream.avail_out));
    }
    inflateEnd(&stream);
    // A truncated or corrupt stream gives an empty array rather than the part inflated so far.
    return result == Z_STREAM_END ? out : QByteArray();
}

QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // Unlisted codes still get a phrase, e.g. 418 gives the status line "HTTP/1.1 418 Status".
    default: return "Status";
    }
}

// Parses one complete request from the front of buffer; false while more
// bytes are needed. Consumed bytes are removed.
bool takeRequest(QByteArray &buffer, HttpRequest &request)
{
    // Nothing is consumed until the blank line ending the head has arrived.
    const int headerEnd = buffer.indexOf("\r\n\r\n");
    if (headerEnd < 0)
        return false;
    // Splitting on '\n' and trimming each line also drops the '\r' of every CRLF.
    const QList<QByteArray> lines = buffer.left(headerEnd).split('\n');
    const QList<QByteArray> requestLine = lines.value(0).trimmed().split(' ');
    HttpRequest parsed;
    parsed.method = requestLine.value(0);
    const QByteArray target = requestLine.value(1);
    // For "GET /a?b=1 HTTP/1.1", the target "/a?b=1" gives path "/a" and rawQuery "b=1"; only the
    // first '?' splits.
    const int queryAt = target.indexOf('?');
    parsed.path = queryAt < 0 ? target : target.left(queryAt);
    parsed.rawQuery = queryAt < 0 ? QByteArray() : target.mid(queryAt + 1);
    for (int i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines.at(i).trimmed();
        const int colon = line.indexOf(':');
        // A line without a colon, or starting with one, is skipped; a value keeps any further
        // colons, since only the first splits.
        if (colon > 0)
            parsed.headers.append({line.left(colon).trimmed(), line.mid(colon + 1).trimmed()});
    }

    int bodyStart = headerEnd + 4;
    // Chunked framing is checked first, so a Content-Length sent alongside it is ignored.
    if (parsed.header("Transfer-Encoding").toLower().contains("chunked")) {
        int at = bodyStart;
        QByteArray body;
        for (;;) {
            const int lineEnd = buffer.indexOf("\r\n", at);
            if (lineEnd < 0)
                return false;
            bool ok = false;
            // The size is hex and chunk extensions after ';' are dropped, e.g. "1a;x=y" gives 26.
            const int size = buffer.mid(at, lineEnd - at).split(';').value(0).trimmed().toInt(&ok, 16);
            if (!ok)
                return false;
            // Waits until the chunk's data and its closing CRLF are both buffered; for the last
            // chunk "0\r\n\r\n" this needs lineEnd + 4 bytes.
            if (buffer.size() < lineEnd + 2 + size + 2)
                return false;
            if (size == 0) {
                // Trailers are not used by our clients: the chunk ends the body.
                at = lineEnd + 4;
                break;
            }
            body.append(buffer.mid(lineEnd + 2, size));
            // Example: "5\r\nhello\r\n" at 0 has lineEnd 1; the data is mid(3, 5) and the next
            // size line starts at 1 + 2 + 5 + 2 = 10.
            at = lineEnd + 2 + size + 2;
        }
        parsed.body = body;
        buffer.remove(0, at);
    } else {
        // Without Content-Length the body length is 0, as for a plain GET.
        const int length = parsed.header("Content-Length").toInt();
        if (buffer.size() < bodyStart + length)
            return false;
        parsed.body = buffer.mid(bodyStart, length);
        buffer.remove(0, bodyStart + length);
    }
    // request is assigned only on success, so a partial parse leaves the caller's value as it was.
    request = parsed;
    return true;
}

// Hands out connections already switched to TLS.
class TlsTcpServer : public QTcpServer
{
public:
    TlsTcpServer(const QSslCertificate &certificate, const QSslKey &key, QObject *parent)
        : QTcpServer(parent)
        , certificate(certificate)
        , key(key)
    {
    }

protected:
    // Wrapping the descriptor in a QSslSocket here means nextPendingConnection returns a socket
    // whose reads are already decrypted.
    void incomingConnection(qintptr descriptor) override
    {
        auto *socket = new QSslSocket(this);
        if (!socket->setSocketDescriptor(descriptor)) {
            delete socket;
            return;
        }
        socket->setLocalCertificate(certificate);
        socket->setPrivateKey(key);
        // The server does not ask the client for a certificate.
        socket->setPeerVerifyMode(QSslSocket::VerifyNone);
        addPendingConnection(socket);
        // The handshake then proceeds in the worker's event loop.
        socket->startServerEncryption();
    }

private:
    QSslCertificate certificate;
    QSslKey key;
};

// Tells answer whether the script already supplies a header, compared without case, so the
// server's own default is left out.
bool scripts(const HttpHeaders &headers, const QByteArray &name)
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

} // namespace

QByteArray HttpRequest::header(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return header.second;
    }
    return {};
}

// Unlike header(), this tells a header sent with an empty value apart from one never sent.
bool HttpRequest::hasHeader(const QByteArray &name) const
{
    for (const auto &header : headers) {
        if (header.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

QByteArray HttpRequest::decodedBody() const
{
    // Only the value "gzip" in any case is inflated; any other encoding, such as "deflate",
    // returns the raw bytes.
    if (header("Content-Encoding").toLower() == "gzip")
        return gzipInflate(body);
    return body;
}

HttpReply HttpReply::json(const QByteArray &body, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.contentType = "application/json";
    reply.body = body;
    return reply;
}

HttpReply HttpReply::flood(const QByteArray &prefix)
{
    // 1 MiB every 4 ms is 250 pieces a second, about 250 MiB/s.
    HttpReply reply = json(prefix);
    reply.endless = true;
    reply.pieceBytes = 1024 * 1024;
    reply.pieceIntervalMs = 4;
    return reply;
}

HttpReply HttpReply::trickle(int intervalMs, const QByteArray &prefix, int bytesPerPiece)
{
    // Built on flood, so it keeps the JSON type, the prefix and endless.
    HttpReply reply = flood(prefix);
    reply.pieceIntervalMs = intervalMs;
    reply.pieceBytes = bytesPerPiece;
    return reply;
}

// Example: 10000 bytes/s at 50 ms gives 500-byte pieces. Both values are clamped to at least 1, so
// a very low rate can come out faster than asked.
HttpReply HttpReply::steady(HttpReply reply, int bytesPerSecond, int intervalMs)
{
    reply.endless = false;
    reply.pieceIntervalMs = qMax(1, intervalMs);
    reply.pieceBytes = qMax(1, int(qint64(bytesPerSecond) * reply.pieceIntervalMs / 1000));
    return reply;
}

HttpReply HttpReply::text(const QByteArray &body, int status)
{
    HttpReply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

// Writes an endless body to one connection (its child): a piece on every
// tick, or, without an interval, whenever the socket's queue runs low, so
// the body comes as fast as the client takes it and no faster.
class EndlessBody : public QObject
{
public:
    // Parented to the connection, so it and its timer go when the socket is deleted.
    EndlessBody(QTcpSocket *connection, const HttpReply &reply, bool chunked)
        : QObject(connection)
        , socket(connection)
    {
        // Example: pieceBytes 5 and fill "ab" build "ababab", which is cut to "ababa".
        const QByteArray fill = reply.fill.isEmpty() ? QByteArray(" ") : reply.fill;
        while (piece.size() < reply.pieceBytes)
            piece += fill;
        piece.truncate(qMax(1, reply.pieceBytes));
        if (chunked)
            piece = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
        if (reply.pieceIntervalMs > 0) {
            auto *timer = new QTimer(this);
            // A client that does not read holds the pace, not this queue.
            connect(timer, &QTimer::timeout, this, [this] {
                // Skips a tick while four pieces are still queued, so unsent bytes stay within
                // four pieces.
                if (socket->bytesToWrite() < 4 * piece.size())
                    socket->write(piece);
            });
            timer->start(reply.pieceIntervalMs);
        } else {
            // Each time the socket drains, pump refills it, so the pace follows the client's
            // reading.
            connect(connection, &QIODevice::bytesWritten, this, &EndlessBody::pump);
            pump();
        }
    }

private:
    void pump()
    {
        // Keeps at most about 512 KiB unsent and stops once the connection is gone.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 512 * 1024)
            socket->write(piece);
    }

    QTcpSocket *socket;
    QByteArray piece;
};

// Writes a whole body to one connection (its child) at a steady pace: a
// piece on every tick, as a slow line brings it. A client that does not
// read holds the pace, not this queue.
class PacedBody : public QObject
{
public:
    PacedBody(QTcpSocket *connection, const QByteArray &body, int pieceBytes, int intervalMs, bool closeAfter)
        : QObject(connection)
        , socket(connection)
        , body(body)
        , pieceBytes(qMax(1, pieceBytes))
        , closeAfter(closeAfter)
    {
        auto *timer = new QTimer(this);
        // A precise timer keeps the ticks close to intervalMs, which sets the delivered rate.
        timer->setTimerType(Qt::PreciseTimer);
        connect(timer, &QTimer::timeout, this, &PacedBody::tick);
        timer->start(intervalMs);
    }

private:
    void tick()
    {
        // No more than four pieces are left waiting, so a stalled reader pauses delivery.
        if (socket->bytesToWrite() >= 4 * pieceBytes)
            return;
        // The last piece may be shorter: a 10-byte body in 4-byte pieces goes as 4, 4 and 2.
        const int size = qMin(pieceBytes, int(body.size() - offset));
        socket->write(body.constData() + offset, size);
        offset += size;
        if (offset < body.size())
            return;
        if (closeAfter)
            socket->disconnectFromHost();
        // Deleting itself also stops its child timer once the whole body is written.
        deleteLater();
    }

    QTcpSocket *socket;
    const QByteArray body;
    const int pieceBytes;
    const bool closeAfter;
    int offset = 0;
};

// Lives on the server's thread: owns the listening socket and connections.
class HttpServerWorker : public QObject
{
    Q_OBJECT
public:
    explicit HttpServerWorker(HttpServer *owner)
        : owner(owner)
    {
    }

    QSslCertificate certificate;   // null: plain HTTP
    QSslKey key;

public slots:
    // Runs on the worker thread through a blocking queued call; port 0 lets the system choose a
    // free port, and 0 is returned on failure.
    quint16 listen()
    {
        // Parented to the worker; shutdown deletes it to stop accepting.
        server = certificate.isNull() ? new QTcpServer(this) : new TlsTcpServer(certificate, key, this);
        connect(server, &QTcpServer::newConnection, this, &HttpServerWorker::acceptConnections);
        if (!server->listen(QHostAddress::LocalHost, 0))
            return 0;
        return server->serverPort();
    }

    void shutdown()
    {
        delete server;
        server = nullptr;
        // Connections were reparented to the worker on accept, so this finds all of them.
        const auto sockets = findChildren<QTcpSocket *>();
        for (QTcpSocket *socket : sockets)
            socket->abort();
    }

private:
    // A client that writes a request's head and body apart (Qt's does) waits
    // for the head's ACK before the body goes (Nagle); a delayed ACK would
    // hold every request on a kept connection about 40 ms. A real server
    // answers too soon for that to show; the stand-in acknowledges at once.
    static void acknowledgeAtOnce(QTcpSocket *socket)
    {
#ifdef TCP_QUICKACK
        const int on = 1;
        // Set after every read rather than once, since the kernel may leave quick-ack mode again
        // on its own.
        setsockopt(int(socket->socketDescriptor()), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
#else
        Q_UNUSED(socket)
#endif
    }

    void acceptConnections()
    {
        // Drains every queued connection, as one signal may stand for several.
        while (QTcpSocket *socket = server->nextPendingConnection()) {
            socket->setParent(this);
            watch(socket);
            // The pace is read when a connection is accepted, so setReadPace affects only later
            // connections.
            const auto [pieceBytes, intervalMs] = owner->readPace();
            if (pieceBytes > 0 && intervalMs > 0) {
                // Unread bytes then stay with the kernel, which holds the
                // client back once its buffers are full.
                socket->setReadBufferSize(pieceBytes);
                auto *pace = new QTimer(socket);
                // The structured binding is copied into an init-capture, since C++17 cannot
                // capture a binding directly.
                connect(pace, &QTimer::timeout, this, [this, socket, pieceBytes = pieceBytes] {
                    readFrom(socket, pieceBytes);
                });
                pace->start(intervalMs);
            } else {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            }
            // take() removes the socket's count of unanswered requests (0 if none), and closed()
            // subtracts them from the open count.
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] { owner->closed(pending.take(socket)); });
            // Deletion emits destroyed, which makes watch drop the socket's outgoing queue.
            connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        }
    }

    // Reads what has come (at most mostBytes when above 0) and answers the
    // requests it completes.
    void readFrom(QTcpSocket *socket, qint64 mostBytes = 0)
    {
        // The buffer outlives one read, so a request split across reads completes on a later call.
        QByteArray &buffer = buffers[socket];
        buffer.append(mostBytes > 0 ? socket->read(mostBytes) : socket->readAll());
        acknowledgeAtOnce(socket);
        HttpRequest request;
        // Handles every pipelined request that the new bytes complete, in order.
        while (takeRequest(buffer, request)) {
            owner->record(request);
            ++pending[socket];
            const HttpReply reply = owner->takeReply(request);
            // A silent reply stays counted as open until its connection goes.
            if (reply.silent)
                continue;
            const bool close = request.header("Connection").toLower() == "close";
            // The reply may go out after a delay or a held gate, by which time the socket may be
            // deleted.
            QPointer<QTcpSocket> guarded(socket);
            auto send = [this, guarded, reply, close] {
                if (!guarded)
                    return;
                // Decrements only if the disconnect handler has not already taken this socket's
                // count, so the open count is not lowered twice.
                if (pending.value(guarded) > 0) {
                    --pending[guarded];
                    owner->closed(1);
                }
                answer(guarded, reply, close);
            };
            // The delay starts only once the gate lets the reply pass, so a hold and a delay add
            // up.
            const auto sendInTime = [this, reply, send] {
                if (reply.delayMs > 0)
                    QTimer::singleShot(reply.delayMs, this, send);
                else
                    send();
            };
            if (StandInGate *gate = owner->gate())
                gate->pass(this, sendInTime);
            else
                sendInTime();
        }
    }

    void answer(QTcpSocket *socket, const HttpReply &reply, bool close)
    {
        // gzip compresses the whole body up front, so Content-Length below is the compressed size.
        const QByteArray body = reply.gzip ? gzipCompress(reply.body) : reply.body;
        QByteArray head = "HTTP/1.1 " + QByteArray::number(reply.status) + ' '
            + (reply.reason.isEmpty() ? reasonPhrase(reply.status) : reply.reason) + "\r\n";
        if (!reply.contentType.isEmpty() && !scripts(reply.headers, "Content-Type"))
            head += "Content-Type: " + reply.contentType + "\r\n";
        // Chunked framing is used only for an endless body without an announced length.
        const bool chunked = reply.endless && reply.announcedLength < 0;
        if (chunked)
            head += "Transfer-Encoding: chunked\r\n";
        else
            head += "Content-Length: " + QByteArray::number(reply.endless ? reply.announcedLength : body.size()) + "\r\n";
        if (reply.gzip && !scripts(reply.headers, "Content-Encoding"))
            head += "Content-Encoding: gzip\r\n";
        for (const auto &header : reply.headers)
            head += header.first + ": " + header.second + "\r\n";
        if (close)
            head += "Connection: close\r\n";
        head += "\r\n";
        if (reply.endless) {
            // An empty first body is not framed, since a zero-size chunk would end the chunked
            // stream.
            const QByteArray first = body.isEmpty() || !chunked
                ? body : QByteArray::number(body.size(), 16) + "\r\n" + body + "\r\n";
            socket->write(head + first);
            new EndlessBody(socket, reply, chunked);
            return;
        }
        if (reply.pieceIntervalMs > 0) {
            // The head goes at once and the body follows piece by piece; PacedBody closes the
            // connection afterwards if asked.
            socket->write(head);
            new PacedBody(socket, body, reply.pieceBytes, reply.pieceIntervalMs, close);
            return;
        }
        Outgoing &queue = outgoing[socket];
        // A small reply goes in one write; a large body in pieces as the
        // socket drains, so that the server never holds a copy of it whole
        // (its bytes count in the memory of the process under test).
        if (body.size() < pieceBytes) {
            queue.pieces.append(head + body);
        } else {
            queue.pieces.append(head);
            queue.pieces.append(body);
        }
        // Once any queued reply asks for close, the socket closes after everything queued before
        // it has gone.
        queue.closeAfter = queue.closeAfter || close;
        pump(socket);
    }

private:
    // Sets both the size of each write and the unsent backlog at which pump pauses.
    static constexpr int pieceBytes = 1024 * 1024;

    struct Outgoing
    {
        QList<QByteArray> pieces;
        int offset = 0;   // into the first piece
        bool closeAfter = false;
    };

    void watch(QTcpSocket *socket)
    {
        // Every drain resumes the queue, so large bodies keep flowing without polling.
        connect(socket, &QTcpSocket::bytesWritten, this, [this, socket] { pump(socket); });
        // A deleted socket's queue is dropped, so no entry outlives its socket.
        connect(socket, &QObject::destroyed, this, [this, socket] { outgoing.remove(socket); });
    }

    // Hands the socket what it may buffer now, a piece at a time.
    void pump(QTcpSocket *socket)
    {
        const auto found = outgoing.find(socket);
        if (found == outgoing.end())
            return;
        Outgoing &queue = found.value();
        // Writes while under 1 MiB is unsent, each write at most 1 MiB, so the backlog stays below
        // 2 MiB.
        while (!queue.pieces.isEmpty() && socket->bytesToWrite() < pieceBytes) {
            const QByteArray &piece = queue.pieces.first();
            const int size = std::min(pieceBytes, int(piece.size()) - queue.offset);
            socket->write(piece.constData() + queue.offset, size);
            queue.offset += size;
            if (queue.offset == piece.size()) {
                queue.pieces.removeFirst();
                queue.offset = 0;
            }
        }
        if (queue.pieces.isEmpty()) {
            const bool close = queue.closeAfter;
            // Erasing the empty queue lets the next answer start a fresh one.
            outgoing.erase(found);
            if (close)
                socket->disconnectFromHost();
        }
    }

    QHash<QTcpSocket *, Outgoing> outgoing;   // what each socket has yet to send

    HttpServer *owner;
    QTcpServer *server = nullptr;
    QHash<QTcpSocket *, QByteArray> buffers;
    QHash<QTcpSocket *, int> pending;   // requests received on it, not yet answered
};

HttpServer::HttpServer(QObject *parent)
    : QObject(parent)
{
    // Unmatched requests get a 404 "no route" until setDefaultReply changes it.
    setDefaultReply(HttpReply::text("no route", 404));
}

HttpServer::~HttpServer()
{
    if (thread) {
        // Shutdown runs on the worker thread and finishes before the thread is stopped; the worker
        // has no parent, so it is deleted here.
        QMetaObject::invokeMethod(worker, &HttpServerWorker::shutdown, Qt::BlockingQueuedConnection);
        thread->quit();
        thread->wait(5000);
        delete worker;
        delete thread;
    }
}

bool HttpServer::start()
{
    return startTls(QSslCertificate(), QSslKey());
}

bool HttpServer::startTls(const QSslCertificate &certificate, const QSslKey &key)
{
    // A second call starts nothing and reports the first result; calling start after startTls
    // keeps TLS.
    if (thread)
        return m_port != 0;
    tls = !certificate.isNull();
    thread = new QThread;
    thread->setObjectName(QStringLiteral("HttpServer"));
    worker = new HttpServerWorker(this);
    worker->certificate = certificate;
    worker->key = key;
    // The worker moves before the thread starts, so listen and every socket belong to that thread.
    worker->moveToThread(thread);
    thread->start();
    // The blocking call stores listen's return value directly in m_port.
    QMetaObject::invokeMethod(worker, &HttpServerWorker::listen, Qt::BlockingQueuedConnection, &m_port);
    return m_port != 0;
}

QUrl HttpServer::baseUrl() const
{
    return QUrl(QStringLiteral("%1://127.0.0.1:%2").arg(tls ? "https" : "http").arg(m_port));
}

QUrl HttpServer::url(const QString &pathAndQuery) const
{
    return QUrl(baseUrl().toString() + pathAndQuery);
}

void HttpServer::setReply(const QByteArray &method, const QByteArray &path, const HttpReply &reply)
{
    setReplies(method, path, {reply});
}

void HttpServer::setReplies(const QByteArray &method, const QByteArray &path, const QList<HttpReply> &replies)
{
    QMutexLocker lock(&mutex);
    // Replacing a route resets its sequence to the first reply.
    routes.insert(routeKey(method, path), Route{replies, 0});
}

void HttpServer::setDefaultReply(const HttpReply &reply)
{
    setDefaultReplies({reply});
}

void HttpServer::setDefaultReplies(const QList<HttpReply> &replies)
{
    QMutexLocker lock(&mutex);
    defaultRoute = Route{replies, 0};
}

void HttpServer::clearReplies()
{
    QMutexLocker lock(&mutex);
    routes.clear();
}

HttpReply HttpServer::takeReply(const HttpRequest &request)
{
    QMutexLocker lock(&mutex);
    auto route = routes.find(routeKey(request.method, request.path));
    if (route == routes.end())
        route = routes.find(routeKey("*", request.path));
    Route &chosen = route == routes.end() ? defaultRoute : *route;
    if (chosen.replies.isEmpty())
        return HttpReply::text("no route", 404);
    // next stops at the last index: the replies [A, B] answer A, B, B, B.
    const HttpReply reply = chosen.replies.at(chosen.next);
    if (chosen.next + 1 < chosen.replies.size())
        ++chosen.next;
    return reply;
}

void HttpServer::setGate(StandInGate *gate)
{
    QMutexLocker lock(&mutex);
    // The worker reads this pointer for each request, so a change affects replies from then on.
    m_gate = gate;
}

StandInGate *HttpServer::gate() const
{
    QMutexLocker lock(&mutex);
    return m_gate;
}

void HttpServer::setReadPace(int bytesPerPiece, int intervalMs)
{
    QMutexLocker lock(&mutex);
    readPieceBytes = bytesPerPiece;
    readIntervalMs = intervalMs;
}

QPair<int, int> HttpServer::readPace() const
{
    QMutexLocker lock(&mutex);
    return {readPieceBytes, readIntervalMs};
}

void HttpServer::record(const HttpRequest &request)
{
    QMutexLocker lock(&mutex);
    recorded.append(request);
    // open counts requests received but not answered; mostOpen keeps its peak.
    mostOpen = qMax(mostOpen, ++open);
}

void HttpServer::closed(int requests)
{
    QMutexLocker lock(&mutex);
    // Clamped at 0 in case a disconnect reports more requests than are open.
    open = qMax(0, open - requests);
}

int HttpServer::mostOpenAtOnce() const
{
    QMutexLocker lock(&mutex);
    return mostOpen;
}

QList<HttpRequest> HttpServer::requests() const
{
    QMutexLocker lock(&mutex);
    return recorded;
}

int HttpServer::requestCount() const
{
    QMutexLocker lock(&mutex);
    return recorded.size();
}

void HttpServer::clearRequests()
{
    QMutexLocker lock(&mutex);
    recorded.clear();
    // The peak restarts from the requests still open, not from 0.
    mostOpen = open;
}

bool HttpServer::waitForRequests(int count, int timeoutMs) const
{
    QDeadlineTimer deadline(timeoutMs);
    // A count of 0 or less returns true at once; otherwise the loop polls, running the caller's
    // events for up to 20 ms and then sleeping 5 ms.
    while (requestCount() < count) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(5);
    }
    return true;
}

#include "httpserver.moc"
