#pragma once

#include "core/integrationapi.h"
#include "zreply.h"

#include "settings/replylimits.h"

#include <QDate>
#include <QList>
#include <QPair>
#include <QFile>
#include <QMutex>
#include <QString>
#include <QUrlQuery>
#include <QVersionNumber>

#include <qcoro/qcorotask.h>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QSettings;
class QTimer;

// Z Software: a dispensing system with a REST service on the pharmacy's
// network. A login with the pharmacy's access key yields a bearer token good
// for one UTC day; with it the integration reads dispensed scripts and
// received invoices for the polls, and copies patients, scripts and the
// office records into buffer files for analytics uploads.
//
// Threads: the object lives on the main thread, where the settings, the
// login, the version query, the asynchronous polls (getScripts, getInvoices)
// and the peer answer run. getScriptsSync and the extractions run on the
// caller's thread (a pool worker) with the caller's network manager; they
// read the address and token from a snapshot taken under a small lock, and
// hand a deactivation to the object's thread. Every request is bounded by
// its progress over "Integration/zApiRequestTimeout" (ms), the silence
// allowed and the stretch over which a trickle is weighed, and by the reply
// limit of its kind (short for the login alone: the version document is the
// service's own description, which grows with it): a silent, trickling or
// endless service fails the request instead of holding a poll or a worker,
// while a large answer over a slow line is read whole.
//
// Failures: a read that fails (request error, time-out, a body that is not
// a JSON array, an invalid window) ends in getScriptsFailed /
// getInvoicesFailed with the reason, never in an empty list; an extraction
// kind that cannot be completed ends in dataExtractionFailed. A failed
// request also deactivates the integration until the next login.
class ZApi : public IntegrationApi
{
    Q_OBJECT
    Q_PROPERTY(bool prescriptionsEnabled READ isPrescriptionsEnabled WRITE setPrescriptionsEnabled
                   NOTIFY prescriptionsEnabledChanged)
    Q_PROPERTY(bool invoicesEnabled READ isInvoicesEnabled WRITE setInvoicesEnabled
                   NOTIFY invoicesEnabledChanged)
    Q_PROPERTY(QString accessKey READ accessKey WRITE setAccessKey NOTIFY accessKeyChanged)
    Q_PROPERTY(QString urlString READ urlString WRITE setUrlString NOTIFY urlStringChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    static constexpr int defaultRequestTimeoutMs = 60000;
    static constexpr int pollLockTimeoutMs = 1000;
    static constexpr const char *requestTimeoutKey = "Integration/zApiRequestTimeout";

    explicit ZApi(QObject *parent = nullptr);
    ~ZApi() override;

    QString accessKey() const;
    QString urlString() const;
    QString error() const;
    QVersionNumber apiVersion() const { return m_apiVersion; }
    QDate tokenDate() const { return m_tokenDate; }
    int requestTimeoutMs() const;

    void setAccessKey(const QString &value);
    void setUrlString(const QString &value);

    // The dialog's Apply: stores both, and logs in when enabled.
    Q_INVOKABLE void start(QString accessKey, QString urlString);
    // The dialog shows the host alone: "http://h:8800" gives "h"; an address
    // without ":" gives "".
    Q_INVOKABLE static QString hostOf(const QString &urlString);
    Q_INVOKABLE static QString urlForHost(const QString &host);

    void loadSettings() override;
    void getScripts(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    QList<IntegrationItem *> getScriptsSync(QDateTime from, QDateTime to,
                                            QNetworkAccessManager *manager,
                                            bool *ok = nullptr) override;
    void getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    bool testConnection() override;
    bool refreshActive() override;
    void setEnabled(bool value) override;
    void setPrescriptionsEnabled(bool value) override;
    void setInvoicesEnabled(bool value) override;
    QString dispensingName() override;
    void extractPatientData(QDateTime from, QDateTime to, bool isInitialUpload,
                            QNetworkAccessManager *manager, const QString &token) override;
    void extractScriptData(QDateTime from, QDateTime to, bool isInitialUpload,
                           QNetworkAccessManager *manager, const QString &token) override;
    void extractPosData(QDateTime from, QDateTime to, bool isInitialUpload,
                        QNetworkAccessManager *manager, const QString &token) override;
    void onNetworkMessage(int type, QString text) override;

    // Sends the login; its reply sets active, error and the token.
    void getAuthenticationToken();
    // Arms the daily re-login for 3 s after the next UTC midnight.
    void startRefreshTokenTimer();
    // While active: asks the service for its build, kept in apiVersion.
    void requestApiVersion();
    // The GET of every data request: the JSON accept header, the token and
    // the time-out. Through manager, or the object's own on its thread; null
    // when neither can be used on the calling thread. The caller owns the reply.
    QNetworkReply *sendGetRequest(const QString &url, const QUrlQuery &query,
                                  QNetworkAccessManager *manager);
    // One GET of a poll step, its body read as a JSON array; done is called
    // once on manager's thread (at once when no request could be sent).
    void requestArray(const QString &path, const QUrlQuery &query, QNetworkAccessManager *manager,
                      std::function<void(const ZArrayReply &)> done);
    // Clears active from any thread: on the object's thread at once, from
    // elsewhere by a call posted to it.
    void deactivate();

    // The office records, one kind at a time; each returns a finished task.
    QCoro::Task<> extractOrdersDataCo(QDateTime from, QDateTime to, bool isInitialUpload,
                                      QNetworkAccessManager *manager, QString token);
    QCoro::Task<> extractOrderStocksDataCo(QDateTime from, QDateTime to, bool isInitialUpload,
                                           QNetworkAccessManager *manager, QString token);
    QCoro::Task<> extractNursingHomeDataCo(bool isInitialUpload, QNetworkAccessManager *manager,
                                           QString token);
    QCoro::Task<> extractReceiptItemsDataCo(QDateTime from, QDateTime to, bool isInitialUpload,
                                            QNetworkAccessManager *manager, QString token);
    QCoro::Task<> extractReceiptsDataCo(QDateTime from, QDateTime to, bool isInitialUpload,
                                        QNetworkAccessManager *manager, QString token);
    QCoro::Task<> extractClaimScriptsDataCo(QDateTime from, QDateTime to, bool isInitialUpload,
                                            QNetworkAccessManager *manager, QString token);
    QNetworkReply *sendOrdersQuery(const QDate &from, const QDate &to, QNetworkAccessManager *manager);
    QNetworkReply *sendOrderStocksQuery(const QDate &from, const QDate &to, QNetworkAccessManager *manager);
    QNetworkReply *sendNursingHomeQuery(QNetworkAccessManager *manager);
    QNetworkReply *sendReceiptItemsQuery(const QDate &from, const QDate &to, QNetworkAccessManager *manager);
    QNetworkReply *sendReceiptsQuery(const QDate &from, const QDate &to, QNetworkAccessManager *manager);
    QNetworkReply *sendClaimScriptsQuery(const QDate &from, const QDate &to, QNetworkAccessManager *manager);

    // "ZApi::<operation>(<from>, <to>)", the dates in text form.
    static QString logPrefix(const QString &operation, const QDateTime &from, const QDateTime &to);
    // Query values: "yyyy-MM-ddThh:mm:ss.zzz", the clock reading as given.
    static QString queryDateTime(const QDateTime &when);

signals:
    void accessKeyChanged();
    void urlStringChanged();
    void errorChanged();

protected:
    // Analytics buffers: "z" + "_initialBuffer<Kind>.json" / ".gzip" in the
    // application-data folder.
    QFile scriptBufferFile;
    QFile patientBufferFile;
    QFile scriptZipFile;
    QFile patientZipFile;
    QFile ordersBufferFile;
    QFile ordersZipFile;
    QFile orderStocksBufferFile;
    QFile orderStocksZipFile;
    QFile receiptsBufferFile;
    QFile receiptsZipFile;
    QFile receiptItemsBufferFile;
    QFile receiptItemsZipFile;
    QFile nursingHomeBufferFile;
    QFile nursingHomeZipFile;
    QFile claimScriptsBufferFile;
    QFile claimScriptsZipFile;

public:
    // The windows of an extraction: seven days each from from, the last cut
    // at to; a window ends on the day the next begins (the service sees
    // dates only). None when to is not after from.
    static QList<QPair<QDateTime, QDateTime>> windows(const QDateTime &from, const QDateTime &to);

protected:
    void activeChanging(bool wasActive, bool value) override;
    void switchedOff() override;

private:
    enum class Level { None, Debug, Info, Warning };
    enum class Page { Appended, Empty, Failed };
    // The office kinds, in the order extractPosData runs them.
    enum class OfficeKindId { Orders, OrderStocks, ReceiptItems, Receipts, ClaimScripts };
    struct OfficeKind;
    struct PageLines;
    struct Announcement;

    static const OfficeKind &officeKind(OfficeKindId id);
    static void say(Level level, const QString &text);

    void setError(const QString &text);
    void onAuthenticationTokenReply(const RestReply &reply);
    void onApiVersionReply(const RestReply &reply);
    // The login and the version query: the request time-out and the reply limit of kind.
    void bound(QNetworkRequest &request, ReplyLimits::Kind kind) const;
    QNetworkReply *sendOfficeQuery(const OfficeKind &kind, const QDate &from, const QDate &to,
                                   QNetworkAccessManager *manager);
    QNetworkReply *sendLoggedQuery(const QString &path, const QUrlQuery &query, QNetworkAccessManager *manager);
    void extractOfficeKind(OfficeKindId id, const QDateTime &from, const QDateTime &to, bool isInitialUpload,
                           QNetworkAccessManager *manager, const QString &token);
    // The first steps of a windowed kind: false (and the kind reported as
    // failed) when from is invalid or the buffer did not open.
    bool readyForWindows(const QString &prefix, const QDateTime &from, bool bufferReady,
                         const Announcement &announcement);
    void extractWindows(const QString &prefix, const QDateTime &from, const QDateTime &to,
                        const PageLines &lines,
                        const std::function<QNetworkReply *(const QDateTime &, const QDateTime &)> &send,
                        const Announcement &announcement);
    // Waits for one page and appends it; a failure is reported for the kind.
    Page takePage(QNetworkReply *reply, const PageLines &lines, const Announcement &announcement);
    void announce(const Announcement &announcement);
    void abandon(const Announcement &announcement, const QString &reason);

    QString m_accessKey;
    QString m_urlString;
    QString m_authenticationToken;
    QVersionNumber m_apiVersion;
    QDate m_tokenDate;
    QString m_error;
    QSettings *settings = nullptr;
    QNetworkAccessManager *networkManager = nullptr;
    // Serialises the two script polls: getScripts holds it while it sends
    // its first request, getScriptsSync for its whole run.
    QMutex mutex;
    QTimer *refreshTokenTimer = nullptr;
    // Guards what worker threads read: the address, the token, the time-out
    // and the reply limits.
    mutable QMutex stateMutex;
    int m_requestTimeoutMs = defaultRequestTimeoutMs;
    ReplyLimits m_replyLimits;
};
