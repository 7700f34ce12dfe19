/*
 * Runs one HTTP request at a time for the two clients' request workers, which share this template
 * and reach their own QObject through worker(). execute() turns an Input into a QNetworkRequest,
 * sends it through the manager and wires the reply. metaDataChanged and readyRead keep the body
 * under m_replyLimit while receivePiece collects it in received. finished leads to
 * on_reply_finished and process_response, which fill response, headers and files. A time-out, an
 * oversized body or a request that cannot go out ends through abandon or failBeforeSending
 * instead, and each of these paths emits on_execution_finished once, after which error_type,
 * error_str and response hold the result.
 */
#include "openapi/core/httprequestworkercore.h"

#include "openapi/core/gzipcodec.h"
#include "log/secretmask.h"
#include "openapi/httprequestworker.h"
#include "settings/replylimits.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <utility>

namespace OpenApi {

namespace {

// Caps the reply's read buffer, and so the largest piece read at once: 1024 × 1024 = 1048576
// bytes.
constexpr qint64 readPieceBytes = 1024 * 1024;

// The most room taken at once on a server's word (Content-Length): no reply
// may hold more, and a body that outgrows its room still grows as it comes.
constexpr qint64 announcedRoomLimitBytes = qint64(256) * 1024 * 1024;

// Zero when Content-Length is missing, not a number or not positive; 300 MiB announced gives 256
// MiB.
qint64 announcedRoom(const QNetworkReply *reply)
{
    bool known = false;
    const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong(&known);
    return known && announced > 0 ? std::min(announced, announcedRoomLimitBytes) : 0;
}

// Ends every multipart line.
const QByteArray crlf = "\r\n";

// Header names and values are cut at the first NUL byte: a value of a, NUL, b is sent as a.
QByteArray cutAtNul(const QString &text)
{
    QByteArray bytes = text.toUtf8();
    const int nul = bytes.indexOf('\0');
    if (nul >= 0)
        bytes.truncate(nul);
    return bytes;
}

// QMap gives key order, and both sides are percent-encoded, so {b: x y, a: 1} gives a=1&b=x%20y.
QByteArray percentEncodedPairs(const QMap<QString, QString> &vars)
{
    QByteArray out;
    for (auto it = vars.cbegin(); it != vars.cend(); ++it) {
        if (!out.isEmpty())
            out += '&';
        out += QUrl::toPercentEncoding(it.key()) + '=' + QUrl::toPercentEncoding(it.value());
    }
    return out;
}

// The request log goes with crash reports: credentials never appear in it.
QStringList nonEmptySplit(const QString &text, QChar separator)
{
    // Empty pieces are dropped, but pieces are not trimmed: attachment; filename=x gives
    // attachment and a second piece with a leading blank.
    return text.split(separator, Qt::SkipEmptyParts);
}

// A server-given attachment name reduced to one plain file name: surrounding
// blanks and quotes dropped, any path cut off; a name that is left empty,
// "." or "..", or that holds control characters, becomes a braced UUID. It
// names the attachment in files; the file on disk is named by the worker.
QString announcedName(QString name)
{
    const auto isWrapping = [](QChar c) { return c.isSpace() || c == u'"' || c == u'\''; };
    while (!name.isEmpty() && isWrapping(name.front()))
        name.remove(0, 1);
    while (!name.isEmpty() && isWrapping(name.back()))
        name.chop(1);
    // Only what follows the last slash or backslash stays: the name a\b/c.txt gives c.txt.
    const int cut = std::max(name.lastIndexOf(u'/'), name.lastIndexOf(u'\\'));
    if (cut >= 0)
        name = name.mid(cut + 1);
    const bool control = std::any_of(name.cbegin(), name.cend(), [](QChar c) {
        return c.unicode() < 0x20 || c.unicode() == 0x7f || c.category() == QChar::Other_Control
               || c.category() == QChar::Other_Format;
    });
    if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..") || control)
        return QUuid::createUuid().toString(QUuid::WithBraces);
    return name;
}

// The name on disk: a new UUID, with the announced name's extension when it
// is a plain one ("report.csv" gives "<uuid>.csv").
QString diskName(const QString &announced)
{
    // One to ten ASCII letters or digits after the last dot: data.tar.gz keeps .gz, x.json5 keeps
    // .json5, and a name ending in a bare dot keeps none.
    static const QRegularExpression plainExtension(QStringLiteral("\\.[A-Za-z0-9]{1,10}$"));
    const QRegularExpressionMatch extension = plainExtension.match(announced);
    return QUuid::createUuid().toString(QUuid::WithoutBraces) + (extension.hasMatch() ? extension.captured() : QString());
}

// The asked-for folder when it lies within the application's data folder,
// made (user-only) when missing; empty otherwise, with why.
QString attachmentFolder(const QString &asked, QString &why)
{
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    const QString dataCanonical = QFileInfo(dataFolder).canonicalFilePath();
    // A relative folder is taken within the data folder, and cleanPath folds .. first, so att
    // passes and ../other fails the prefix check below. A data folder that does not exist yet has
    // no canonical path, so every folder is refused.
    const QString wanted = QDir::cleanPath(QDir(dataFolder).absoluteFilePath(asked));
    if (dataCanonical.isEmpty() || !wanted.startsWith(QDir::cleanPath(dataFolder) + QLatin1Char('/'))) {
        why = QStringLiteral("the folder \"%1\" is not within the application's data folder").arg(asked);
        return {};
    }
    QStringList made;
    // Collects the missing folders from the deepest one up to the data folder, prepending so that
    // the list runs outermost first. Only these get owner-only permissions after mkpath; folders
    // that already existed keep theirs.
    for (QString folder = wanted; !QFileInfo::exists(folder) && folder.size() > dataFolder.size();
         folder = QFileInfo(folder).path())
        made.prepend(folder);
    QDir().mkpath(wanted);
    for (const QString &folder : made)
        QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // A link inside the data folder must not lead out of it.
    const QString canonical = QFileInfo(wanted).canonicalFilePath();
    // Checked on the folder once it exists, since a link met on the way only resolves now.
    if (canonical.isEmpty() || !QFileInfo(canonical).isDir()
        || !canonical.startsWith(dataCanonical + QLatin1Char('/'))) {
        why = QStringLiteral("the folder \"%1\" cannot be used").arg(asked);
        return {};
    }
    return canonical;
}

} // namespace

bool writeWholeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // NewOnly: an existing file, or a link planted in its place, is never written through.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
        qDebug() << "Error creating file " << path;
        return false;
    }
    // Owner-only permissions are set as soon as the file exists, before any byte is written.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    const bool written = file.write(bytes) == bytes.size() && file.flush();
    file.close();
    if (!written) {
        qDebug() << "Error writing file " << path;
        // A partly written file is removed, so no truncated file is left under the name.
        file.remove();
    }
    return written;
}

