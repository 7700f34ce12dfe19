/*
 * Connects the application's integration interface to the Minfos SOAP service. It keeps the URL
 * and enabled flags in settings, tests the connection with a small GetScripts call, and starts the
 * provider's product cache when the test passes. Script and invoice reads go to runner objects: an
 * asynchronous read enters its runner in runners and sets one in-flight flag per kind. The
 * runner's directly connected completion deletes the runner, clears the flag, sets the active
 * state from the result and re-emits success or failure. The synchronous script read runs its own
 * runner in a local event loop on the calling thread.
 */
#include "minfosapi.h"

#include "asyncinvoicerunner.h"
#include "asyncscriptrunner.h"
#include "minfoslog.h"
#include "soapcall.h"

#include "quit/quitsignal.h"
#include "settings/appsettings.h"

#include <QEventLoop>
#include <QRegularExpression>
#include <QSettings>

#include <algorithm>
#include <memory>

namespace {

const QString startName = QStringLiteral("MinfosApi::start");
const QString testName = QStringLiteral("MinfosApi::doTestConnection");

QString deletingRunner(const QObject *runner)
{
    // The runner's address, written as an integer, ties together the log lines of one runner.
    return QStringLiteral("Deleting runner %1").arg(quintptr(runner));
}

} // namespace

MinfosApi::MinfosApi(QObject *parent)
    : IntegrationApi(parent), settings(AppSettings::open(this)), serviceProvider(settings)
{
    // Queued when a synchronous read's load runs on a pool thread.
    connect(&serviceProvider, &Minfos::ServiceProvider::soapError, this, [this] { setActive(false); });
    connect(&serviceProvider, &Minfos::ServiceProvider::productCacheDoneOK, this, &MinfosApi::setActive);
}

MinfosApi::~MinfosApi()
{
    // A run in flight must not call back into this object or its provider:
    // its runner goes first, with its pending calls and records.
    const QSet<QObject *> inFlight = runners;
    runners.clear();
    qDeleteAll(inFlight);
}

QString MinfosApi::urlString() const
{
    return m_urlString;
}

QString MinfosApi::error() const
{
    return m_error;
}

void MinfosApi::setError(const QString &text)
{
    if (m_error == text)
        return;
    m_error = text;
    emit errorChanged();
}

void MinfosApi::setUrlString(const QString &url)
{
    // The URL is written to settings, kept and passed to the provider on every call, and
    // urlStringChanged is emitted even when the URL is unchanged.
    settings->setValue(QLatin1String(urlStringKey), url);
    m_urlString = url;
    serviceProvider.setUrl(url);
    emit urlStringChanged();
}

QString MinfosApi::callPrefix(const QString &operation, const QDateTime &from, const QDateTime &to, int callId)
{
    // Builds log prefixes of the form "operation(from, to) callId n" followed by four spaces, with
    // both times in Qt's text date format.
    return QStringLiteral("%1(%2, %3) callId %4    ")
        .arg(operation, from.toString(Qt::TextDate), to.toString(Qt::TextDate))
        .arg(callId);
}

QString MinfosApi::hostOf(const QString &url)
{
    const int slashes = url.indexOf(QLatin1String("//"));
    if (slashes < 0)
        return QString();
    const int begin = slashes + 2;
    const int colon = url.indexOf(QLatin1Char(':'), begin);
    return colon < 0 ? url.mid(begin) : url.mid(begin, colon - begin);
}

void MinfosApi::applyHost(const QString &typed)
{
    const QString host = typed.trimmed();
    // "srv01" passes, while "srv01:80", "user@srv01" and "srv 01" are refused with an error, and
    // nothing is started.
    static const QRegularExpression unsafe(QStringLiteral("[/@:\\s]"));
    if (unsafe.match(host).hasMatch()) {
        // The service user and password would go to whatever this names.
        setError(QStringLiteral("Invalid host \"%1\": a host name or address only, without \"/\", \"@\", \":\" "
                                "or blanks")
                     .arg(host));
        return;
    }
    setError(QString());
    start(QStringLiteral("http://") + host + QLatin1Char(':') + QString::number(servicePort));
}

void MinfosApi::loadSettings()
{
    // When nothing is stored, the integration is disabled, prescriptions and invoices are enabled,
    // and start receives an empty URL.
    setEnabled(settings->value(QLatin1String(enabledKey), false).toBool());
    setPrescriptionsEnabled(settings->value(QLatin1String(prescriptionsEnabledKey), true).toBool());
    setInvoicesEnabled(settings->value(QLatin1String(invoicesEnabledKey), true).toBool());
    start(settings->value(QLatin1String(urlStringKey)).toString());
}

