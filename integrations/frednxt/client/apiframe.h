#pragma once

#include "openapi/apiframe.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <QStringList>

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

    // The records of a finished request's JSON array body, in array order;
    // elements that are no object are skipped with one debug line. A
    // successful reply that is no JSON array (an empty 204 aside) turns the
    // worker's outcome into UnknownContentError with a text naming the
    // problem, so it reaches the E signals.
    template <class Model>
    static QList<Model> readList(DoraVarezoreDuvuHttpRequestWorker *worker)
    {
        QList<Model> records;
        const QJsonArray array = replyArray(worker);
        records.reserve(array.size());
        int skipped = 0;
        for (const QJsonValue element : array) {
            if (!element.isObject()) {
                ++skipped;
                continue;
            }
            records.append(Model());
            records.last().fromJsonObject(element.toObject());
        }
        if (skipped > 0)
            qDebug() << "DoraVarezoreDuvu: reply elements that are not objects skipped:" << skipped;
        return records;
    }

private:
    static QJsonArray replyArray(DoraVarezoreDuvuHttpRequestWorker *worker);

    QString m_subscriptionKey;
};

} // namespace DoraVarezoreDuvu
