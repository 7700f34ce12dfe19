#include "settings/appsettings.h"

#include "log/privatefiles.h"
#include "settings/settingsstatus.h"

#include <QFile>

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
    const QString path = filePath();
    // The file holds cipher texts of passwords: it and its folder are the
    // user's alone. Made here, before Qt's writer would make it readable
    // by all.
    PrivateFiles::makeFolder(QFileInfo(path).absolutePath());
    if (!QFileInfo::exists(path)) {
        QFile create(path);
        if (create.open(QIODevice::WriteOnly))
            create.close();
    }
    PrivateFiles::restrictFile(path);
    return openFile(path, parent);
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
