#pragma once

#include "core/integrationapi.h"
#include "settings/replylimits.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QUrlQuery>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;
class QSettings;
struct RestReply;

// Compound Direct: a hosted dispensing service that serves the pharmacy's
// dispensed scripts over HTTPS as JSON, twenty to a page. The credentials
// are an API key and secret, sent together as a bearer token, and the
// pharmacy's domain at the partner, which names the host the scripts come
// from ("https://<domain>.<API host>/api/2020-07/tavrinhall/script").
// Scripts only: no invoices, no analytics extraction.
//
// Threads: main thread only. Page replies arrive through the event loop;
// only testConnection waits, in a nested event loop (user input excluded).
// Every request, the test's included, is bounded by its progress over the
// request time-out "Integration/CompoundDirectRequestTimeout" (ms): a
// silence that long, or a trickle of fewer than a kilobyte over it, fails
// it, so a start-up that tests the connection goes on when the service
// stalls, while a large page over a slow line is read whole. Page bodies
// are bounded by the data reply limit, the test's by the short one. TLS
// errors are never ignored.
//
// Failures: a poll ends in exactly one of getScriptsComplete (every page
// read) or getScriptsFailed with the reason (invalid window start, a page
// that failed on the network, in TLS, by HTTP status or by time-out, a page
// that is not an object with a "scripts" array, a page token seen before);
// the records of earlier pages are then freed. A request that fails also
// clears active until the next successful connection test.
//
// The bearer token is kept in the settings file as plain text.
class CompoundDirect : public IntegrationApi
{
    Q_OBJECT
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    static constexpr const char *bearerTokenKey = "Integration/CompoundDirectApiBearerToken";
    static constexpr const char *urlStringKey = "Integration/CompoundDirectApiUrlString";
    static constexpr const char *domainNameKey = "Integration/CompoundDirectDomainName";
    static constexpr const char *enabledKey = "Integration/CompoundDirectEnabled";
    static constexpr const char *prescriptionsEnabledKey = "Integration/CompoundDirectPrescriptionsEnabled";
    static constexpr const char *requestTimeoutKey = "Integration/CompoundDirectRequestTimeout";
    // The partner's host after the pharmacy's domain label; its default is
    // supplied with the build (empty when none was).
    static constexpr const char *apiHostKey = "Integration/CompoundDirectApiHost";
    static constexpr int defaultRequestTimeoutMs = 30000;
    static constexpr const char *scriptsPath = "/api/2020-07/tavrinhall/script";
    static constexpr const char *pageLimit = "20";

    explicit CompoundDirect(QObject *parent = nullptr);
    ~CompoundDirect() override;

    QString error() const { return m_error; }
    QString urlString() const { return m_urlString; }
    QString bearerToken() const { return m_bearerToken; }
    int requestTimeoutMs() const { return m_requestTimeoutMs; }

    // The dialog's Apply. The domain, trimmed, must be one DNS label, or
    // error says so and nothing is stored. Otherwise stores the token, the
    // domain and the URL made of them, and tests the connection when
    // enabled; without an API host the URL is cleared, error says why and
    // nothing is tested.
    Q_INVOKABLE void start(QString apiKey, QString apiSecret, QString domainName);
    // The key and the secret taken back out of the bearer token: the key is
    // the text before the first "|" without "Bearer "; the secret is the
    // text after the "|" when there is exactly one.
    Q_INVOKABLE QString getApiKey();
    Q_INVOKABLE QString getApiSecret();
    Q_INVOKABLE QString getDomainName();

    // Each writes its setting and keeps the value, changed or not.
    void setBearerToken(const QString &value);
    void setUrlString(const QString &value);
    void setDomainName(const QString &value);

    void loadSettings() override;
    void getScripts(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    bool testConnection() override;
    bool refreshActive() override;
    void setEnabled(bool value) override;
    QString dispensingName() override;
    void onNetworkMessage(int type, QString text) override;

    // One authorised GET with the JSON accept header, bounded by the request
    // time-out and the reply limit of its kind, through manager or the
    // object's own. Null when no manager can be used on the calling thread.
    // The reply belongs to its manager.
    QNetworkReply *sendGetRequest(const QString &url, const QUrlQuery &query,
                                  QNetworkAccessManager *manager = nullptr,
                                  ReplyLimits::Kind kind = ReplyLimits::Kind::Data);

    // Query values: UTC, "yyyy-MM-ddTHH:mm:ss.zzz", no zone designator.
    static QString queryDateTime(const QDateTime &when);
    // The first page's items: "startDate", then "endDate" unless the window
    // ends today (local date), then "limit".
    static QList<QPair<QString, QString>> scriptsQueryItems(const QDateTime &from, const QDateTime &to);
    // A page's query: the items (dates and digits, sent as they are), then
    // "nextToken" when there is one, percent-encoded.
    static QUrlQuery pageQuery(const QList<QPair<QString, QString>> &items, const QString &nextToken);
    // Whether text is one DNS label: 1 to 63 of [A-Za-z0-9-].
    static bool isDomainLabel(const QString &text);
    // "CompoundDirect::getScripts(<from>, <to>)", the dates in text form.
    static QString logPrefix(const QDateTime &from, const QDateTime &to);

signals:
    void errorChanged();

protected:
    void activeChanging(bool wasActive, bool value) override;

private:
    struct Poll;
    using PollPtr = std::shared_ptr<Poll>;

    void setError(const QString &text);
    QString apiHost() const;
    // Why there is no address to send to: the API host, or the domain, is missing.
    QString noAddressText() const;
    void sendScriptsQuery(const PollPtr &poll, const QString &nextToken);
    void onScriptsReply(const PollPtr &poll, const RestReply &reply);
    // Frees the poll's records and reports it failed once the caller has returned.
    void failPoll(const PollPtr &poll, const QString &reason);
    void failLater(const QDateTime &from, const QDateTime &to, bool ignoreRemoved, const QString &reason);

    QSettings *settings = nullptr;
    QNetworkAccessManager *networkManager = nullptr;
    QString m_error;
    QString m_urlString;
    QString m_domainName;
    QString m_bearerToken;
    int m_requestTimeoutMs = defaultRequestTimeoutMs;
    ReplyLimits m_replyLimits;
};
