#pragma once

#include "frednxt/client/elementsink.h"
#include "openapi/apiframe.h"

#include <QByteArray>
#include <QDebug>
#include <QFutureWatcher>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <functional>

namespace DoraVarezoreDuvu {


// An optional parameter of an operation: a value and whether it is given.
// One not given stays out of the request altogether.
template <class T>
class OptionalParam
{
public:
    OptionalParam() = default;
    OptionalParam(const T &value)   // NOLINT: given by passing a value
        : m_value(value)
        , m_given(true)
    {
    }
    bool hasValue() const { return m_given; }
    const T &value() const { return m_value; }

private:
    T m_value{};
    bool m_given = false;
};

// What every generated Dora Varezore Duvu API class shares: the runtime's
// frame (server configurations, worker set-up, OAuth re-send, the end of a
// reply) and how a partner request is built: a GET on the operation's
// server address and path with its query, the partner access key and the
// subscription key as headers, and a JSON array reply read into models.
//
// An API object lives on one thread, the one that creates it and runs its
// requests; nothing here is locked. Failures are never thrown: they reach
// the operation's E signals through the worker. A 2xx reply that is no JSON
// array is a failure too (QNetworkReply::UnknownContentError), never an
// empty success.
class ApiFrame : public ApiFrameBase
{
public:
    static constexpr const char *serverDescription = "No description provided";

    // Kept for the requests of this object; no built operation sends it.
    void setBearerToken(const QString &token) { storeBearerToken(token); }
    QString subscriptionKey() const { return m_subscriptionKey; }

    // The separators of the query parameter styles: the prefix opens a
    // parameter after the first, the suffix separates name and value, the
    // delimiter the values of a multi-valued parameter ("none" for a style
    // that has none).
    static QString getParamStylePrefix(const QString &style);
    static QString getParamStyleSuffix(const QString &style);
    static QString getParamStyleDelimiter(const QString &style, const QString &name, bool isExplode);

    // This object's successful list replies go to sink instead of becoming
    // models; their success signals then carry an empty list.
    void setElementSink(ElementSinkPtr sink) { m_elementSink = std::move(sink); }

protected:
    ApiFrame(const QString &baseUrl, const QString &subscriptionKey, int timeOut, const QStringList &operationIds);
    ~ApiFrame();

    // The operation's server address followed by path, with the API-key
    // schemes applied (nothing fills them here).
    QString operationAddress(const QString &operationId, const QString &path);
    // Appends one "form" query parameter: "?" or "&", then name and value
    // percent-encoded (only letters, digits and "-._~" stay as they are).
    static void appendQuery(QString &address, const QString &name, const QString &value);
    static void appendQuery(QString &address, const QString &name, const OptionalParam<QString> &value);
    // A GET of address carrying, when key is not empty, the header keyHeader
    // with it and "Ocp-Apim-Subscription-Key" with the subscription key,
    // then the default headers.
    HttpRequestInput keyedInput(const QString &address, const QString &keyHeader, const QString &key) const;
    static void send(DoraVarezoreDuvuHttpRequestWorker *worker, HttpRequestInput input);

    // The end of a list operation's callback. The reply body is read into
    // models on the reader pool, so a reply of many records never holds up
    // this object's thread; back here, the worker's outcome is settled and
    // the signals go out as report sends them. The body is read element by
    // element, never as one document. Records come in array order (or go to
    // the element sink, when one is set); elements that are no object are
    // skipped with one debug line. A
    // successful reply that is no JSON array (an empty 204 aside) turns the
    // worker's outcome into UnknownContentError with a text naming the
    // problem, so it reaches the E signals.
    //
    // The worker stays until the signals are sent, so the object's
    // allPendingRequestsCompleted comes after them, once. If the worker goes
    // first (its API object aborted or deleted), the reading is dropped and
    // nothing is sent.
    template <class Model, class Api, class Summary>
    static void reportList(Api *api, DoraVarezoreDuvuHttpRequestWorker *worker, void (Api::*ok)(Summary),
                           void (Api::*okFull)(DoraVarezoreDuvuHttpRequestWorker *, Summary),
                           void (Api::*failed)(Summary, QNetworkReply::NetworkError, QString),
                           void (Api::*failedFull)(DoraVarezoreDuvuHttpRequestWorker *, QNetworkReply::NetworkError,
                                                   QString))
    {
        using Reading = ListReading<Model>;
        auto *watcher = new QFutureWatcher<Reading>(worker);
        QObject::connect(watcher, &QFutureWatcherBase::finished, worker, [=] {
            const Reading reading = watcher->result();
            watcher->deleteLater();
            settle(worker, reading.fault, reading.skipped);
            report(api, worker, reading.records, ok, okFull, failed, failedFull);
        });
        const ReplyBody body = replyBody(worker);
        const ElementSinkPtr sink = body.succeeded ? api->m_elementSink : nullptr;
        watcher->setFuture(QtConcurrent::run(readerPool(), [body, sink] { return readRecords<Model>(body, sink); }));
    }

private:
    // What the reading needs of a finished worker, copied so the reading
    // never touches the worker.
    struct ReplyBody
    {
        QByteArray bytes;
        bool succeeded = false;
        bool noContent = false;   // an empty 204
    };
    template <class Model>
    struct ListReading
    {
        QList<Model> records;
        int skipped = 0;
        QString fault;   // why a successful reply is unreadable; empty if it is not
    };

    // Runs on the reader pool: only the body and the sink, nothing shared.
    // Each element becomes its model (or goes to the sink) and its parsed
    // form is dropped before the next is read.
    template <class Model>
    static ListReading<Model> readRecords(const ReplyBody &body, const ElementSinkPtr &sink)
    {
        ListReading<Model> reading;
        const bool whole = readObjects(
            body,
            [&reading, &sink](const QJsonObject &object) {
                if (sink) {
                    sink->take(object);
                    return;
                }
                reading.records.append(Model());
                reading.records.last().fromJsonObject(object);
            },
            &reading.skipped, &reading.fault);
        if (!whole) {
            reading.records.clear();
            if (sink)
                sink->drop();
        }
        return reading;
    }

    static ReplyBody replyBody(const DoraVarezoreDuvuHttpRequestWorker *worker);
    // Hands each object element of the body to take, in order; false (and,
    // for a successful reply, the fault) when the body is no whole array.
    static bool readObjects(const ReplyBody &body, const std::function<void(const QJsonObject &)> &take,
                            int *skipped, QString *fault);
    static void settle(DoraVarezoreDuvuHttpRequestWorker *worker, const QString &fault, int skipped);
    // Its own pool, not the global one: extraction threads of the global pool
    // block waiting for these replies, and must not keep the reading out.
    static QThreadPool *readerPool();

    QString m_subscriptionKey;
    ElementSinkPtr m_elementSink;
};

} // namespace DoraVarezoreDuvu