void MinfosApi::start(QString url)
{
    const QString prefix = Minfos::prefix(startName);
    log(prefix + QStringLiteral("START"));
    // A disabled integration only logs START and COMPLETE; it changes neither the URL nor the
    // active state.
    if (isEnabled()) {
        setUrlString(url);
        // While the product cache is being built, the integration is set inactive without a test.
        // A new build starts only after a passing test.
        setActive(serviceProvider.isBuildingProductCache() ? false : doTestConnection());
        if (isActive())
            serviceProvider.buildProductCache(settings->value(QLatin1String(prebuildCacheKey), false).toBool());
    }
    log(prefix + QStringLiteral("COMPLETE"));
}

bool MinfosApi::doTestConnection()
{
    const QString prefix = Minfos::prefix(testName);
    log(prefix + QStringLiteral("START"));
    std::unique_ptr<Script::ScriptService> service = serviceProvider.createScriptService();
    // The test may hold the window's thread in a nested loop: shorter than
    // any run's calls, and its answer is small.
    Minfos::ServiceAccess access = serviceProvider.serviceAccess();
    // The wait is the shorter of the provider's time-out and testTimeoutSeconds: with 60000 ms and
    // 10, the call waits 10000 ms.
    access.timeoutMs = std::min(access.timeoutMs, testTimeoutSeconds * 1000);
    access.replyKind = ReplyLimits::Kind::Short;
    Script::Q1__GetScriptsRequest request;
    // A single script code, 0, keeps the request small. Success needs only a GetScriptsResult in a
    // reply without a fault, whatever that result holds.
    request.setScriptCodes(Minfos::ServiceProvider::intArray<Script::ArrayOfint>({0}));
    Script::TNS__GetScripts parameters;
    parameters.setRequest(request);
    KDSoapMessage fault;
    const Script::TNS__GetScriptsResponse response = Minfos::SoapCall::call(*service, access, parameters, &fault);
    const bool passed = !fault.isFault() && response.hasValueForGetScriptsResult();
    log(prefix + (passed ? QStringLiteral("SUCCESS") : QStringLiteral("FAILURE")));
    log(prefix + QStringLiteral("COMPLETE"));
    return passed;
}

bool MinfosApi::testConnection()
{
    return doTestConnection();
}

bool MinfosApi::refreshActive()
{
    const bool passed = doTestConnection();
    // A passing test is not enough: a product cache under construction keeps the integration
    // inactive.
    setActive(passed && !serviceProvider.isBuildingProductCache());
    return isActive();
}

void MinfosApi::activeChanging(bool wasActive, bool value)
{
    if (value && !wasActive) {
        log(QStringLiteral("Minfos integration activated"));
    } else if (!value && wasActive) {
        log(QStringLiteral("Minfos integration deactivated"));
        // Going inactive clears all three in-flight flags, so the next read is not refused as
        // already executing.
        asyncScriptRunnerExecuting = false;
        syncScriptRunnerExecuting = false;
        invoiceRunnerExecuting = false;
    }
}

void MinfosApi::setEnabled(bool value)
{
    // Unlike the two setters below, this one writes the setting even when the value has not
    // changed.
    settings->setValue(QLatin1String(enabledKey), value);
    IntegrationApi::setEnabled(value);
}

void MinfosApi::setPrescriptionsEnabled(bool value)
{
    if (value == isPrescriptionsEnabled())
        return;
    settings->setValue(QLatin1String(prescriptionsEnabledKey), value);
    IntegrationApi::setPrescriptionsEnabled(value);
}

void MinfosApi::setInvoicesEnabled(bool value)
{
    if (value == isInvoicesEnabled())
        return;
    settings->setValue(QLatin1String(invoicesEnabledKey), value);
    IntegrationApi::setInvoicesEnabled(value);
}

QString MinfosApi::dispensingName()
{
    return QStringLiteral("minfos");
}

void MinfosApi::onNetworkMessage(int type, QString)
{
    // The peer's text says nothing we need.
    if (type == statusQuestion)
        answerStatusQuestion(statusAnswer);
}

int MinfosApi::readBatch(const char *key, int defaultValue) const
{
    // Read on the calling thread: a pool thread must not share the
    // object's settings.
    std::unique_ptr<QSettings> own(AppSettings::open());
    // A fresh QSettings is opened on each call and deleted on return. A stored value that toInt
    // cannot convert reads as 0, not as defaultValue.
    return own->value(QLatin1String(key), defaultValue).toInt();
}