// The timer and any manager made here are children of self; the generator, seeded from the current
// second, only feeds multipart boundaries.
template <class Runtime, class Worker>
HttpRequestWorkerCore<Runtime, Worker>::HttpRequestWorkerCore(QObject *self, QNetworkAccessManager *givenManager)
    : manager(givenManager)
    , timeOutTimer(self)
    , randomGenerator(quint32(QDateTime::currentSecsSinceEpoch()))
{
    if (!manager)
        manager = new QNetworkAccessManager(self);
    timeOutTimer.setSingleShot(true);
}

template <class Runtime, class Worker>
HttpRequestWorkerCore<Runtime, Worker>::~HttpRequestWorkerCore()
{
    // Pending time-out handlers are cut and the timer is stopped before the members are torn down.
    QObject::disconnect(&timeOutTimer, &QTimer::timeout, nullptr, nullptr);
    timeOutTimer.stop();
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::setTimeOut(int timeOutMs)
{
    timeOutTimer.setInterval(timeOutMs);
    // An interval of zero leaves no handler, and execute() arms the timer only for a positive
    // interval.
    if (timeOutTimer.interval() == 0)
        QObject::disconnect(&timeOutTimer, &QTimer::timeout, nullptr, nullptr);
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::setWorkingDirectory(const QString &path)
{
    // An empty path keeps the earlier folder; while the folder is empty, saveAttachment declines
    // every attachment.
    if (!path.isEmpty())
        workingDirectory = path;
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::setReplyLimit(qint64 bytes)
{
    // Zero or a negative value keeps the earlier limit.
    if (bytes > 0)
        m_replyLimit = bytes;
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::setRequestCompressionEnabled(bool enable)
{
    isRequestCompressionEnabled = enable;
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::setResponseCompressionEnabled(bool enable)
{
    isResponseCompressionEnabled = enable;
}

// When every byte is printable ASCII other than slash and backslash, only the quoted form is
// given, with inner quotes escaped. Otherwise the quoted form keeps just the allowed bytes, and an
// extended form is added in which every byte but ASCII letters and digits is percent-encoded:
// filename a/b.txt gives filename="ab.txt"; filename*=utf-8''a%2Fb%2Etxt. Empty input takes the
// second path.
template <class Runtime, class Worker>
QString HttpRequestWorkerCore<Runtime, Worker>::contentDispositionParam(const QString &attribute_name,
                                                                         const QString &input)
{
    const QByteArray utf8 = input.toUtf8();
    QByteArray plain;
    bool needsExtended = false;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\' || byte == '/' || byte < 32 || byte > 126) {
            needsExtended = true;
        } else if (byte == '"') {
            plain += "\\\"";
        } else {
            plain += c;
        }
    }
    if (!plain.isEmpty() && !needsExtended)
        return QStringLiteral("%1=\"%2\"").arg(attribute_name, QString::fromUtf8(plain));

    QByteArray extended;
    for (const char c : utf8) {
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= '0' && byte <= '9') || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z'))
            extended += c;
        else
            extended += '%' + QByteArray::number(byte, 16).rightJustified(2, '0').toUpper();
    }
    return QStringLiteral("%1=\"%2\"; %1*=utf-8''%3")
        .arg(attribute_name, QString::fromUtf8(plain), QString::fromLatin1(extended));
}

template <class Runtime, class Worker>
QByteArray HttpRequestWorkerCore<Runtime, Worker>::compress(const QByteArray &input, int level, int type)
{
    return Gzip::compress(input, level, type == Gzip::Gzip ? Gzip::Gzip : Gzip::Zlib);
}

// Any failure gives an empty array and its reason is dropped, the same as for an empty body.
template <class Runtime, class Worker>
QByteArray HttpRequestWorkerCore<Runtime, Worker>::decompress(const QByteArray &data)
{
    QByteArray out;
    QString error;
    Gzip::inflate(data, out, error);
    return out;
}

// Text vars come first in key order, then each usable file, read whole into memory. An unusable
// file is logged and left out, and the body closes with the boundary and two dashes.
template <class Runtime, class Worker>
QByteArray HttpRequestWorkerCore<Runtime, Worker>::multipartBody(Input *input, QString &boundary)
{
    boundary = QStringLiteral("__-----------------------%1%2")
                   .arg(QDateTime::currentSecsSinceEpoch())
                   .arg(randomGenerator.generate());
    const QByteArray dashes = "--" + boundary.toUtf8();
    QByteArray body;
    for (auto it = input->vars.cbegin(); it != input->vars.cend(); ++it) {
        body += dashes + crlf;
        body += "Content-Disposition: form-data; " + contentDispositionParam(QStringLiteral("name"), it.key()).toUtf8() + crlf;
        body += "Content-Type: text/plain" + crlf + crlf;
        body += it.value().toUtf8() + crlf;
    }
    for (FileElement &element : input->files) {
        const QFileInfo info(element.local_filename);
        QFile file(element.local_filename);
        QString skipped;
        if (element.local_filename.isEmpty() || element.variable_name.isEmpty())
            skipped = QStringLiteral("no file or variable name");
        else if (!info.exists())
            skipped = QStringLiteral("file does not exist");
        else if (!info.isFile())
            skipped = QStringLiteral("not a plain file");
        else if (!info.isReadable() || !file.open(QIODevice::ReadOnly))
            skipped = QStringLiteral("file cannot be read");
        if (!skipped.isEmpty()) {
            qDebug().noquote() << QStringLiteral("Multipart variable \"%1\" skipped: %2").arg(element.variable_name, skipped);
            continue;
        }
        if (element.request_filename.isEmpty()) {
            element.request_filename = info.fileName();
            if (element.request_filename.isEmpty())
                element.request_filename = QStringLiteral("file");
        }
        body += dashes + crlf;
        body += QStringLiteral("Content-Disposition: form-data; %1; %2")
                    .arg(contentDispositionParam(QStringLiteral("name"), element.variable_name),
                         contentDispositionParam(QStringLiteral("filename"), element.request_filename))
                    .toUtf8()
                + crlf;
        if (!element.mime_type.isEmpty())
            body += "Content-Type: " + element.mime_type.toUtf8() + crlf;
        body += "Content-Transfer-Encoding: binary" + crlf + crlf;
        body += file.readAll() + crlf;
        file.close();
    }
    body += dashes + "--";
    return body;
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::execute(Input *input)
{
    QByteArray content;
    response.clear();
    error_type = QNetworkReply::NoError;
    error_str.clear();
    bool isFormData = false;

    // Files force MULTIPART. With none, an unset layout becomes ADDRESS for GET and HEAD and
    // URL_ENCODED otherwise, so a POST with vars {a: 1} sends a=1 as its body.
    if (!input->files.isEmpty())
        input->var_layout = MULTIPART;
    if (input->var_layout == NOT_SET) {
        const bool bodiless = input->http_method == QLatin1String("GET") || input->http_method == QLatin1String("HEAD");
        input->var_layout = bodiless ? ADDRESS : URL_ENCODED;
    }

    QString boundary;
    if (input->var_layout == ADDRESS || input->var_layout == URL_ENCODED) {
        if (!input->vars.isEmpty()) {
            isFormData = true;
            content = percentEncodedPairs(input->vars);
            if (input->var_layout == ADDRESS) {
                input->url_str += QLatin1Char('?') + QString::fromLatin1(content);
                content.clear();
            }
        }
    } else {
        content = multipartBody(input, boundary);
    }

    // A request_body replaces whatever vars or parts were built; it is gzipped only when no form
    // vars were encoded and the layout is not MULTIPART.
    if (!input->request_body.isEmpty()) {
        qDebug() << "got a request body";
        content.clear();
        if (!isFormData && input->var_layout != MULTIPART && isRequestCompressionEnabled)
            content = compress(input->request_body, 7, Gzip::Gzip);
        else
            content = input->request_body;
    }

    QNetworkRequest request(QUrl(input->url_str, QUrl::TolerantMode));
    request.setRawHeader("User-Agent", "OpenAPI-Generator/1.0.0/cpp-qt");
    for (auto it = input->headers.cbegin(); it != input->headers.cend(); ++it)
        request.setRawHeader(cutAtNul(it.key()), cutAtNul(it.value()));
    // A raw body takes the caller's Content-Type or application/json, and it is marked gzip
    // whenever the step above compressed it.
    if (!content.isEmpty() && !isFormData && input->var_layout != MULTIPART) {
        const auto given = input->headers.constFind(QStringLiteral("Content-Type"));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          given != input->headers.cend() ? given.value() : QStringLiteral("application/json"));
        if (isRequestCompressionEnabled)
            request.setRawHeader("Content-Encoding", "gzip");
    } else if (input->var_layout == URL_ENCODED) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    } else if (input->var_layout == MULTIPART) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("multipart/form-data; boundary=") + boundary);
    }
    // Without response compression the server is asked for identity, though readEncoded still
    // decodes a gzip reply.
    request.setRawHeader("Accept-Encoding", isResponseCompressionEnabled ? "gzip" : "identity");

    // A body file goes as it is on disk, streamed by the manager.
    QFile *bodyFile = nullptr;
    // Used only when nothing else produced content; a file that cannot be opened ends the request
    // through the queued failure, and no reply is made.
    if (content.isEmpty() && !input->request_body_file.isEmpty()) {
        bodyFile = new QFile(input->request_body_file);
        if (!bodyFile->open(QIODevice::ReadOnly)) {
            failBeforeSending(QStringLiteral("Request body file cannot be read: %1").arg(bodyFile->errorString()));
            delete bodyFile;
            return;
        }
        const auto given = input->headers.constFind(QStringLiteral("Content-Type"));
        request.setHeader(QNetworkRequest::ContentTypeHeader,
                          given != input->headers.cend() ? given.value() : QStringLiteral("application/octet-stream"));
        request.setHeader(QNetworkRequest::ContentLengthHeader, bodyFile->size());
    }

    // Chosen per client at compile time.
    if constexpr (Runtime::writesRequestLog)
        writeRequestLog(request, content);

    QNetworkReply *reply = nullptr;
    const QString &method = input->http_method;
    if (method == QLatin1String("GET"))
        reply = manager->get(request);
    else if (method == QLatin1String("POST"))
        reply = bodyFile ? manager->post(request, bodyFile) : manager->post(request, content);
    else if (method == QLatin1String("PUT"))
        reply = bodyFile ? manager->put(request, bodyFile) : manager->put(request, content);
    else if (method == QLatin1String("HEAD"))
        reply = manager->head(request);
    else if (method == QLatin1String("DELETE"))
        reply = manager->deleteResource(request);
    else if (bodyFile)
        reply = manager->sendCustomRequest(request, method.toLatin1(), bodyFile);
    else
        reply = manager->sendCustomRequest(request, method.toLatin1(), content);
    // The file is a child of its reply, so it stays open for the upload and goes when the reply is
    // deleted.
    if (bodyFile)
        bodyFile->setParent(reply);

    // The reply is a child of the worker, so deleting the worker deletes any reply it still has;
    // direct connections run the handlers as soon as the reply signals.
    reply->setParent(worker());
    QObject::connect(reply, &QNetworkReply::finished, worker(), [this, reply] { on_reply_finished(reply); },
                     Qt::DirectConnection);
    // A bounded read buffer keeps each piece small: the download waits for
    // this thread rather than pile up a body it must copy in one go.
    reply->setReadBufferSize(readPieceBytes);
    // Drops the previous request's body before this reply's pieces arrive.
    received.clear();
    QObject::connect(reply, &QNetworkReply::metaDataChanged, worker(), [this, reply] {
        // Bounded again: a request with a body starts before the size above
        // reaches the network thread, which then drops it, and a fast body
        // would pile up unseen (no readyRead) while it keeps coming.
        reply->setReadBufferSize(readPieceBytes);
        // A missing Content-Length reads as 0, so here only a server-announced size over the limit
        // refuses the reply, before any body is read.
        const qint64 announced = reply->header(QNetworkRequest::ContentLengthHeader).toLongLong();
        if (announced > m_replyLimit)
            on_too_large(reply, announced);
    }, Qt::DirectConnection);
    QObject::connect(reply, &QIODevice::readyRead, worker(), [this, reply] {
        // Counts what is kept plus what waits: with a 10 MB limit, 9.5 MB received and 1 MB
        // waiting are refused without reading the rest.
        const qint64 total = received.size() + reply->bytesAvailable();
        if (total > m_replyLimit)
            on_too_large(reply, total);
        else
            receivePiece(reply);
    }, Qt::DirectConnection);
    // A time-out armed by an earlier request must not fire for this one.
    QObject::disconnect(&timeOutTimer, &QTimer::timeout, nullptr, nullptr);
    if (timeOutTimer.interval() > 0) {
        // The guard skips a reply already deleted when the single shot fires.
        QPointer<QNetworkReply> guarded(reply);
        QObject::connect(&timeOutTimer, &QTimer::timeout, worker(), [this, guarded] {
            if (guarded)
                on_timeout(guarded);
        });
        timeOutTimer.start();
    }
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::writeRequestLog(const QNetworkRequest &request,
                                                              const QByteArray &content) const
{
    // The address and every header pass through SecretMask, and at most the first 20 bytes of the
    // body are shown.
    qDebug() << QStringLiteral("URL : ") + SecretMask::text(request.url().toString());
    const QList<QByteArray> names = request.rawHeaderList();
    for (const QByteArray &name : names) {
        const QString header = QString::fromUtf8(name);
        qDebug() << header + QStringLiteral(" : ")
                + SecretMask::headerValue(header, QString::fromUtf8(request.rawHeader(name)));
    }
    if (!content.isEmpty())
        qDebug() << QStringLiteral("Data : %1 ...").arg(SecretMask::text(QString::fromUtf8(content.left(20))));
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::on_reply_finished(QNetworkReply *reply)
{
    // Stopped first so that a late time-out cannot abandon a finished reply.
    if (timeOutTimer.isActive()) {
        QObject::disconnect(&timeOutTimer, &QTimer::timeout, nullptr, nullptr);
        timeOutTimer.stop();
    }
    // The last piece comes with the end, not always with a readyRead of its own.
    const qint64 total = received.size() + reply->bytesAvailable();
    if (total > m_replyLimit) {
        on_too_large(reply, total);
        return;
    }
    error_type = reply->error();
    // Qt's text quotes the whole request address, query keys included.
    error_str = SecretMask::text(reply->errorString());
    const QList<QNetworkReply::RawHeaderPair> pairs = reply->rawHeaderPairs();
    for (const auto &pair : pairs)
        headers.insert(QString::fromUtf8(pair.first), QString::fromUtf8(pair.second));
    bool isCode = false;
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(&isCode);
    // -1 when the reply carried no status code.
    httpResponse = isCode ? code : -1;
    process_response(reply);
    reply->deleteLater();
    emit worker()->on_execution_finished(worker());
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::on_timeout(QNetworkReply *reply)
{
    // The error is set before abandon(), which clears the body but not the error.
    error_type = QNetworkReply::TimeoutError;
    error_str = QStringLiteral("Timed out waiting for response");
    ReplyLimits::warnAbandoned(reply->url(),
                               QStringLiteral("no complete answer within %1 ms").arg(timeOutTimer.interval()));
    abandon(reply);
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::on_too_large(QNetworkReply *reply, qint64 bytes)
{
    QObject::disconnect(&timeOutTimer, &QTimer::timeout, nullptr, nullptr);
    timeOutTimer.stop();
    bool isCode = false;
    const int code = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(&isCode);
    // The status code is kept when headers had arrived, and the error text names the limit, not
    // the size seen.
    httpResponse = isCode ? code : -1;
    error_type = QNetworkReply::UnknownContentError;
    error_str = QStringLiteral("Reply refused: its body passed the limit of %1 bytes").arg(m_replyLimit);
    ReplyLimits::warnAbandoned(reply->url(), ReplyLimits::overLimit(bytes, m_replyLimit));
    abandon(reply);
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::abandon(QNetworkReply *reply)
{
    response.clear();
    received = QByteArray();
    // Its finished signal, which abort() emits, must not report it again.
    QObject::disconnect(reply, nullptr, nullptr, nullptr);
    reply->abort();
    reply->deleteLater();
    // abandon() reports the end itself, so an abandoned request still yields one
    // on_execution_finished.
    emit worker()->on_execution_finished(worker());
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::process_response(QNetworkReply *reply)
{
    QString disposition, type, encoding;
    // Header names compare without case; if two differ only in case, the one iterated later wins.
    for (auto it = headers.cbegin(); it != headers.cend(); ++it) {
        if (it.key().compare(QLatin1String("Content-Disposition"), Qt::CaseInsensitive) == 0)
            disposition = it.value();
        else if (it.key().compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0)
            type = it.value();
        else if (it.key().compare(QLatin1String("Content-Encoding"), Qt::CaseInsensitive) == 0)
            encoding = it.value();
    }

    QByteArray body = takeBody(reply);
    // A saved or refused attachment ends here with response empty; a multipart reply, or one
    // without Content-Type, also leaves response empty.
    if (!disposition.isEmpty() && saveAttachment(disposition, type, body))
        return;
    if (!type.isEmpty()) {
        const QStringList typePieces = nonEmptySplit(type, u';');
        if (!typePieces.isEmpty() && typePieces.first() == QLatin1String("multipart/form-data"))
            return;
        if (encoding.isEmpty())
            response = std::move(body);
        else
            readEncoded(encoding, body);
    }
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::receivePiece(QNetworkReply *reply)
{
    // On the first piece only, room is reserved for the smaller of the announced size and the
    // limit: Content-Length 5 MB under a 2 MB limit reserves 2 MB.
    if (received.isEmpty()) {
        // Growing piece by piece would copy a large body again and again,
        // and briefly hold it twice.
        // Never more than the reply may hold, whatever the server announces.
        const qint64 room = std::min(announcedRoom(reply), m_replyLimit);
        if (room > received.capacity())
            received.reserve(int(room));
    }
    const qint64 available = reply->bytesAvailable();
    if (available <= 0)
        return;
    const int had = received.size();
    // Read straight into the grown buffer, then trimmed to what read() returned; a failed read
    // (-1) keeps nothing.
    received.resize(had + int(available));
    const qint64 got = reply->read(received.data() + had, available);
    received.resize(had + int(std::max<qint64>(got, 0)));
}

template <class Runtime, class Worker>
QByteArray HttpRequestWorkerCore<Runtime, Worker>::takeBody(QNetworkReply *reply)
{
    // received is left empty, so a later takeBody or size check starts from nothing; the unread
    // tail is appended.
    QByteArray body = std::move(received);
    received = QByteArray();
    body += reply->readAll();
    return body;
}

template <class Runtime, class Worker>
bool HttpRequestWorkerCore<Runtime, Worker>::saveAttachment(const QString &disposition, const QString &type,
                                                             const QByteArray &body)
{
    const QStringList pieces = nonEmptySplit(disposition, u';');
    // False only when this is no attachment or no folder is set, and the body then goes on to the
    // other handling. Every true means handled, whether saved or failed.
    if (workingDirectory.isEmpty() || pieces.isEmpty() || pieces.first() != QLatin1String("attachment"))
        return false;
    const QStringList typePieces = nonEmptySplit(type, u';');
    const QString mimeType = typePieces.isEmpty() ? QString() : typePieces.first();

    QString name;
    for (const QString &piece : pieces) {
        // The first piece naming filename is taken, filename* included. The text between its first
        // and second = is the name, so filename="r.csv" gives r.csv once announcedName strips the
        // quotes, and it is stored on disk as <uuid>.csv.
        if (piece.contains(QLatin1String("filename"))) {
            name = nonEmptySplit(piece, u'=').value(1);
            break;
        }
    }
    name = announcedName(name);
    QString why;
    const QString folder = attachmentFolder(workingDirectory, why);
    FileElement element;
    if (folder.isEmpty()
        || !element.saveToFile(QString(), folder + QLatin1Char('/') + diskName(name), name, mimeType, body)) {
        if (why.isEmpty())
            why = QStringLiteral("it could not be written");
        failReply(QStringLiteral("Reply attachment \"%1\" not saved: %2").arg(name, why));
        return true;
    }
    files.insert(name, element);
    return true;
}

template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::readEncoded(const QString &encoding, const QByteArray &body)
{
    const QStringList encodingPieces = nonEmptySplit(encoding, u';');
    const QStringList forms = encodingPieces.isEmpty() ? QStringList() : nonEmptySplit(encodingPieces.first(), u',');
    // Only the first ; piece is read, split at commas. gzip or deflate is inflated under the reply
    // limit, identity is kept as it is, and any other coding of a non-empty body fails. An empty
    // gzip body leaves response empty with no error.
    if (forms.contains(QLatin1String("gzip"), Qt::CaseInsensitive)
        || forms.contains(QLatin1String("deflate"), Qt::CaseInsensitive)) {
        if (body.isEmpty())
            return;
        QString error;
        if (!Gzip::inflate(body, response, error, m_replyLimit))
            failReply(QStringLiteral("Reply body not decoded: %1").arg(error));
    } else if (forms.contains(QLatin1String("identity"), Qt::CaseInsensitive)) {
        response = body;
    } else if (!body.isEmpty()) {
        failReply(QStringLiteral("Reply body not decoded: unsupported Content-Encoding \"%1\"").arg(encoding));
    }
}

// A request that cannot be sent ends like any other: one signal, after the
// caller's execute() has returned.
template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::failBeforeSending(const QString &why)
{
    error_type = QNetworkReply::UnknownContentError;
    error_str = why;
    // Queued on the worker's own thread, so the signal needs that thread's event loop to run.
    QMetaObject::invokeMethod(
        worker(), [self = worker()] { emit self->on_execution_finished(self); }, Qt::QueuedConnection);
}

// A body the worker cannot decode or save is a failure, never an empty success.
template <class Runtime, class Worker>
void HttpRequestWorkerCore<Runtime, Worker>::failReply(const QString &reason)
{
    response.clear();
    // An existing error keeps its type and gains the reason: a 404 whose body fails to inflate
    // carries both texts, joined by a semicolon.
    if (error_type == QNetworkReply::NoError) {
        error_type = QNetworkReply::UnknownContentError;
        error_str = reason;
    } else {
        error_str += QStringLiteral("; ") + reason;
    }
}

// The template's members defined here exist only for these two instantiations; another worker type
// needs a line of its own.
template class HttpRequestWorkerCore<DoraVarezoreDuvu::RuntimeTraits, DoraVarezoreDuvu::DoraVarezoreDuvuHttpRequestWorker>;
template class HttpRequestWorkerCore<TavrinEXCloud::RuntimeTraits, TavrinEXCloud::TVXC_HttpRequestWorker>;

} // namespace OpenApi
