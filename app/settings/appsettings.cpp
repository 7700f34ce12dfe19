#include "settings/appsettings.h"

#include "settings/settingsstatus.h"

#include <QFileInfo>

namespace AppSettings {

QSettings *openFile(const QString &path, QObject *parent)
{
    auto *settings = new QSettings(path, QSettings::IniFormat, parent);
    // Sections are decoded when a key of theirs is first read, so the codec
    // set here covers every value.
    settings->setIniCodec("UTF-8");
    SettingsStatus::reportAfterOpening(*settings);
    return settings;
}

QSettings *open(QObject *parent)
{
    return openFile(filePath(), parent);
}

QString filePath()
{
    const QSettings locator(QSettings::IniFormat, QSettings::UserScope,
                            QString::fromLatin1(organisationName),
                            QString::fromLatin1(settingsApplicationName));
    return QFileInfo(locator.fileName()).absoluteFilePath();
}

bool write(QSettings &settings, const QString &key, const QVariant &value)
{
    settings.setValue(key, value);
    settings.sync();
    return SettingsStatus::reportAfterSaving(settings);
}

} // namespace AppSettings
