// The handler as the window sees it: the cloud settings it shows and
// applies, the poll delays, buffers and epoch date it edits, and the manual
// upload check.
#include "handler/integrationhandler.h"

#include "scheduler/cloudsettings.h"
#include "settings/appsettings.h"
#include "settings/boundednumber.h"

#include <QDebug>
#include <QSettings>
#include <QTimer>

#include <limits>

namespace CloudSettings = TavrinEXCloud::CloudSettings;

void IntegrationHandler::storeSetting(const QString &key, const QVariant &value)
{
    AppSettings::write(*settings, key, value);
}

QString IntegrationHandler::cloudServer() const
{
    return settings->value(QLatin1String(CloudSettings::baseAddressKey), QString()).toString();
}

QString IntegrationHandler::cloudLocationKey() const
{
    return settings->value(QLatin1String(CloudSettings::locationKeyKey), QString()).toString();
}

QString IntegrationHandler::cloudUsername() const
{
    return settings->value(QLatin1String(CloudSettings::userKey), QString()).toString();
}

QString IntegrationHandler::cloudPassword() const
{
    return CloudSettings::password(*settings);
}

int IntegrationHandler::cloudUploadFrequencyDays() const
{
    return int(BoundedNumber::read(*settings, QLatin1String(CloudSettings::uploadFrequencyDaysKey),
                                   defaultCloudUploadFrequencyDays, 1, std::numeric_limits<int>::max())
                   .value);
}

void IntegrationHandler::setCloudLocationKey(const QString &key)
{
    storeSetting(QLatin1String(CloudSettings::locationKeyKey), key);
    emit cloudLocationKeyChanged();
}

void IntegrationHandler::setCloudUsername(const QString &username)
{
    storeSetting(QLatin1String(CloudSettings::userKey), username);
    emit cloudUsernameChanged();
}

void IntegrationHandler::setCloudPassword(const QString &password)
{
    // Never plain in the file, not even until the cloud client reads it.
    CloudSettings::storePassword(*settings, password);
    emit cloudPasswordChanged();
}

void IntegrationHandler::setCloudParameters(QString cloudServer, QString cloudLocationKey, QString cloudUsername,
                                            QString cloudPassword, int cloudUploadFrequencyDays)
{
    storeSetting(QLatin1String(CloudSettings::baseAddressKey), cloudServer);
    emit cloudServerChanged();
    setCloudLocationKey(cloudLocationKey);
    setCloudUsername(cloudUsername);
    setCloudPassword(cloudPassword);
    storeSetting(QLatin1String(CloudSettings::uploadFrequencyDaysKey), cloudUploadFrequencyDays);
    emit cloudUploadFrequencyDaysChanged();
    m_cloud.setParameters();
    m_cloud.initialise();
    m_cloudSettingsApplied = true;
    m_cloud.authorise();
}

void IntegrationHandler::setCloudParameters(QString cloudLocationKey, QString cloudUsername, QString cloudPassword)
{
    setCloudLocationKey(cloudLocationKey);
    setCloudUsername(cloudUsername);
    setCloudPassword(cloudPassword);
    m_cloud.setParameters();
    m_cloud.initialise();
}

void IntegrationHandler::followCloudLogins()
{
    const auto follow = [this](bool active) {
        // The login of the handler's start says nothing about what the user
        // entered: only results after an apply count.
        if (!m_cloudSettingsApplied)
            return;
        m_cloudActive = active;
        emit isCloudActiveChanged();
    };
    connect(&m_cloud, &TavrinEXCloud::IntegrationManager::authorisationCompletedOK, this,
            [follow] { follow(true); });
    connect(&m_cloud, &TavrinEXCloud::IntegrationManager::authorisationCompletedE, this,
            [follow] { follow(false); });
}

void IntegrationHandler::initiateManualUpload()
{
    m_cloud.checkCloudUploadRequirement();
}

void IntegrationHandler::setPrescriptionPollDelayMillisec(int milliseconds)
{
    setPollDelay(PollKind::Prescriptions, milliseconds);
}

void IntegrationHandler::setInvoicePollDelayMillisec(int milliseconds)
{
    setPollDelay(PollKind::Invoices, milliseconds);
}

void IntegrationHandler::setPollDelay(PollKind kind, int milliseconds)
{
    const bool prescriptions = kind == PollKind::Prescriptions;
    const QString &key = prescriptions ? PollSettings::prescriptionPollDelayKey : PollSettings::invoicePollDelayKey;
    qint64 delay = milliseconds;
    // A timer cannot take a negative delay (it would stop polling) and one
    // of 0 would poll without pause.
    if (delay < PollSettings::minimumPollDelayMs) {
        qWarning() << QStringLiteral("IntegrationHandler::setPollDelay") << key << delay
                   << QStringLiteral("is below the minimum; using and storing") << PollSettings::minimumPollDelayMs;
        delay = PollSettings::minimumPollDelayMs;
    }
    (prescriptions ? m_pollSettings.prescriptionPollDelayMillisec : m_pollSettings.invoicePollDelayMillisec) = delay;
    storeSetting(key, delay);
    if (prescriptions)
        emit prescriptionPollDelayMillisecChanged();
    else
        emit invoicePollDelayMillisecChanged();
    (prescriptions ? prescriptionTimer : invoiceTimer)->start(int(delay));
}

void IntegrationHandler::setEpochDate(const QDateTime &epochDate)
{
    m_pollSettings.epochDate = epochDate;
    storeSetting(PollSettings::epochDateKey, epochDate);
    emit epochDateChanged();
}

void IntegrationHandler::setPrescriptionBufferMillisec(int milliseconds)
{
    setBuffer(PollKind::Prescriptions, milliseconds);
}

void IntegrationHandler::setInvoiceBufferMillisec(int milliseconds)
{
    setBuffer(PollKind::Invoices, milliseconds);
}

void IntegrationHandler::setBuffer(PollKind kind, int milliseconds)
{
    const bool prescriptions = kind == PollKind::Prescriptions;
    const QString &key = prescriptions ? PollSettings::prescriptionBufferKey : PollSettings::invoiceBufferKey;
    if (milliseconds < 0) {
        qWarning() << QStringLiteral("IntegrationHandler::setBuffer") << key << milliseconds
                   << QStringLiteral("is negative; the buffer stays");
        return;
    }
    qint64 &buffer = prescriptions ? m_pollSettings.prescriptionBufferMillisec : m_pollSettings.invoiceBufferMillisec;
    if (buffer == milliseconds)
        return;
    buffer = milliseconds;
    storeSetting(key, buffer);
    if (prescriptions)
        emit prescriptionBufferMillisecChanged();
    else
        emit invoiceBufferMillisecChanged();
}
