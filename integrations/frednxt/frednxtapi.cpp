/*
 * FredNxtApi's settings, keys and state on the main thread. Its QSettings object holds the enabled
 * flags and the two access keys. Pool threads read the keys through storedKey, which opens a
 * settings object of their own, and they reach the shared General only through general() under
 * generalMutex. Enabling the integration makes it active, and transitions between active and
 * inactive are logged. A peer's status question is answered with the active flag.
 */
#include "frednxt/frednxtapi.h"

#include "frednxt/models/metatypes.h"
#include "log/knownsecrets.h"
#include "log/log.h"
#include "network/networkmanager.h"
#include "settings/appsettings.h"

#include <QScopedPointer>
#include <QSettings>
#include <QStandardPaths>

namespace {

// For example, the suffix "_initialBufferScript.json" gives
// "<AppData>/frednxt_initialBufferScript.json". No slash is added after "frednxt", so the four
// files sit directly in the app data folder.
QString bufferPath(const char *suffix)
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/frednxt")
        + QLatin1String(suffix);
}

} // namespace

FredNxtApi::FredNxtApi(QObject *parent)
    : IntegrationApi(parent)
    , scriptBufferFile(bufferPath("_initialBufferScript.json"))
    , patientBufferFile(bufferPath("_initialBufferPatient.json"))
    , scriptZipFile(bufferPath("_initialBufferScript.gzip"))
    , patientZipFile(bufferPath("_initialBufferPatient.gzip"))
{
    settings = AppSettings::open(this);
    // Before any queued connection carries them.
    DoraVarezoreDuvu::registerMetaTypes();
}

FredNxtApi::~FredNxtApi() = default;

// A new settings object is opened on each call and deleted on return, so a pool thread never
// touches the main thread's settings. A missing key yields an empty string, which is still handed
// to KnownSecrets.
QString FredNxtApi::storedKey(const char *key)
{
    const QScopedPointer<QSettings> own(AppSettings::open());
    const QString value = own->value(QLatin1String(key), QString()).toString();
    KnownSecrets::remember(QLatin1String(key), value);
    return value;
}

// Reads through the main thread's settings object and returns empty when unset.
QString FredNxtApi::fredNxtSixtyDayDispensingAccessKey() const
{
    return settings->value(QLatin1String(sixtyDayKeyKey), QString()).toString();
}

QString FredNxtApi::fredNxtTavrinProAccessKey() const
{
    return settings->value(QLatin1String(tavrinProKeyKey), QString()).toString();
}

// Writes first, then emits the NOTIFY signal, so a binding that re-reads the property sees the new
// key.
void FredNxtApi::setFredNxtApiSixtyDayDispensingAccessKey(QString fredNxtAccessKey)
{
    AppSettings::write(*settings, QLatin1String(sixtyDayKeyKey), fredNxtAccessKey);
    emit fredNxtSixtyDayDispensingAccessKeyChanged();
}

void FredNxtApi::setFredNxtApiTavrinProAccessKey(QString fredNxtTavrinProAccessKey)
{
    AppSettings::write(*settings, QLatin1String(tavrinProKeyKey), fredNxtTavrinProAccessKey);
    emit fredNxtTavrinProAccessKeyChanged();
}

// The defaults are disabled, with prescriptions and invoices on. Each setter writes its value back
// to the settings. initialise runs under generalMutex because pool threads may be calling
// general().
void FredNxtApi::loadSettings()
{
    setEnabled(settings->value(QLatin1String(enabledKey), false).toBool());
    setPrescriptionsEnabled(settings->value(QLatin1String(prescriptionsEnabledKey), true).toBool());
    setInvoicesEnabled(settings->value(QLatin1String(invoicesEnabledKey), true).toBool());
    QMutexLocker lock(&generalMutex);
    integrationManager.initialise();
}

// The shared_ptr is copied under the lock, so a caller keeps its General alive even if initialise
// replaces it afterwards.
std::shared_ptr<DoraVarezoreDuvu::General> FredNxtApi::general() const
{
    QMutexLocker lock(&generalMutex);
    return integrationManager.general;
}

// Makes no request; it only reports the current active flag.
bool FredNxtApi::testConnection()
{
    return isActive();
}

// The partner has no test of its own: an enabled integration is active. The
// re-test never switches on one that the user switched off.
bool FredNxtApi::refreshActive()
{
    // Returning isActive() rather than true reports the case where setActive(true) did not take
    // effect.
    setActive(true);
    return isActive();
}

void FredNxtApi::activeChanging(bool wasActive, bool value)
{
    // A call with an unchanged value logs nothing.
    if (value && !wasActive)
        log(QStringLiteral("FRED NXT integration activated"));
    else if (!value && wasActive)
        log(QStringLiteral("FRED NXT integration deactivated"));
}

void FredNxtApi::setEnabled(bool value)
{
    // Stored before the base call, so the setting matches the flag even while the base class is
    // still reacting.
    settings->setValue(QLatin1String(enabledKey), value);
    IntegrationApi::setEnabled(value);
    // Switching off has cleared the flag already.
    if (value)
        setActive(true);
}

void FredNxtApi::setPrescriptionsEnabled(bool value)
{
    // An unchanged value skips both the settings write and the base setter.
    if (value == isPrescriptionsEnabled())
        return;
    settings->setValue(QLatin1String(prescriptionsEnabledKey), value);
    IntegrationApi::setPrescriptionsEnabled(value);
}

void FredNxtApi::setInvoicesEnabled(bool value)
{
    if (value == isInvoicesEnabled())
        return;
    settings->setValue(QLatin1String(invoicesEnabledKey), value);
    IntegrationApi::setInvoicesEnabled(value);
}

QString FredNxtApi::dispensingName()
{
    return QStringLiteral("frednxt");
}

// Any other message type is ignored. Without a NetworkManager instance, nothing is sent.
void FredNxtApi::onNetworkMessage(int type, QString)
{
    if (type != statusQuestion)
        return;
    if (NetworkManager *manager = NetworkManager::instance())
        manager->sendMessage(statusAnswer, isActive() ? QStringLiteral("true") : QStringLiteral("false"));
}
