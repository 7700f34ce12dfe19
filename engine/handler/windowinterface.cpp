/*
 * Reads the cloud settings straight from QSettings on each call and writes every edit back through
 * AppSettings, emitting changed with the matching Setting after each store. Poll delays and
 * buffers also update the shared PollSettings fields, and a delay change restarts its PollTimers
 * timer. The constructor listens to the cloud manager's login signals. Those signals set
 * CloudActive only once applyCloudSettings has run, so logins before any apply leave it false.
 */
#include "handler/windowinterface.h"

#include "handler/pollsettings.h"
#include "handler/polltimers.h"
#include "scheduler/cloudsettings.h"
#include "scheduler/integrationmanager.h"
#include "settings/appsettings.h"
#include "settings/boundednumber.h"

#include <QDebug>
#include <QSettings>

#include <limits>

namespace CloudSettings = TavrinEXCloud::CloudSettings;

WindowInterface::WindowInterface(QSettings *settings, PollSettings &pollSettings, PollTimers &timers,
                                 TavrinEXCloud::IntegrationManager &cloud, QObject *parent)
    : QObject(parent)
    , settings(settings)
    , pollSettings(pollSettings)
    , timers(timers)
    , cloud(cloud)
{
    // Both connections use this object as their context, so Qt drops them when it is destroyed and
    // the captured this is never used afterwards.
    const auto follow = [this](bool active) {
        // The login of the handler's start says nothing about what the user
        // entered: only results after an apply count.
        if (!m_cloudSettingsApplied)
            return;
        m_cloudActive = active;
        emit changed(Setting::CloudActive);
    };
    connect(&cloud, &TavrinEXCloud::IntegrationManager::authorisationCompletedOK, this,
            [follow] { follow(true); });
    connect(&cloud, &TavrinEXCloud::IntegrationManager::authorisationCompletedE, this,
            [follow] { follow(false); });
}

void WindowInterface::storeSetting(const QString &key, const QVariant &value)
{
    AppSettings::write(*settings, key, value);
}

QString WindowInterface::cloudServer() const
{
    return settings->value(QLatin1String(CloudSettings::baseAddressKey), QString()).toString();
}

QString WindowInterface::cloudLocationKey() const
{
    return settings->value(QLatin1String(CloudSettings::locationKeyKey), QString()).toString();
}

QString WindowInterface::cloudUsername() const
{
    return settings->value(QLatin1String(CloudSettings::userKey), QString()).toString();
}

QString WindowInterface::cloudPassword() const
{
    return CloudSettings::password(*settings);
}

int WindowInterface::cloudUploadFrequencyDays() const
{
    // BoundedNumber::read gets the default of 7 and the range 1 to the int maximum; .value is the
    // number it settles on.
    return int(BoundedNumber::read(*settings, QLatin1String(CloudSettings::uploadFrequencyDaysKey),
                                   defaultCloudUploadFrequencyDays, 1, std::numeric_limits<int>::max())
                   .value);
}

void WindowInterface::setCloudLocationKey(const QString &key)
{
    storeSetting(QLatin1String(CloudSettings::locationKeyKey), key);
    emit changed(Setting::CloudLocationKey);
}

void WindowInterface::setCloudUsername(const QString &username)
{
    storeSetting(QLatin1String(CloudSettings::userKey), username);
    emit changed(Setting::CloudUsername);
}

void WindowInterface::setCloudPassword(const QString &password)
{
    // Never plain in the file, not even until the cloud client reads it.
    CloudSettings::storePassword(*settings, password);
    emit changed(Setting::CloudPassword);
}

// Order matters: all five values are stored before setParameters reads them.
// m_cloudSettingsApplied is set just before authorise, so the answer to this login is the first
// result follow counts.
void WindowInterface::applyCloudSettings(const QString &server, const QString &locationKey, const QString &username,
                                         const QString &password, int uploadFrequencyDays)
{
    storeSetting(QLatin1String(CloudSettings::baseAddressKey), server);
    emit changed(Setting::CloudServer);
    setCloudLocationKey(locationKey);
    setCloudUsername(username);
    setCloudPassword(password);
    storeSetting(QLatin1String(CloudSettings::uploadFrequencyDaysKey), uploadFrequencyDays);
    emit changed(Setting::CloudUploadFrequencyDays);
    cloud.setParameters();
    cloud.initialise();
    m_cloudSettingsApplied = true;
    cloud.authorise();
}

// Stores neither the server nor the interval, does not log in and leaves m_cloudSettingsApplied as
// it was, so CloudActive does not move here.
void WindowInterface::applyCloudLogin(const QString &locationKey, const QString &username, const QString &password)
{
    setCloudLocationKey(locationKey);
    setCloudUsername(username);
    setCloudPassword(password);
    cloud.setParameters();
    cloud.initialise();
}

void WindowInterface::initiateManualUpload()
{
    cloud.checkCloudUploadRequirement();
}

void WindowInterface::setPollDelay(PollKind kind, int milliseconds)
{
    // prescriptions picks the key, the PollSettings field, the Setting and the timer; any other
    // kind is handled as invoices.
    const bool prescriptions = kind == PollKind::Prescriptions;
    const QString &key = prescriptions ? PollSettings::prescriptionPollDelayKey : PollSettings::invoicePollDelayKey;
    qint64 delay = milliseconds;
    // A timer cannot take a negative delay (it would stop polling) and one
    // of 0 would poll without pause.
    if (delay < PollSettings::minimumPollDelayMs) {
        qWarning() << QStringLiteral("IntegrationHandler::setPollDelay") << key << delay
                   << QStringLiteral("is below the minimum; using and storing") << PollSettings::minimumPollDelayMs;
        // For example, -5 becomes minimumPollDelayMs, and that raised value is what is stored,
        // signalled and given to the timer.
        delay = PollSettings::minimumPollDelayMs;
    }
    (prescriptions ? pollSettings.prescriptionPollDelayMillisec : pollSettings.invoicePollDelayMillisec) = delay;
    storeSetting(key, delay);
    emit changed(prescriptions ? Setting::PrescriptionPollDelay : Setting::InvoicePollDelay);
    // No comparison is made, so writing the current delay again still restarts the timer.
    timers.startWith(kind, int(delay));
}

// Neither checked nor compared: an invalid date is stored and signalled as given.
void WindowInterface::setEpochDate(const QDateTime &epochDate)
{
    pollSettings.epochDate = epochDate;
    storeSetting(PollSettings::epochDateKey, epochDate);
    emit changed(Setting::EpochDate);
}

void WindowInterface::setBuffer(PollKind kind, int milliseconds)
{
    const bool prescriptions = kind == PollKind::Prescriptions;
    const QString &key = prescriptions ? PollSettings::prescriptionBufferKey : PollSettings::invoiceBufferKey;
    // A negative value returns before PollSettings or the file are touched, and nothing is
    // emitted.
    if (milliseconds < 0) {
        qWarning() << QStringLiteral("IntegrationHandler::setBuffer") << key << milliseconds
                   << QStringLiteral("is negative; the buffer stays");
        return;
    }
    qint64 &buffer = prescriptions ? pollSettings.prescriptionBufferMillisec : pollSettings.invoiceBufferMillisec;
    // An equal value returns before storing, so writing the current buffer again emits nothing,
    // unlike setPollDelay.
    if (buffer == milliseconds)
        return;
    buffer = milliseconds;
    storeSetting(key, buffer);
    emit changed(prescriptions ? Setting::PrescriptionBuffer : Setting::InvoiceBuffer);
}