void MinfosApi::failScriptsLater(const QDateTime &from, const QDateTime &to, bool ignoreRemoved,
                                 const QString &reason)
{
    // Because the call is queued, listeners get the failure only after the caller's getScripts has
    // returned, never from inside it.
    QMetaObject::invokeMethod(
        this, [this, from, to, ignoreRemoved, reason] { emit getScriptsFailed(from, to, ignoreRemoved, reason); },
        Qt::QueuedConnection);
}

void MinfosApi::failInvoicesLater(const QDateTime &from, const QDateTime &to, bool ignoreRemoved,
                                  const QString &reason)
{
    QMetaObject::invokeMethod(
        this, [this, from, to, ignoreRemoved, reason] { emit getInvoicesFailed(from, to, ignoreRemoved, reason); },
        Qt::QueuedConnection);
}

void MinfosApi::getScripts(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    // fetch_add returns the value before the increment, so each read gets the next number in turn.
    const int callId = scriptCallCounter.fetch_add(1);
    const QString prefix = callPrefix(QStringLiteral("MinfosApi::getScripts"), from, to, callId);
    log(prefix + QStringLiteral("START"));
    if (!from.isValid()) {
        log(prefix + QStringLiteral("FAILED: Invalid fromDate"));
        log(prefix + QStringLiteral("COMPLETE"));
        failScriptsLater(from, to, ignoreRemoved, QStringLiteral("Invalid fromDate"));
        return;
    }
    // Only one asynchronous script run may be in flight; a second request fails through the queued
    // signal instead of waiting.
    if (asyncScriptRunnerExecuting) {
        log(prefix + QStringLiteral("Async script runner is already executing"));
        log(prefix + QStringLiteral("COMPLETE"));
        failScriptsLater(from, to, ignoreRemoved, QStringLiteral("Async script runner is already executing"));
        return;
    }
    asyncScriptRunnerExecuting = true;
    auto *runner = new Minfos::AsyncScriptRunner(&serviceProvider, ignoreRemoved,
                                                 readBatch(scriptBatchKey, defaultScriptBatch));
    runners.insert(runner);
    // The direct connection runs onScriptsComplete inside the runner's emit, and the runner's
    // contract allows it to be deleted there.
    connect(runner, &Minfos::AsyncScriptRunner::getScriptsComplete, this,
            [=, this](const QList<IntegrationItem *> &records, bool ok) {
                onScriptsComplete(runner, prefix, from, to, ignoreRemoved, records, ok);
            },
            Qt::DirectConnection);
    runner->getScripts(from, to, callId);
}

void MinfosApi::onScriptsComplete(Minfos::AsyncScriptRunner *runner, const QString &prefix, const QDateTime &from,
                                  const QDateTime &to, bool ignoreRemoved, const QList<IntegrationItem *> &records,
                                  bool ok)
{
    log(prefix + deletingRunner(runner));
    // The runner leaves runners before it is deleted, so the destructor cannot delete it a second
    // time.
    runners.remove(runner);
    delete runner;
    // The flag is cleared and the active state set before the signals go out, so a listener can
    // start the next read at once. A failed run deactivates the integration.
    asyncScriptRunnerExecuting = false;
    setActive(ok);
    log(prefix + QStringLiteral("COMPLETE"));
    if (ok)
        emit getScriptsComplete(records, ignoreRemoved);
    else
        emit getScriptsFailed(from, to, ignoreRemoved, QStringLiteral("the Minfos script read failed"));
}

