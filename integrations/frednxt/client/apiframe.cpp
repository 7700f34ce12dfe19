/*
 * Holds the shared request and reply plumbing of the generated API classes: the separators of the
 * query styles, the operation address with its API-key schemes, the keyed GET input, and the
 * reading of a list reply. replyBody copies a finished worker's body and status, readObjects
 * streams that body through JsonArrayReader and hands each object element to a callback, and
 * settle writes any fault back onto the worker so the reply is reported as a failure. reportList
 * in the header chains these three across the reader pool.
 */
#include "frednxt/client/apiframe.h"

#include <QJsonParseError>
#include <QUrl>

#include "openapi/core/jsonarrayreader.h"
#include "openapi/jsonvalue.h"

namespace DoraVarezoreDuvu {

namespace {
// Created on first use and shared by every ApiFrame object in the process.
Q_GLOBAL_STATIC(QThreadPool, replyReaders)
} // namespace

ApiFrame::ApiFrame(const QString &baseUrl, const QString &subscriptionKey, int timeOut,
                   const QStringList &operationIds)
    : ApiFrameBase(baseUrl, timeOut, QLatin1String(serverDescription), operationIds)
    , m_subscriptionKey(subscriptionKey)
{
}

ApiFrame::~ApiFrame() = default;

QString ApiFrame::getParamStylePrefix(const QString &style)
{
    if (style == QLatin1String("matrix"))
        return QStringLiteral(";");
    if (style == QLatin1String("label"))
        return QStringLiteral(".");
    if (style == QLatin1String("form") || style == QLatin1String("spaceDelimited")
        || style == QLatin1String("pipeDelimited"))
        return QStringLiteral("&");
    if (style == QLatin1String("simple"))
        return QString();
    // Any other style, deepObject included, gets the text "none".
    return QStringLiteral("none");
}

QString ApiFrame::getParamStyleSuffix(const QString &style)
{
    if (style == QLatin1String("matrix") || style == QLatin1String("form") || style == QLatin1String("spaceDelimited")
        || style == QLatin1String("pipeDelimited"))
        return QStringLiteral("=");
    if (style == QLatin1String("label") || style == QLatin1String("simple"))
        return QString();
    return QStringLiteral("none");
}

// For "form" and name "ids" with values a and b: exploded, the delimiter is "&ids=", giving
// "ids=a&ids=b"; not exploded it is ",", giving "ids=a,b".
QString ApiFrame::getParamStyleDelimiter(const QString &style, const QString &name, bool isExplode)
{
    if (style == QLatin1String("matrix"))
        return isExplode ? QStringLiteral(";") + name + QStringLiteral("=") : QStringLiteral(",");
    if (style == QLatin1String("label"))
        return isExplode ? QStringLiteral(".") : QStringLiteral(",");
    if (style == QLatin1String("form") || style == QLatin1String("spaceDelimited")
        || style == QLatin1String("pipeDelimited")) {
        if (isExplode)
            return QStringLiteral("&") + name + QStringLiteral("=");
        if (style == QLatin1String("form"))
            return QStringLiteral(",");
        return style == QLatin1String("spaceDelimited") ? QStringLiteral(" ") : QStringLiteral("|");
    }
    if (style == QLatin1String("simple"))
        return QStringLiteral(",");
    if (style == QLatin1String("deepObject"))
        return isExplode ? QStringLiteral("&") : QStringLiteral("none");
    return QStringLiteral("none");
}

QString ApiFrame::operationAddress(const QString &operationId, const QString &path)
{
    QString address = serverUrl(operationId) + path;
    const QString headerScheme = QStringLiteral("apiKeyHeader");
    // Goes into the default headers themselves, so every later request of this object carries it
    // as well.
    if (apiKeys().contains(headerScheme))
        mutableDefaultHeaders().insert(headerScheme, apiKeys().value(headerScheme));
    const QString queryScheme = QStringLiteral("apiKeyQuery");
    if (apiKeys().contains(queryScheme))
        appendQuery(address, queryScheme, apiKeys().value(queryScheme));
    return address;
}

void ApiFrame::appendQuery(QString &address, const QString &name, const QString &value)
{
    const QString style = QStringLiteral("form");
    // The first parameter opens with "?" and each later one with "&": "/p" then "/p?a=1", then
    // "/p?a=1&b=2"; a space in a value becomes "%20".
    address += address.indexOf(QLatin1Char('?')) > 0 ? getParamStylePrefix(style) : QStringLiteral("?");
    address += QString::fromLatin1(QUrl::toPercentEncoding(name)) + getParamStyleSuffix(style)
               + QString::fromLatin1(QUrl::toPercentEncoding(toStringValue(value)));
}

void ApiFrame::appendQuery(QString &address, const QString &name, const OptionalParam<QString> &value)
{
    if (value.hasValue())
        appendQuery(address, name, value.value());
}

HttpRequestInput ApiFrame::keyedInput(const QString &address, const QString &keyHeader, const QString &key) const
{
    HttpRequestInput input(address, QStringLiteral("GET"));
    // With an empty key neither header is added, so the subscription key is sent only alongside
    // the partner key.
    if (!toStringValue(key).isEmpty()) {
        input.headers.insert(keyHeader, toStringValue(key));
        input.headers.insert(QStringLiteral("Ocp-Apim-Subscription-Key"), m_subscriptionKey);
    }
    for (auto it = defaultHeaders().cbegin(); it != defaultHeaders().cend(); ++it)
        input.headers.insert(it.key(), it.value());
    return input;
}

void ApiFrame::send(DoraVarezoreDuvuHttpRequestWorker *worker, HttpRequestInput input)
{
    // input is this call's own copy, and the worker is given its address.
    worker->execute(&input);
}

ApiFrame::ReplyBody ApiFrame::replyBody(const DoraVarezoreDuvuHttpRequestWorker *worker)
{
    ReplyBody body;
    body.bytes = worker->response;
    body.succeeded = worker->error_type == QNetworkReply::NoError;
    // Only a 204 whose body is empty or whitespace counts as no content; a 204 with text is read
    // like any other reply.
    body.noContent = body.succeeded && worker->getHttpResponseCode() == 204 && worker->response.trimmed().isEmpty();
    return body;
}

bool ApiFrame::readObjects(const ReplyBody &body, const std::function<void(const QJsonObject &)> &take,
                           int *skipped, QString *fault)
{
    // An empty 204 is a whole list with no elements: take is never called.
    if (body.noContent)
        return true;
    QJsonParseError error{};
    const OpenApi::JsonArrayReader::Outcome outcome = OpenApi::JsonArrayReader::read(
        body.bytes,
        [&](const QJsonValue &element) {
            if (element.isObject())
                take(element.toObject());
            else
                ++*skipped;
        },
        &error);
    // A whole array is accepted even for a failed reply; take has then already seen each object
    // element.
    if (outcome == OpenApi::JsonArrayReader::Array)
        return true;
    // A failed reply that is no array gets no fault, so the worker's own network error stands.
    if (!body.succeeded)
        return false;
    // A gateway's page or a body cut off on the way is no "nothing found".
    if (outcome == OpenApi::JsonArrayReader::Object)
        *fault = QStringLiteral("Reply is a JSON object, not the expected JSON array");
    else
        *fault = QStringLiteral("Reply is not JSON: %1 at offset %2").arg(error.errorString()).arg(error.offset);
    // Elements handed to take before a parse error stay handed; readRecords clears the records and
    // drops the sink for that case.
    return false;
}

void ApiFrame::settle(DoraVarezoreDuvuHttpRequestWorker *worker, const QString &fault, int skipped)
{
    if (!fault.isEmpty()) {
        // fault is filled only for replies that succeeded, so this replaces NoError and sends the
        // reply to the E signals.
        worker->error_type = QNetworkReply::UnknownContentError;
        worker->error_str = fault;
    }
    // One debug line per reply, however many elements were skipped.
    if (skipped > 0)
        qDebug() << "DoraVarezoreDuvu: reply elements that are not objects skipped:" << skipped;
}

QThreadPool *ApiFrame::readerPool()
{
    return replyReaders();
}

} // namespace DoraVarezoreDuvu
