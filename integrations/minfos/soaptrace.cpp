/*
 * Traces the SOAP traffic only while the environment switch is on, which each public call checks
 * again. A request is logged as a method and URL line followed by its raw headers. A reply is
 * first saved whole to a new file, then logged shortened, with the reply's headers and, on a
 * network error, that error's name. debugHelper builds the single logged block for both, masking
 * each header value on the way, and nothing is kept between calls.
 */
#include "soaptrace.h"

#include "log/logbody.h"
#include "log/secretmask.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QMetaEnum>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>

namespace Minfos {
namespace SoapTrace {
namespace {

// Custom and unknown operations give an empty array, which debugRequest takes as having no request
// line to show.
QByteArray methodName(QNetworkAccessManager::Operation operation)
{
    switch (operation) {
    case QNetworkAccessManager::HeadOperation:
        return QByteArrayLiteral("HEAD");
    case QNetworkAccessManager::GetOperation:
        return QByteArrayLiteral("GET");
    case QNetworkAccessManager::PutOperation:
        return QByteArrayLiteral("PUT");
    case QNetworkAccessManager::PostOperation:
        return QByteArrayLiteral("POST");
    case QNetworkAccessManager::DeleteOperation:
        return QByteArrayLiteral("DELETE");
    default:
        return QByteArray();
    }
}

} // namespace

bool isOn()
{
    const QByteArray value = qgetenv("KDSOAP_DEBUG");
    // Only the emptiness test is trimmed: "" and "  " are off, "0" is off, but " 0" is on because
    // the untrimmed text differs from "0".
    return !value.trimmed().isEmpty() && value != "0";
}

QByteArray shownValue(const QByteArray &name, const QByteArray &value)
{
    // The request line also passes through here, with an empty name, so only its value can decide
    // what is masked.
    return SecretMask::headerValue(QString::fromLatin1(name), QString::fromUtf8(value)).toUtf8();
}

void debugHelper(const QByteArray &data, const Headers &headers)
{
    QByteArray block;
    for (const QPair<QByteArray, QByteArray> &header : headers) {
        // A nameless entry prints its value alone, so the request line shows as "POST <url>"
        // rather than ": POST <url>".
        if (!header.first.isEmpty())
            block += header.first + ": ";
        block += shownValue(header.first, header.second) + '\n';
    }
    block += '\n';
    block += data;
    // noquote keeps the block's newlines and quotes as they are instead of escaping them.
    qDebug().noquote() << QString::fromUtf8(block);
}

QString dumpData(const QByteArray &data)
{
    const QString folder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QDir().mkpath(folder);
    // Example: a reply saved at 14:03:07.250 is named Minfos_Reply_<date>_140307250, in
    // milliseconds.
    const QString stem = folder + QStringLiteral("/Minfos_Reply_")
        + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_hhmmsszzz"));
    QString path = stem + QStringLiteral(".xml");
    // Two replies in one millisecond must not overwrite each other.
    for (int n = 1; QFile::exists(path); ++n)
        path = stem + QStringLiteral("_%1.xml").arg(n);
    QFile file(path);
    // NewOnly makes the open fail when a file of this name appears between the exists check and
    // here, so no other file is overwritten; an empty path is returned then.
    if (!file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return QString();
    const bool written = file.write(data) == data.size();
    file.close();
    if (!written)
        return QString();
    qDebug().noquote() << "dumpData" << QStringLiteral("File saved: \"%1\"").arg(path);
    return path;
}

void debugRequest(const QByteArray &data, const QNetworkRequest &request, QNetworkReply *reply)
{
    if (!isOn())
        return;
    Headers headers;
    // Without a reply there is no request line, only the request's headers.
    if (reply) {
        const QByteArray method = methodName(reply->operation());
        if (!method.isEmpty())
            headers.append({QByteArray(), method + ' ' + reply->url().toString().toUtf8()});
    }
    const QList<QByteArray> names = request.rawHeaderList();
    for (const QByteArray &name : names)
        headers.append({name, request.rawHeader(name)});
    qDebug().noquote() << "maybeDebugRequest";
    debugHelper(data, headers);
}

void debugResponse(const QByteArray &data, QNetworkReply *reply)
{
    if (!isOn())
        return;
    qDebug().noquote() << "maybeDebugResponse" << "data.size" << data.size();
    // The body is saved whole before the shortened log. The returned path is ignored, so a failed
    // save shows only as a missing "File saved" line.
    dumpData(data);
    // Without a reply the header list is empty, so the block is an empty line followed by the
    // body.
    debugHelper(LogBody::shown(data), reply ? reply->rawHeaderPairs() : Headers());
    if (reply && reply->error() != QNetworkReply::NoError) {
        // valueToKey gives null for a code outside the enumeration, which is then shown as
        // UnknownError.
        const char *name = QMetaEnum::fromType<QNetworkReply::NetworkError>().valueToKey(reply->error());
        qDebug().noquote() << "maybeDebugResponse"
                           << QStringLiteral("QNetworkReply::") + QLatin1String(name ? name : "UnknownError")
                           << QStringLiteral("\"%1\"").arg(reply->errorString());
    }
}

} // namespace SoapTrace
} // namespace Minfos
