#include "scheduler/integrationmanager.h"

#include "log/secretmask.h"
#include "quit/quitsignal.h"
#include "scheduler/cloudsettings.h"
#include "settings/appsettings.h"
#include "settings/boundednumber.h"
#include "wrappers/apiupload.h"

#include <QDebug>
#include <QScopedPointer>
#include <QSet>
#include <QSettings>
#include <QTimer>

#include <atomic>
#include <limits>

namespace TavrinEXCloud {

namespace {

const char timeoutKey[] = "TavrinEXCloud/timeout";
const char intervalKey[] = "TavrinEXCloud/uploadCheckInterval";

std::atomic<qint64> minimumPeriod{IntegrationManager::minimumPeriodMs};

// The keys and values already warned about: setParameters runs again after
// every change of the cloud settings, and an unchanged value says nothing new.
QSet<QString> warnedPeriods;

// A period below the floor would flood the queue with refreshes or upload
// checks (a refresh every millisecond starves every other request): this run
// uses the floor, with one warning. The file keeps what the administrator
// wrote; nothing in the agent writes these keys. A value of 0 or below, or
// one that is no whole number within an int, is not guessed at: the default,
// with BoundedNumber's warning.
qint64 readPeriod(const QSettings &settings, const char *key, qint64 defaultValue)
{
    const QString name = QLatin1String(key);
    const qint64 floor = minimumPeriod;
    const BoundedNumber stored = BoundedNumber::read(settings, name, defaultValue, 1, std::numeric_limits<int>::max());
    if (stored.isRefused() || stored.value >= floor)
        return stored.value;
    const QString warned = settings.fileName() + QLatin1Char('\n') + name + QLatin1Char('\n')
                           + QString::number(stored.value) + QLatin1Char('\n') + QString::number(floor);
    if (!warnedPeriods.contains(warned)) {
        warnedPeriods.insert(warned);
        qWarning() << "TavrinEXCloud::IntegrationManager::setParameters" << name << stored.value
                   << "is below the minimum; using" << floor;
    }
    return floor;
}

} // namespace

void IntegrationManager::setMinimumPeriodForTesting(qint64 milliseconds)
{
    minimumPeriod = milliseconds;
}

IntegrationManager::IntegrationManager()
    : m_uploadCheckTimer(new QTimer(this))
{
    connect(m_uploadCheckTimer, &QTimer::timeout, this, &IntegrationManager::uploadCheckTick);
    QuitAware::onRaised(this, [this] { m_uploadCheckTimer->stop(); });
}

IntegrationManager::~IntegrationManager() = default;

void IntegrationManager::setParameters()
{
    qDebug() << "TavrinEXCloud::IntegrationManager::setParameters";
    QScopedPointer<QSettings> settings(AppSettings::open());

    m_encrypted = CloudSettings::isPasswordEncrypted(*settings);
    m_baseAddress =
        settings->value(QLatin1String(CloudSettings::baseAddressKey), QLatin1String(defaultBaseAddress)).toString();
    if (m_baseAddress.isEmpty())
        m_baseAddress = QLatin1String(defaultBaseAddress);
    // A run that must not reach the cloud (scripts/run-agent) names its own.
    const QString override = qEnvironmentVariable(baseAddressVariable);
    if (!override.isEmpty())
        m_baseAddress = override;
    m_key = settings->value(QLatin1String(CloudSettings::locationKeyKey), QString()).toString();
    m_user = settings->value(QLatin1String(CloudSettings::userKey), QString()).toString();
    m_timeout = readPeriod(*settings, timeoutKey, defaultTimeoutMs);
    m_password = CloudSettings::password(*settings);
    // The file keeps only the cipher text from now on; this run keeps the
    // plain text it read.
    if (!m_encrypted)
        CloudSettings::storePassword(*settings, m_password);
    m_uploadCheckInterval = readPeriod(*settings, intervalKey, defaultUploadCheckIntervalMs);
}

void IntegrationManager::initialise()
{
    // Only the current session's results count: a replaced session whose
    // login is still queued or on the wire must not set the cloud's status
    // after the new one has.
    if (m_session) {
        disconnect(m_session.get(), nullptr, this, nullptr);
        // Its logins still in flight are answered to their own callers.
        connect(m_session.get(), &General::loginAnswered, this, &IntegrationManager::loginAnswered);
    }
    m_session = General::create(m_baseAddress, int(m_timeout), m_version, retryLimit);
    General *session = m_session.get();
    connect(session, &General::loginAnswered, this, &IntegrationManager::loginAnswered);
    connect(session, &General::authorisationCompletedE, this, [this] {
        emit initialisationCompletedE();
        emit authorisationCompletedE();
    });
    connect(session, &General::authorisationCompletedOK, this, [this] {
        emit authorisationCompletedOK();
        emit initialisationCompletedOK();
    });
    connect(session, &General::refreshCompletedE, this, &IntegrationManager::refreshCompletedE);
    if (!QuitSignal::isRaised())
        m_uploadCheckTimer->start(int(m_uploadCheckInterval));
}

void IntegrationManager::authorise()
{
    login(m_user, m_password, m_key);
}

void IntegrationManager::authorise(const QString &user, const QString &password, const QString &key)
{
    login(user, password, key);
}

void IntegrationManager::authorise(const QString &user, const QString &password, const QString &key,
                                   std::function<void(bool ok)> answered)
{
    if (!m_session) {
        login(user, password, key);
        QMetaObject::invokeMethod(this, [answered] { if (answered) answered(false); }, Qt::QueuedConnection);
        return;
    }
    // The session answers on a later turn at the earliest.
    const quint64 number = login(user, password, key);
    if (answered)
        waitingLogins.insert(number, std::move(answered));
}

quint64 IntegrationManager::login(const QString &user, const QString &password, const QString &key)
{
    TVXC_LoginRequest request;
    request.setName(user);
    request.setPassword(password);
    request.setKey(key);
    quint64 number = 0;
    if (m_session)
        number = m_session->login(request);
    else
        qDebug() << "TavrinEXCloud::IntegrationManager::authorise" << "General API is not initialised";
    if (!m_session || !request.isValid()) {
        // Refused before anything was sent: answer anyway, once the caller
        // is waiting.
        QMetaObject::invokeMethod(
            this,
            [this] {
                emit initialisationCompletedE();
                emit authorisationCompletedE();
            },
            Qt::QueuedConnection);
    }
    return number;
}

void IntegrationManager::loginAnswered(quint64 login, bool ok)
{
    if (login == 0)
        return;
    const std::function<void(bool)> answered = waitingLogins.take(login);
    if (answered)
        answered(ok);
}

void IntegrationManager::uploadCheckTick()
{
    if (QuitSignal::isRaised())
        return;
    checkCloudUploadRequirement();
    m_uploadCheckTimer->start(int(m_uploadCheckInterval));
}

void IntegrationManager::checkCloudUploadRequirement()
{
    if (m_key.isEmpty()) {
        qInfo() << " Location Key is missing- Not checking for latest upload";
        return;
    }
    auto *upload = new ApiUpload(m_session);
    connect(upload, &ApiUpload::postGetLatestUploadSignalOK, this,
            [this, upload](const QList<TVXC_LastEtlQueue_inner> &entries) {
                for (const TVXC_LastEtlQueue_inner &entry : entries)
                    processLastUploadStatsResponse(entry);
                upload->deleteLater();
            });
    connect(upload, &ApiUpload::postGetLatestUploadSignalEFull, this,
            [upload](TVXC_HttpRequestWorker *worker, QNetworkReply::NetworkError, const QString &text) {
                // The request's own error line has shown the reply's body:
                // this one names the failure alone.
                qDebug() << "TavrinEXCloud::IntegrationManager::checkCloudUploadRequirement::<lambda_2>::operator ()"
                         << " Unable to get last upload details:"
                         << SecretMask::text(worker ? worker->error_str : text);
                upload->deleteLater();
            });
    upload->postGetLatestUpload(1);
}

void IntegrationManager::processLastUploadStatsResponse(const TVXC_LastEtlQueue_inner &entry)
{
    if (!entry.isUpdateRequestSet() || !entry.isUpdateRequestValid())
        return;
    const TVXC_LastEtlQueue_inner_update_request window = entry.getUpdateRequest();
    qInfo() << "TavrinEXCloud::IntegrationManager::processLastUploadStatsResponse"
            << "Request upload of " << entry.getDataSource() << " From " << window.getFrom() << " To "
            << window.getTo();
    const QDateTime to = QDateTime::fromString(window.getTo(), Qt::ISODateWithMs).toLocalTime();
    const QDateTime from = QDateTime::fromString(window.getFrom(), Qt::ISODateWithMs).toLocalTime();
    if (!from.isValid() || !to.isValid()) {
        // No window to extract: asking the engine anyway would run its
        // month loop from the year -4714.
        qWarning().noquote() << QStringLiteral("Upload request of \"%1\" skipped: its window \"%2\" to \"%3\" is "
                                               "not a pair of date-times")
                                    .arg(entry.getDataSource(), window.getFrom(), window.getTo());
        return;
    }
    emit requestUpload(from, to, entry.getDataSource(), entry.getInitialUpload(), entry.getToken());
}

} // namespace TavrinEXCloud
