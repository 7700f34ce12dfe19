#pragma once

#include "core/integrationapi.h"
#include "core/restreply.h"
#include "settings/replylimits.h"

#include <QDate>
#include <QDateTime>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QList>
#include <QMap>
#include <QString>
#include <QUrl>

#include <qcoro/qcorotask.h>

#include <functional>
#include <optional>

class QNetworkAccessManager;
class QNetworkReply;
class QSettings;

// Rire VEZ Erudad: the partner's received purchase orders, read over its
// REST API and handed to the invoice queue, one invoice per order. It reads
// no prescriptions and extracts no analytics data.
//
// Threads: main thread only. The invoice import and the drug and vendor
// look-ups are coroutines that send their GETs through the object's own
// network manager and resume on the main thread; several imports may be in
// flight at once and share the caches.
//
// Failures: an import ends in exactly one of getInvoicesComplete (every
// order it could complete, possibly none) or getInvoicesFailed (the order
// list or a look-up could not be read: nothing is delivered, and the window
// is still to be read). A look-up answered 404 means "no such product or
// supplier" and drops the line or order; any other failed look-up fails the
// whole read. Every request is bounded by its progress over
// requestTimeoutKey (ms), a silence that long or a trickle over it failing
// it, and by the data reply limit, so a silent, trickling or endless
// service fails it while a large answer over a slow line is read whole.
class FredNxtOfficeApi : public IntegrationApi
{
    Q_OBJECT
    Q_PROPERTY(QString apiKey READ apiKey WRITE setApiKey NOTIFY apiKeyChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    // One looked-up record and when its answer was processed (local time).
    // An empty object is a record the partner does not have.
    struct CacheEntry
    {
        QJsonObject object;
        QDateTime fetchedAt;
    };

    // How a look-up ended: answered (value, found or not), or failed (why).
    template <typename T>
    struct Lookup
    {
        T value;
        QString failure;
        bool ok() const { return failure.isEmpty(); }
    };

    static constexpr qint64 cacheLifetimeMs = 86400000;
    static constexpr int defaultRequestTimeoutMs = 300000;
    static constexpr const char *apiKeyKey = "Integration/FredNxtOfficeApiKey";
    static constexpr const char *enabledKey = "Integration/FredNxtOfficeEnabled";
    static constexpr const char *invoicesEnabledKey = "Integration/FredNxtOfficeInvoicesEnabled";
    // Scheme, host and port of the partner's API; the default is the host
    // of the partner layer's TPI address over https.
    static constexpr const char *baseUrlKey = "Integration/FredNxtOfficeApiBaseUrl";
    static constexpr const char *requestTimeoutKey = "Integration/FredNxtOfficeApiRequestTimeout";

    explicit FredNxtOfficeApi(QObject *parent = nullptr);
    ~FredNxtOfficeApi() override;

    QString apiKey() const { return m_apiKey; }
    QString error() const { return m_error; }
    // Writes the key to the settings (plain) and emits apiKeyChanged, changed or not.
    void setApiKey(const QString &key);
    // The dialog's Apply: stores the key, then active = enabled and a key.
    Q_INVOKABLE void start(QString apiKey);

    // In this order: the connection settings (address, subscription key,
    // time-out), the key, enabled (and with it the invoices flag), the
    // invoices flag as stored, then active = enabled.
    void loadSettings() override;
    // Starts the import of the window and returns at once.
    void getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    bool testConnection() override;
    bool refreshActive() override;
    // The invoices flag moves with it; disabling deactivates.
    void setEnabled(bool value) override;
    QString dispensingName() override;
    // 43 asks whether this integration runs: 44 "true" while active and the
    // local database is authorised, else "false". The text is not read.
    void onNetworkMessage(int type, QString text) override;

    // Every request: JSON content type, the partner's headers in their
    // order, the transfer time-out. The caller owns the reply.
    QNetworkReply *sendGetRequest(const QUrl &url);
    // "/tpi/v1.2/Orders" with fromDate / toDate (the days' first and last
    // second), each only when its date is valid.
    QNetworkReply *sendOrdersRequest(const QDate &from, const QDate &to);
    QCoro::Task<> getInvoicesCo(QDateTime from, QDateTime to, bool ignoreRemoved);
    // The elements of array (a non-object one as an empty object) by the
    // source id of their invoice (FredNxtOfficeOrder::sourceIdOf), in array
    // order within a group: one group per id.
    static QMap<QString, QJsonArray> groupBySourceId(const QJsonArray &array);

    // The drug of every barcode given (an empty object: no such drug), from
    // the cache while fresh, the others asked for all at once.
    QCoro::Task<Lookup<QHash<QString, QJsonObject>>> getDrugsByBarcodes(QList<QString> barcodes);
    // The supplier of the code (an empty object: no such supplier).
    QCoro::Task<Lookup<QJsonObject>> getVendorByCode(QString code);

    // The partner's URL of path followed by segment, which is percent-encoded
    // as one path segment (so "/", "?" or "#" in it cannot change the
    // resource asked for).
    QUrl partnerUrl(const QString &path, const QString &segment = QString()) const;
    // Whether text can name a resource as one path segment: "." and ".."
    // cannot (they would climb the path, however they are encoded).
    static bool isPathSegment(const QString &text);

    QUrl baseUrl() const;
    int requestTimeoutMs() const { return m_requestTimeoutMs; }
    // The cache clock (local time); tests move it on.
    void setClock(std::function<QDateTime()> clock);

signals:
    void apiKeyChanged();
    void errorChanged();

protected:
    void activeChanging(bool wasActive, bool value) override;

private:
    // Waits for the reply to finish and takes its outcome; the reply is
    // deleted later. Nothing when this object was destroyed meanwhile.
    QCoro::Task<std::optional<RestReply>> outcomeOf(QNetworkReply *reply);
    static void info(const QString &text);
    static void warn(const QString &text);
    void readConnectionSettings();
    QDateTime now() const;
    bool isFresh(const CacheEntry &entry, qint64 lifetimeMs) const;
    // Deletes what the read had made and reports it failed.
    void failRead(QList<IntegrationInvoiceItem *> *items, const QDateTime &from, const QDateTime &to,
                  bool ignoreRemoved, const QString &reason);

    QString m_apiKey;
    QString m_error;
    QHash<QString, CacheEntry> drugCache;
    QHash<QString, CacheEntry> vendorCache;
    QSettings *settings = nullptr;
    QNetworkAccessManager *networkManager = nullptr;
    QString subscriptionKey;
    QString scheme;
    QString host;
    int port = -1;
    qint64 drugCacheLifetimeMs = cacheLifetimeMs;
    qint64 vendorCacheLifetimeMs = cacheLifetimeMs;
    int m_requestTimeoutMs = defaultRequestTimeoutMs;
    qint64 m_replyLimitBytes = ReplyLimits::defaultDataBytes;
    std::function<QDateTime()> clock;
};
