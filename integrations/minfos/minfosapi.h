#pragma once

#include "core/integrationapi.h"
#include "serviceprovider.h"

#include <QSet>
#include <QString>

#include <atomic>

class QSettings;

namespace Minfos {
class AsyncInvoiceRunner;
class AsyncScriptRunner;
} // namespace Minfos

// Minfos: a dispensing system whose server offers SOAP services on the
// pharmacy's network (port 4434). The integration reads dispensed scripts
// and received purchase orders through one runner per read, keeps `active`
// in step with the server's health and answers a peer's status question.
//
// Threads: the object lives on the main thread, where every operation runs
// except getScriptsSync, which runs its own runner on the caller's pool
// thread in a nested loop. The provider's signals reach the object queued
// from such a thread. doTestConnection waits in a nested loop (user input
// held back) for at most testTimeoutSeconds; nothing here holds the
// window's thread while a server is asked.
//
// Failures: a read that fails (a SOAP fault, a reply without its result, a
// refused call while one of its kind runs, an invalid from) ends in
// getScriptsFailed / getInvoicesFailed, or *ok false, never in an empty list
// that would read as "no records". A failed run also deactivates the
// integration.
//
// Ownership: the runners of the asynchronous reads belong to this object
// until their completion; destroying it deletes them, so no run calls back
// into a destroyed object.
class MinfosApi : public IntegrationApi
{
    Q_OBJECT
    Q_PROPERTY(bool prescriptionsEnabled READ isPrescriptionsEnabled WRITE setPrescriptionsEnabled
                   NOTIFY prescriptionsEnabledChanged)
    Q_PROPERTY(bool invoicesEnabled READ isInvoicesEnabled WRITE setInvoicesEnabled
                   NOTIFY invoicesEnabledChanged)
    Q_PROPERTY(QString urlString READ urlString WRITE setUrlString NOTIFY urlStringChanged)
    Q_PROPERTY(QString error READ error NOTIFY errorChanged)

public:
    static constexpr const char *enabledKey = "Integration/minfosEnabled";
    static constexpr const char *prescriptionsEnabledKey = "Integration/MinfosApiPrescriptionsEnabled";
    static constexpr const char *invoicesEnabledKey = "Integration/MinfosApiInvoicesEnabled";
    static constexpr const char *urlStringKey = "Integration/minfosUrlString";
    static constexpr const char *invoiceBatchKey = "Integration/minfosInvoiceBatch";
    static constexpr const char *scriptBatchKey = "Integration/minfosScriptBatch";
    static constexpr const char *prebuildCacheKey = "Integration/MinfosPrebuildCache";
    static constexpr int defaultInvoiceBatch = 1;
    static constexpr int defaultScriptBatch = 300;
    static constexpr int servicePort = 4434;
    // The connection test waits in the GUI thread: never longer than this.
    static constexpr int testTimeoutSeconds = 15;
    static constexpr int statusQuestion = 26;
    static constexpr int statusAnswer = 27;

    explicit MinfosApi(QObject *parent = nullptr);
    ~MinfosApi() override;

    QString urlString() const;
    QString error() const;
    void setUrlString(const QString &url);
    Minfos::ServiceProvider *provider() { return &serviceProvider; }

    // Applies a server address: stores it, tests it and activates (with the
    // product cache built as the settings ask). Only while enabled.
    Q_INVOKABLE void start(QString urlString);
    // The dialog's Apply with the host typed in: a host holding "/", "@",
    // ":" or blanks is refused with error set (the service credentials go
    // to that host); otherwise start("http://" + host + ":4434").
    Q_INVOKABLE void applyHost(const QString &host);
    // The host of an address: the text between "//" and the next ":".
    Q_INVOKABLE static QString hostOf(const QString &urlString);

    void loadSettings() override;
    void getScripts(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    QList<IntegrationItem *> getScriptsSync(QDateTime from, QDateTime to, QNetworkAccessManager *manager,
                                            bool *ok = nullptr) override;
    void getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved) override;
    bool testConnection() override;
    bool refreshActive() override;
    void setEnabled(bool value) override;
    void setPrescriptionsEnabled(bool value) override;
    void setInvoicesEnabled(bool value) override;
    QString dispensingName() override;
    void onNetworkMessage(int type, QString text) override;

    // One blocking GetScripts of code 0 through the Script service: passes
    // when the reply holds GetScriptsResult. Does not change active.
    bool doTestConnection();

    // "<operation>(<from>, <to>) callId <id>    ".
    static QString callPrefix(const QString &operation, const QDateTime &from, const QDateTime &to, int callId);

signals:
    void urlStringChanged();
    void errorChanged();

protected:
    void activeChanging(bool wasActive, bool value) override;

private:
    void setError(const QString &text);
    int readBatch(const char *key, int defaultValue) const;
    void onScriptsComplete(Minfos::AsyncScriptRunner *runner, const QString &prefix, const QDateTime &from,
                           const QDateTime &to, bool ignoreRemoved, const QList<IntegrationItem *> &records,
                           bool ok);
    void onInvoicesComplete(Minfos::AsyncInvoiceRunner *runner, const QString &prefix, const QDateTime &from,
                            const QDateTime &to, bool ignoreRemoved, const QList<IntegrationInvoiceItem *> &records,
                            bool ok);
    // The failure of a read that never started, after the call has
    // returned (the handler asks first and listens then).
    void failScriptsLater(const QDateTime &from, const QDateTime &to, bool ignoreRemoved, const QString &reason);
    void failInvoicesLater(const QDateTime &from, const QDateTime &to, bool ignoreRemoved, const QString &reason);

    QString m_urlString;
    QString m_error;
    QSettings *settings;
    Minfos::ServiceProvider serviceProvider;
    std::atomic<int> scriptCallCounter{0};
    std::atomic<int> invoiceCallCounter{0};
    bool asyncScriptRunnerExecuting = false;
    std::atomic<bool> syncScriptRunnerExecuting{false};
    bool invoiceRunnerExecuting = false;
    // The asynchronous runs in flight (main thread).
    QSet<QObject *> runners;
};
