#include "settings/settingsstatus.h"

#include <QDataStream>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QSettings>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <new>
#include <vector>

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

// The value being read by checkEveryValue on this thread.
thread_local const QSettings *t_checkedFile = nullptr;
thread_local const QString *t_checkedKey = nullptr;
std::terminate_handler g_previousTerminate = nullptr;

// Reads every value of source; a termination meanwhile blames key of file.
void readEveryValue(QSettings &source, const QSettings &file, const QString &key)
{
    t_checkedFile = &file;
    t_checkedKey = &key;
    const QStringList keys = source.allKeys();
    for (const QString &each : keys)
        source.value(each);
    t_checkedKey = nullptr;
    t_checkedFile = nullptr;
}

[[noreturn]] void onTerminate()
{
    if (t_checkedFile && t_checkedKey) {
        const QString file = t_checkedFile->fileName();
        const QString key = *t_checkedKey;
        t_checkedFile = nullptr;
        t_checkedKey = nullptr;
        const QString what = key.startsWith(QLatin1String("one of"))
                                 ? key : QStringLiteral("the value of \"%1\"").arg(key);
        report(file, cannotBeRead,
               QStringLiteral("%1 is damaged; correct or remove it, the agent does not start until then").arg(what));
        std::_Exit(SettingsStatus::damagedExitStatus);
    }
    if (g_previousTerminate)
        g_previousTerminate();
    std::abort();
}

// How deeply the lists and maps of one stored variant ("@Variant(...)",
// QDataStream version 4.0) nest, followed without recursion and given up
// past limit. Only QVariantList, QVariantMap and QVariantHash hold variants;
// any other value is read whole by Qt's own reader, which cannot recurse
// into it. Data that does not parse ends the walk: Qt's reader then fails
// on it safely, or the later check names it.
int variantNesting(const QByteArray &data, int limit)
{
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_4_0);
    struct Level
    {
        quint32 remaining;
        bool keyed;
    };
    std::vector<Level> levels{{1, false}};
    int deepest = 0;
    while (!levels.empty() && in.status() == QDataStream::Ok) {
        Level &level = levels.back();
        if (level.remaining == 0) {
            levels.pop_back();
            continue;
        }
        --level.remaining;
        if (level.keyed) {
            QString key;
            in >> key;
        }
        const qint64 start = in.device()->pos();
        quint32 type = 0;
        in >> type;
        if (type == quint32(QMetaType::User)) {
            QByteArray name;
            in >> name;
            type = quint32(QMetaType::type(name.constData()));
        }
        if (type == QMetaType::QVariantList || type == QMetaType::QVariantMap || type == QMetaType::QVariantHash) {
            quint32 count = 0;
            in >> count;
            levels.push_back({count, type != QMetaType::QVariantList});
            deepest = std::max(deepest, int(levels.size()) - 1);
            if (deepest > limit)
                return deepest;
            continue;
        }
        in.device()->seek(start);
        QVariant value;
        in >> value;
    }
    return deepest;
}

// The variants a raw value line holds, as Qt would decode them, without
// decoding them: the line is read back with "@Variant(" turned into
// "@ByteArray(", which gives each one's bytes (a list value gives a list).
QList<QByteArray> storedVariants(const QString &section, const QByteArray &line)
{
    QTemporaryFile scratch;
    if (!scratch.open())
        return {};
    QByteArray disarmed = line;
    disarmed.replace("@Variant(", "@ByteArray(");
    scratch.write("[" + section.toUtf8() + "]\n" + disarmed + "\n");
    scratch.close();
    QSettings single(scratch.fileName(), QSettings::IniFormat);
    single.setIniCodec("UTF-8");
    QList<QByteArray> variants;
    for (const QString &key : single.allKeys()) {
        const QVariant value = single.value(key);
        if (value.userType() == QMetaType::QByteArray)
            variants << value.toByteArray();
        for (const QVariant &item : value.toList()) {
            if (item.userType() == QMetaType::QByteArray)
                variants << item.toByteArray();
        }
    }
    return variants;
}

} // namespace

namespace SettingsStatus {

void reportUnreadable(const QString &path, const QString &cause)
{
    report(path, cannotBeRead, cause);
}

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
    static const std::terminate_handler installed = [] {
        g_previousTerminate = std::set_terminate(&onTerminate);
        return &onTerminate;
    }();
    Q_UNUSED(installed)

    // Qt decodes a whole section at its first read, so a damaged value would
    // be blamed on whichever key came first. Each encoded value ("@...") is
    // first read on its own, from a scratch file holding only that value.
    QFile raw(settings.fileName());
    if (raw.open(QIODevice::ReadOnly)) {
        QString section;
        while (!raw.atEnd()) {
            const QByteArray line = raw.readLine().trimmed();
            if (line.startsWith('[') && line.endsWith(']')) {
                section = QString::fromUtf8(line.mid(1, line.size() - 2));
                continue;
            }
            const int equals = line.indexOf('=');
            if (equals <= 0 || !line.mid(equals + 1).contains('@'))
                continue;
            QString key = QString::fromUtf8(line.left(equals).trimmed());
            if (!section.isEmpty() && section != QLatin1String("General"))
                key = section + QLatin1Char('/') + key;
            if (line.contains("@Variant(")) {
                t_checkedFile = &settings;
                t_checkedKey = &key;
                for (const QByteArray &variant : storedVariants(section, line)) {
                    if (variantNesting(variant, maxNesting) > maxNesting) {
                        const QString cause = QStringLiteral(
                            "the value of \"%1\" nests lists more than %2 deep, so it is damaged; correct or remove "
                            "it, the agent does not start until then").arg(key).arg(maxNesting);
                        report(settings.fileName(), cannotBeRead, cause);
                        t_checkedKey = nullptr;
                        t_checkedFile = nullptr;
                        return cause;
                    }
                }
                t_checkedKey = nullptr;
                t_checkedFile = nullptr;
            }
            if (!line.mid(equals + 1).trimmed().startsWith('@'))
                continue;
            QTemporaryFile scratch;
            if (!scratch.open())
                break;
            scratch.write("[" + section.toUtf8() + "]\n" + line + "\n");
            scratch.close();
            QSettings single(scratch.fileName(), QSettings::IniFormat);
            single.setIniCodec("UTF-8");
            readEveryValue(single, settings, key);
        }
    }
    readEveryValue(settings, settings, QStringLiteral("one of its values"));
    return {};
}

void resetForTesting()
{
    QMutexLocker lock(&g_mutex);
    g_reported.clear();
}

} // namespace SettingsStatus