QList<IntegrationItem *> MinfosApi::getScriptsSync(QDateTime from, QDateTime to, QNetworkAccessManager *,
                                                   bool *ok)
{
    const int callId = scriptCallCounter.fetch_add(1);
    const QString prefix = callPrefix(QStringLiteral("MinfosApi::getScriptsSync"), from, to, callId);
    log(prefix + QStringLiteral("START"));
    if (ok)
        *ok = false;
    if (!from.isValid()) {
        log(prefix + QStringLiteral("FAILED: Invalid fromDate"));
        log(prefix + QStringLiteral("COMPLETE"));
        return {};
    }
    // exchange sets the flag and returns its former value in one step, so when two pool threads
    // call at once only one proceeds.
    if (syncScriptRunnerExecuting.exchange(true)) {
        log(prefix + QStringLiteral("Sync script runner is already executing"));
        log(prefix + QStringLiteral("COMPLETE"));
        return {};
    }
    // The runner lives on this (pool) thread; its replies come through this
    // loop. Each of its SOAP calls ends within the SOAP time-out, so the
    // run, and the wait, always end; the quit ends them at once.
    QEventLoop loop;
    QList<IntegrationItem *> result;
    bool runOk = false;
    bool done = false;
    // Unlike the asynchronous runs, this runner is not entered in runners and reads with
    // ignoreRemoved false.
    auto *runner = new Minfos::AsyncScriptRunner(&serviceProvider, false, readBatch(scriptBatchKey, defaultScriptBatch));
    connect(runner, &Minfos::AsyncScriptRunner::getScriptsComplete, &loop,
            [&, runner](const QList<IntegrationItem *> &records, bool runnerOk) {
                log(prefix + deletingRunner(runner));
                delete runner;
                result = records;
                runOk = runnerOk;
                done = true;
                loop.quit();
            },
            Qt::DirectConnection);
    runner->getScripts(from, to, callId);
    // If the completion has already run, the runner is gone: the loop is not entered, and after a
    // quit the runner is not deleted again.
    if (!done && QuitAware::exec(loop) && !done) {
        // Cut short by the quit: the runner takes its pending call along,
        // and the read is a failure.
        log(prefix + deletingRunner(runner));
        delete runner;
        log(prefix + QStringLiteral("FAILED: ") + QuitSignal::reason());
    }
    // This is reached on every path past the exchange, including a quit, so the next synchronous
    // read can start.
    syncScriptRunnerExecuting = false;
    log(prefix + QStringLiteral("COMPLETE"));
    if (ok)
        *ok = runOk;
    return result;
}

void MinfosApi::getInvoices(QDateTime from, QDateTime to, bool ignoreRemoved)
{
    const int callId = invoiceCallCounter.fetch_add(1);
    const QString prefix = callPrefix(QStringLiteral("MinfosApi::getInvoices"), from, to, callId);
    log(prefix + QStringLiteral("START"));
    // askedFrom keeps the caller's start, which every failure signal reports, while from may be
    // moved back.
    const QDateTime askedFrom = from;
    if (!from.isValid()) {
        log(prefix + QStringLiteral("FAILED: Invalid fromDate"));
        log(prefix + QStringLiteral("COMPLETE"));
        failInvoicesLater(from, to, ignoreRemoved, QStringLiteral("Invalid fromDate"));
        return;
    }
    // The runner moves it 3 days more; the queue's source ids make the
    // overlap harmless.
    if (to.date() == QDate::currentDate())
        from = from.addDays(-3);
    if (invoiceRunnerExecuting) {
        log(prefix + QStringLiteral("Async invoice runner is already executing"));
        log(prefix + QStringLiteral("COMPLETE"));
        failInvoicesLater(askedFrom, to, ignoreRemoved, QStringLiteral("Async invoice runner is already executing"));
        return;
    }
    invoiceRunnerExecuting = true;
    // The pharmacy code is read from the provider as the run starts and is handed to the runner.
    const QString pharmacyCode = serviceProvider.pharmacyCode();
    auto *runner = new Minfos::AsyncInvoiceRunner(&serviceProvider, ignoreRemoved, pharmacyCode,
                                                  readBatch(invoiceBatchKey, defaultInvoiceBatch));
    runners.insert(runner);
    connect(runner, &Minfos::AsyncInvoiceRunner::getInvoicesComplete, this,
            [=, this](const QList<IntegrationInvoiceItem *> &records, bool ok) {
                onInvoicesComplete(runner, prefix, askedFrom, to, ignoreRemoved, records, ok);
            },
            Qt::DirectConnection);
    runner->getInvoices(from, to, callId);
}

void MinfosApi::onInvoicesComplete(Minfos::AsyncInvoiceRunner *runner, const QString &prefix,
                                   const QDateTime &from, const QDateTime &to, bool ignoreRemoved,
                                   const QList<IntegrationInvoiceItem *> &records, bool ok)
{
    log(prefix + deletingRunner(runner));
    // The order matches onScriptsComplete: the runner leaves runners and is deleted, then the flag
    // is cleared and the active state set before the signals, which report the window as asked.
    runners.remove(runner);
    delete runner;
    invoiceRunnerExecuting = false;
    setActive(ok);
    log(prefix + QStringLiteral("COMPLETE"));
    if (ok)
        emit getInvoicesComplete(records, ignoreRemoved);
    else
        emit getInvoicesFailed(from, to, ignoreRemoved, QStringLiteral("the Minfos invoice read failed"));
}
