#include "settings/settingsstatus.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStorageInfo>

#include <new>

namespace {

QMutex g_mutex;
// "path\ncause" of every cause reported and not cleared since.
QSet<QString> g_reported;

void report(const QString &path, const QString &what, const QString &cause)
{
    const QString id = path + QLatin1Char('\n') + what + cause;
    {
        QMutexLocker lock(&g_mutex);
        if (g_reported.contains(id))
            return;
        g_reported.insert(id);
    }
    qCritical().noquote() << QStringLiteral("Settings file \"%1\" %2: %3").arg(QDir::toNativeSeparators(path), what, cause);
}

// A cause that cleared is reported again when it returns.
void clear(const QString &path, const QString &what)
{
    const QString prefix = path + QLatin1Char('\n') + what;
    QMutexLocker lock(&g_mutex);
    for (auto it = g_reported.begin(); it != g_reported.end();) {
        if (it->startsWith(prefix))
            it = g_reported.erase(it);
        else
            ++it;
    }
}

const QString cannotBeRead = QStringLiteral("cannot be read");
const QString cannotBeSaved = QStringLiteral("cannot be saved");

} // namespace

namespace SettingsStatus {

QString readProblem(const QString &path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return {};
    if (info.isDir())
        return QStringLiteral("it is a folder, not a file");
    if (!info.isReadable())
        return QStringLiteral("permission denied");
    return {};
}

QString saveProblem(const QString &path)
{
    const QFileInfo info(path);
    if (info.isDir())
        return QStringLiteral("it is a folder, not a file");
    if (info.exists() && !info.isWritable())
        return QStringLiteral("the file is read-only");
    const QFileInfo folder(info.absolutePath());
    if (folder.exists() && !folder.isDir())
        return QStringLiteral("its folder \"%1\" is a file").arg(QDir::toNativeSeparators(folder.absoluteFilePath()));
    if (folder.exists() && !folder.isWritable())
        return QStringLiteral("its folder \"%1\" is read-only").arg(QDir::toNativeSeparators(folder.absoluteFilePath()));
    const QStorageInfo storage(folder.exists() ? folder.absoluteFilePath() : QDir::rootPath());
    if (storage.isValid() && storage.bytesAvailable() == 0)
        return QStringLiteral("the disk is full");
    return {};
}

bool reportAfterOpening(const QSettings &settings)
{
    const QString path = settings.fileName();
    QString problem = readProblem(path);
    if (problem.isEmpty() && settings.status() == QSettings::FormatError)
        problem = QStringLiteral("it is not a valid settings file");
    if (!problem.isEmpty()) {
        report(path, cannotBeRead, problem + QStringLiteral("; the agent runs without its configuration"));
        return false;
    }
    clear(path, cannotBeRead);
    // Opening also saves what an earlier object could not: an access error
    // on a readable file is a failed save. A cause known before anything is
    // written is told now, not at the first change.
    if (settings.status() == QSettings::AccessError)
        return reportAfterSaving(settings), true;
    if (settings.isWritable()) {
        const QString saving = saveProblem(path);
        if (!saving.isEmpty())
            report(path, cannotBeSaved, saving + QStringLiteral("; changes are lost when the agent ends"));
    }
    return true;
}

bool reportAfterSaving(const QSettings &settings)
{
    const QString path = settings.fileName();
    // Qt also reports a format error when it rewrites a file that began with
    // a byte-order mark; the file is written all the same.
    if (settings.status() != QSettings::AccessError) {
        clear(path, cannotBeSaved);
        return true;
    }
    QString problem = saveProblem(path);
    if (problem.isEmpty())
        problem = QStringLiteral("the file could not be written");
    report(path, cannotBeSaved, problem + QStringLiteral("; changes are lost when the agent ends"));
    return false;
}

QString checkEveryValue(QSettings &settings)
{
    const QStringList keys = settings.allKeys();
    for (const QString &key : keys) {
        try {
            const QVariant value = settings.value(key);
            Q_UNUSED(value)
        } catch (const std::bad_alloc &) {
            const QString problem = QStringLiteral("the value of \"%1\" is damaged").arg(key);
            report(settings.fileName(), cannotBeRead, problem);
            return problem;
        }
    }
    return {};
}

void resetForTesting()
{
    QMutexLocker lock(&g_mutex);
    g_reported.clear();
}

} // namespace SettingsStatus
